#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

/** The sample tables of an ordinary (unfragmented) QuickTime or MP4 file, whose index ("moov")
    comes after its samples: what a finished take is checked with, and the rewrite that makes a
    take's pictures one per frame. */
namespace moviesamples
{
struct Sample
{
    uint64_t offset = 0;
    uint32_t size = 0;
    uint32_t duration = 0; // in the track's timescale
    bool sync = true;
    uint32_t description = 1;
};

struct Track
{
    juce::String handler; // "vide", "soun", ...
    uint32_t timescale = 0;
    std::vector<Sample> samples;
};

struct TopLevelBox
{
    juce::String type;
    int64_t offset = 0, length = 0, header = 8;
};

/** The boxes at the file's top level, up to the first one that does not fit in the file (a file
    cut while a box was written); whole says whether they make up the whole file. */
std::vector<TopLevelBox> topLevelBoxes (const juce::File& file, bool& whole);

/** Whether the file's top level is a run of boxes that holds a fragment ("moof"). */
bool isFragmented (const juce::File& file);

/** Reads every track's samples from the file's index. False with the reason when the file has no
    index at its top level, is fragmented (holds "moof"), or its tables do not add up. */
bool readTracks (const juce::File& file, std::vector<Track>& tracks, juce::String& why);

/** Rewrites the index at the end of an ordinary file so that its video track has one sample per
    frame of the given rate: a picture that lasts k frames becomes k samples that all point to the
    picture's own bytes, so nothing is encoded again and the file hardly grows. A repeated sample
    decodes to the picture it repeats only when each sample either stands alone or codes the
    pixels it changes whole (ProRes; QuickTime Animation, whose changes are runs of whole pixels
    and skips): not for H.264, whose pictures are differences from the one before. The track's
    length is kept: pictures are laid on the frame grid, each at least one frame, and the last
    one keeps what is left. False with the reason, and the file untouched, when the file is not of
    that form (index not last, a track with composition offsets, a timescale the rate does not
    divide). */
bool repeatVideoSamplesPerFrame (const juce::File& file, int framesPerSecond, juce::String& why);
} // namespace moviesamples

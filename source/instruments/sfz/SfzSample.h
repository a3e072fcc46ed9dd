#pragma once

#include "instruments/sfz/SfzFileRead.h"
#include "instruments/sfz/SfzPackedPcm.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace sfz
{
/** A decoded sample, interleaved: a file of 16 bits or fewer as its 16-bit values, packed without
    loss (a third of the memory of floats or less), any other as floats (24-bit values are exact
    in them). Frames are padded with silence so the interpolator may read one frame before the start
    and three past the end. */
struct Sample
{
    static constexpr int padFrames = 4;

    int channels = 0;    // 1 or 2
    int64_t frames = 0;  // without the padding
    double sampleRate = 48000.0;
    PackedPcm pcm16; // (frames + 2 * padFrames) * channels values, or empty
    std::vector<float> pcmFloat; // the same for files with more than 16 bits
    bool hasFileLoop = false;
    int64_t fileLoopStart = 0, fileLoopEnd = 0; // inclusive, from the file's own loop

    bool isInteger() const { return ! pcm16.empty(); }
    size_t bytes() const { return pcm16.bytes() + pcmFloat.size() * sizeof (float); }
};

/** Decodes an audio file with JUCE's formats (WAV, AIFF, FLAC, Ogg Vorbis). Keeps at most two
    channels. Returns null with a reason for a file that is missing, not a regular file (a device
    or FIFO), cannot be decoded or is empty, or when `stop` abandons the decoding. */
std::shared_ptr<const Sample> loadSample (juce::AudioFormatManager& formats, const juce::File& file, juce::String& reason,
                                          const ShouldStop& stop = {});
} // namespace sfz

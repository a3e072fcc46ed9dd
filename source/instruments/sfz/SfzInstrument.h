#pragma once

#include "instruments/sfz/SfzRegion.h"
#include "instruments/sfz/SfzSample.h"
#include "instruments/sfz/SfzText.h"

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace sfz
{
/** What a loaded .sfz file plays: its regions, each with its decoded sample, and the
    instrument-wide settings read from them. Built on the load thread, then handed to the engine. */
struct Instrument
{
    std::vector<Region> regions;
    std::vector<std::shared_ptr<const Sample>> samples; // one per region, shared between regions
    std::array<int, 128> initialCc {};                  // <control> set_ccN
    int keyswitchLo = -1, keyswitchHi = -1;             // union of sw_lokey..sw_hikey
    int keyswitchDefault = -1;

    size_t sampleBytes() const;
};

/** Reads the .sfz file and decodes its samples. A missing or corrupt sample skips its region
    (logged with the sample and the line); unknown opcodes are logged once per name and file.
    Returns null with the reason (naming the file and line where there is one) when the file
    cannot be read or leaves no region that can play, or when `stop` abandons the load. */
std::unique_ptr<Instrument> loadInstrument (const juce::File& sfzFile, juce::String& reason, const ShouldStop& stop = {});

/** loadInstrument in two steps: the text parsed (parseSfzFile) and then this, which decodes the
    samples (folder and name are the .sfz file's). */
std::unique_ptr<Instrument> buildInstrument (const ParsedText& parsed, const juce::File& sfzFile, juce::String& reason,
                                             const ShouldStop& stop = {});

/** How long the instrument may sound after its last note-off, in seconds: the longest of its
    regions' tails (regionTailSeconds). */
float longestTailOf (const Instrument& instrument);

/** The same read from the file's text, without decoding a sample: the regions that play a
    sample to its end (one-shot and release-triggered ones) have their sample's length read from
    its header. 0 when the file cannot be read, nothing when `stop` said yes first. */
std::optional<float> longestTailOf (const juce::File& sfzFile, const ShouldStop& stop = {});
/** The same for the file's text already parsed. */
float longestTailOf (const ParsedText& parsed, const juce::File& sfzFile, const ShouldStop& stop = {});

/** The same for SFZ text without a file of its own (tests): samples resolve against `folder`. */
std::unique_ptr<Instrument> loadInstrumentFromText (const juce::String& text, const juce::File& folder, juce::String& reason);
} // namespace sfz

#pragma once

#include "instruments/sfz/SfzSample.h"

namespace sfz
{
/** loadSample, shared across the process: while any instrument (of any plug-in instance) holds
    the sample of this file as it is now (same size and modification time), that one is returned
    instead of decoding the file again, so instances that play the same instrument keep one copy
    of its samples. Any thread but the audio thread. */
std::shared_ptr<const Sample> loadSharedSample (juce::AudioFormatManager& formats, const juce::File& file,
                                                juce::String& reason, const ShouldStop& stop = {});
} // namespace sfz

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace validator
{
/** Routes the hosted VST3 plug-in's IAudioProcessor::process through a small function that marks
    the calling thread as inside the plug-in (heap::enterPlugin / leavePlugin), so that the heap
    counter can tell the plug-in's calls from the host's. It patches the slot of the plug-in
    class's own function table, once per class; false when the instance is no VST3 plug-in or the
    table cannot be patched. */
bool hookPluginProcess (juce::AudioPluginInstance& instance);
} // namespace validator

#include "engine/PluginProcessor.h"

// The preferences file is not read or written yet: every preference keeps its default.
void AudioPluginAudioProcessor::loadPreferences()
{
}

void AudioPluginAudioProcessor::savePreferences()
{
}

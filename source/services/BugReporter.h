#pragma once

#include <juce_core/juce_core.h>

class AudioPluginAudioProcessor;

namespace BugReporter
{
/** The machine's and the processor's part of a bug report's diagnostics, in this order:
    appVersion, os, osIs64Bit, device, cpu, cpuCores, ramMB, language, wrapper, host (not in the
    standalone program), sampleRate, blockSize. No service key or address is ever part of it. */
juce::DynamicObject::Ptr collectSystemInfo (const AudioPluginAudioProcessor& processor);

/** "Standalone" in the standalone program, else the wrapper's own name ("VST3"). */
juce::String wrapperName (const AudioPluginAudioProcessor& processor);
} // namespace BugReporter

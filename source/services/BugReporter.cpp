#include "services/BugReporter.h"

#include "engine/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
/** What this build reports as its device class. */
constexpr const char* platformDevice = "Linux (Desktop)";
} // namespace

juce::String BugReporter::wrapperName (const AudioPluginAudioProcessor& processor)
{
    return processor.isStandalone() ? juce::String ("Standalone")
                                    : juce::String (juce::AudioProcessor::getWrapperTypeDescription (processor.wrapperType));
}

juce::DynamicObject::Ptr BugReporter::collectSystemInfo (const AudioPluginAudioProcessor& processor)
{
    juce::DynamicObject::Ptr info (new juce::DynamicObject());
    info->setProperty ("appVersion", juce::String (HARMOLUX_VERSION_STRING));
    info->setProperty ("os", juce::SystemStats::getOperatingSystemName());
    info->setProperty ("osIs64Bit", juce::SystemStats::isOperatingSystem64Bit());
    info->setProperty ("device", juce::String (platformDevice));
    info->setProperty ("cpu", juce::SystemStats::getCpuModel().trim());
    info->setProperty ("cpuCores", juce::SystemStats::getNumPhysicalCpus());
    info->setProperty ("ramMB", juce::SystemStats::getMemorySizeInMegabytes());
    auto language = juce::SystemStats::getUserLanguage();
    info->setProperty ("language", language.isNotEmpty() ? language : juce::String ("en"));
    info->setProperty ("wrapper", wrapperName (processor));
    if (! processor.isStandalone())
        info->setProperty ("host", juce::String (juce::PluginHostType().getHostDescription()));
    info->setProperty ("sampleRate", processor.getSampleRate());
    info->setProperty ("blockSize", processor.getBlockSize());
    return info;
}

/*
 * Gathers the machine's and the processor's facts for a bug report into one JSON-ready object and
 * names the platform and plug-in wrapper. The facts are read afresh on each call and nothing is
 * kept. The processor is queried directly, without a lock.
 */
#include "services/BugReporter.h"

#include "engine/PluginProcessor.h"
#include "services/PlatformNames.h"
#include "services/SystemFacts.h"

juce::String BugReporter::platformName()
{
    return harmolux::platform::name;
}

juce::String BugReporter::wrapperName (juce::AudioProcessor::WrapperType type)
{
    return juce::AudioProcessor::getWrapperTypeDescription (type);
}

juce::String BugReporter::wrapperName (const AudioPluginAudioProcessor& processor)
{
    // isStandalone decides first; wrapperType is consulted only when it says no.
    return processor.isStandalone() ? wrapperName (juce::AudioProcessor::wrapperType_Standalone)
                                    : wrapperName (processor.wrapperType);
}

juce::DynamicObject::Ptr BugReporter::collectSystemInfo (const AudioPluginAudioProcessor& processor)
{
    // A DynamicObject keeps its properties in the order they are set, so moving a line here
    // changes the order in the report.
    juce::DynamicObject::Ptr info (new juce::DynamicObject());
    info->setProperty ("appVersion", juce::String (HARMOLUX_VERSION_STRING));
    info->setProperty ("os", juce::SystemStats::getOperatingSystemName());
    info->setProperty ("osIs64Bit", juce::SystemStats::isOperatingSystem64Bit());
    info->setProperty ("device", juce::String (harmolux::platform::deviceClass));
    info->setProperty ("cpu", harmolux::processorBrand());
    info->setProperty ("cpuCores", juce::SystemStats::getNumPhysicalCpus());
    info->setProperty ("ramMB", harmolux::reportedMemoryMegabytes());
    info->setProperty ("language", harmolux::userLanguage());
    info->setProperty ("wrapper", wrapperName (processor));
    // In the standalone program the key is left out entirely, and requestBody then sends p_host as
    // null.
    if (! processor.isStandalone())
        info->setProperty ("host", juce::String (juce::PluginHostType().getHostDescription()));
    info->setProperty ("sampleRate", processor.getSampleRate());
    info->setProperty ("blockSize", processor.getBlockSize());
    return info;
}

/*
 * Sends the usage events of a program start to the analytics client, one time per process. The
 * editor's sendStartupEvents first takes the claim, then gathers the host name and the crash
 * history and hands both to sendStartupEventsNow, which does no claim check of its own.
 */
#include "editor/StartupEvents.h"

#include "editor/PluginEditor.h"
#include "engine/PluginProcessor.h"
#include "services/HarmoluxAnalytics.h"

#include <atomic>

namespace
{
std::atomic<bool> startupEventsClaimed { false };
} // namespace

namespace harmolux
{
bool claimStartupEvents()
{
    // The exchange sets the flag and returns its old value in one atomic step, so two callers at
    // the same moment cannot both get true.
    return ! startupEventsClaimed.exchange (true);
}

void resetStartupEventsClaim()
{
    startupEventsClaimed = false;
}

void sendStartupEventsNow (const juce::String& hostDescription, const juce::Array<CrashRecord>& crashes)
{
    juce::DynamicObject::Ptr opened (new juce::DynamicObject());
    // An empty description leaves the property out instead of sending an empty one.
    if (hostDescription.isNotEmpty())
        opened->setProperty ("host", hostDescription);
    HarmoluxAnalytics::track ("app_opened", opened);

    for (const auto& crash : crashes)
    {
        juce::DynamicObject::Ptr properties (new juce::DynamicObject());
        properties->setProperty ("crash_type", crash.exception);
        properties->setProperty ("in_host", crash.inHost);
        properties->setProperty ("crashed_version", crash.version);
        HarmoluxAnalytics::track ("crash_detected", properties);
    }
}
} // namespace harmolux

void AudioPluginAudioProcessorEditor::sendStartupEvents()
{
    if (! harmolux::claimStartupEvents())
        return;
    // In a plug-in the host is named as JUCE knows it; the standalone program adds nothing.
    const auto host = processor.isStandalone() ? juce::String() : juce::String (juce::PluginHostType().getHostDescription());
    harmolux::sendStartupEventsNow (host, copyCrashHistory());
}

#include "services/HarmoluxAnalytics.h"

#include "engine/Log.h"

#include <cstdlib>

namespace HarmoluxAnalytics
{
State& instance()
{
    // Created on first use, never destroyed: processors of a host may outlive static destruction.
    static State* state = new State();
    return *state;
}

bool serviceConfigured()
{
    static const bool configured = [] {
        const char* key = std::getenv ("HARMOLUX_ANALYTICS_KEY");
        return key != nullptr && *key != 0;
    }();
    return configured;
}

void registerInstance (juce::AudioProcessor* processor, const juce::String& wrapperName,
                       std::function<juce::var()> properties)
{
    auto& s = instance();
    bool first = false;
    {
        std::lock_guard<std::mutex> guard (s.lock);
        if (s.aliveToken == nullptr)
            s.aliveToken = std::make_shared<bool> (true);
        auto reg = std::make_unique<Registration>();
        reg->processor = processor;
        reg->wrapperName = wrapperName;
        reg->properties = std::move (properties);
        s.registrations.push_back (std::move (reg));
        first = s.registrations.size() == 1;
    }
    if (first && ! serviceConfigured())
        logMessage ("Analytics: no service key configured (HARMOLUX_ANALYTICS_KEY); usage reporting is off");
}

void unregisterInstance (juce::AudioProcessor* processor)
{
    auto& s = instance();
    std::lock_guard<std::mutex> guard (s.lock);
    auto& regs = s.registrations;
    regs.erase (std::remove_if (regs.begin(), regs.end(), [processor] (auto& r) { return r->processor == processor; }),
                regs.end());
    if (regs.empty())
    {
        if (s.aliveToken != nullptr)
            *s.aliveToken = false;
        s.aliveToken.reset();
        s.queue.clear();
    }
}

void setUsageSharing (bool on)
{
    auto& s = instance();
    {
        std::lock_guard<std::mutex> guard (s.lock);
        if (s.usageSharing == on)
            return;
        s.usageSharing = on;
        if (! on)
            s.queue.clear();
    }
    logMessage (on ? "Analytics: usage sharing ON" : "Analytics: usage sharing OFF (queue cleared)");
}

bool usageSharing()
{
    auto& s = instance();
    std::lock_guard<std::mutex> guard (s.lock);
    return s.usageSharing;
}

void markChordFirstDetected (bool detected)
{
    auto& s = instance();
    std::lock_guard<std::mutex> guard (s.lock);
    s.chordFirstDetected = s.chordFirstDetected || detected;
}

bool chordFirstDetected()
{
    auto& s = instance();
    std::lock_guard<std::mutex> guard (s.lock);
    return s.chordFirstDetected;
}
} // namespace HarmoluxAnalytics

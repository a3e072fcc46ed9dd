#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace juce
{
class AudioProcessor;
}

/** The process-wide usage-analytics client. With no service key configured
    (HARMOLUX_ANALYTICS_KEY) it stays off and sends nothing; registrations are still kept. */
namespace HarmoluxAnalytics
{
struct Registration
{
    juce::AudioProcessor* processor = nullptr;
    juce::String wrapperName;
    std::function<juce::var()> properties;
};

struct State
{
    std::mutex lock;
    bool usageSharing = true;
    bool chordFirstDetected = false;
    std::vector<std::unique_ptr<Registration>> registrations;
    juce::Array<juce::var> queue;
    std::shared_ptr<bool> aliveToken;
};

State& instance();

void registerInstance (juce::AudioProcessor* processor, const juce::String& wrapperName,
                       std::function<juce::var()> properties);

/** Removes every registration of this processor; the last one out stops the client. */
void unregisterInstance (juce::AudioProcessor* processor);

/** True when a service key is configured; without one nothing is ever sent. */
bool serviceConfigured();

/** Turns usage sharing on or off for the whole process (nothing happens when it already has that
    value). Turning it off empties the event queue. */
void setUsageSharing (bool on);
bool usageSharing();

/** The process-wide mark that the one-time "chord_first_detected" event was reported; once set
    it stays set. */
void markChordFirstDetected (bool detected);
bool chordFirstDetected();
} // namespace HarmoluxAnalytics

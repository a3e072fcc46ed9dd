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
} // namespace HarmoluxAnalytics

#pragma once

// Usage events as the analytics client queues them: a configured service on this machine that
// never receives anything (batches go to a sink), read back from the client's queue.

#include "services/HarmoluxAnalytics.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace editortest
{
struct AnalyticsCapture
{
    struct Event
    {
        juce::String name;
        juce::var properties;
    };

    AnalyticsCapture()
    {
        HarmoluxAnalytics::resetForTests();
        HarmoluxAnalytics::queueFile().deleteFile(); // events kept from an earlier test's processors
        HarmoluxAnalytics::setServiceSettingsForTests ("http://127.0.0.1:9", "test-key");
        HarmoluxAnalytics::setBatchSenderForTests ([] (const juce::String&, HarmoluxAnalytics::AliveToken, int) {});
    }

    ~AnalyticsCapture()
    {
        HarmoluxAnalytics::resetForTests();
        HarmoluxAnalytics::queueFile().deleteFile();
        HarmoluxAnalytics::setBatchSenderForTests (nullptr);
        HarmoluxAnalytics::setServiceSettingsForTests ({}, {});
    }

    void registerProcessor (const juce::AudioProcessor* processor, const juce::String& wrapper = "standalone")
    {
        HarmoluxAnalytics::registerInstance (processor, wrapper);
    }

    std::vector<Event> events() const
    {
        std::vector<Event> list;
        for (const auto& queued : HarmoluxAnalytics::instance().queue)
        {
            const auto parsed = juce::JSON::parse (queued.json);
            list.push_back ({ parsed["event"].toString(), parsed["properties"] });
        }
        return list;
    }

    std::vector<Event> named (const juce::String& name) const
    {
        std::vector<Event> list;
        for (auto& e : events())
            if (e.name == name)
                list.push_back (e);
        return list;
    }
};
} // namespace editortest

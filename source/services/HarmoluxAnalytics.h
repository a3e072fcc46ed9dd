#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace juce
{
class AudioProcessor;
}

/** The process-wide usage-analytics client. Every processor instance registers; events queue in
    memory (at most 500), are kept in "analytics-queue.json" between runs, and go to the service's
    "/batch/" endpoint in batches of at most 100 on the background pool, backing off 60 s to
    600 s while the service fails. Everything here runs on the message thread.

    The service address and key are settings (HARMOLUX_ANALYTICS_URL, HARMOLUX_ANALYTICS_KEY),
    read once and never logged: without both, or with plain http to another host than this one,
    the client stays off (it logs that once) and records nothing. */
namespace HarmoluxAnalytics
{
constexpr int maxQueuedEvents = 500;
constexpr int maxBatchEvents = 100;
constexpr int flushIntervalMs = 30000;

struct Registration
{
    const juce::AudioProcessor* processor = nullptr; // identity only
    juce::String wrapper;                            // "standalone", "vst3", "au", ...
};

struct QueuedEvent
{
    juce::String uuid;
    juce::String json; // the whole event object on one line, as sent and stored
};

/** Shared between the message thread and a batch job: the job posts its result only while this
    is still true. */
using AliveToken = std::shared_ptr<std::atomic<bool>>;

class FlushTimer : public juce::Timer
{
public:
    void timerCallback() override;
};

struct State
{
    bool usageSharing = true;
    bool chordFirstDetected = false;
    std::vector<Registration> registrations;
    std::vector<QueuedEvent> queue;
    std::set<juce::String> inFlight;
    int generation = 0;
    juce::uint32 retryDeadline = 0; // millisecond counter; 0: no back-off
    int failures = 0;
    bool queueLoaded = false;
    juce::String distinctId;
    std::unique_ptr<FlushTimer> flushTimer;
    AliveToken aliveToken;
};

/** The service settings, read once from the environment. */
struct ServiceSettings
{
    juce::String batchUrl; // address + "/batch/"; empty when the service is off
    juce::String key;
    bool configured() const { return batchUrl.isNotEmpty() && key.isNotEmpty(); }
};
ServiceSettings serviceSettings();
bool serviceConfigured();

State& instance();

void registerInstance (const juce::AudioProcessor* processor, const juce::String& wrapper);
/** Removes every registration of the processor; the last one out saves the queue and sends one
    final batch. */
void unregisterInstance (const juce::AudioProcessor* processor);
const Registration* currentRegistration();

/** Builds one event (properties completed in place; null counts as empty) and queues it. Makes no
    check of sharing or registrations: callers use track. */
void capture (const juce::String& eventName, juce::DynamicObject::Ptr properties = nullptr);
/** capture, only while usage sharing is on, the service is configured and an instance is
    registered. */
void track (const juce::String& eventName, juce::DynamicObject::Ptr properties = nullptr);
void trackProperty (const juce::String& eventName, const juce::String& propertyName, const juce::var& value);

void setUsageSharing (bool on);
bool isUsageSharing();
bool chordFirstDetected();
/** Once true it stays true for the process. */
void setChordFirstDetected (bool detected);

/** Sends the next batch when it may: sharing on, events queued, none in flight, registered. */
void flush();
/** What the 30 s timer does: flush unless a back-off deadline lies ahead (wrap-safe). */
void flushTimerTick();

juce::File queueFile();
void loadQueue();
/** Writes the whole queue (or deletes the file when it is empty); false when the save failed,
    which keeps the old file. */
bool saveQueue();

/** "[" + the events' JSON joined by "," + "]". */
juce::String joinEvents (const std::vector<QueuedEvent>& events);
/** {"api_key":<key>,"batch":[...]} */
juce::String buildBatchBody (const std::vector<QueuedEvent>& events);
/** The events of a queue file's text (raw bytes): elements of a JSON array that are objects with a
    non-empty "uuid"; nothing for anything else. At most the newest maxQueuedEvents. */
std::vector<QueuedEvent> readQueueText (const char* data, size_t numBytes);

/** POSTs the body to the batch endpoint; blocking (background pool). The HTTP status, or 0 when
    no connection was made. */
int postBatch (const juce::String& body);
void handleBatchResult (int status, const AliveToken& token, int generation);

/** The one event object, as capture makes it. */
juce::String buildEventJson (const juce::String& eventName, juce::DynamicObject::Ptr properties,
                             const juce::String& uuid, const juce::String& timestamp);
/** Local time in ISO 8601 with milliseconds and the UTC offset ("+01:00", or "Z"). */
juce::String formatTimestamp (juce::Time time);

//==============================================================================
/** Test seams: settings, the millisecond counter, and the batch hand-off (body, token,
    generation) in place of the background job. Empty values restore the real ones. */
void setServiceSettingsForTests (const juce::String& serviceUrl, const juce::String& key);
void setMillisecondCounterForTests (std::function<juce::uint32()> counter);
void setBatchSenderForTests (std::function<void (const juce::String& body, AliveToken token, int generation)> sender);
/** Forgets every registration, event and flag, as in a fresh process (the queue file stays). */
void resetForTests();
} // namespace HarmoluxAnalytics

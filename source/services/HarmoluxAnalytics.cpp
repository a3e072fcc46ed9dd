/*
 * Queues usage events and posts them in batches from the background pool, with one shared State
 * for the processors in the process. The first registration with a configured service starts a
 * timer; each tick may flush one batch, whose answer returns to the message thread and either
 * removes those events or sets a back-off. The alive token and the generation number let late
 * answers be recognised and ignored. When the last processor unregisters, the queue is written to
 * disk and a final batch is sent. Events reach the queue through track only while a processor is
 * registered and sharing is on.
 */
#include "services/HarmoluxAnalytics.h"

#include "engine/AppPaths.h"
#include "engine/AtomicFileWriter.h"
#include "engine/BackgroundJobs.h"
#include "engine/DeviceIdentity.h"
#include "engine/Log.h"
#include "services/SafeJson.h"
#include "services/ServiceAddress.h"

#include <algorithm>

namespace HarmoluxAnalytics
{
namespace
{
// Test hooks; while they are empty, the real clock and the real sender are used.
std::function<juce::uint32()> millisecondCounterOverride;
std::function<void (const juce::String&, AliveToken, int)> batchSenderOverride;

juce::uint32 analyticsNowMs()
{
    return millisecondCounterOverride ? millisecondCounterOverride() : juce::Time::getMillisecondCounter();
}

void logOnceServiceOff()
{
    static bool logged = false;
    if (logged)
        return;
    logged = true;
    logMessage ("Analytics: no service address or key is configured (HARMOLUX_ANALYTICS_URL, HARMOLUX_ANALYTICS_KEY); "
                "usage reporting is off");
}

/** Drops the oldest event that is not in flight, when the queue is over its limit. */
void enforceQueueLimit (State& s)
{
    // One event at most is removed per call, which is enough because capture adds one at a time.
    // If the whole queue is in flight, it stays over the limit until the answer arrives.
    if ((int) s.queue.size() <= maxQueuedEvents)
        return;
    for (auto it = s.queue.begin(); it != s.queue.end(); ++it)
    {
        if (s.inFlight.count (it->uuid) == 0)
        {
            s.queue.erase (it);
            return;
        }
    }
}

/** The final batch at shut-down, on the background pool. After a 200 the queue file loses the
    events that arrived, but only while it still holds what was written at shut-down: another
    instance may have written it since. */
void sendFinalBatch (const juce::String& body, const juce::File& file, const juce::String& writtenText,
                     const juce::String& remainingText)
{
    // The job holds copies of what it needs, since the shared queue is cleared right after it is
    // queued.
    harmolux::runBackgroundJob ([body, file, writtenText, remainingText]
    {
        // On any other status the file stays as written at shut-down, and its events are loaded
        // again by a later loadQueue.
        const int status = postBatch (body);
        if (status != 200)
            return;
        if (! file.existsAsFile() || file.loadFileAsString() != writtenText)
            return;
        if (remainingText.isEmpty())
            file.deleteFile();
        else
            harmolux::writeTextFileAtomically (file, remainingText);
    });
}
} // namespace

void FlushTimer::timerCallback()
{
    flushTimerTick();
}

State& instance()
{
    // Created on first use, never destroyed: processors of a host may outlive static destruction.
    static State* state = new State();
    return *state;
}

void registerInstance (const juce::AudioProcessor* processor, const juce::String& wrapper)
{
    auto& s = instance();
    if (s.distinctId.isEmpty())
        s.distinctId = harmolux::deviceHash();
    // The last unregisterInstance drops the token, so a later first processor gets a fresh one
    // that old answers do not hold.
    if (s.aliveToken == nullptr)
        s.aliveToken = std::make_shared<std::atomic<bool>> (true);
    // Recorded before the service check, so currentRegistration also works with reporting off.
    s.registrations.push_back ({ processor, wrapper });
    if (! serviceConfigured())
    {
        logOnceServiceOff();
        return;
    }
    if (s.usageSharing)
        loadQueue();
    if (s.flushTimer == nullptr)
    {
        s.flushTimer = std::make_unique<FlushTimer>();
        s.flushTimer->startTimer (flushIntervalMs);
    }
}

void unregisterInstance (const juce::AudioProcessor* processor)
{
    auto& s = instance();
    auto& regs = s.registrations;
    regs.erase (std::remove_if (regs.begin(), regs.end(), [processor] (const Registration& r) { return r.processor == processor; }),
                regs.end());
    if (! regs.empty())
        return;

    // The timer goes first so that no new flush starts. Clearing the token and raising the
    // generation makes handleBatchResult ignore a batch still on its way; its events are still in
    // the queue, so the final batch can carry them again under the same uuids.
    s.flushTimer.reset();
    if (s.aliveToken != nullptr)
        s.aliveToken->store (false);
    s.aliveToken.reset();
    s.inFlight.clear();
    ++s.generation;

    if (s.usageSharing && ! s.queue.empty() && serviceConfigured())
    {
        // Taken from the same queue that saveQueue writes, so that the job can later compare the
        // file with it.
        const auto written = joinEvents (s.queue);
        const bool saved = saveQueue();
        const auto count = std::min<size_t> (s.queue.size(), (size_t) maxBatchEvents);
        const std::vector<QueuedEvent> batch (s.queue.begin(), s.queue.begin() + (std::ptrdiff_t) count);
        const std::vector<QueuedEvent> rest (s.queue.begin() + (std::ptrdiff_t) count, s.queue.end());
        // When the save failed the file does not hold `written`, so the job leaves it alone.
        sendFinalBatch (buildBatchBody (batch), queueFile(), saved ? written : juce::String(),
                        rest.empty() ? juce::String() : joinEvents (rest));
        // The program is usually exiting now: exit waits a little for the batch to go out.
        harmolux::finishBackgroundJobsBeforeExit();
    }
    // Only the memory is emptied. Resetting queueLoaded makes the next registration read the file
    // again.
    s.queue.clear();
    s.queueLoaded = false;
}

// The most recently registered processor that is still there. The pointer is into the vector, so
// it must not be kept across a register or unregister.
const Registration* currentRegistration()
{
    auto& s = instance();
    return s.registrations.empty() ? nullptr : &s.registrations.back();
}

// Queues without checking consent or configuration; track does that. The uuid goes into both the
// JSON and the queue entry, so an answered batch can be matched to its events.
void capture (const juce::String& eventName, juce::DynamicObject::Ptr properties)
{
    auto& s = instance();
    const auto uuid = juce::Uuid().toDashedString();
    s.queue.push_back ({ uuid, buildEventJson (eventName, std::move (properties), uuid,
                                               formatTimestamp (juce::Time::getCurrentTime())) });
    enforceQueueLimit (s);
}

void track (const juce::String& eventName, juce::DynamicObject::Ptr properties)
{
    auto& s = instance();
    if (! s.usageSharing || s.registrations.empty() || ! serviceConfigured())
        return;
    capture (eventName, std::move (properties));
}

void trackProperty (const juce::String& eventName, const juce::String& propertyName, const juce::var& value)
{
    juce::DynamicObject::Ptr properties (new juce::DynamicObject());
    properties->setProperty (propertyName, value);
    track (eventName, properties);
}

void setUsageSharing (bool on)
{
    auto& s = instance();
    if (s.usageSharing == on)
        return;
    s.usageSharing = on;
    if (on)
    {
        if (! s.registrations.empty() && serviceConfigured())
            loadQueue();
        logMessage ("Analytics: usage sharing ON");
        return;
    }
    // Consent withdrawn: memory and file are both emptied, and the new generation keeps the answer
    // of a running batch from touching the queue if sharing is switched on again.
    s.queue.clear();
    s.inFlight.clear();
    ++s.generation;
    queueFile().deleteFile();
    logMessage ("Analytics: usage sharing OFF (queue cleared)");
}

bool isUsageSharing()
{
    return instance().usageSharing;
}

bool chordFirstDetected()
{
    return instance().chordFirstDetected;
}

void setChordFirstDetected (bool detected)
{
    auto& s = instance();
    // Once true it stays true; passing false changes nothing.
    s.chordFirstDetected = s.chordFirstDetected || detected;
}

juce::File queueFile()
{
    return harmolux::ensureAppDataFolder().getChildFile ("analytics-queue.json");
}

void loadQueue()
{
    auto& s = instance();
    if (s.queueLoaded)
        return;
    // Set before reading, so a missing, oversized or unreadable file is not tried again until the
    // last processor has unregistered.
    s.queueLoaded = true;

    const auto file = queueFile();
    if (! file.existsAsFile() || file.getSize() > (juce::int64) harmolux::JsonReadLimits::maxBytes)
        return;
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return;
    auto loaded = readQueueText (static_cast<const char*> (bytes.getData()), bytes.getSize());
    // Events captured before the load stay newer than the loaded ones.
    loaded.insert (loaded.end(), std::make_move_iterator (s.queue.begin()), std::make_move_iterator (s.queue.end()));
    s.queue = std::move (loaded);
    // Drops from the front, where the oldest events are: three events over the limit means the
    // three oldest go.
    if ((int) s.queue.size() > maxQueuedEvents)
        s.queue.erase (s.queue.begin(), s.queue.end() - maxQueuedEvents);
}

bool saveQueue()
{
    auto& s = instance();
    const auto file = queueFile();
    // An empty queue is stored as no file at all. deleteFile also returns true when there was
    // none.
    if (s.queue.empty())
        return file.deleteFile();
    return harmolux::writeTextFileAtomically (file, joinEvents (s.queue));
}

// Sends at most one batch at a time: while uuids are in flight it returns. The events stay in the
// queue until the answer comes, so a failed batch loses nothing. It does not look at the back-off;
// flushTimerTick does.
void flush()
{
    auto& s = instance();
    if (! s.usageSharing || s.queue.empty() || ! s.inFlight.empty() || s.aliveToken == nullptr || ! serviceConfigured())
        return;

    const auto count = std::min<size_t> (s.queue.size(), (size_t) maxBatchEvents);
    const std::vector<QueuedEvent> batch (s.queue.begin(), s.queue.begin() + (std::ptrdiff_t) count);
    for (const auto& e : batch)
        s.inFlight.insert (e.uuid);
    const auto body = buildBatchBody (batch);
    auto token = s.aliveToken;
    const int generation = s.generation;

    // The replacement sender takes over the whole delivery, so handleBatchResult has to be called
    // by the test itself.
    if (batchSenderOverride)
    {
        batchSenderOverride (body, token, generation);
        return;
    }
    harmolux::runBackgroundJob ([body, token, generation]
    {
        const int status = postBatch (body);
        // Saves posting a message to nobody. The token is checked again on the message thread, as
        // it may be cleared in between.
        if (! token->load())
            return;
        juce::MessageManager::callAsync ([status, token, generation] { handleBatchResult (status, token, generation); });
    });
}

void flushTimerTick()
{
    auto& s = instance();
    // The signed difference survives the wrap of the 32-bit counter: now 0xFFFFFF00 and deadline
    // 0x00000100 give -512, so it still waits.
    if (s.retryDeadline != 0 && (juce::int32) (analyticsNowMs() - s.retryDeadline) < 0)
        return;
    flush();
}

void handleBatchResult (int status, const AliveToken& token, int generation)
{
    auto& s = instance();
    if (token == nullptr || ! token->load() || generation != s.generation)
        return;

    // "Delivered" here means finished with: a 4xx other than 429 would be refused again, so its
    // events are dropped. 429, 5xx, 0 (no connection) and even a 204 are retried.
    const bool delivered = status == 200 || (status >= 400 && status <= 499 && status != 429);
    if (delivered)
    {
        auto& q = s.queue;
        // Matched by uuid, not by position, because events may have been added or dropped while
        // the batch was out.
        q.erase (std::remove_if (q.begin(), q.end(), [&s] (const QueuedEvent& e) { return s.inFlight.count (e.uuid) != 0; }),
                 q.end());
        s.retryDeadline = 0;
        s.failures = 0;
        if (status != 200)
            logMessage ("Analytics: batch rejected (HTTP " + juce::String (status) + "), dropped");
    }
    else
    {
        // The wait doubles with each failure: 60, 120, 240 and 480 s, then 960 capped to 600.
        // Holding failures at 5 also keeps the shift small.
        s.failures = std::min (s.failures + 1, 5);
        const juce::uint32 delayMs = (juce::uint32) std::min (30 << s.failures, 600) * 1000u;
        s.retryDeadline = analyticsNowMs() + delayMs;
        if (s.retryDeadline == 0)
            s.retryDeadline = 1; // 0 means "no back-off"
        logMessage ("Analytics: batch not delivered to " + harmolux::serviceHostForLog (serviceSettings().batchUrl)
                    + (status == 0 ? juce::String (" (no connection)") : " (HTTP " + juce::String (status) + ")")
                    + "; retrying in " + juce::String (delayMs / 1000) + " s");
    }
    // Must come after the removal above, which reads the set. Emptying it lets the next flush
    // start, after a failure with the same events still at the front.
    s.inFlight.clear();
    if (delivered)
        saveQueue();
}

void setMillisecondCounterForTests (std::function<juce::uint32()> counter)
{
    millisecondCounterOverride = std::move (counter);
}

void setBatchSenderForTests (std::function<void (const juce::String&, AliveToken, int)> sender)
{
    batchSenderOverride = std::move (sender);
}

// The generation is raised, not zeroed, so answers from an earlier test do not match. The two test
// hooks and the queue file are left as they are.
void resetForTests()
{
    auto& s = instance();
    s.flushTimer.reset();
    if (s.aliveToken != nullptr)
        s.aliveToken->store (false);
    s.aliveToken.reset();
    s.registrations.clear();
    s.queue.clear();
    s.inFlight.clear();
    ++s.generation;
    s.retryDeadline = 0;
    s.failures = 0;
    s.queueLoaded = false;
    s.usageSharing = true;
    s.chordFirstDetected = false;
    s.distinctId.clear();
}
} // namespace HarmoluxAnalytics

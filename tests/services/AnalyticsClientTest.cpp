// The analytics client's queue, batches and back-off, with the batch hand-off and the
// millisecond counter replaced, so each answer is given by the test.

#include "services/HarmoluxAnalytics.h"

#include "engine/BackgroundJobs.h"
#include "engine/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>

namespace
{
namespace HA = HarmoluxAnalytics;

// Runs the client without a network or a real clock. A flush hands its batch to a replaced sender,
// which only stores it in sent; the test then plays the server by passing a status back to
// handleBatchResult. Time stands still unless a test moves nowMs, so deadlines can be checked to
// the millisecond.
class AnalyticsClient : public ::testing::Test
{
protected:
    // What the client handed to the sender. The token and generation are kept with the body
    // because an answer must carry both back for the client to match it to the batch.
    struct SentBatch
    {
        juce::String body;
        HA::AliveToken token;
        int generation = 0;
    };

    // The client's state outlives a single test, so it is reset and the queue file deleted before
    // the hooks go in. The table tests also call this by hand for their cases, after gtest has
    // already called it once.
    void SetUp() override
    {
        HA::resetForTests();
        HA::setServiceSettingsForTests ("https://analytics.example.test", "phc_test_key_0123456789");
        HA::queueFile().deleteFile();
        HA::setMillisecondCounterForTests ([this] { return nowMs; });
        HA::setBatchSenderForTests ([this] (const juce::String& body, HA::AliveToken token, int generation)
                                    { sent.push_back ({ body, std::move (token), generation }); });
    }

    void TearDown() override
    {
        // A final batch goes out on the background pool: let it end before the next test (and
        // before the process ends, whose statics it would outlive).
        for (int waited = 0; harmolux::backgroundJobsPending() > 0 && waited < 15000; waited += 10)
            juce::Thread::sleep (10);
        // Reset comes before the hooks are removed. Both hooks capture this fixture, so they must
        // be gone before it is destroyed, or a later call would reach a dead object.
        HA::resetForTests();
        HA::setBatchSenderForTests (nullptr);
        HA::setMillisecondCounterForTests (nullptr);
        HA::setServiceSettingsForTests ({}, {});
        HA::queueFile().deleteFile();
    }

    // These pointers serve only as two distinct identities. They point at plain ints, so nothing
    // may dereference them as processors. Taking the addresses before the markers are initialised
    // is fine, as no value is read.
    const juce::AudioProcessor* processorA = reinterpret_cast<const juce::AudioProcessor*> (&markerA);
    const juce::AudioProcessor* processorB = reinterpret_cast<const juce::AudioProcessor*> (&markerB);
    int markerA = 0, markerB = 0;
    // The counter hook reads this through the fixture, so adding to it moves the client's clock at
    // once.
    juce::uint32 nowMs = 5000;
    std::vector<SentBatch> sent;

    // A reference to the client's own queue, not a copy: tests can clear it, and it changes under
    // them with each capture, flush answer or reset.
    static std::vector<HA::QueuedEvent>& queue() { return HA::instance().queue; }

    void captureMany (int count, const juce::String& name = "widget_added")
    {
        for (int i = 0; i < count; ++i)
            HA::capture (name);
    }

    // Answers the newest batch as the server would. A failed ASSERT leaves only this helper, not
    // the calling test; its use here keeps back() from being called on an empty vector.
    void answerLast (int status)
    {
        ASSERT_FALSE (sent.empty());
        HA::handleBatchResult (status, sent.back().token, sent.back().generation);
    }

    static juce::var batchOf (const SentBatch& b) { return juce::JSON::parse (b.body)["batch"]; }
};
} // namespace

TEST_F (AnalyticsClient, EventObjectMembersAndProperties)
{
    HA::registerInstance (processorA, "vst3");
    HA::registerInstance (processorB, "standalone"); // the most recent registration names the wrapper

    // Three of these names clash with ones the client sets itself: environment and os must be
    // overwritten, while a distinct_id given by the caller must be kept.
    juce::DynamicObject::Ptr props (new juce::DynamicObject());
    props->setProperty ("via", "drop");
    props->setProperty ("environment", "dev");
    props->setProperty ("distinct_id", "mine");
    props->setProperty ("os", "windows");
    HA::capture ("midi_file_loaded", props);
    HA::capture ("layout_created"); // no properties at all

    ASSERT_EQ (queue().size(), 2u);
    // The queue holds finished JSON text, so it is parsed again to see what would be sent.
    const auto event = juce::JSON::parse (queue()[0].json);
    auto* members = event.getDynamicObject();
    ASSERT_NE (members, nullptr);
    juce::StringArray order;
    for (const auto& m : members->getProperties())
        order.add (m.name.toString());
    EXPECT_EQ (order.joinIntoString (","), "event,uuid,timestamp,properties");
    // An event is stored as a single line of JSON.
    EXPECT_FALSE (queue()[0].json.containsAnyOf ("\r\n"));

    const auto uuid = event["uuid"].toString();
    EXPECT_EQ (uuid, queue()[0].uuid);
    // The pattern is that of a random, version 4 UUID: the third group starts with 4 and the
    // fourth with 8, 9, a or b.
    EXPECT_TRUE (std::regex_match (uuid.toStdString(), std::regex ("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    EXPECT_TRUE (std::regex_match (event["timestamp"].toString().toStdString(),
                                   std::regex ("\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{3}(Z|[+-]\\d{2}:\\d{2})")));

    juce::StringArray propOrder;
    for (const auto& m : event["properties"].getDynamicObject()->getProperties())
        propOrder.add (m.name.toString());
    // Overwritten names keep the place the caller gave them, so environment and os stay second and
    // fourth; the names the caller did not set follow at the end.
    EXPECT_EQ (propOrder.joinIntoString (","),
               "via,environment,distinct_id,os,app_version,os_version,$lib,$process_person_profile,wrapper");
    const auto& p = event["properties"];
    EXPECT_EQ (p["environment"].toString(), "production");
    EXPECT_EQ (p["distinct_id"].toString(), "mine");
    EXPECT_EQ (p["os"].toString(), "linux");
    EXPECT_EQ (p["app_version"].toString(), "0.1.8");
    // It has to be a JSON boolean; the text "false" would not do.
    EXPECT_TRUE (p["$process_person_profile"].isBool());
    EXPECT_EQ (p["wrapper"].toString(), "standalone");

    const auto plain = juce::JSON::parse (queue()[1].json)["properties"];
    // Without caller properties the client's own list starts with distinct_id, now a generated
    // 64-character one. The two events must also differ in uuid.
    EXPECT_EQ (plain.getDynamicObject()->getProperties().getName (0).toString(), "distinct_id");
    EXPECT_EQ (plain["distinct_id"].toString().length(), 64);
    EXPECT_NE (juce::JSON::parse (queue()[1].json)["uuid"].toString(), uuid);
}

TEST_F (AnalyticsClient, TimestampFormAndOffset)
{
    // JUCE counts months from 0, so 11 is December, and the last argument makes this local time.
    // The 42 milliseconds must be padded to .042.
    const auto time = juce::Time (2026, 11, 14, 8, 5, 9, 42, true);
    const auto text = HA::formatTimestamp (time).toStdString();
    EXPECT_TRUE (std::regex_match (text, std::regex ("2026-12-14T08:05:09\\.042(Z|[+-]\\d{2}:\\d{2})"))) << text;
    // The offset depends on the machine's time zone, so the test accepts either form but ties Z to
    // an offset of exactly zero.
    const int offset = time.getUTCOffsetSeconds();
    EXPECT_EQ (juce::String (text).endsWith ("Z"), offset == 0);
}

// The queue holds at most 500 events. The 501st pushes out the oldest one that is not in a batch
// awaiting its answer, because that answer still has to find its events in the queue.
TEST_F (AnalyticsClient, QueueLimitSparesEventsInFlight)
{
    HA::registerInstance (processorA, "standalone");
    captureMany (500);
    // Copies of the ids are taken, since the next capture shifts the queue's elements.
    const auto oldest = queue()[0].uuid, second = queue()[1].uuid;
    HA::capture ("x");
    EXPECT_EQ (queue().size(), 500u);
    EXPECT_EQ (queue()[0].uuid, second);
    EXPECT_NE (queue()[0].uuid, oldest);

    // With the oldest 100 in flight, the 101st oldest goes instead.
    HA::flush();
    ASSERT_EQ (sent.size(), 1u);
    const auto first100 = queue()[0].uuid, hundredth = queue()[99].uuid, hundredFirst = queue()[100].uuid;
    // Indexes 0 to 99 are in flight, so index 100 is the first that may go. The size stays 500
    // because one leaves as "y" enters.
    HA::capture ("y");
    EXPECT_EQ (queue().size(), 500u);
    EXPECT_EQ (queue()[0].uuid, first100);
    EXPECT_EQ (queue()[99].uuid, hundredth);
    EXPECT_NE (queue()[100].uuid, hundredFirst);
}

TEST_F (AnalyticsClient, QueueFileLoadsNewest500ValidEventsBeforeEarlierCaptures)
{
    juce::String text = "[";
    // Events u0 to u699 are valid, 200 more than the queue can hold.
    for (int i = 0; i < 700; ++i)
        text << (i > 0 ? "," : "") << "{\"event\":\"e" << i << "\",\"uuid\":\"u" << i << "\"}";
    // Five entries that must be skipped without spoiling the rest: one without a uuid, one with an
    // empty uuid, one whose uuid is a number, a bare string and an array.
    text << ",{\"event\":\"no uuid\"},{\"event\":\"empty\",\"uuid\":\"\"},{\"uuid\":7},\"text\",[1]]";
    ASSERT_TRUE (HA::queueFile().replaceWithText (text));

    HA::capture ("captured_before_load"); // e.g. while the first processor was being built
    HA::registerInstance (processorA, "standalone");
    ASSERT_EQ (queue().size(), 500u);
    // The earlier capture takes one of the 500 places, leaving 499 for the file: 700 - 499 = 201,
    // so u201 is the oldest kept and u699 sits at index 498. The captured event comes last because
    // it is newer than anything in the file.
    EXPECT_EQ (queue()[0].uuid, "u201");
    EXPECT_EQ (queue()[498].uuid, "u699");
    EXPECT_TRUE (queue()[499].json.contains ("captured_before_load"));

    // Loaded once: a second registration reads nothing more.
    HA::registerInstance (processorB, "vst3");
    EXPECT_EQ (queue().size(), 500u);
}

TEST_F (AnalyticsClient, CorruptOrMissingQueueFileLoadsNothingAndIsReplaced)
{
    // Cases include an empty file, plain text, an object where an array is expected, arrays cut
    // short, bytes that are not valid UTF-8 and brackets nested deeply without matching ends.
    const char* corrupt[] = { "", "not json", "{\"uuid\":\"a\"}", "[{\"uuid\":\"a\"}", "[-", "\xFF\xFE[]",
                              "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]" };
    for (const char* text : corrupt)
    {
        // The file is read once per run, so without this reset only the first case would be loaded
        // at all.
        HA::resetForTests();
        // Written as raw bytes, because one case is not valid text.
        ASSERT_TRUE (HA::queueFile().replaceWithData (text, std::strlen (text)));
        HA::registerInstance (processorA, "standalone");
        EXPECT_TRUE (queue().empty()) << text;
    }
    HA::capture ("e");
    HA::flush();
    // A 500 keeps "e" in the queue, so the save that follows writes both "e" and "f" over the
    // corrupt file.
    answerLast (500);
    HA::capture ("f");
    ASSERT_TRUE (HA::saveQueue());
    EXPECT_EQ (HA::readQueueText (HA::queueFile().loadFileAsString().toRawUTF8(), (size_t) HA::queueFile().getSize()).size(), 2u);
}

// Success and the listed 4xx answers other than 429 remove the batch, since sending it again would
// not help; the remaining statuses, with 0 and 302 among them, keep it for a retry.
TEST_F (AnalyticsClient, StatusTable)
{
    const struct
    {
        int status;
        bool dropped;
        bool logsRejection;
    } cases[] = { { 200, true, false }, { 400, true, true }, { 404, true, true }, { 422, true, true }, { 499, true, true },
                  { 429, false, false }, { 500, false, false }, { 503, false, false }, { 0, false, false },
                  { 302, false, false }, { 100, false, false } };
    for (const auto& c : cases)
    {
        // Runs again for each case, so that neither a back-off nor a leftover event from the last
        // status affects this one.
        SetUp();
        harmolux::test::LogCapture log;
        HA::registerInstance (processorA, "standalone");
        // 120 events are more than one batch of 100, so a dropped batch must leave exactly 20 and
        // a kept one all 120.
        captureMany (120);
        HA::flush();
        ASSERT_EQ (sent.size(), 1u);
        EXPECT_EQ (batchOf (sent[0]).size(), 100);
        answerLast (c.status);
        EXPECT_EQ (queue().size(), c.dropped ? 20u : 120u) << c.status;
        // The batch stops being in flight whatever the answer, otherwise no later flush could
        // send.
        EXPECT_TRUE (HA::instance().inFlight.empty());
        // A non-zero deadline means a retry is waiting, which holds only where the events were
        // kept.
        EXPECT_EQ (HA::instance().retryDeadline != 0, ! c.dropped) << c.status;
        EXPECT_EQ (log.contains ("Analytics: batch rejected (HTTP " + juce::String (c.status) + "), dropped"), c.logsRejection) << c.status;
        EXPECT_FALSE (log.contains ("phc_test_key"));
        EXPECT_EQ (HA::queueFile().existsAsFile(), c.dropped) << c.status; // saved only after removing events
        // SetUp does not clear this list, and the next case expects to find exactly one batch in
        // it.
        sent.clear();
        TearDown();
    }
}

TEST_F (AnalyticsClient, BackOffDoublesToTenMinutesAndResetsOnSuccess)
{
    // Across the counter's wrap as well as from an ordinary start.
    for (const juce::uint32 start : { 5000u, 0xFFFFFFFFu - 70000u })
    {
        SetUp();
        nowMs = start;
        HA::registerInstance (processorA, "standalone");
        captureMany (3);
        HA::flush();
        // Each failure doubles the wait from 60 s. After 480 s it would be 960 s, so the limit of
        // 600 s applies and then holds.
        for (const int expectedSeconds : { 60, 120, 240, 480, 600, 600 })
        {
            ASSERT_FALSE (sent.empty());
            const auto before = sent.size();
            answerLast (503);
            // Time stops one millisecond short of the deadline, where a tick must send nothing;
            // the next millisecond must send.
            nowMs += (juce::uint32) expectedSeconds * 1000u - 1u;
            HA::flushTimerTick();
            EXPECT_EQ (sent.size(), before) << "sent before the " << expectedSeconds << " s deadline, start " << start;
            nowMs += 1u;
            HA::flushTimerTick();
            EXPECT_EQ (sent.size(), before + 1) << "not sent at the " << expectedSeconds << " s deadline, start " << start;
        }
        // The same events in the same order each time.
        EXPECT_EQ (batchOf (sent.front()).size(), 3);
        // Equal bodies mean equal uuids too, so a retry repeats the stored events and does not
        // create new ones.
        EXPECT_EQ (sent.front().body, sent.back().body);

        answerLast (200);
        EXPECT_EQ (HA::instance().retryDeadline, 0u);
        EXPECT_EQ (HA::instance().failures, 0);
        HA::capture ("after");
        HA::flushTimerTick();
        // Only "after" is left, since the 200 removed the first three. It also went out without
        // any wait, as the deadline was cleared.
        EXPECT_EQ (batchOf (sent.back()).size(), 1);
        answerLast (500);
        nowMs += 60000u;
        const auto before = sent.size();
        HA::flushTimerTick(); // the first back-off after a success is 60 s again
        EXPECT_EQ (sent.size(), before + 1);
        sent.clear();
        TearDown();
    }
}

TEST_F (AnalyticsClient, FlushSendsNothingWhileInFlightOrEmptyOrUnregistered)
{
    // Each flush here has its own reason to send nothing: first an empty queue without a
    // registration, then an event without a registration.
    HA::flush();
    HA::capture ("unregistered");
    HA::flush();
    EXPECT_TRUE (sent.empty());

    HA::registerInstance (processorA, "standalone");
    // The earlier capture stayed queued, so it is cleared by hand to test a registered client with
    // nothing to send.
    queue().clear();
    HA::flush();
    EXPECT_TRUE (sent.empty());

    HA::capture ("a");
    HA::flush();
    HA::capture ("b");
    HA::flush(); // one batch at a time
    ASSERT_EQ (sent.size(), 1u);
    answerLast (200);
    HA::flush();
    ASSERT_EQ (sent.size(), 2u);
    // "b" was queued while "a" was in flight, so it waits for the answer and then goes out in a
    // batch of its own.
    EXPECT_EQ (batchOf (sent[1])[0]["event"].toString(), "b");
}

TEST_F (AnalyticsClient, TrackDropsEventsUnlessSharingRegisteredAndConfigured)
{
    // Unlike capture, which queues even before a registration, track checks first and drops the
    // event.
    HA::track ("not_registered");
    HA::registerInstance (processorA, "standalone");
    HA::trackProperty ("midi_input_enabled", "device_count", 2);
    ASSERT_EQ (queue().size(), 1u);
    EXPECT_EQ ((int) juce::JSON::parse (queue()[0].json)["properties"]["device_count"], 2);

    // Switching off also empties what was queued, so the event counted above must be gone as well.
    HA::setUsageSharing (false);
    HA::track ("while_off");
    EXPECT_TRUE (queue().empty());
    HA::setUsageSharing (true);

    HA::setServiceSettingsForTests ("http://analytics.example.test", "key"); // plain http elsewhere: off
    HA::track ("unconfigured");
    EXPECT_TRUE (queue().empty());
}

TEST_F (AnalyticsClient, SharingOffMidFlightForgetsTheBatch)
{
    HA::registerInstance (processorA, "standalone");
    captureMany (5);
    // Puts a file on disk first, so that its absence below shows that switching off deleted it.
    ASSERT_TRUE (HA::saveQueue());
    HA::flush();
    ASSERT_EQ (sent.size(), 1u);

    harmolux::test::LogCapture log;
    HA::setUsageSharing (false);
    EXPECT_TRUE (queue().empty());
    EXPECT_TRUE (HA::instance().inFlight.empty());
    EXPECT_FALSE (HA::queueFile().existsAsFile());
    EXPECT_TRUE (log.contains ("Analytics: usage sharing OFF (queue cleared)"));

    // Back on, new events; the old batch's late answer removes none of them and writes no file.
    HA::setUsageSharing (true);
    captureMany (2, "new");
    // The answer carries the token and generation of the batch sent before the switch, which the
    // client no longer waits for. A 200 would otherwise remove events from the queue and save it.
    HA::handleBatchResult (200, sent[0].token, sent[0].generation);
    EXPECT_EQ (queue().size(), 2u);
    EXPECT_FALSE (HA::queueFile().existsAsFile());
    HA::flush();
    EXPECT_EQ (sent.size(), 2u); // and the client is not stuck "in flight"
}

TEST_F (AnalyticsClient, LastUnregistrationForgetsTheBatchInFlight)
{
    HA::registerInstance (processorA, "standalone");
    HA::registerInstance (processorB, "vst3");
    HA::capture ("a");
    HA::flush();
    ASSERT_EQ (sent.size(), 1u);
    // One registration remains, so the timer keeps running and the wrapper is the one of
    // processorB.
    HA::unregisterInstance (processorA);
    EXPECT_TRUE (HA::instance().flushTimer != nullptr);
    EXPECT_EQ (HA::currentRegistration()->wrapper, "vst3");

    HA::setServiceSettingsForTests ("https://analytics.invalid", "phc_test_key_0123456789"); // the final batch goes nowhere
    HA::unregisterInstance (processorB);
    // The token is shared with the batch already sent, so clearing it tells a late answer that its
    // client has gone.
    EXPECT_FALSE (sent[0].token->load());
    EXPECT_TRUE (HA::instance().flushTimer == nullptr);
    EXPECT_EQ (HA::currentRegistration(), nullptr);
    EXPECT_TRUE (queue().empty());
    // Clearing this flag lets the next registration read the queue file again.
    EXPECT_FALSE (HA::instance().queueLoaded);
    HA::handleBatchResult (200, sent[0].token, sent[0].generation); // ignored
    HA::track ("after");
    EXPECT_TRUE (queue().empty());
}

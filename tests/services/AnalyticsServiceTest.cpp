// The analytics client against a local HTTP server: what goes over the wire, and the final batch
// at shut-down.

#include "services/HarmoluxAnalytics.h"

#include "engine/LogCapture.h"
#include "engine/PluginProcessor.h"
#include "support/LocalHttpServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
namespace HAS = HarmoluxAnalytics;
using harmolux::test::LocalHttpServer;

// Here the real sender is used, against a server in the same process. Answers come back through
// the message loop, so tests pump it until the client's state changes. The client is shared
// between tests and is therefore reset, and its queue file deleted, both before and after each
// one.
class AnalyticsService : public ::testing::Test
{
protected:
    void SetUp() override
    {
        HAS::resetForTests();
        // The trailing slash is deliberate input: the request path must still come out as /batch/
        // and not with a doubled slash.
        HAS::setServiceSettingsForTests (server.origin() + "/", "phc_local_key_abcdef");
        HAS::queueFile().deleteFile();
    }

    void TearDown() override
    {
        HAS::resetForTests();
        HAS::setServiceSettingsForTests ({}, {});
        HAS::queueFile().deleteFile();
    }

    LocalHttpServer server;
    int processorMarker = 0;
    // Serves as an identity only; it points at an int and must not be dereferenced.
    const juce::AudioProcessor* processor = reinterpret_cast<const juce::AudioProcessor*> (&processorMarker);

    static juce::StringArray eventNamesOf (const juce::String& body)
    {
        juce::StringArray names;
        const auto batch = juce::JSON::parse (body)["batch"];
        for (int i = 0; i < batch.size(); ++i)
            names.add (batch[i]["event"].toString());
        return names;
    }

    // Names run from e0 to one below count, so the order and any gap show in the received batch.
    static void captureNumbered (int count)
    {
        for (int i = 0; i < count; ++i)
            HAS::capture ("e" + juce::String (i));
    }

    static LocalHttpServer::Reply replyWith (int status, int delayMs = 0)
    {
        LocalHttpServer::Reply reply;
        reply.status = status;
        reply.delayMs = delayMs;
        return reply;
    }

    // The names captureNumbered gives for a half-open range: numbered (100, 150) runs from e100 to
    // e149.
    static juce::StringArray numbered (int from, int to)
    {
        juce::StringArray names;
        for (int i = from; i < to; ++i)
            names.add ("e" + juce::String (i));
        return names;
    }
};
} // namespace

TEST_F (AnalyticsService, BatchesGoOutInOrderWithTheirHeadersAndBody)
{
    HAS::registerInstance (processor, "standalone");
    captureNumbered (150);
    HAS::flush();
    ASSERT_TRUE (server.waitForRequests (1, 10000));
    // The server has the request before the client has handled the answer. Flushing in between
    // would send nothing, as one batch would still be in flight.
    ASSERT_TRUE (harmolux::test::pumpUntil ([] { return HAS::instance().inFlight.empty(); }, 10000));
    HAS::flush();
    ASSERT_TRUE (server.waitForRequests (2, 10000));
    ASSERT_TRUE (harmolux::test::pumpUntil ([] { return HAS::instance().queue.empty(); }, 10000));

    const auto requests = server.recorded();
    ASSERT_EQ (requests.size(), 2u);
    for (const auto& r : requests)
    {
        EXPECT_EQ (r.method, "POST");
        EXPECT_EQ (r.path, "/batch/");
        EXPECT_EQ (r.header ("Content-Type"), "application/json");
        EXPECT_EQ (r.header ("Accept"), "application/json");
        EXPECT_TRUE (r.body.startsWith ("{\"api_key\":\"phc_local_key_abcdef\",\"batch\":["));
        EXPECT_TRUE (r.body.endsWith ("]}"));
    }
    // 150 events split into a full batch of 100 and the remaining 50, in the order of capture.
    EXPECT_EQ (eventNamesOf (requests[0].body), numbered (0, 100));
    EXPECT_EQ (eventNamesOf (requests[1].body), numbered (100, 150));
    EXPECT_FALSE (HAS::queueFile().existsAsFile()); // the last save of an empty queue removes it
}

TEST_F (AnalyticsService, FailuresLogTheHostButNeverTheKey)
{
    harmolux::test::LogCapture log;
    HAS::registerInstance (processor, "standalone");
    // Replies are used up in order: the 503 keeps the event for a retry, the 422 then rejects and
    // drops it.
    server.pushReply (replyWith (503));
    server.pushReply (replyWith (422));
    HAS::capture ("a");
    HAS::flush();
    ASSERT_TRUE (harmolux::test::pumpUntil ([] { return HAS::instance().retryDeadline != 0; }, 10000));
    EXPECT_EQ (HAS::instance().queue.size(), 1u);
    // Cancels the back-off by hand, so the second flush can send now and not after a minute.
    HAS::instance().retryDeadline = 0;
    HAS::flush();
    ASSERT_TRUE (harmolux::test::pumpUntil ([] { return HAS::instance().queue.empty(); }, 10000));
    EXPECT_TRUE (log.contains ("Analytics: batch rejected (HTTP 422), dropped"));
    EXPECT_TRUE (log.contains ("127.0.0.1"));
    // Only the start of the key is looked for, so a shortened key in the log would fail the test
    // too.
    EXPECT_FALSE (log.contains ("phc_local_key"));
}

TEST_F (AnalyticsService, ShutDownSendsOneFinalBatchAndTrimsTheQueueFile)
{
    // One final batch carries at most 100 events. Of 150, the first 100 go out and 50 stay in the
    // file for the next run.
    const struct
    {
        int events;
        int sent;
        int leftInFile; // 0: the file is deleted
    } cases[] = { { 40, 40, 0 }, { 150, 100, 50 } };
    for (const auto& c : cases)
    {
        SetUp();
        // The server lives through both cases and keeps counting, so the wait is for one request
        // more than before.
        const int before = server.requestCount();
        HAS::registerInstance (processor, "standalone");
        captureNumbered (c.events);
        HAS::unregisterInstance (processor);
        ASSERT_TRUE (server.waitForRequests (before + 1, 10000));
        EXPECT_EQ (eventNamesOf (server.recorded().back().body), numbered (0, c.sent));

        const auto file = HAS::queueFile();
        if (c.leftInFile == 0)
        {
            // The file is trimmed only after the answer has been handled, later than the server
            // sees the request, so the test has to wait for it.
            EXPECT_TRUE (harmolux::test::pumpUntil ([&file] { return ! file.existsAsFile(); }, 10000));
        }
        else
        {
            ASSERT_TRUE (harmolux::test::pumpUntil ([&file, &c]
            { return (int) HAS::readQueueText (file.loadFileAsString().toRawUTF8(), (size_t) file.getSize()).size() == c.leftInFile; }, 10000));
            // The next run sends the rest, not the batch that already arrived.
            HAS::registerInstance (processor, "standalone");
            juce::StringArray loaded;
            for (const auto& e : HAS::instance().queue)
                loaded.add (juce::JSON::parse (e.json)["event"].toString());
            EXPECT_EQ (loaded, numbered (100, 150));
        }
    }
}

TEST_F (AnalyticsService, ShutDownLeavesAQueueFileThatAnotherInstanceRewrote)
{
    // The delay leaves time to rewrite the file between the sending of the final batch and its
    // answer.
    server.pushReply (replyWith (200, 400)); // answers after 400 ms
    HAS::registerInstance (processor, "standalone");
    captureNumbered (10);
    HAS::unregisterInstance (processor);
    const auto file = HAS::queueFile();
    ASSERT_TRUE (file.replaceWithText ("[{\"event\":\"other\",\"uuid\":\"o1\"}]"));
    ASSERT_TRUE (server.waitForRequests (1, 10000));
    // Waits well past the 400 ms answer, so a client that wrongly trimmed or deleted the file
    // would have done so by now.
    juce::Thread::sleep (800);
    EXPECT_EQ (file.loadFileAsString(), "[{\"event\":\"other\",\"uuid\":\"o1\"}]");
}

TEST_F (AnalyticsService, ARealProcessorSendsTheFinalBatchWhenDestroyed)
{
    // JUCE gives this type to the next processor constructed, which is where "standalone" below
    // comes from. It is set back straight after, so that later processors do not inherit it.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    auto real = std::make_unique<AudioPluginAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_NE (HAS::currentRegistration(), nullptr);
    HAS::track ("layout_created");
    // Destroying the processor ends the only registration, which sends the final batch.
    real.reset();
    ASSERT_TRUE (server.waitForRequests (1, 10000));
    const auto batch = juce::JSON::parse (server.recorded().back().body)["batch"];
    ASSERT_EQ (batch.size(), 1);
    EXPECT_EQ (batch[0]["event"].toString(), "layout_created");
    EXPECT_EQ (batch[0]["properties"]["wrapper"].toString(), "standalone");
    EXPECT_EQ (HAS::currentRegistration(), nullptr);
}

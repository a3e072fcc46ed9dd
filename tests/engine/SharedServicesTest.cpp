// Device identity, the background pool, the power-throttling count, module pinning and backend
// requests against a server of the test's own.

#include "engine/AppPaths.h"
#include "engine/BackendRpc.h"
#include "engine/BackgroundJobs.h"
#include "engine/DeviceIdentity.h"
#include "engine/Log.h"
#include "engine/ModulePin.h"
#include "support/LocalHttpServer.h"
#include "support/SelfProcess.h"
#include "support/TestSupport.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

using namespace harmolux;

// Trailing slashes of the base, one or several, are dropped before the fixed rpc path is added,
// while a path inside the base stays: a base ending in /api with procedure x gives
// /api/rest/v1/rpc/x.
TEST (BackendRpc, UrlJoinsBaseAndProcedure)
{
    struct Case { const char* base; const char* procedure; const char* expected; };
    const Case cases[] = {
        { "https://db.example.org", "submit_bug_report", "https://db.example.org/rest/v1/rpc/submit_bug_report" },
        { "https://db.example.org/", "submit_bug_report", "https://db.example.org/rest/v1/rpc/submit_bug_report" },
        { "https://db.example.org//", "x", "https://db.example.org/rest/v1/rpc/x" },
        { "https://db.example.org/api", "x", "https://db.example.org/api/rest/v1/rpc/x" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (backendRpcUrl (c.base, c.procedure), c.expected) << c.base;
}

// Equal calls in one process can't rule out a per-process ingredient such as a random seed, so a
// child process computes the hash again, writes it to a file in the shared test home, and the two
// are compared here.
TEST (DeviceIdentity, HashIsStableHexAndTheSameInAnotherProcess)
{
    const auto hash = deviceHash();
    EXPECT_EQ (hash.length(), 64);
    EXPECT_TRUE (hash.containsOnly ("0123456789abcdef"));
    EXPECT_EQ (deviceHash(), hash);
    EXPECT_EQ (machineIdentity(), machineIdentity());
    EXPECT_NE (deviceHashOf ("a"), deviceHashOf ("b"));
    EXPECT_NE (deviceHashOf ("a"), juce::SHA256 ("a", 1).toHexString()) << "the tag salts the digest";

    // identity rule: machine-id content when present, else the host name's 64-bit hash
    EXPECT_EQ (machineIdentityFrom ("0123abcd\n", "box"), "0123abcd");
    // Content that is blank after trimming counts as absent, so the identity falls back to the
    // host name's hash written as a decimal number.
    EXPECT_EQ (machineIdentityFrom ("  \n", "box"), juce::String (juce::String ("box").hashCode64()));

    const auto out = test::testHome().getChildFile ("child-hash.txt");
    // The child is picked by its suite and test name, so renaming DeviceIdentityChild.WritesHash
    // means changing this string too. A skipped test also exits with 0, so the file's content is
    // what shows that the child did its work.
    ASSERT_EQ (test::runTestInChild ("DeviceIdentityChild.WritesHash", { { "HARMOLUX_TEST_CHILD_ROLE", "hash" } }, 60000), 0);
    EXPECT_EQ (out.loadFileAsString(), hash);
}

TEST (DeviceIdentityChild, WritesHash)
{
    // In an ordinary run of the whole suite this test has no parent and skips itself. As a child
    // it takes over the parent's home first, so that HOME below leads to the folder the parent
    // reads.
    if (! test::adoptParentHomeIfChild())
        GTEST_SKIP() << "runs as the child of DeviceIdentity.HashIsStableHexAndTheSameInAnotherProcess";
    juce::File (std::getenv ("HOME")).getChildFile ("child-hash.txt").replaceWithText (deviceHash());
}

TEST (BackgroundPool, EmptyJobMakesNoPoolAndJobsRunTwoAtATime)
{
    // The check that follows holds only while no earlier job in this process has made the pool, so
    // a test that queues jobs can't be placed ahead of this one.
    runBackgroundJob ({});
    EXPECT_FALSE (backgroundPoolExists()) << "an empty job must not create the pool";

    // The jobs capture these locals by reference, which is why the test releases them and then
    // polls finished before it returns.
    std::atomic<int> running { 0 }, peak { 0 }, finished { 0 };
    juce::WaitableEvent release { true }; // manual reset: one signal frees every waiting job
    for (int i = 0; i < 3; ++i)
        runBackgroundJob ([&]
        {
            const int now = ++running;
            // Raises peak to now unless it is already as high. A failed exchange reloads p, so the
            // comparison runs again with the fresh value: if the second job has stored 2 first,
            // the job with now = 1 finds 1 > 2 false and leaves the 2 in place.
            for (int p = peak.load(); now > p && ! peak.compare_exchange_weak (p, now);) {}
            release.wait (5000);
            --running;
            ++finished;
        });
    EXPECT_TRUE (backgroundPoolExists());
    // Waits up to a second (200 x 5 ms) for two jobs to be inside at once, and goes on as soon as
    // they are.
    for (int i = 0; i < 200 && peak.load() < 2; ++i)
        juce::Thread::sleep (5);
    // A third thread, if the pool had one, gets this time to start its job and push peak to 3;
    // checking at once could miss it.
    juce::Thread::sleep (100);
    EXPECT_EQ (peak.load(), 2) << "two threads, so the third job waits";
    release.signal();
    for (int i = 0; i < 400 && finished.load() < 3; ++i)
        juce::Thread::sleep (5);
    EXPECT_EQ (finished.load(), 3);
    EXPECT_TRUE (pinModule());
}

TEST (BackgroundPool, WaitingForTheJobsEndsWhenTheyAreDoneOrAtTheTimeLimit)
{
    EXPECT_TRUE (waitForBackgroundJobs (0)) << "nothing queued";
    // This event resets itself after waking one waiter, which is enough for the single job. The
    // job refers to it by reference, so the long wait below also keeps it alive until the job is
    // through.
    juce::WaitableEvent release;
    runBackgroundJob ([&] { release.wait (10000); });
    EXPECT_FALSE (waitForBackgroundJobs (100)) << "the job still runs at the limit";
    release.signal();
    EXPECT_TRUE (waitForBackgroundJobs (10000));
    EXPECT_EQ (backgroundJobsPending(), 0);
}

TEST (BackgroundPool, AJobIsOverOnlyOnceWhatItHoldsIsLetGo)
{
    // What a job captured (an image, a file's text) goes with it: a wait that ends before that
    // lets the process's statics go under the destructor.
    struct SlowToLetGo
    {
        explicit SlowToLetGo (std::atomic<bool>& d) : done (d) {}
        ~SlowToLetGo()
        {
            // The delay widens the gap between the job's function returning and its capture being
            // gone. A pending count lowered in that gap would end the wait with done still false.
            juce::Thread::sleep (200);
            done.store (true);
        }
        std::atomic<bool>& done;
    };
    std::atomic<bool> letGo { false };
    {
        // The inner block drops the test's own reference right after queueing, so the job's copy
        // is normally the last owner and the slow destructor runs as part of letting the job go.
        auto held = std::make_shared<SlowToLetGo> (letGo);
        runBackgroundJob ([held] {});
    }
    ASSERT_TRUE (waitForBackgroundJobs (10000));
    EXPECT_TRUE (letGo.load()) << "the wait ended while the job's capture was still being destroyed";
}

TEST (BackgroundPool, ProcessExitWaitsForAJobQueuedAtShutDownBeforeItsStaticsGo)
{
    // In a process of its own, a job queued at shut-down reads a static made after the pool;
    // without the wait at exit that static is destroyed while the job still runs.
    const auto out = test::testHome().getChildFile ("exit-job.txt");
    // A file left from an earlier run could already say "alive" and pass the check without the
    // child's job having written anything.
    out.deleteFile();
    juce::String output;
    ASSERT_EQ (test::runTestInChild ("BackgroundPoolChild.QueuesAJobAndExits", { { "HARMOLUX_TEST_CHILD_ROLE", "exit" } },
                                     60000, &output),
               0)
        << output;
    EXPECT_EQ (out.loadFileAsString(), "alive") << output;
}

TEST (BackgroundPoolChild, QueuesAJobAndExits)
{
    if (! test::adoptParentHomeIfChild())
        GTEST_SKIP() << "runs as the child of BackgroundPool.ProcessExitWaitsForAJobQueuedAtShutDownBeforeItsStaticsGo";
    // An empty lambda is still a job, unlike the empty function object, so this creates the pool
    // before canary below is constructed. Statics are destroyed in reverse order of construction,
    // and the test depends on that order.
    runBackgroundJob ([] {});
    ASSERT_TRUE (waitForBackgroundJobs (10000));

    struct Canary
    {
        ~Canary() { alive = false; }
        std::atomic<bool> alive { true };
    };
    static Canary canary; // made after the pool, so destroyed before it
    const auto out = juce::File (std::getenv ("HOME")).getChildFile ("exit-job.txt");
    // The file is captured by value because the test function has returned by the time it is
    // written; canary is static and needs no capture.
    runBackgroundJob ([out]
    {
        juce::Thread::sleep (400); // still running when the test returns and the process exits
        out.replaceWithText (canary.alive.load() ? "alive" : "dead");
    });
    finishBackgroundJobsBeforeExit();
}

// The switch counts are compared as absolute numbers, so nothing else in the process may have
// acquired or released throttling before this test.
TEST (PowerThrottling, CountsHoldersAndSwitchesOnTheEdgesOnly)
{
    restorePowerThrottling(); // a release without an acquire changes nothing
    EXPECT_EQ (powerThrottlingHolders(), 0);
    EXPECT_EQ (powerThrottlingSwitchCount (false), 0);

    // Traced through the calls: holders go 0, 1, 2 with one switch to disabled at the first step,
    // then 1, 0 with one switch back at the last. The extra release at 0 neither goes negative nor
    // switches again.
    disablePowerThrottling();
    disablePowerThrottling();
    EXPECT_EQ (powerThrottlingHolders(), 2);
    EXPECT_EQ (powerThrottlingSwitchCount (true), 1);
    restorePowerThrottling();
    EXPECT_EQ (powerThrottlingSwitchCount (false), 0);
    restorePowerThrottling();
    restorePowerThrottling();
    EXPECT_EQ (powerThrottlingHolders(), 0);
    EXPECT_EQ (powerThrottlingSwitchCount (false), 1);
    EXPECT_EQ (powerThrottlingSwitchCount (true), 1);
}

namespace
{
// The middle part is a readable phrase that the log is searched for, so a key logged without its
// beginning or end would still be found.
const juce::String testKey = "eyJhbGciOiJIUzI1NiJ9.secret-test-key-material.c2lnbmF0dXJl";

juce::String logText()
{
    return appDataFolder().getChildFile ("Harmolux.log").loadFileAsString();
}
} // namespace

TEST (BackendRpc, SendsHeadersInOrderAndHonoursStatusCodes)
{
    initLoggingOnce();
    test::LocalHttpServer server ([] (const juce::String& path) -> test::LocalHttpServer::Reply
    {
        if (path.endsWith ("/ok")) return { 200, {}, R"({"id": 7})" };
        if (path.endsWith ("/created")) return { 201, {}, "[1,2]" };
        if (path.endsWith ("/missing")) return { 404, {}, R"({"message":"no such function"})" };
        if (path.endsWith ("/broken")) return { 500, {}, R"({"message":"boom"})" };
        if (path.endsWith ("/html")) return { 200, {}, "<html>not json</html>" };
        // A number padded to exactly the 1 MiB a reply may have, and one byte more.
        if (path.endsWith ("/full")) return { 200, {}, "42" + juce::String::repeatedString (" ", 1024 * 1024 - 2) };
        // Trailing spaces are valid after a JSON value, so this body would parse as 42 just like
        // the one above. A void result therefore comes from the size limit and not from the
        // parser.
        if (path.endsWith ("/over")) return { 200, {}, "42" + juce::String::repeatedString (" ", 1024 * 1024 - 1) };
        return { 400, {}, "{}" };
    });

    struct Case { const char* procedure; int status; bool replied; };
    // A status of 404 or 500 still counts as connected, since the server answered, but its JSON
    // body is withheld. A 200 whose body isn't JSON gives a void reply as well, so a non-void one
    // needs both a success status and parsable text.
    const Case cases[] = { { "ok", 200, true }, { "created", 201, true }, { "missing", 404, false },
                           { "broken", 500, false }, { "html", 200, false } };
    for (const auto& c : cases)
    {
        // Both start at values that no row expects, so a call that left them untouched would fail
        // the checks.
        bool connected = false;
        int status = -1;
        const auto reply = postBackendRpc (backendRpcUrl (server.origin(), c.procedure), R"({"p":1})", testKey, connected, 5000, &status);
        EXPECT_TRUE (connected) << c.procedure;
        EXPECT_EQ (status, c.status) << c.procedure;
        EXPECT_EQ (! reply.isVoid(), c.replied) << c.procedure;
    }
    bool connected = false;
    EXPECT_EQ ((int) postBackendRpc (backendRpcUrl (server.origin(), "ok"), "{}", testKey, connected, 5000)["id"], 7);

    // Replies are read up to 1 MiB; a longer one is refused unread.
    auto full = postBackendRpcForReply (backendRpcUrl (server.origin(), "full"), "{}", testKey, 5000);
    EXPECT_TRUE (full.connected);
    EXPECT_EQ ((int) full.json, 42);
    auto over = postBackendRpcForReply (backendRpcUrl (server.origin(), "over"), "{}", testKey, 5000);
    EXPECT_TRUE (over.connected);
    EXPECT_EQ (over.status, 200);
    EXPECT_TRUE (over.json.isVoid());
    EXPECT_TRUE (logText().contains ("sent a reply larger than 1 MiB"));

    // The first recorded request is the table's "ok" row, the one sent with {"p":1}; the later
    // calls outside the table send {} and wouldn't match the body check below.
    const auto request = server.requests()[0];
    EXPECT_TRUE (request.startsWith ("POST /rest/v1/rpc/ok ")) << request;
    const int apikey = request.indexOf ("apikey: " + testKey + "\r\n");
    const int bearer = request.indexOf ("Authorization: Bearer " + testKey + "\r\n");
    const int type = request.indexOf ("Content-Type: application/json");
    const int accept = request.indexOf ("Accept: application/json");
    // A header that isn't found has index -1. With apikey at 0 or more and each index below the
    // next, the chain proves that the other three are present too.
    EXPECT_GE (apikey, 0) << request;
    EXPECT_LT (apikey, bearer);
    EXPECT_LT (bearer, type);
    EXPECT_LT (type, accept);
    EXPECT_TRUE (request.endsWith ("\r\n\r\n{\"p\":1}")) << "the JSON text is the POST body";

    EXPECT_FALSE (logText().contains ("secret-test-key-material"));
}

TEST (BackendRpc, FollowsOnlySameOriginRedirectsAndFailsCleanlyWhenUnreachable)
{
    initLoggingOnce();
    // A second server on its own port is a different origin. It would answer with valid JSON, so a
    // redirect followed by mistake shows up in the reply as well as in its request list.
    test::LocalHttpServer elsewhere ([] (const juce::String&) -> test::LocalHttpServer::Reply { return { 200, {}, "{\"stolen\":1}" }; });
    const auto elsewhereOrigin = "http://localhost:" + juce::String (elsewhere.port());
    test::LocalHttpServer server ([&] (const juce::String& path) -> test::LocalHttpServer::Reply
    {
        if (path.endsWith ("/moved")) return { 307, "Location: /rest/v1/rpc/ok\r\n", {} };
        if (path.endsWith ("/away")) return { 307, "Location: " + elsewhereOrigin + "/rest/v1/rpc/ok\r\n", {} };
        if (path.endsWith ("/loop")) return { 302, "Location: /rest/v1/rpc/loop\r\n", {} };
        return { 200, {}, R"({"ok":true})" };
    });

    bool connected = false;
    int status = 0;
    auto reply = postBackendRpc (backendRpcUrl (server.origin(), "moved"), "{}", testKey, connected, 5000, &status);
    EXPECT_TRUE ((bool) reply["ok"]) << "a redirect within the origin is followed";
    EXPECT_EQ (status, 200);

    // connected and status still hold true and 200 from the call before, so the checks below also
    // show that a refused redirect resets them.
    reply = postBackendRpc (backendRpcUrl (server.origin(), "away"), "{}", testKey, connected, 5000, &status);
    EXPECT_TRUE (reply.isVoid());
    EXPECT_FALSE (connected) << "a redirect not followed is no answer from the backend";
    EXPECT_EQ (status, 0);
    EXPECT_TRUE (elsewhere.requests().isEmpty()) << "the key must not travel to another origin";
    EXPECT_TRUE (logText().contains ("not following the redirect"));

    // The server has already recorded the requests made above, so the loop is measured as a
    // difference.
    const int before = server.requests().size();
    reply = postBackendRpc (backendRpcUrl (server.origin(), "loop"), "{}", testKey, connected, 5000);
    EXPECT_TRUE (reply.isVoid());
    EXPECT_EQ (server.requests().size() - before, 6) << "the first request and at most 5 redirects";

    // a port nobody listens on
    juce::StreamingSocket probe;
    // Port 0 lets the system choose a free port. Its number has to be read before the close, after
    // which a connection to it finds no listener.
    probe.createListener (0, "127.0.0.1");
    const int deadPort = probe.getBoundPort();
    probe.close();
    reply = postBackendRpc (backendRpcUrl ("http://127.0.0.1:" + juce::String (deadPort), "ok"), "{}", testKey, connected, 2000, &status);
    EXPECT_FALSE (connected);
    EXPECT_TRUE (reply.isVoid());
    EXPECT_EQ (status, 0);

    // nothing configured: fails at once
    connected = true;
    EXPECT_TRUE (postBackendRpc ({}, "{}", testKey, connected, 5000).isVoid());
    EXPECT_FALSE (connected);
    // The server is running and the address is valid here, so the empty key alone makes the call
    // fail.
    EXPECT_TRUE (postBackendRpc (backendRpcUrl (server.origin(), "ok"), "{}", {}, connected, 5000).isVoid());
    // The first and last occurrence are at the same place, so the two unconfigured calls above did
    // not log the message twice.
    EXPECT_EQ (logText().indexOf ("no address or key is configured"), logText().lastIndexOf ("no address or key is configured"));
    EXPECT_FALSE (logText().contains ("secret-test-key-material"));
}

// The scanner helper's start: a real helper process, started while another thread of this
// process holds a lock that code run in a forked child before exec would wait on; and its end,
// seen as soon as a plug-in crashes it.

#include "instruments/PluginFixtures.h"
#include "instruments/ScanProtocol.h"
#include "instruments/ScannerSuperprocess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace harmolux::test;

namespace
{
juce::File scannerHelperNextToTests()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("HarmoluxPluginScanner");
}

// Stands for a lock such as the allocator's: held by another thread at the moment of a fork, it
// stays held for ever in the child, and a child that needs it before exec never starts. The
// child handler runs in every forked child of this process while the test arms it; it gives up
// after a while (so no hung child outlives the test) and leaves without starting anything.
std::timed_mutex lockHeldAcrossLaunch;
std::atomic<bool> childTakesHeldLock { false };

void takeHeldLockInForkedChild()
{
    if (! childTakesHeldLock.load())
        return;
    if (! lockHeldAcrossLaunch.try_lock_for (std::chrono::seconds (2)))
        ::_exit (70);
    lockHeldAcrossLaunch.unlock();
}

/** Another thread that holds lockHeldAcrossLaunch from construction to destruction. */
class LockHolderThread
{
public:
    LockHolderThread()
    {
        static const int registered = ::pthread_atfork (nullptr, nullptr, takeHeldLockInForkedChild);
        (void) registered;
        holder = std::thread ([this]
        {
            const std::lock_guard<std::timed_mutex> held (lockHeldAcrossLaunch);
            std::unique_lock<std::mutex> guard (lock);
            holding = true;
            changed.notify_all();
            changed.wait (guard, [this] { return released; });
        });
        std::unique_lock<std::mutex> guard (lock);
        changed.wait (guard, [this] { return holding; });
        childTakesHeldLock = true;
    }

    ~LockHolderThread()
    {
        childTakesHeldLock = false;
        {
            const std::lock_guard<std::mutex> guard (lock);
            released = true;
        }
        changed.notify_all();
        holder.join();
    }

private:
    std::thread holder;
    std::mutex lock;
    std::condition_variable changed;
    bool holding = false, released = false;
};

ScannerSuperprocess::WaitResult waitForAnswer (ScannerSuperprocess& worker, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    for (;;)
    {
        auto waited = worker.waitForReply();
        if (waited.code != 0 || juce::Time::getMillisecondCounterHiRes() > deadline)
            return waited;
    }
}

/** Our children (running or not yet reaped) whose command name starts with this. */
int childProcessesNamed (const juce::String& namePrefix)
{
    int count = 0;
    const auto self = juce::String ((int) ::getpid());
    for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        const auto stat = entry.getChildFile ("stat").loadFileAsString();
        const auto name = stat.fromFirstOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false);
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), " ", {});
        if (fields.size() > 1 && fields[1] == self && name.startsWith (namePrefix))
            ++count;
    }
    return count;
}
} // namespace

TEST (ScannerWorkerLaunch, HelperAnswersWhenAnotherThreadHoldsALockAtItsStartAndIsReapedAfterwards)
{
    const auto helper = scannerHelperNextToTests();
    ASSERT_TRUE (helper.existsAsFile()) << "HarmoluxPluginScanner must sit next to the test program";

    for (int round = 0; round < 3; ++round)
    {
        std::unique_ptr<ScannerSuperprocess> worker;
        {
            const LockHolderThread busy;
            worker = std::make_unique<ScannerSuperprocess> (helper);
            ASSERT_TRUE (worker->isConnected());
        }
        ASSERT_TRUE (worker->send (scanprotocol::makeRequest ("No Such Format", "/nowhere/None.vst3", 10000)))
            << "the helper never started: code ran in the child before exec";
        const auto waited = waitForAnswer (*worker, 30000);
        ASSERT_EQ (waited.code, 1) << "round " << round;
        ASSERT_NE (waited.reply, nullptr);
        EXPECT_TRUE (scanprotocol::descriptionsIn (waited.reply.get()).isEmpty());
        worker.reset();
    }

    // Each helper leaves once let go, and is reaped: none stays behind as a zombie.
    EXPECT_TRUE (pumpUntil ([] { return childProcessesNamed ("HarmoluxPluginS") == 0; }, 20000))
        << childProcessesNamed ("HarmoluxPluginS") << " helpers still there";
}

TEST (ScannerWorkerLaunch, HelperThatCannotStartLeavesNoLink)
{
    const auto notExecutable = testHome().getChildFile ("not-a-program");
    ASSERT_TRUE (notExecutable.replaceWithText ("just text\n"));
    ASSERT_TRUE (notExecutable.setExecutePermission (false));

    ScannerSuperprocess worker (notExecutable);
    EXPECT_FALSE (worker.isConnected()) << "a helper that could not be started leaves no link";
    EXPECT_FALSE (worker.send (scanprotocol::makeRequest ("VST3", "/nowhere/None.vst3", 1000)));
}

TEST (ScannerWorkerLaunch, AHelperThatDiesIsReportedLostBeforeItsLinkNotices)
{
    // The link hears of a dead helper only when its next ping fails, up to a second later; the
    // helper's end itself must count at once, or a crash near the end of a scan budget would be
    // taken for a hang.
    const auto helper = scannerHelperNextToTests();
    ASSERT_TRUE (helper.existsAsFile()) << "HarmoluxPluginScanner must sit next to the test program";
    ScannerSuperprocess worker (helper);
    ASSERT_TRUE (worker.isConnected());
    EXPECT_FALSE (worker.hasWorkerEnded());
    ASSERT_TRUE (worker.send (scanprotocol::makeRequest ("VST3", fixtureBundle ("Crash Fixture").getFullPathName(), 60000)));

    ASSERT_TRUE (pumpUntil ([&] { return worker.hasWorkerEnded(); }, 60000)) << "the crash fixture ends its helper";
    const auto waited = worker.waitForReply();
    EXPECT_EQ (waited.code, 2) << "the helper's end is a lost connection at once";
    EXPECT_FALSE (worker.isConnected());
    EXPECT_FALSE (worker.send (scanprotocol::makeRequest ("VST3", "/nowhere/None.vst3", 1000)))
        << "a kept worker that died is replaced, not written to";
}

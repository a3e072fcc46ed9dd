// The editor's frame clock: a timer the message loop waits on itself, firing on the message
// thread, once or on a period, until it is stopped or replaced.

#include "editor/MessageLoopTimer.h"
#include "support/HangGuard.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

TEST (MessageLoopTimer, FiresOnTheMessageThreadOnceOrOnAPeriodUntilStoppedOrReplaced)
{
    auto timer = createMessageLoopTimer();
    ASSERT_NE (timer, nullptr);
    int fired = 0;
    bool onMessageThread = true;
    timer->onFire = [&]
    {
        ++fired;
        onMessageThread = onMessageThread && juce::MessageManager::existsAndIsCurrentThread();
    };

    // Once: one callback, then it is no longer running and stays silent.
    timer->startOnce (5.0);
    EXPECT_TRUE (timer->isRunning());
    ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return fired == 1; }, harmolux::test::hangGuardMs));
    EXPECT_FALSE (timer->isRunning());
    harmolux::test::pumpMessages (60);
    EXPECT_EQ (fired, 1);

    // A start replaces what was armed: the far deadline never comes.
    timer->startOnce (600000.0);
    timer->startOnce (5.0);
    ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return fired == 2; }, harmolux::test::hangGuardMs));

    // Periodic: it keeps firing; stopped, it is silent at once, even with expirations pending
    // while the message thread was busy.
    timer->startPeriodic (2.0);
    ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return fired >= 6; }, harmolux::test::hangGuardMs));
    EXPECT_TRUE (timer->isRunning());
    juce::Thread::sleep (20);
    timer->stop();
    EXPECT_FALSE (timer->isRunning());
    const int atStop = fired;
    harmolux::test::pumpMessages (60);
    EXPECT_EQ (fired, atStop);

    // Stopped before its deadline, a once-timer never fires.
    timer->startOnce (20.0);
    timer->stop();
    harmolux::test::pumpMessages (80);
    EXPECT_EQ (fired, atStop);
    EXPECT_TRUE (onMessageThread);
}

TEST (MessageLoopTimer, ExpirationsMissedWhileTheThreadWasBusyGiveOneCallbackOrNoneOnceStopped)
{
    // A frame clock that fell behind must not fire a burst of catch-up frames.
    auto timer = createMessageLoopTimer();
    ASSERT_NE (timer, nullptr);
    int fired = 0;
    timer->onFire = [&] { ++fired; };
    timer->startPeriodic (1.0);
    juce::Thread::sleep (30); // expirations pile up while the thread is busy
    timer->stop();
    harmolux::test::pumpMessages (20);
    EXPECT_EQ (fired, 0) << "a stopped timer's pending expirations are dropped";

    timer->onFire = [&]
    {
        ++fired;
        timer->stop(); // any further callback would come from the same pile
    };
    timer->startPeriodic (1.0);
    juce::Thread::sleep (30);
    ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return fired > 0; }, harmolux::test::hangGuardMs));
    harmolux::test::pumpMessages (20);
    EXPECT_EQ (fired, 1);
}

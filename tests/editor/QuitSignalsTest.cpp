// The quit signals' handler, installed for real in a child process of the test program (a process
// can take the signals only once): the first signal reaches the message thread once, a second one
// is ignored while the quit runs, and one 2 s or more after the first ends the process at once
// when the message thread never took the first, or has handed it over already.

#include "editor/QuitSignals.h"
#include "support/HangGuard.h"
#include "support/SelfProcess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

namespace
{
constexpr const char* quitScriptVariable = "HARMOLUX_QUIT_SIGNALS_SCRIPT";
const int pastTheGraceMs = QuitSignals::graceMs + 100;
} // namespace

TEST (QuitSignals, ASecondSignalEndsTheProcessOnlyWhenTheQuitIsLate)
{
    struct Case
    {
        const char* script;
        int exitCode; // what the child ends with: 0 when it ran its test to the end
        const char* what;
    };
    const Case cases[] = {
        { "again-at-once", 0, "SIGHUP right after SIGTERM is ignored; the quit runs once, for SIGTERM" },
        { "again-while-saving", 0, "SIGHUP 2 s into the quit's own start (its save) is ignored" },
        { "again-late-unread", 128 + SIGINT, "message thread held: SIGINT 2 s after SIGTERM ends the process as SIGINT" },
        { "again-late-handed-over", 128 + SIGHUP, "quit handed over 2 s ago and still running: SIGHUP ends the process" },
    };
    for (const auto& c : cases)
    {
        juce::String output;
        EXPECT_EQ (harmolux::test::runTestInChild ("QuitSignalsChild.Runs", { { quitScriptVariable, c.script } },
                                                   harmolux::test::hangGuardMs, &output),
                   c.exitCode)
            << c.what << "\n" << output;
    }
}

TEST (QuitSignalsChild, Runs)
{
    if (! harmolux::test::adoptParentHomeIfChild())
        GTEST_SKIP() << "runs as the child of QuitSignals.ASecondSignalEndsTheProcessOnlyWhenTheQuitIsLate";
    const juce::String script (std::getenv (quitScriptVariable));
    std::vector<int> quits;
    ASSERT_TRUE (QuitSignals::install ([&] (int signalNumber)
    {
        quits.push_back (signalNumber);
        if (script == "again-while-saving")
        {
            juce::Thread::sleep (pastTheGraceMs);
            raise (SIGHUP);
        }
    }));
    const auto quitTaken = [&] { return harmolux::test::pumpUntil ([&] { return ! quits.empty(); }, harmolux::test::hangGuardMs); };

    raise (SIGTERM);
    if (script == "again-at-once")
        raise (SIGHUP);
    if (script == "again-late-unread")
    {
        juce::Thread::sleep (pastTheGraceMs); // the message loop does not run
        raise (SIGINT);
        FAIL() << "SIGINT 2 s after an unread SIGTERM did not end the process";
    }
    ASSERT_TRUE (quitTaken());
    if (script == "again-late-handed-over")
    {
        juce::Thread::sleep (pastTheGraceMs);
        raise (SIGHUP);
        FAIL() << "SIGHUP 2 s after a SIGTERM handed over to the quit did not end the process";
    }
    harmolux::test::pumpMessages (100); // a later signal's byte is read and only logged
    EXPECT_EQ (quits, std::vector<int> { SIGTERM });
}

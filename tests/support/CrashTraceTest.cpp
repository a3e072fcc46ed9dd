// The test program's crash trace: a crash in a test, on its own thread or another, ends the
// process by the same signal and leaves the crashing function's name in the output.

#include "support/HangGuard.h"
#include "support/SelfProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <thread>

namespace
{
// A frame of its own in the trace: not inlined, and not a tail call (the exit after the raise
// is never reached, as the signal's default action ends the process).
__attribute__ ((noinline)) void crashHereWith (int signalNumber)
{
    std::raise (signalNumber);
    std::_Exit (3);
}

TEST (CrashTrace, ACrashNamesTheFunctionThatCrashedAndEndsTheProcessByItsSignal)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "under a sanitizer its own report takes the crash";
#endif
    struct Case
    {
        const char* role;
        int signalNumber;
    };
    for (const auto& c : { Case { "segv", SIGSEGV }, Case { "abort-on-a-thread", SIGABRT } })
    {
        SCOPED_TRACE (c.role);
        juce::String output;
        const int exitCode = harmolux::test::runTestInChild ("CrashTraceChild.CrashesAsItsRoleSays",
                                                             { { "HARMOLUX_TEST_CHILD_ROLE", c.role } },
                                                             harmolux::test::hangGuardMs, &output);
        EXPECT_EQ (exitCode, 128 + c.signalNumber) << output;
        EXPECT_TRUE (output.contains ("*** test program: signal " + juce::String (c.signalNumber))) << output;
        EXPECT_TRUE (output.fromFirstOccurrenceOf ("*** resolved:", false, false).contains ("crashHereWith")) << output;
    }
}

TEST (CrashTraceChild, CrashesAsItsRoleSays)
{
    if (! harmolux::test::adoptParentHomeIfChild())
        GTEST_SKIP() << "runs as the child of CrashTrace.ACrashNamesTheFunctionThatCrashedAndEndsTheProcessByItsSignal";
    const juce::String role (std::getenv ("HARMOLUX_TEST_CHILD_ROLE"));
    if (role == "segv")
        crashHereWith (SIGSEGV);
    if (role == "abort-on-a-thread")
        std::thread ([] { crashHereWith (SIGABRT); }).join();
    FAIL() << "no crash for role " << role;
}
} // namespace

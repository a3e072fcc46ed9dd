/*
 * Checks how log lines are built and how the log file behaves when it is opened and written. The
 * formatting tests compare returned strings for fixed inputs; the others open the real log with
 * initLoggingOnce, write through logMessage or a step timer, and read the file back from disk.
 * Because that file also holds other lines, they look for their own marker text instead of
 * comparing its whole content.
 */
#include "engine/AppPaths.h"
#include "engine/Log.h"

#include <gtest/gtest.h>

#include <thread>

TEST (LogLine, MillisecondsArePaddedToThreeDigits)
{
    // juce::Time counts months from 0, so the 2 means March and prints as 03.
    const juce::Time t (2025, 2, 4, 21, 7, 9, 45); // 4 March 2025, local time
    EXPECT_EQ (harmolux::formatLogLine (t.toMilliseconds(), "State: x"), "2025-03-04 21:07:09.045 | State: x");
    const juce::Time seven (2025, 2, 4, 21, 7, 9, 7);
    EXPECT_TRUE (harmolux::formatLogLine (seven.toMilliseconds(), "").startsWith ("2025-03-04 21:07:09.007 | "));
    const juce::Time zero (2025, 2, 4, 21, 7, 9, 0);
    EXPECT_TRUE (harmolux::formatLogLine (zero.toMilliseconds(), "").startsWith ("2025-03-04 21:07:09.000 | "));
}

TEST (LogLine, LineBreaksCannotForgeALine)
{
    // The message carries a complete forged line after its CR and LF. Both must come out as the
    // visible text \r\n, which keeps the forgery inside the one real line.
    const auto line = harmolux::formatLogLine (0, "MIDI: enabled input 'Evil\r\n2025-01-01 00:00:00.000 | shutdown: fake'");
    EXPECT_FALSE (line.containsAnyOf ("\r\n"));
    EXPECT_TRUE (line.contains ("Evil\\r\\n2025"));
}

TEST (ShutdownStep, FormatsSecondsWithTwoDecimalsAndOnlyWhenSlow)
{
    EXPECT_EQ (harmolux::formatShutdownStep ("externalInstrument", 350.0), "shutdown: externalInstrument took 0.35 s");
    EXPECT_EQ (harmolux::formatShutdownStep ("recorder", 100.0), "shutdown: recorder took 0.10 s");

    // Each timer sits in its own block so that it is destroyed, and has logged or stayed silent,
    // before the file is read.
    initLoggingOnce();
    {
        ShutdownStepTimer fast ("fastStep");
        fast.backdate (99.0);
    }
    {
        ShutdownStepTimer slow ("slowStep");
        slow.backdate (150.0);
    }
    const auto log = logFile().loadFileAsString();
    EXPECT_FALSE (log.contains ("fastStep"));
    EXPECT_TRUE (log.contains ("shutdown: slowStep took 0.15 s"));
}

TEST (LogFile, LargeOldLogIsCutToItsLastQuarterMegabyteAtALineBoundary)
{
    // The oversized file must be in place before logging opens, as the cut happens then.
    auto file = harmolux::ensureAppDataFolder().getChildFile ("Harmolux.log");
    juce::MemoryOutputStream big;
    for (int i = 0; big.getDataSize() < 300000; ++i)
        big << "old line " << i << "\r\n";
    file.replaceWithText (big.toString());

    initLoggingOnce();
    logMessage ("State: after trim");
    const auto text = file.loadFileAsString();
    // 262144 bytes is 256 KiB; the extra 4096 leave room for the lines written after the cut.
    EXPECT_LE (file.getSize(), 262144 + 4096);
    EXPECT_TRUE (text.startsWith ("old line ") || text.startsWith ("\r\n") || text.startsWith ("*"));
    EXPECT_TRUE (text.contains ("State: after trim"));
    EXPECT_TRUE (text.contains ("Harmolux " HARMOLUX_VERSION_STRING " | "));
}

TEST (LogFile, LinesFromTwoThreadsStayWhole)
{
    initLoggingOnce();
    auto writer = [] (char tag) {
        for (int i = 0; i < 200; ++i)
            logMessage ("Test: " + juce::String::repeatedString (juce::String::charToString (tag), 120));
    };
    std::thread a (writer, 'a'), b (writer, 'b');
    a.join();
    b.join();
    juce::StringArray lines;
    lines.addLines (logFile().loadFileAsString());
    int seen = 0;
    for (auto& line : lines)
        if (line.contains ("| Test: "))
        {
            ++seen;
            // A line torn by the other thread would give a body of mixed letters or the wrong
            // length.
            const auto body = line.fromFirstOccurrenceOf ("| Test: ", false, false);
            EXPECT_TRUE (body == juce::String::repeatedString ("a", 120) || body == juce::String::repeatedString ("b", 120));
        }
    EXPECT_EQ (seen, 400);
}

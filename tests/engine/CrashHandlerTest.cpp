// The crash handler and the crash history, tried on real crashes: a child program
// (tests/tools/crash_tool.cpp) opens the log as the processor does and then crashes by its
// argument; this side checks how it died and what it left in its HOME.

#include "engine/BackgroundJobs.h"
#include "engine/CrashHandler.h"
#include "engine/CrashHistory.h"
#include "engine/Log.h"
#include "engine/ProcessorFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Most tests here follow one path: make a temporary home, let runTool start the child with its
// environment pointed there, then check how the child ended, what it printed, and the log and
// marker left on disk. The home outlives the child, so a test can run the tool again in the same
// folder to play the next program start. The last tests need no child: they check the marker text,
// the signal stacks of threads and the reading of a marker inside this very process.
extern char** environ;

namespace
{
#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer with this macro.
constexpr bool sanitizerOwnsSignals = true;
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer)
// Clang answers through __has_feature instead. The question is nested because a preprocessor
// without __has_feature could not parse the call, even behind a defined() on the same line.
constexpr bool sanitizerOwnsSignals = true;
 #else
constexpr bool sanitizerOwnsSignals = false;
 #endif
#else
constexpr bool sanitizerOwnsSignals = false;
#endif

// When the pipe or the spawn fails, the defaults stay: not ended, no signal, exit code -1. A child
// killed at the deadline has ended false but signal SIGKILL, so tests check ended first.
struct ChildResult
{
    bool ended = false;   // false: still running at the deadline (it was killed)
    int signal = 0;       // the signal that ended it, 0 when it exited
    int exitCode = -1;
    juce::String output;
};

// The path is fixed at compile time by joining the build folder macro to the literal.
juce::File crashTool()
{
    return juce::File (HARMOLUX_BINARY_DIR "/tests/harmolux_crash_tool");
}

/** A fresh HOME that another user can enter (a child that drops to nobody still finds its files). */
juce::File makeHome()
{
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/harmolux-crash-XXXXXX";
    const char* dir = mkdtemp (pattern);
    if (dir == nullptr)
        return {};
    // mkdtemp creates the folder with mode 0700, which would shut out every other ordinary user.
    chmod (dir, 0755);
    return juce::File (juce::String (dir));
}

// Matches the XDG_CONFIG_HOME that runTool gives the child; the two must change together.
juce::File appFolder (const juce::File& home)
{
    return home.getChildFile (".config/Harmolux");
}

/** Runs the crash tool with this HOME, collecting its output; a child still running after
    timeoutMs is killed and reported as not ended. */
ChildResult runTool (const juce::File& home, const std::vector<std::string>& args, int timeoutMs = 30000)
{
    // The inherited HOME and XDG_ entries are dropped before new ones are added. With duplicates,
    // the child could pick up the old value and write to the real user's folders.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string entry (*e);
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test.
        if (entry.rfind ("HOME=", 0) != 0 && entry.rfind ("XDG_", 0) != 0)
            env.push_back (entry);
    }
    const auto h = home.getFullPathName().toStdString();
    env.push_back ("HOME=" + h);
    env.push_back ("XDG_CONFIG_HOME=" + h + "/.config");
    env.push_back ("XDG_DATA_HOME=" + h + "/.local/share");
    env.push_back ("XDG_CACHE_HOME=" + h + "/.cache");

    std::vector<std::string> argv { crashTool().getFullPathName().toStdString() };
    argv.insert (argv.end(), args.begin(), args.end());
    // The pointers are taken only once both string vectors are complete: a later push_back could
    // move the strings and leave the pointers dangling. Both arrays need a closing null pointer.
    std::vector<char*> argp, envp;
    for (auto& a : argv)
        argp.push_back (a.data());
    argp.push_back (nullptr);
    for (auto& e : env)
        envp.push_back (e.data());
    envp.push_back (nullptr);

    int pipeFds[2];
    ChildResult result;
    // Close-on-exec keeps both pipe ends from leaking into the child. The copies made below on
    // descriptors 1 and 2 do not inherit the flag, so the child's stdout and stderr stay open.
    if (pipe2 (pipeFds, O_CLOEXEC) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2 (&actions, pipeFds[1], 2);
    pid_t pid = -1;
    const int spawned = posix_spawn (&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);
    close (pipeFds[1]);
    if (spawned != 0)
    {
        close (pipeFds[0]);
        return result;
    }
    // With a blocking read, a child that hangs without printing would hold this loop in read, and
    // the deadline would never be looked at.
    fcntl (pipeFds[0], F_SETFL, O_NONBLOCK);

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    int status = 0;
    char chunk[4096];
    for (;;)
    {
        // The pipe is emptied on every round, before asking whether the child has ended. A child
        // with more output than the pipe holds would otherwise block in write and never exit.
        ssize_t n;
        while ((n = read (pipeFds[0], chunk, sizeof (chunk))) > 0)
            result.output += juce::String::fromUTF8 (chunk, (int) n);
        if (waitpid (pid, &status, WNOHANG) == pid)
        {
            result.ended = true;
            break;
        }
        // ended stays false here. The second waitpid blocks until the killed child is reaped, so
        // no zombie is left.
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
        {
            kill (pid, SIGKILL);
            waitpid (pid, &status, 0);
            break;
        }
        juce::Thread::sleep (5);
    }
    // The child may have written between the last read and its exit; this collects that rest.
    ssize_t n;
    while ((n = read (pipeFds[0], chunk, sizeof (chunk))) > 0)
        result.output += juce::String::fromUTF8 (chunk, (int) n);
    close (pipeFds[0]);
    if (WIFSIGNALED (status))
        result.signal = WTERMSIG (status);
    else if (WIFEXITED (status))
        result.exitCode = WEXITSTATUS (status);
    return result;
}

// Splits at the line feed only, so a carriage return stays on the end of each line and a test can
// check for it. A missing log reads as empty text and gives no lines.
juce::StringArray crashLines (const juce::File& home)
{
    juce::StringArray lines;
    const auto text = appFolder (home).getChildFile ("Harmolux.log").loadFileAsString();
    for (const auto& line : juce::StringArray::fromTokens (text, "\n", ""))
        if (line.contains ("!! CRASH: "))
            lines.add (line);
    return lines;
}

// Uses the program's own formatter, so comparing with it shows that the right signal was written;
// the literal text is pinned separately by the CrashMarker test.
juce::String expectedMarker (int signal)
{
    char text[64];
    harmolux::formatCrashMarker (text, sizeof (text), signal);
    return text;
}

// Each test gets its own home, so no marker or log line carries over from another test.
class CrashTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (sanitizerOwnsSignals)
            GTEST_SKIP() << "the address sanitizer owns the fatal signals in this build";
        ASSERT_TRUE (crashTool().existsAsFile()) << crashTool().getFullPathName();
        home = makeHome();
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even after a skip or a failed SetUp, when home may still be
        // the empty File.
        if (home != juce::File())
            home.deleteRecursively();
    }
    juce::File home;
};

// One row of the crash table. The mode is both the child's argument and the name of the folder
// that serves as its home.
struct CrashCase
{
    const char* mode;
    int signal;
    const char* signalName;
    const char* function; // the exported function that crashed, named in the line
    // Selects the expected end of the line: the stack overflow note when true, a caller chain when
    // false.
    bool overflow;
};

// Both overflow rows expect the same signal, function and wording. An uncaught exception shows up
// as SIGABRT because std::terminate aborts by default.
const CrashCase crashCases[] = {
    { "null-write", SIGSEGV, "SIGSEGV", "harmoluxCrashNullWrite", false },
    { "abort", SIGABRT, "SIGABRT", "harmoluxCrashAbort", false },
    { "divide", SIGFPE, "SIGFPE", "harmoluxCrashDivide", false },
    { "illegal", SIGILL, "SIGILL", "harmoluxCrashIllegal", false },
    { "bus", SIGBUS, "SIGBUS", "harmoluxCrashBus", false },
    { "overflow", SIGSEGV, "SIGSEGV", "harmoluxCrashOverflow", true },
    { "overflow-thread", SIGSEGV, "SIGSEGV", "harmoluxCrashOverflow", true },
    { "uncaught", SIGABRT, "SIGABRT", "harmoluxCrashUncaught", false },
    { "logger-lock", SIGSEGV, "SIGSEGV", "harmoluxCrashInLogger", false },
};
} // namespace

// Every case runs in a home of its own; in a shared one the log would gather lines and the check
// for exactly one would fail from the second case on.
TEST_F (CrashTool, EachCrashDiesOfItsSignalAndLeavesTheMarkerAndOneLine)
{
    for (const auto& c : crashCases)
    {
        SCOPED_TRACE (c.mode);
        const auto caseHome = home.getChildFile (c.mode);
        caseHome.createDirectory();
        chmod (caseHome.getFullPathName().toRawUTF8(), 0755);

        const auto before = juce::Time::getCurrentTime();
        const auto r = runTool (caseHome, { c.mode });
        ASSERT_TRUE (r.ended) << "the child hung: " << r.output;
        EXPECT_EQ (r.signal, c.signal) << "the handler passes the signal on; exit code " << r.exitCode << "\n" << r.output;

        const auto marker = appFolder (caseHome).getChildFile ("crash.marker");
        ASSERT_TRUE (marker.existsAsFile());
        EXPECT_EQ (marker.loadFileAsString(), expectedMarker (c.signal));

        const auto lines = crashLines (caseHome);
        ASSERT_EQ (lines.size(), 1) << lines.joinIntoString ("\n");
        const auto line = lines[0];
        // The log line has the number in plain lower-case hex, unlike the padded marker: SIGSEGV
        // is 11, so the line says 0xb where the marker says 0x0000000B.
        const auto prefix = juce::String ("!! CRASH: code 0x") + juce::String::toHexString (c.signal) + " (" + c.signalName + ") at ";
        EXPECT_EQ (line.fromFirstOccurrenceOf (" | ", false, false).indexOf (prefix), 0) << line;
        EXPECT_TRUE (line.endsWith ("\r")) << "CR LF like every other line";
        EXPECT_TRUE (line.contains ("harmolux_crash_tool+0x")) << line;
        // The closing bracket is left out of the comparison, so text may follow the name.
        EXPECT_TRUE (line.contains (juce::String ("[") + c.function)) << line;

        // The timestamp is local time, like the logger's own lines.
        const auto stamp = line.upToFirstOccurrenceOf (" | ", false, false);
        // juce::Time counts months from 0, so the text "03" must become 2. The final true reads
        // the fields as local time.
        const juce::Time logged (stamp.substring (0, 4).getIntValue(), stamp.substring (5, 7).getIntValue() - 1,
                                 stamp.substring (8, 10).getIntValue(), stamp.substring (11, 13).getIntValue(),
                                 stamp.substring (14, 16).getIntValue(), stamp.substring (17, 19).getIntValue(), 0, true);
        // The parsed time has no milliseconds and can fall just before the moment taken ahead of
        // the run, hence the absolute difference.
        EXPECT_LT (std::abs ((logged - before).inSeconds()), 60.0) << stamp;

        if (c.overflow)
        {
            EXPECT_TRUE (line.contains (" | stack overflow (backtrace skipped: no stack left to walk)")) << line;
            EXPECT_FALSE (line.contains (" | stack: "));
        }
        else
        {
            EXPECT_TRUE (line.contains (" | stack: ")) << line;
            // Only the text after the stack label is searched, since the crash address earlier in
            // the line already names the function.
            EXPECT_TRUE (line.fromFirstOccurrenceOf (" | stack: ", false, false).contains (c.function)) << "the caller chain names it";
            EXPECT_FALSE (line.contains ("stack overflow"));
        }
    }
}

// A missing log would also give no crash lines, so the last check is what gives the empty result
// its meaning.
TEST_F (CrashTool, ACaughtExceptionAndACleanExitLeaveNothing)
{
    const auto r = runTool (home, { "caught" });
    ASSERT_TRUE (r.ended);
    EXPECT_EQ (r.signal, 0);
    EXPECT_EQ (r.exitCode, 0) << r.output;
    EXPECT_FALSE (appFolder (home).getChildFile ("crash.marker").exists());
    EXPECT_TRUE (crashLines (home).isEmpty());
    EXPECT_TRUE (appFolder (home).getChildFile ("Harmolux.log").existsAsFile()) << "the log was opened";
}

TEST_F (CrashTool, AHandlerInstalledBeforeOursStillGetsTheCrash)
{
    const auto r = runTool (home, { "chained" });
    ASSERT_TRUE (r.ended);
    // exitCode stays -1 when a signal ends the child, so 42 also shows that it ended by an
    // ordinary exit.
    EXPECT_EQ (r.exitCode, 42) << "the host's handler ran after ours: " << r.output;
    EXPECT_TRUE (r.output.contains ("previous handler ran"));
    EXPECT_EQ (appFolder (home).getChildFile ("crash.marker").loadFileAsString(), expectedMarker (SIGSEGV));
    EXPECT_EQ (crashLines (home).size(), 1);
}

TEST_F (CrashTool, AMarkerThatCannotBeWrittenIsSkippedAndTheLineStillComes)
{
    const auto r = runTool (home, { "marker-blocked" });
    ASSERT_TRUE (r.ended);
    EXPECT_EQ (r.signal, SIGSEGV);
    // A folder sits where the marker file belongs, so it cannot be opened for writing.
    EXPECT_TRUE (appFolder (home).getChildFile ("crash.marker").isDirectory());
    ASSERT_EQ (crashLines (home).size(), 1);
    EXPECT_TRUE (crashLines (home)[0].contains ("[harmoluxCrashNullWrite"));
}

TEST_F (CrashTool, TheNextStartTurnsTheMarkerIntoOneRecordAndDeletesIt)
{
    ASSERT_EQ (runTool (home, { "null-write" }).signal, SIGSEGV);
    const auto marker = appFolder (home).getChildFile ("crash.marker");
    ASSERT_TRUE (marker.existsAsFile());
    // Read before the check run, which deletes the marker. The record's time must be this one, not
    // the time of the next start.
    const auto markerTime = marker.getLastModificationTime();

    const auto r = runTool (home, { "check" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (r.output.contains ("MARKER gone"));
    const auto history = juce::JSON::parse (r.output.fromFirstOccurrenceOf ("HISTORY ", false, false).upToFirstOccurrenceOf ("\n", false, false));
    ASSERT_TRUE (history.isArray());
    ASSERT_EQ (history.size(), 1) << "two checks in one process make one record";

    const auto record = history[0];
    auto* object = record.getDynamicObject();
    ASSERT_NE (object, nullptr);
    juce::StringArray keys;
    for (const auto& p : object->getProperties())
        keys.add (p.name.toString());
    // The order of the properties is pinned too, not just their names.
    EXPECT_EQ (keys.joinIntoString (","), "when,process,version,exception,inHost,summary");
    EXPECT_EQ (record["process"].toString(), "Harmolux");
    EXPECT_EQ (record["version"].toString(), "0.1.8");
    EXPECT_EQ (record["exception"].toString(), "0x0000000B");
    EXPECT_FALSE ((bool) record["inHost"]);
    EXPECT_EQ (record["when"].toString(), markerTime.toISO8601 (true));
    EXPECT_EQ (record["summary"].toString(),
               "Harmolux crashed " + markerTime.toString (true, true, true, true) + ": 0x0000000B (details in Harmolux.log)");

    // The record lives only in the process that read the marker, so a further start reports an
    // empty list.
    const auto again = runTool (home, { "check" });
    EXPECT_TRUE (again.output.contains ("HISTORY []")) << again.output;
}

TEST_F (CrashTool, BadMarkersStillFormARecord)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        const char* exception;
        const char* version;
    };
    const Case cases[] = {
        { "empty", "", "", "" },
        { "one word", "0x0000000B", "0x0000000B", "" },
        { "spaces around", "  0x00000006   0.1.8 \r\n", "0x00000006", "0.1.8" },
        { "long words", std::string (40, 'A') + " " + std::string (30, '9'), "AAAAAAAAAAAAAAAA", "9999999999999999" },
        { "garbage", std::string ("\xff\xfe\x01Z\x80 \xc3\x28q", 9), "???Z?", "?(q" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto caseHome = home.getChildFile (juce::String (c.name).replace (" ", "-"));
        appFolder (caseHome).createDirectory();
        chmod (caseHome.getFullPathName().toRawUTF8(), 0755);
        const auto marker = appFolder (caseHome).getChildFile ("crash.marker");
        ASSERT_TRUE (marker.create().wasOk()); // replaceWithData would delete the file for no bytes
        if (! c.bytes.empty())
            marker.replaceWithData (c.bytes.data(), c.bytes.size());

        const auto r = runTool (caseHome, { "check" });
        ASSERT_EQ (r.exitCode, 0) << r.output;
        const auto history = juce::JSON::parse (r.output.fromFirstOccurrenceOf ("HISTORY ", false, false).upToFirstOccurrenceOf ("\n", false, false));
        ASSERT_EQ (history.size(), 1) << r.output;
        EXPECT_EQ (history[0]["exception"].toString(), c.exception);
        EXPECT_EQ (history[0]["version"].toString(), c.version);
        EXPECT_TRUE (history[0]["summary"].toString().startsWith ("Harmolux crashed "));
        // With an empty marker the exception is empty as well, so the summary ends in a colon, two
        // spaces and the bracket.
        EXPECT_TRUE (history[0]["summary"].toString().endsWith (juce::String (": ") + c.exception + " (details in Harmolux.log)"));
        EXPECT_TRUE (r.output.contains ("MARKER gone"));
    }
}

TEST_F (CrashTool, AMarkerThatCannotBeDeletedIsRecordedAgainAndSaysSo)
{
    const auto folder = appFolder (home);
    folder.createDirectory();
    chmod (home.getChildFile (".config").getFullPathName().toRawUTF8(), 0755);
    const auto marker = folder.getChildFile ("crash.marker");
    marker.replaceWithText ("0x0000000B 0.1.8");
    const auto log = folder.getChildFile ("Harmolux.log");
    // The log is made beforehand because the child cannot create files in this folder, only append
    // to one that is there.
    log.replaceWithText ("");
    // The child runs as another user (or, when we are not root, in a folder it may not change).
    chmod (log.getFullPathName().toRawUTF8(), 0666);
    chmod (marker.getFullPathName().toRawUTF8(), 0644);
    // Deleting a file takes write permission on its folder, not on the file. As root, 0755 is
    // enough because the child becomes another user; otherwise the owner's own write bit has to
    // go.
    chmod (folder.getFullPathName().toRawUTF8(), geteuid() == 0 ? 0755 : 0555);

    for (int run = 0; run < 2; ++run)
    {
        const auto r = runTool (home, { "check", "--as-nobody" });
        ASSERT_EQ (r.exitCode, 0) << r.output;
        EXPECT_TRUE (r.output.contains ("MARKER present"));
        const auto history = juce::JSON::parse (r.output.fromFirstOccurrenceOf ("HISTORY ", false, false).upToFirstOccurrenceOf ("\n", false, false));
        EXPECT_EQ (history.size(), 1) << "run " << run;
    }
    // Restored before TearDown, which could not empty a read-only folder.
    chmod (folder.getFullPathName().toRawUTF8(), 0755);
    const auto text = log.loadFileAsString();
    int said = 0;
    for (const auto& line : juce::StringArray::fromLines (text))
        if (line.contains ("Crash: could not delete the crash marker " + marker.getFullPathName()))
            ++said;
    // Both runs append to the same log, one message each.
    EXPECT_EQ (said, 2) << text;
}

TEST (CrashMarker, NamesTheSignalInEightUpperCaseDigitsAndTheVersion)
{
    EXPECT_EQ (expectedMarker (SIGSEGV), "0x0000000B 0.1.8");
    EXPECT_EQ (expectedMarker (SIGABRT), "0x00000006 0.1.8");
    // The full text has 16 characters. Six bytes hold five of them and the terminating zero, and
    // the return value counts the five.
    char small[6];
    EXPECT_EQ (harmolux::formatCrashMarker (small, sizeof (small), SIGSEGV), 5u);
    EXPECT_STREQ (small, "0x000") << "cut, never past the buffer";
}

namespace
{
// A null first argument makes sigaltstack report the calling thread's stack without changing it,
// so this must run on the thread in question. A stack under 64 KiB counts as none.
bool threadHasSignalStack()
{
    stack_t current {};
    return sigaltstack (nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0 && current.ss_size >= 65536;
}
} // namespace

TEST (CrashSignalStacks, ThreadsTheProgramStartsGetOneAndOthersDoNot)
{
    if (sanitizerOwnsSignals)
        GTEST_SKIP() << "the address sanitizer owns the fatal signals in this build";
    initLoggingOnce();
    ASSERT_TRUE (harmolux::crashHandlerInstalled());
    EXPECT_TRUE (threadHasSignalStack()) << "the thread that opened the log";

    // Starts as true so that only the thread itself can make it false; the join makes the plain
    // bool ready to read.
    bool bare = true;
    std::thread ([&] { bare = threadHasSignalStack(); }).join();
    EXPECT_FALSE (bare) << "a thread that never asked has none";

    // -1 means the job has not run yet, which keeps a late job apart from one that found no stack.
    std::atomic<int> pooled { -1 };
    harmolux::runBackgroundJob ([&] { pooled = threadHasSignalStack() ? 1 : 0; });
    ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return pooled.load() >= 0; }, 10000));
    EXPECT_EQ (pooled.load(), 1) << "the background pool's threads";

    // The audio thread is not ours: it gets its stack on its first block.
    harmolux::test::ProcessorHarness harness;
    bool audio = false;
    std::thread ([&]
    {
        harness.run();
        audio = threadHasSignalStack();
    }).join();
    EXPECT_TRUE (audio);
}

// The marker is looked for once per process, so this needs a process in which no processor has
// been made before.
TEST (CrashHistoryIsolated, TwoProcessorsInOneProcessMakeOneRecord)
{
    const auto marker = crashMarkerFile();
    marker.getParentDirectory().createDirectory();
    ASSERT_TRUE (marker.replaceWithText ("0x0000000B 0.1.8"));
    {
        harmolux::test::ProcessorHarness first;
        harmolux::test::ProcessorHarness second (juce::AudioProcessor::wrapperType_VST3);
        EXPECT_FALSE (marker.exists());
        const auto records = copyCrashHistory();
        ASSERT_EQ (records.size(), 1);
        EXPECT_EQ (records[0].exception, "0x0000000B");
        EXPECT_EQ (records[0].version, "0.1.8");
        EXPECT_EQ (records[0].process, "Harmolux");
        EXPECT_FALSE (records[0].inHost);
        EXPECT_TRUE (records[0].summary.endsWith (": 0x0000000B (details in Harmolux.log)"));
        EXPECT_FALSE (takePendingCrashPrompt()) << "the editor offers no crash prompt";
        EXPECT_EQ (recentCrashesAsVar().size(), 1);

        // This second marker is deleted when the processors go and never becomes a record: the
        // count below is still 1.
        marker.replaceWithText ("0x00000006 0.1.8"); // a marker written while running
    }
    EXPECT_FALSE (marker.exists()) << "a clean shutdown deletes it";
    EXPECT_EQ (copyCrashHistory().size(), 1) << "later processors do not check again";
}

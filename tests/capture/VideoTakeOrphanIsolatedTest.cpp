// A take whose program is killed mid-take: a child process of this test program records a small
// window and is killed with SIGKILL; its ffmpeg must not outlive it by more than two seconds, and
// the file it leaves must open.

#include "capture/LinuxVideoRecorder.h"
#include "support/HangGuard.h"
#include "support/ProcessGroup.h"
#include "support/SelfProcess.h"
#include "support/TestSupport.h"
#include "support/WallClockTone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <sys/types.h>
#include <thread>
#include <unistd.h>

namespace
{
// Runs a recording in a child process, kills it and watches what remains of its process group. The
// child test makes itself a group leader, records until enough frames are written, then reports
// its process id and file path through a marker file. The parent test starts that child by name,
// passes the marker's path in an environment variable, and reads the two lines back. It then polls
// the group until no live process is left, and only after that probes the file, so nothing is
// still writing to it.
bool groupHasFfmpeg (int group)
{
    return harmolux::test::groupHasMember (group, "ffmpeg");
}

// Failures come back as text rather than an empty string, so the caller's expectations fail with
// the reason in their message.
juce::String probeOf (const juce::File& f)
{
    juce::ChildProcess p;
    if (! p.start (juce::StringArray { "ffprobe", "-v", "error", "-show_entries", "stream=codec_type:format=duration", "-of",
                                       "compact", f.getFullPathName() },
                   juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return "ffprobe could not be run";
    // Read to the end before waiting: a process blocked on a full output pipe would never exit.
    auto text = p.readAllProcessOutput();
    p.waitForProcessToFinish (20000);
    return p.getExitCode() == 0 ? text : "ffprobe failed: " + text;
}
} // namespace

TEST (VideoTakeOrphanChild, RecordsUntilKilledIsolated)
{
    // The variable is set by the parent test; in an ordinary run of the whole program it is
    // missing and this test skips.
    const char* marker = std::getenv ("HARMOLUX_ORPHAN_MARKER");
    if (! harmolux::test::adoptParentHomeIfChild() || marker == nullptr)
        GTEST_SKIP() << "runs as the child of VideoTakeOrphan.FfmpegEndsWithTheKilledProgramIsolated";
    // The group's id becomes this process's own id, so the one number in the marker names both. It
    // has to come before the recorder starts, since processes inherit the group they are started
    // in.
    setpgid (0, 0); // the group the parent looks in: this program and what it started

    juce::Component window;
    window.setSize (320, 240);
    window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    window.setVisible (true);
    LinuxVideoRecorder recorder;
    VideoSettings s;
    s.outputPath = juce::File (marker).getSiblingFile ("orphan.mp4").getFullPathName();
    harmolux::test::WallClockTone tone;
    auto pull = [&tone] (float* d, int frames) { return tone (d, frames); };
    ASSERT_TRUE (recorder.start (window.getPeer(), s, pull, [] (const juce::String&) {}, [] (auto&&...) {}));
    ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return recorder.framesWritten() >= 60; }, 30000));
    juce::File (marker).replaceWithText (juce::String ((int) getpid()) + "\n" + s.outputPath);
    harmolux::test::pumpMessages (60000); // killed long before this ends
}

TEST (VideoTakeOrphan, FfmpegEndsWithTheKilledProgramIsolated)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "needs an X display";
    if (! juce::File ("/usr/bin/ffprobe").existsAsFile())
        GTEST_SKIP() << "needs ffmpeg (scripts/setup.sh)";
    const auto folder = harmolux::test::testHome().getChildFile ("orphan").getNonexistentSibling();
    folder.createDirectory();
    const auto marker = folder.getChildFile ("running.txt");

    const auto seen = harmolux::test::runChildAndKillIt ("VideoTakeOrphanChild.RecordsUntilKilledIsolated",
                                                         { { "HARMOLUX_ORPHAN_MARKER", marker.getFullPathName() } }, marker,
                                                         "ffmpeg");
    const int program = seen.lines[0].getIntValue();
    const juce::File take (seen.lines[1]);
    ASSERT_TRUE (seen.reported) << "the child never reported a running take";
    ASSERT_TRUE (seen.memberSeen) << "no ffmpeg ran in the child's process group";
    // SIGKILL is 9, so 137: the child died of the signal and did not end by itself.
    EXPECT_EQ (seen.exitCode, 128 + SIGKILL);

    const auto waitUntil = [] (const std::function<bool()>& condition, double ms)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + ms;
        while (! condition() && juce::Time::getMillisecondCounterHiRes() < end)
            juce::Thread::sleep (10);
        // Asked once more after the deadline, so a condition met during the last sleep still
        // counts.
        return condition();
    };
    // Taken once the helper has returned, so the recorded time counts from here and not from the
    // signal.
    const auto killed = juce::Time::getMillisecondCounterHiRes();
    EXPECT_TRUE (waitUntil ([&] { return harmolux::test::liveMembersOfGroup (program).empty(); }, harmolux::test::hangGuardMs))
        << harmolux::test::liveMembersOfGroup (program).size() << " processes of the killed program are left, ffmpeg among them: "
        << groupHasFfmpeg (program);
    const auto gone = juce::Time::getMillisecondCounterHiRes() - killed;
    RecordProperty ("msUntilEnded", juce::String (gone, 0).toStdString());

    const auto probe = probeOf (take);
    EXPECT_TRUE (probe.contains ("codec_type=video")) << probe;
    // A line "format|duration=1.9" gives 1.9; if the duration is missing the value is 0 and the
    // check fails.
    EXPECT_GT (probe.fromFirstOccurrenceOf ("format|duration=", false, false).getDoubleValue(), 0.5) << probe;
}

// The guard program ffmpeg runs under (HarmoluxEncoderGuard): a take without it fails at once
// with a sentence for the user, and an encoder still waiting to open its FIFOs when the program
// is killed is let go by the guard (it reads the end of each input) instead of waiting until it
// is killed.

#include "capture/FfmpegProcess.h"
#include "capture/LinuxVideoRecorder.h"
#include "support/HangGuard.h"
#include "support/ProcessGroup.h"
#include "support/SelfProcess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace
{
juce::File freshGuardTestFolder (const juce::String& name)
{
    auto f = harmolux::test::testHome().getChildFile (name).getNonexistentSibling();
    f.createDirectory();
    return f;
}

/** The name a fake encoder script runs under (the kernel keeps 15 characters of it). */
constexpr const char* fakeEncoderName = "fake-encoder";
} // namespace

TEST (EncoderGuard, AMissingOrUnrunnableHelperFailsTheTakeAtOnceWithAMessage)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "needs an X display";
    ASSERT_TRUE (FfmpegProcess::guardProblem (FfmpegProcess::defaultGuardProgram()).isEmpty())
        << "HarmoluxEncoderGuard must sit next to the test program";

    const auto folder = freshGuardTestFolder ("guard-missing");
    const auto notRunnable = folder.getChildFile ("HarmoluxEncoderGuard");
    notRunnable.replaceWithText ("not a program");
    notRunnable.setExecutePermission (false);
    const juce::File missing = folder.getChildFile ("elsewhere").getChildFile ("HarmoluxEncoderGuard");

    juce::Component window;
    window.setSize (320, 240);
    window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    window.setVisible (true);

    for (const auto& guard : { missing, notRunnable })
    {
        SCOPED_TRACE (guard.getFullPathName());
        LinuxVideoRecorder recorder;
        recorder.encoderGuard = guard;
        VideoSettings s;
        s.outputPath = folder.getChildFile ("take.mp4").getFullPathName();
        juce::String shown;
        EXPECT_FALSE (recorder.start (window.getPeer(), s, [] (float*, int) { return 0; },
                                      [&] (const juce::String& m) { shown = m; }, [] (auto&&...) {}));
        EXPECT_FALSE (recorder.isRecording());
        ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return shown.isNotEmpty(); }, harmolux::test::hangGuardMs));
        EXPECT_TRUE (shown.contains ("HarmoluxEncoderGuard")) << shown;
        EXPECT_TRUE (shown.contains (guard.getParentDirectory().getFullPathName())) << shown;
        EXPECT_TRUE (shown.contains ("Reinstall Harmolux")) << shown;
        EXPECT_FALSE (folder.getChildFile ("take.mp4").exists()) << "no file is left for a take that never began";

        // The same sentence where the encoder is started, and no process.
        FfmpegProcess process;
        process.guardProgram = guard;
        juce::String error;
        ASSERT_TRUE (process.prepare (1, error)) << error;
        EXPECT_FALSE (process.launch ({ "/bin/true" }, error));
        EXPECT_EQ (error, shown);
        EXPECT_FALSE (process.hasProcess());
    }
    folder.deleteRecursively();
}

TEST (EncoderGuardChild, HoldsAnEncoderWaitingOnItsFifosIsolated)
{
    const char* marker = std::getenv ("HARMOLUX_GUARD_MARKER");
    const char* encoder = std::getenv ("HARMOLUX_GUARD_ENCODER");
    if (! harmolux::test::adoptParentHomeIfChild() || marker == nullptr || encoder == nullptr)
        GTEST_SKIP() << "runs as the child of EncoderGuardOrphan.AnEncoderWaitingOnItsFifosIsLetGoWhenTheProgramIsKilledIsolated";
    setpgid (0, 0); // the group the parent looks in: this program and what it started

    FfmpegProcess process;
    juce::String error;
    ASSERT_TRUE (process.prepare (2, error)) << error;
    const auto released = juce::File (marker).getSiblingFile ("released.txt");
    ASSERT_TRUE (process.launch ({ encoder, process.pipePath (0), process.pipePath (1), released.getFullPathName() }, error))
        << error;
    // Nobody opens the FIFOs for writing: the encoder stays blocked opening the first.
    juce::File (marker).replaceWithText (juce::String ((int) getpid()) + "\n" + process.folder().getFullPathName());
    harmolux::test::pumpMessages (harmolux::test::hangGuardMs); // killed long before this ends
}

TEST (EncoderGuardOrphan, AnEncoderWaitingOnItsFifosIsLetGoWhenTheProgramIsKilledIsolated)
{
    const auto folder = freshGuardTestFolder ("guard-orphan");
    const auto marker = folder.getChildFile ("running.txt");
    const auto encoder = folder.getChildFile (fakeEncoderName);
    // Opens its two inputs in turn, as ffmpeg does, and notes when both opens have returned.
    encoder.replaceWithText ("#!/bin/bash\nexec 3<\"$1\"\nexec 4<\"$2\"\necho released > \"$3\"\n", false, false, "\n");
    encoder.setExecutePermission (true);

    const auto seen = harmolux::test::runChildAndKillIt ("EncoderGuardChild.HoldsAnEncoderWaitingOnItsFifosIsolated",
                                                         { { "HARMOLUX_GUARD_MARKER", marker.getFullPathName() },
                                                           { "HARMOLUX_GUARD_ENCODER", encoder.getFullPathName() } },
                                                         marker, fakeEncoderName);
    const int program = seen.lines[0].getIntValue();
    ASSERT_TRUE (seen.reported) << "the child never reported its encoder";
    ASSERT_TRUE (seen.memberSeen) << "the encoder never ran in the child's process group";
    EXPECT_EQ (seen.exitCode, 128 + SIGKILL);

    // The guard and the encoder end with the program; the encoder was let go, not killed: it got
    // past both opens.
    EXPECT_TRUE (harmolux::test::waitWithoutMessages ([&] { return harmolux::test::liveMembersOfGroup (program).empty(); }))
        << harmolux::test::liveMembersOfGroup (program).size() << " processes of the killed program are left";
    EXPECT_EQ (folder.getChildFile ("released.txt").loadFileAsString().trim(), "released");

    // The killed program could not remove its private folder.
    if (const juce::File left (seen.lines[1]); left.getFileName().startsWith ("harmolux-ffmpeg-"))
        left.deleteRecursively();
    folder.deleteRecursively();
}

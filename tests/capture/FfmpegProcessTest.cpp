// The ffmpeg child and its FIFOs against small fake ffmpeg programs (shell scripts) that misbehave
// the ways a real one can: dying early, exiting 0 without a file, never reading, printing errors,
// being killed mid-take. Time-outs are shortened so every failure shows within a second or two.

#include "capture/AlphaVideoEncoder.h"
#include "capture/FfmpegProbe.h"
#include "capture/FfmpegProcess.h"
#include "support/HangGuard.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
// Every test here gets its own folder for scripts, logs of its making and output. The unused name
// is picked when the fixture is constructed, SetUp() creates it and TearDown() deletes it with all
// its content, so a script from one test can't be picked up by another.
struct FakeFfmpeg : ::testing::Test
{
    juce::File folder = harmolux::test::testHome().getChildFile ("fake-ffmpeg").getNonexistentSibling();

    void SetUp() override { folder.createDirectory(); }
    void TearDown() override { folder.deleteRecursively(); }

    /** A script that finds its streams the way ffmpeg gets them: V is the video FIFO, A1 the first
        audio FIFO, OUT the output path (without "file:"). */
    juce::String script (const juce::String& name, const juce::String& body)
    {
        const auto f = folder.getChildFile (name);
        // The loop keeps each argument that follows a "-i", in order, and the last argument is
        // taken as the output. For example `-i v -i a file:/x/take.mov` gives V=v, A1=a and
        // OUT=/x/take.mov. The "\n" line ending matters: a carriage return after the first line
        // would become part of the interpreter's name and the script would not start.
        f.replaceWithText ("#!/bin/bash\n"
                           "inputs=(); prev=''; for a in \"$@\"; do [ \"$prev\" = -i ] && inputs+=(\"$a\"); prev=\"$a\"; done\n"
                           "V=\"${inputs[0]}\"; A1=\"${inputs[1]}\"; OUT=\"${@: -1}\"; OUT=\"${OUT#file:}\"\n"
                           + body + "\n", false, false, "\n");
        f.setExecutePermission (true);
        return f.getFullPathName();
    }

    // With 0 tracks the script is given no audio input, so A1 stays empty. The output lies in the
    // test's folder and goes with it.
    AlphaEncoderSettings settings (const juce::String& program, int tracks)
    {
        AlphaEncoderSettings s;
        s.ffmpegPath = program;
        s.inputWidth = 1024;
        s.inputHeight = 1024; // 4 MiB a frame: more than a FIFO holds
        s.audioTracks = tracks;
        s.outputFile = folder.getChildFile ("take.mov").getFullPathName();
        return s;
    }

    // A write that should go through keeps a loaded machine's time (a fake starting bash and head
    // can take most of a second there); the tests of a write's time-out give their own deadline.
    static void shorten (AlphaVideoEncoder& e)
    {
        // The encoder and its pipes each have a pipeOpenMs, so a test that changes one has to
        // change the other as well. The tests call this before start().
        e.pipeOpenMs = 5000;
        e.pipes().timeouts = { 5000, 5000, 3000, 500 };
    }
};

double secondsSince (double startMs)
{
    return (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0;
}
} // namespace

TEST_F (FakeFfmpeg, PrivateFilesAreNamedPerStartAndRemoved)
{
    FfmpegProcess a, b;
    juce::String error;
    // Three pipes are numbered 0 to 2, which is why pipe 3 below has an empty path. The two
    // sequence numbers are consecutive because nothing else is prepared between these calls.
    ASSERT_TRUE (a.prepare (3, error)) << error;
    ASSERT_TRUE (b.prepare (1, error)) << error;
    EXPECT_EQ (b.sequenceNumber(), a.sequenceNumber() + 1);
    const auto pid = juce::String ((int) getpid());
    EXPECT_EQ (juce::File (a.pipePath (2)).getFileName(), "harmolux_" + pid + "_" + juce::String (a.sequenceNumber()) + "_2");
    EXPECT_EQ (a.logPath().getFileName(), "harmolux-ffmpeg-" + pid + "-" + juce::String (a.sequenceNumber()) + ".log");
    EXPECT_NE (a.folder(), b.folder());
    EXPECT_TRUE (a.pipePath (3).isEmpty());

    struct stat st {};
    ASSERT_EQ (stat (a.folder().getFullPathName().toRawUTF8(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: the owner alone may enter the
    // folder, and below, read or write the FIFO.
    EXPECT_EQ (st.st_mode & 0777, 0700u);
    ASSERT_EQ (stat (a.pipePath (0).toRawUTF8(), &st), 0);
    EXPECT_TRUE (S_ISFIFO (st.st_mode));
    EXPECT_EQ (st.st_mode & 0777, 0600u);

    // A link planted where the log goes is never followed: the child runs without a log.
    const auto victim = folder.getChildFile ("victim.txt");
    victim.replaceWithText ("keep me");
    // The link has to be made after prepare(), which settles the log's name, and before launch(),
    // which would write there. Exit code 0 then shows that the child ran, and the unchanged text
    // that its output did not go through the link.
    ASSERT_EQ (symlink (victim.getFullPathName().toRawUTF8(), a.logPath().getFullPathName().toRawUTF8()), 0);
    ASSERT_TRUE (a.launch ({ script ("talk", "echo overwritten; exit 0") }, error)) << error;
    EXPECT_EQ (a.finish(), 0);
    EXPECT_EQ (victim.loadFileAsString(), "keep me");

    // Copied first, so the check does not depend on what folder() returns after the removal.
    const auto aFolder = a.folder();
    a.removeFiles();
    EXPECT_FALSE (aFolder.exists());
}

TEST_F (FakeFfmpeg, TheLogSummaryIsItsFirstSixLines)
{
    FfmpegProcess p;
    juce::String error;
    ASSERT_TRUE (p.prepare (1, error));
    ASSERT_TRUE (p.launch ({ script ("errors", "for i in $(seq 1 10); do echo \"error line $i\" >&2; done; exit 1") }, error));
    EXPECT_EQ (p.finish(), 1);
    EXPECT_EQ (p.logSummary(), "error line 1 | error line 2 | error line 3 | error line 4 | error line 5 | error line 6");

    // Blank lines are dropped, and "\r\n", "\r" and "\n" each end a line, so no empty entries
    // appear between the bars.
    EXPECT_EQ (FfmpegProcess::summariseLog ("  \n\r\n "), "");
    EXPECT_EQ (FfmpegProcess::summariseLog ("a\r\nb\rc\n"), "a | b | c");
}

TEST_F (FakeFfmpeg, ExitingBeforeOpeningAudioPipeOneEndsTheWaitAtOnce)
{
    AlphaVideoEncoder e;
    shorten (e);
    // Set in both places, over the values from shorten(). The script exits after 0.2 s without
    // opening a pipe, so a result within 30 s can't come from the 60 s time-out.
    e.pipeOpenMs = e.pipes().timeouts.pipeOpenMs = 60000; // a wait that ran to its time-out shows plainly
    juce::String error;
    ASSERT_TRUE (e.start (settings (script ("early", "sleep 0.2; exit 3"), 1), error)) << error;
    std::vector<float> audio (2048, 0.25f);
    const auto t0 = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE (e.writeAudio (0, audio.data(), 1024));
    EXPECT_LT (secondsSince (t0), 30.0) << "the wait ends with the process, not at its time-out";
    EXPECT_FALSE (e.writeAudio (0, audio.data(), 1024)) << "later audio is refused";
    EXPECT_FALSE (e.finish());
}

TEST_F (FakeFfmpeg, ExitZeroWithAnEmptyFileIsAFailure)
{
    AlphaVideoEncoder e;
    shorten (e);
    juce::String error;
    // The script reads the video to its end, creates an output of zero bytes and exits 0. The exit
    // code therefore looks like success, and the empty file is what finish() has to notice.
    const auto program = script ("empty", "cat \"$V\" > /dev/null; : > \"$OUT\"; exit 0");
    ASSERT_TRUE (e.start (settings (program, 0), error)) << error;
    const auto privateFolder = e.pipes().folder();
    std::vector<uint8_t> frame ((size_t) 1024 * 1024 * 4, 0x80);
    // A write to a FIFO without a reader raises SIGPIPE in the writing thread, and its default
    // action ends the whole program. Each writer thread here blocks it before its first write.
    std::thread writer ([&] { FfmpegProcess::blockBrokenPipeSignal(); EXPECT_TRUE (e.writeFrame (frame.data(), 1024 * 4, 0)); });
    writer.join();
    EXPECT_FALSE (e.finish());
    EXPECT_FALSE (privateFolder.exists()) << "FIFOs, log and folder go at the end";
}

TEST_F (FakeFfmpeg, AChildThatNeverReadsCannotHoldAWriteOrTheFinishForever)
{
    AlphaVideoEncoder e;
    shorten (e);
    juce::String error;
    // Opening the FIFO on descriptor 3 lets the writer's open succeed, but nothing ever reads from
    // it, so a 4 MiB frame fills the FIFO and blocks. The exec makes sleep take over the shell's
    // process, so ending the child leaves no sleep behind.
    ASSERT_TRUE (e.start (settings (script ("stuck", "exec 3<\"$V\"; exec sleep 30"), 0), error)) << error;
    std::vector<uint8_t> frame ((size_t) 1024 * 1024 * 4, 0x80);
    const auto t0 = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE (e.writeFrame (frame.data(), 1024 * 4, 0, 300));
    EXPECT_LT (secondsSince (t0), 15.0) << "the write ends at its deadline, not with the child's 30 s";
    EXPECT_FALSE (e.writeFrame (frame.data(), 1024 * 4, 0)) << "a failed frame refuses the rest";

    // Changed after start(), so this test relies on finish() using the value current at that
    // moment.
    e.pipes().timeouts.exitMs = 300;
    const auto t1 = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE (e.finish());
    EXPECT_LT (secondsSince (t1), 15.0) << "terminated past the exit time-out, not waited for";
}

TEST_F (FakeFfmpeg, ACancelWakesABlockedWriteOnAnotherThread)
{
    AlphaVideoEncoder e;
    shorten (e);
    e.pipes().timeouts.writeMs = 20000;
    juce::String error;
    ASSERT_TRUE (e.start (settings (script ("stuck2", "exec 3<\"$V\"; exec sleep 30"), 0), error)) << error;
    std::vector<uint8_t> frame ((size_t) 1024 * 1024 * 4, 0x80);
    // Starts as true, so a false at the end must have come from writeFrame().
    std::atomic<bool> result { true };
    std::thread writer ([&] { FfmpegProcess::blockBrokenPipeSignal(); result = e.writeFrame (frame.data(), 1024 * 4, 0); });
    // Gives the writer time to fill the FIFO and block, so the cancel has a waiting write to wake.
    juce::Thread::sleep (200);
    const auto t0 = juce::Time::getMillisecondCounterHiRes();
    e.cancelWrites();
    writer.join();
    EXPECT_FALSE (result.load());
    EXPECT_LT (secondsSince (t0), 10.0) << "woken, not at the write's 20 s time-out";
    // The test does not call finish(), and the child is still asleep when the encoder goes out of
    // scope; the short exit time is for that clean-up.
    e.pipes().timeouts.exitMs = 100;
}

TEST_F (FakeFfmpeg, AChildKilledMidTakeIsAWriteFailureNotADeadProgram)
{
    AlphaVideoEncoder e;
    shorten (e);
    juce::String error;
    // One frame is 4,194,304 bytes, so 6,000,000 bytes take in the first and part of the second.
    // The remaining 2,388,608 don't fit in the FIFO, so the second write is still under way when
    // the shell kills itself and the last reader disappears.
    ASSERT_TRUE (e.start (settings (script ("killed", "exec 3<\"$V\"; head -c 6000000 <&3 > /dev/null; kill -9 $$"), 0), error));
    std::vector<uint8_t> frame ((size_t) 1024 * 1024 * 4, 0x80);
    int written = 0;
    std::thread writer ([&]
    {
        FfmpegProcess::blockBrokenPipeSignal();
        // The limit of 50 ends the loop even if no write ever fails; the check below then reports
        // it. The count is a plain int because it is read after the join.
        while (written < 50 && e.writeFrame (frame.data(), 1024 * 4, 0))
            ++written;
    });
    writer.join();
    EXPECT_GE (written, 1);
    EXPECT_LT (written, 50) << "EPIPE ended the writes";
    EXPECT_FALSE (e.finish());
}

TEST_F (FakeFfmpeg, TheProbeFindsFfmpegBesideTheModuleThenOnAbsolutePathEntriesAndGivesUpOnAHang)
{
    const auto beside = folder.getChildFile ("app");
    beside.getChildFile ("ffmpeg").createDirectory();
    // There is no prores line, so hasProres must stay false while the other three encoders are
    // found.
    const auto listing = "echo ' V..... qtrle  QuickTime'; echo ' A..... aac  AAC'; echo ' V....D libx264  H.264'";
    auto place = [&] (const juce::File& f, const juce::String& body)
    {
        f.replaceWithText ("#!/bin/bash\n" + body + "\n", false, false, "\n");
        f.setExecutePermission (true);
    };

    // The ffmpeg folder exists but is empty and the search path is empty too, so every place named
    // in the message has been tried.
    auto r = harmolux::probeFfmpeg (beside, "", 2000);
    EXPECT_EQ (r.error, "ffmpeg was not found in the ffmpeg folder beside Harmolux, next to Harmolux, or on PATH.");
    EXPECT_TRUE (r.path.isEmpty());

    // Only absolute entries of the search path count.
    const auto onPath = folder.getChildFile ("bin");
    onPath.createDirectory();
    place (onPath.getChildFile ("ffmpeg"), listing);
    // This leads to the same working program as the absolute entry below, so the empty result
    // comes from the entry being relative, not from a missing file.
    const auto relative = onPath.getRelativePathFrom (juce::File::getCurrentWorkingDirectory());
    EXPECT_TRUE (harmolux::probeFfmpeg (beside, relative, 2000).path.isEmpty());
    r = harmolux::probeFfmpeg (beside, "/nonexistent:" + onPath.getFullPathName(), 2000);
    EXPECT_EQ (r.path, onPath.getChildFile ("ffmpeg").getFullPathName());
    EXPECT_TRUE (r.hasQtrle && r.hasAac && r.hasLibx264);
    EXPECT_FALSE (r.hasProres);
    EXPECT_TRUE (r.error.isEmpty());

    // Both places now hold an ffmpeg. The hanging one is chosen and its path reported along with
    // the error; the probe does not fall back to the working one on the search path.
    place (beside.getChildFile ("ffmpeg/ffmpeg"), "exec sleep 30");
    const auto t0 = juce::Time::getMillisecondCounterHiRes();
    r = harmolux::probeFfmpeg (beside, onPath.getFullPathName(), 300);
    EXPECT_EQ (r.path, beside.getChildFile ("ffmpeg/ffmpeg").getFullPathName()) << "the ffmpeg folder comes first";
    EXPECT_EQ (r.error, "ffmpeg could not be run.");
    EXPECT_LT (secondsSince (t0), 15.0) << "given up at the probe's time-out, not with the program's 30 s";
}

TEST_F (FakeFfmpeg, AProbeStoppedWhileFfmpegHangsKillsItAndReturns)
{
    // The probe's own time-out is far beyond the hang guard: only the stop can end it in time.
    const auto bin = folder.getChildFile ("bin");
    bin.createDirectory();
    const auto pidFile = folder.getChildFile ("probe.pid");
    // The number is written to a ".part" file and then renamed, so the test can't see the file
    // before its content is complete. The exec keeps the process number, so the one written is
    // also that of the sleep.
    bin.getChildFile ("ffmpeg").replaceWithText ("#!/bin/bash\necho $$ > '" + pidFile.getFullPathName() + ".part'; mv '"
                                                     + pidFile.getFullPathName() + ".part' '" + pidFile.getFullPathName()
                                                     + "'\nexec sleep 600\n",
                                                 false, false, "\n");
    bin.getChildFile ("ffmpeg").setExecutePermission (true);

    std::atomic<bool> stop { false }, returned { false };
    FfmpegProbeResult result;
    std::thread probing ([&]
    {
        result = harmolux::probeFfmpeg (folder.getChildFile ("app"), bin.getFullPathName(), 10 * harmolux::test::hangGuardMs, &stop);
        returned = true;
    });
    ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return pidFile.existsAsFile(); }, harmolux::test::hangGuardMs));
    const auto pid = (pid_t) pidFile.loadFileAsString().trim().getIntValue();
    // A missing or unreadable number would give 0, and kill() with 0 signals the test's own
    // process group.
    ASSERT_GT (pid, 1);

    stop = true;
    const bool ended = harmolux::test::pumpUntil ([&] { return returned.load(); }, harmolux::test::hangGuardMs);
    if (! ended)
        kill (pid, SIGKILL); // lets the probe return, so the thread can be joined
    probing.join();
    EXPECT_TRUE (ended) << "the stop ended the probe";
    EXPECT_EQ (result.error, "ffmpeg could not be run.");
    // Signal 0 sends nothing and just asks whether the process exists. A killed child that nobody
    // has waited for still counts as existing, so ESRCH shows that it was reaped too.
    EXPECT_TRUE (kill (pid, 0) != 0 && errno == ESRCH) << "the hanging child was killed and reaped";
}

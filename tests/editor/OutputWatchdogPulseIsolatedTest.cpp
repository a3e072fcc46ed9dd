// The audio output watchdog with a real sound server as the output: JUCE's ALSA output "pulse"
// (the PulseAudio plug-in) to a private daemon, which the tests stop with SIGSTOP (as a hung or
// suspended server is) and resume with SIGCONT. The editor ticks in real time, as in the program.

#include "editor/EditorRig.h"
#include "editor/OutputWatchdog.h"
#include "editor/RecordingState.h"
#include "editor/StandaloneHooks.h"
#include "engine/InternalInstruments.h"
#include "engine/ParkedAudioDevices.h"
#include "engine/PulseServerFixture.h"
#include "support/HangGuard.h"
#include "support/PrivateJackServer.h"
#include "support/SelfProcess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>
#include <csignal>
#include <sys/wait.h>
#include <iostream>
#include <thread>

namespace pulsewatchdogtest
{
using namespace editortest;
using harmolux::test::hangGuardMs;
using harmolux::test::PrivatePulseServer;

/** The ALSA output the PulseAudio plug-in makes, open in a device manager of its own with the
    processor playing on it, handed to the editor through the standalone hook as the program's. */
class PulseRoutedOutput
{
public:
    explicit PulseRoutedOutput (juce::AudioProcessor& processor)
    {
        manager.addAudioDeviceType (std::unique_ptr<juce::AudioIODeviceType> (juce::AudioIODeviceType::createAudioIODeviceType_ALSA()));
        manager.setCurrentAudioDeviceType ("ALSA", true);
        auto* driver = manager.getCurrentDeviceTypeObject();
        driver->scanForDevices();
        for (const auto& name : driver->getDeviceNames (false))
            if (name.containsIgnoreCase ("pulse"))
                deviceName = name;
        auto setup = manager.getAudioDeviceSetup();
        setup.outputDeviceName = deviceName;
        setup.inputDeviceName = {};
        setup.useDefaultOutputChannels = true;
        setup.sampleRate = 48000.0;
        setup.bufferSize = 512;
        openError = deviceName.isEmpty() ? juce::String ("no PulseAudio output among " + driver->getDeviceNames (false).joinIntoString (", "))
                                         : manager.setAudioDeviceSetup (setup, true);
        player.setProcessor (&processor);
        manager.addAudioCallback (&player);
        current() = &manager;
        previousHook = standaloneDeviceManagerHook;
        standaloneDeviceManagerHook = [] { return current(); };
    }

    /** As the standalone program quits: the player lets go of the processor (before the editor
        goes), the device manager goes last. */
    void stopPlaying() { player.setProcessor (nullptr); }

    ~PulseRoutedOutput()
    {
        standaloneDeviceManagerHook = previousHook;
        current() = nullptr;
        manager.removeAudioCallback (&player);
        player.setProcessor (nullptr);
    }

    juce::AudioDeviceManager manager;
    juce::AudioProcessorPlayer player;
    juce::String deviceName, openError;

private:
    static juce::AudioDeviceManager*& current()
    {
        static juce::AudioDeviceManager* m = nullptr;
        return m;
    }
    StandaloneDeviceManagerHook previousHook = nullptr;
};

class OutputWatchdogWithPulseIsolated : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        if (! PrivatePulseServer::installed())
            GTEST_SKIP() << "needs pulseaudio";
        // A child of the quit test plays on its parent's server, which the parent ends.
        const auto parentServer = juce::SystemStats::getEnvironmentVariable ("HARMOLUX_PULSE_PID", {});
        if (parentServer.isNotEmpty())
        {
            serverPid = (pid_t) parentServer.getIntValue();
            setenv ("XDG_RUNTIME_DIR", juce::SystemStats::getEnvironmentVariable ("HARMOLUX_PULSE_RUNTIME", {}).toRawUTF8(), 1);
        }
        else
        {
            ASSERT_TRUE (server.startServer());
            serverPid = server.serverPid;
        }
        makeProgram();
    }

    void TearDown() override
    {
        if (server.serverPid > 0)
            ::kill (server.serverPid, SIGCONT);
        quit();
        EditorTest::TearDown();
    }

    void makeProgram()
    {
        rig = std::make_unique<EditorRig> (juce::AudioProcessor::wrapperType_Standalone);
        rig->processor().adoptOutputPin = false;
        output = std::make_unique<PulseRoutedOutput> (rig->processor());
        ASSERT_EQ (output->openError, juce::String()) << output->deviceName;
        rig->editor->frameClock.reset(); // the test ticks the editor itself, in real time
        rig->editor->pacer.tick = nullptr;
        logStart = logText().length();
    }

    /** As the standalone program quits: the player, the editor, the processor, the devices. */
    void quit()
    {
        if (output != nullptr)
            output->stopPlaying();
        rig.reset();
        output.reset();
    }

    /** Ticks the editor in real time until the condition holds; false when it never did. */
    bool tickUntil (const std::function<bool()>& condition, int timeoutMs = hangGuardMs)
    {
        return harmolux::test::pumpUntil (
            [&]
            {
                rig->editor->tick();
                return condition();
            },
            timeoutMs);
    }
    uint32_t blocks() const { return rig->processor().noteSummary.blockCounter.load(); }
    /** The output delivers blocks again (a few dozen, about a third of a second's worth). */
    bool playsAgain()
    {
        const auto from = blocks();
        return tickUntil ([&] { return blocks() - from >= 30; });
    }
    /** Plays, on whichever of the server's ALSA outputs the editor keeps (it follows the system
        default, which the PulseAudio plug-in also serves). */
    bool playsAtStart()
    {
        if (! playsAgain())
            return false;
        if (auto* device = output->manager.getCurrentAudioDevice())
            output->deviceName = device->getName();
        return true;
    }
    juce::String newLog() const { return logText().substring (logStart); }
    bool logSays (const juce::String& text) const { return newLog().contains (text); }
    /** Our client's stream on the server (the output plays there, not only in our callback). */
    static bool serverHasOurStream()
    {
        juce::String streams;
        return PrivatePulseServer::pactl ({ "list", "short", "sink-inputs" }, &streams) && streams.trim().isNotEmpty();
    }
    /** Waits for our stream on the server: just resumed, a busy server may list it (or answer
        pactl) only a moment after the output delivers blocks again. */
    bool serverShowsOurStream()
    {
        return tickUntil ([] { return serverHasOurStream(); });
    }
    void stopServer() { ASSERT_EQ (::kill (serverPid, SIGSTOP), 0); }
    void resumeServer() { ASSERT_EQ (::kill (serverPid, SIGCONT), 0); }

    PrivatePulseServer server;
    pid_t serverPid = 0; // the server the output plays on
    std::unique_ptr<EditorRig> rig;
    std::unique_ptr<PulseRoutedOutput> output;
    int logStart = 0;
};

TEST_F (OutputWatchdogWithPulseIsolated, AServerResumedDuringTheReopenPlaysAgainAndTheStoppedDeviceIsClosedOnceItAnswers)
{
    auto& p = rig->processor();
    p.setAudioInputEnabled (true); // the input tap on the same server, reopened by each preparation
    ASSERT_TRUE (playsAtStart()) << "the output plays before the stop";
    ASSERT_TRUE (tickUntil ([&] { return p.inputTap.isSettled(); }));
    EXPECT_TRUE (p.inputTap.isRunning()) << p.inputTap.getLastError();
    stopServer();
    ASSERT_TRUE (tickUntil ([&] { return logSays ("reopening \"" + output->deviceName + "\""); }));
    EXPECT_TRUE (logSays ("is set aside unclosed")) << newLog();
    // The user changes the instrument and clicks Record while the fresh open waits on the server.
    std::vector<InstrumentEntry> instruments;
    rig->editor->buildInstrumentMenu (instruments);
    rig->editor->handleInstrumentMenuResult (100, instruments);
    rig->editor->toggleRecording();
    EXPECT_FALSE (anyRecordingActive (p)) << "refused while the output is being reopened";
    // Resumed 0.3 s into the reopen, while the fresh open waits on the server.
    const auto resumeAt = juce::Time::getMillisecondCounterHiRes() + 300.0;
    tickUntil ([resumeAt] { return juce::Time::getMillisecondCounterHiRes() >= resumeAt; });
    resumeServer();

    ASSERT_TRUE (tickUntil ([&] { return logSays ("reopen of \"" + output->deviceName + "\" done"); })) << newLog();
    EXPECT_TRUE (logSays ("\"" + output->deviceName + "\" is open")) << newLog();
    EXPECT_TRUE (playsAgain()) << newLog();
    EXPECT_TRUE (serverShowsOurStream());
    // The open that waited on the server usually brings the output back at the first attempt; on
    // a busy machine it may finish after the reopen's time-out, and a second attempt is counted.
    // Either way the attempts stay within the episode's allowance, with one notice at most.
    const int attempts = rig->editor->audioOutput.attempts();
    EXPECT_GE (attempts, 1);
    EXPECT_LE (attempts, OutputWatchdog::maxAttempts);
    const char* const gaveUp = "stopped and did not come back after";
    EXPECT_EQ (newLog().indexOf (gaveUp), newLog().lastIndexOf (gaveUp)) << "one notice at most\n" << newLog();
    std::cout << "reopen attempts: " << attempts << "\n";
    // The device set aside answers again once the server runs: it is closed then.
    EXPECT_TRUE (tickUntil ([] { return ParkedAudioDevices::sweep() == 0; })) << newLog();
    EXPECT_TRUE (logSays ("Audio output: a device that had stopped answering is back; closing it"));
}

TEST_F (OutputWatchdogWithPulseIsolated, AServerThatStaysStoppedGetsOneNoticeAfterTheLastAttemptAndPlaysWhenItResumes)
{
    ASSERT_TRUE (playsAtStart());
    stopServer();
    const char* const notice = "stopped and did not come back after 3 reopens";
    ASSERT_TRUE (tickUntil ([&] { return logSays (notice); })) << newLog();
    const auto log = newLog();
    EXPECT_TRUE (log.contains ("(attempt 3/3)")) << log;
    EXPECT_TRUE (log.contains ("has not finished after 3 s")) << log;
    const auto toast = rig->editor->recordOverlay.getToast().getText();
    EXPECT_TRUE (toast.contains ("\"" + output->deviceName + "\" " + notice)) << toast;

    // Nothing starts a take on a device that is being replaced.
    rig->editor->toggleRecording();
    EXPECT_FALSE (anyRecordingActive (rig->processor()));
    EXPECT_TRUE (rig->editor->recordOverlay.getToast().getText().contains ("being reopened"));

    // Still stopped: no second notice, no fourth attempt.
    const auto until = juce::Time::getMillisecondCounterHiRes() + 3000.0;
    tickUntil ([until] { return juce::Time::getMillisecondCounterHiRes() >= until; });
    EXPECT_EQ (newLog().indexOf (notice), newLog().lastIndexOf (notice)) << "one notice";
    EXPECT_FALSE (newLog().contains ("(attempt 4/3)"));

    // The open left waiting finishes when the server resumes, and the output plays.
    resumeServer();
    EXPECT_TRUE (playsAgain()) << newLog();
    EXPECT_TRUE (serverShowsOurStream());
}

TEST_F (OutputWatchdogWithPulseIsolated, AServerStoppedFortySecondsPlaysAgainWithinFiveSecondsOfItsResume)
{
    ASSERT_TRUE (playsAtStart());
    stopServer();
    // Long past the notice, and past PulseAudio's own give-up on the open left waiting (30 s).
    const auto resumeAt = juce::Time::getMillisecondCounterHiRes() + 40000.0;
    tickUntil ([resumeAt] { return juce::Time::getMillisecondCounterHiRes() >= resumeAt; });
    const char* const notice = "stopped and did not come back after 3 reopens";
    EXPECT_TRUE (logSays (notice)) << newLog();
    resumeServer();
    const double resumedMs = juce::Time::getMillisecondCounterHiRes();
    const auto from = blocks();
    // Plays: our blocks run and our stream is on the server, with nothing done by the player.
    ASSERT_TRUE (tickUntil ([&] { return blocks() - from >= 30 && serverHasOurStream(); })) << newLog();
    const double backAfterMs = juce::Time::getMillisecondCounterHiRes() - resumedMs;
    std::cout << "plays again " << juce::roundToInt (backAfterMs) << " ms after the resume\n";
    RecordProperty ("plays_again_after_resume_ms", juce::String (juce::roundToInt (backAfterMs)).toStdString());
    EXPECT_LT (backAfterMs, 5000.0) << newLog();
    EXPECT_EQ (newLog().indexOf (notice), newLog().lastIndexOf (notice)) << "one notice";
}

/** Threads and open descriptors of this process. */
static int entriesOf (const char* folder)
{
    return juce::File (folder).getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles);
}

TEST_F (OutputWatchdogWithPulseIsolated, AServerKilledAndStartedAgainFourTimesPlaysAfterEachAndLeaksNothing)
{
    ASSERT_TRUE (playsAtStart());
    int threadsAfterFirst = 0, fdsAfterFirst = 0;
    for (int restart = 1; restart <= 4; ++restart)
    {
        SCOPED_TRACE ("restart " + std::to_string (restart));
        // Killed: the device's driver thread ends on its write failure. Started again at once on
        // the same socket, as a desktop session restarts its server.
        ASSERT_EQ (::kill (server.serverPid, SIGKILL), 0);
        int status = 0;
        ::waitpid (server.serverPid, &status, 0);
        server.serverPid = 0;
        ASSERT_TRUE (server.startServer());
        serverPid = server.serverPid;
        const auto from = blocks();
        ASSERT_TRUE (tickUntil ([&] { return blocks() - from >= 30 && serverHasOurStream(); })) << newLog();
        // Settled: the device set aside is let go of (a few frames) and its closing thread ends.
        const auto until = juce::Time::getMillisecondCounterHiRes() + 1500.0;
        tickUntil ([until] { return juce::Time::getMillisecondCounterHiRes() >= until; });
        const int threads = entriesOf ("/proc/self/task"), fds = entriesOf ("/proc/self/fd");
        std::cout << "after restart " << restart << ": " << threads << " threads, " << fds << " descriptors\n";
        if (restart == 1)
        {
            threadsAfterFirst = threads;
            fdsAfterFirst = fds;
        }
    }
    EXPECT_LE (entriesOf ("/proc/self/task"), threadsAfterFirst + 1) << newLog();
    EXPECT_LE (entriesOf ("/proc/self/fd"), fdsAfterFirst + 5) << newLog();
    EXPECT_TRUE (logSays ("the driver thread of a device set aside has ended")) << newLog();
}

TEST_F (OutputWatchdogWithPulseIsolated, AfterTheNoticeWithTheLastOpenWaitingTheDevicesPageListsOutputsAndOneChosenThereOpens)
{
    if (! harmolux::test::PrivateJackServer::isInstalled())
        GTEST_SKIP() << "needs jackd (scripts/setup.sh installs it)";
    // Another output the stopped server does not serve: ALSA's JACK plug-in, on a private jackd.
    harmolux::test::PrivateJackServer jack (512);
    {
        juce::AudioDeviceManager probe;
        ASSERT_TRUE (jack.openIn (probe)) << "jackd answers";
    }
    ASSERT_TRUE (playsAtStart());
    stopServer();
    ASSERT_TRUE (tickUntil ([&] { return logSays ("stopped and did not come back after 3 reopens"); })) << newLog();
    ASSERT_TRUE (rig->editor->audioOutput.isOpenPending()) << "the last open still waits on the server";

    // The Audio button's menu lists the outputs (the last scan's).
    int menuOutputs = 0;
    const auto menu = rig->editor->buildAudioDeviceMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        menuOutputs += it.getItem().itemID >= 100 ? 1 : 0;
    EXPECT_GE (menuOutputs, 2);

    // The Devices page, opened as the notice says, lists the outputs (the last scan's).
    rig->editor->openOptions();
    harmolux::test::pumpMessages (100);
    ASSERT_NE (rig->editor->optionsPanel, nullptr);
    auto& choice = rig->editor->optionsPanel->outputChoice;
    juce::StringArray listed;
    for (int i = 0; i < choice.getNumItems(); ++i)
        listed.add (choice.getItemText (i));
    ASSERT_GE (listed.size(), 2) << listed.joinIntoString (" | ");
    int otherId = 0;
    for (int i = 0; i < choice.getNumItems(); ++i)
        if (choice.getItemText (i).containsIgnoreCase ("JACK"))
            otherId = choice.getItemId (i);
    ASSERT_NE (otherId, 0) << "no JACK output among " << listed.joinIntoString (" | ");
    choice.setSelectedId (otherId, juce::sendNotificationSync); // what the drop-down hands its box

    auto* devices = &output->manager;
    const auto from = blocks();
    ASSERT_TRUE (tickUntil ([&] { return devices->getCurrentAudioDevice() != nullptr && blocks() - from >= 30; })) << newLog();
    const auto chosen = devices->getCurrentAudioDevice()->getName();
    EXPECT_TRUE (chosen.containsIgnoreCase ("JACK")) << chosen;
    EXPECT_FALSE (rig->editor->audioOutput.isOpenPending()) << "the choice wins over the waiting open";

    // The server resumes: the open it held comes through and is not taken in.
    resumeServer();
    const auto until = juce::Time::getMillisecondCounterHiRes() + 3000.0;
    tickUntil ([until] { return juce::Time::getMillisecondCounterHiRes() >= until; });
    ASSERT_NE (devices->getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (devices->getCurrentAudioDevice()->getName(), chosen) << newLog();
    rig->editor->closeOptions();
}

// Run in a child process by the next test: quits the program (as the standalone does) 1 s into
// a reopen while the server stays stopped, and writes the moment of the quit.
TEST_F (OutputWatchdogWithPulseIsolated, QuitChild)
{
    const auto stamp = juce::SystemStats::getEnvironmentVariable ("HARMOLUX_QUIT_STAMP", {});
    if (stamp.isEmpty())
        GTEST_SKIP() << "run by QuitDuringAStallEndsWhileTheServerIsStillStopped";
    ASSERT_TRUE (playsAtStart());
    stopServer();
    ASSERT_TRUE (tickUntil ([&] { return logSays ("reopening \""); }));
    const auto quitAt = juce::Time::getMillisecondCounterHiRes() + 1000.0;
    tickUntil ([quitAt] { return juce::Time::getMillisecondCounterHiRes() >= quitAt; });
    ASSERT_TRUE (juce::File (stamp).replaceWithText (juce::String (juce::Time::getMillisecondCounterHiRes(), 1)));
    quit();
}

/** The state letter of a process in /proc ('T' while it is stopped by a signal), or 0. */
static char processState (pid_t pid)
{
    // "pid (name) S ...": the name may hold spaces and brackets, the state follows the last ')'.
    const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
    const int nameEnd = stat.lastIndexOfChar (')');
    return nameEnd > 0 && stat.length() > nameEnd + 2 ? (char) stat[nameEnd + 2] : 0;
}

TEST_F (OutputWatchdogWithPulseIsolated, QuitDuringAStallEndsWhileTheServerIsStillStopped)
{
    quit(); // only the server of this process is used, by the child
    const auto stamp = harmolux::test::testHome().getNonexistentChildFile ("quit-stamp", ".txt");
    juce::String childOutput;
    // The child stops the server and never resumes it; this process resumes it only in TearDown,
    // so a quit that waited on the server would never end, and the hang guard would end it.
    const int code = harmolux::test::runTestInChild (
        "OutputWatchdogWithPulseIsolated.QuitChild",
        { { "HARMOLUX_QUIT_STAMP", stamp.getFullPathName() },
          { "HARMOLUX_PULSE_RUNTIME", server.runtimeDir.getFullPathName() },
          { "HARMOLUX_PULSE_PID", juce::String (server.serverPid) } },
        hangGuardMs, &childOutput);
    const double endedAt = juce::Time::getMillisecondCounterHiRes();
    ASSERT_EQ (code, 0) << "the child did not end by itself (-1: still running after the hang guard)\n" << childOutput;
    ASSERT_TRUE (childOutput.contains ("[  PASSED  ] 1 test")) << childOutput;
    EXPECT_EQ (processState (server.serverPid), 'T') << "the server was stopped all along: the program ended without it";
    // How long the whole teardown took is the machine's business (a busy one takes seconds): a
    // figure for the test's XML output, not a verdict.
    const double quitAt = stamp.loadFileAsString().getDoubleValue();
    ASSERT_GT (quitAt, 0.0) << childOutput;
    RecordProperty ("quit_to_exit_ms", juce::String (juce::roundToInt (endedAt - quitAt)).toStdString());
    std::cout << "quit to exit: " << juce::roundToInt (endedAt - quitAt) << " ms\n";
}
TEST_F (OutputWatchdogWithPulseIsolated, AServerThatResumesForAMomentDuringTheReopenNeverHoldsTheWindowAndAQuitThenEnds)
{
    auto& p = rig->processor();
    p.setAudioInputEnabled (true); // the input tap on the same server, reopened by each preparation
    ASSERT_TRUE (playsAtStart());
    ASSERT_TRUE (tickUntil ([&] { return p.inputTap.isSettled(); }));
    ASSERT_TRUE (p.inputTap.isRunning()) << p.inputTap.getLastError();
    stopServer();
    ASSERT_TRUE (tickUntil ([&] { return logSays ("reopening \""); })) << newLog();

    // The server resumes for 20 ms and stops again every 1.5 s, until a reopen finished in one of
    // these moments and twice more after it: the processor prepares while the server has stopped
    // again. The moments are kept by a thread of their own, whatever the window does.
    std::atomic<bool> reopened { false }, momentsOver { false };
    std::thread moments ([&reopened, &momentsOver, pid = serverPid]
                         {
                             for (int i = 0, after = 0; i < 20 && after < 3; ++i)
                             {
                                 if (reopened.load())
                                     ++after;
                                 std::this_thread::sleep_for (std::chrono::milliseconds (1500));
                                 ::kill (pid, SIGCONT);
                                 std::this_thread::sleep_for (std::chrono::milliseconds (20));
                                 ::kill (pid, SIGSTOP);
                             }
                             momentsOver = true;
                         });
    const auto ticksAt = [] { return juce::Time::getMillisecondCounterHiRes(); };
    double lastTick = ticksAt(), longestGap = 0.0, lastLogRead = lastTick;
    tickUntil ([&]
               {
                   longestGap = juce::jmax (longestGap, ticksAt() - lastTick);
                   lastTick = ticksAt();
                   if (! reopened.load() && lastTick - lastLogRead >= 100.0)
                   {
                       lastLogRead = lastTick;
                       reopened = logSays ("reopen of \"");
                   }
                   return momentsOver.load();
               });
    moments.join();
    EXPECT_LT (longestGap, 100.0) << newLog();
    std::cout << "longest gap between two ticks: " << juce::roundToInt (longestGap) << " ms\n";
    EXPECT_TRUE (reopened.load()) << "an open finished while the server ran for a moment\n" << newLog();

    // Quit with the server stopped; a guard resumes it after 10 s so that a quit that waits on it
    // ends the test instead of hanging it.
    std::atomic<bool> quitEnded { false };
    std::thread guard ([&, pid = serverPid]
                       {
                           for (int waited = 0; waited < 10000 && ! quitEnded.load(); waited += 10)
                               std::this_thread::sleep_for (std::chrono::milliseconds (10));
                           ::kill (pid, SIGCONT);
                       });
    const double quitAt = ticksAt();
    quit();
    const double quitMs = ticksAt() - quitAt;
    quitEnded = true;
    guard.join();
    EXPECT_LT (quitMs, 2000.0);
    std::cout << "quit with the server stopped: " << juce::roundToInt (quitMs) << " ms\n";
}
} // namespace pulsewatchdogtest

// The audio output watchdog, driven through the real editor tick with a scripted output device:
// slow and briefly stalled devices are left alone, a stopped one gets a bounded number of reopens
// off the message thread, from a driver of its own that goes with the device it made, keys held
// on the keyboards survive a reopen, and a device that never comes back ends in one notice.

#include "editor/EditorRig.h"
#include "editor/RecordingState.h"
#include "engine/FreshAudioDrivers.h"
#include "support/HangGuard.h"
#include "support/ScriptedAudioDevice.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace outputwatchdogtest
{
using namespace editortest;
using harmolux::test::ScriptedAudioSystem;
using harmolux::test::ScriptedOutputState;

int occurrences (const juce::String& text, const juce::String& fragment)
{
    int n = 0;
    for (int i = text.indexOf (fragment); i >= 0; i = text.indexOf (i + 1, fragment))
        ++n;
    return n;
}

const char* const giveUpLine = "stopped and did not come back after 3 reopens";

class OutputWatchdogInEditor : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        p.adoptOutputPin = false;
        p.audioOutputDevicePin = {};
        p.audioOutputDeviceType = {};
        editor.frameClock.reset(); // the test is the editor's only clock
        editor.pacer.tick = nullptr;
        editor.audioOutput.clock = [this] { return nowMs; };
        audio.change ([] (ScriptedOutputState& s) { s.openDelayMs = s.closeDelayMs = 20; });
        logStart = logText().length();
    }

    /** `ms` of program time in frames: the device delivers what it owes, then the editor ticks.
        While a reopen runs the test waits for it as the message loop would, in real time. */
    void run (double ms)
    {
        for (double t = 0.0; t < ms; t += frameMs)
        {
            nowMs += frameMs;
            audio.pump (frameMs);
            editor.tick();
            if (waitForOpens && editor.audioOutput.isOpenPending())
            {
                ASSERT_TRUE (harmolux::test::pumpUntil ([this] { return editor.audioOutput.isOpenFinished(); }, 30000));
            }
        }
    }
    juce::String newLog() const { return logText().substring (logStart); }
    int reopens() { return audio.opens() - 1; }

    static constexpr double frameMs = 1000.0 / 60.0;
    EditorRig rig { juce::AudioProcessor::wrapperType_Standalone };
    AudioPluginAudioProcessorEditor& editor = *rig.editor;
    AudioPluginAudioProcessor& p = rig.processor();
    ScriptedAudioSystem audio { p };
    double nowMs = 1000.0;
    int logStart = 0;
    bool waitForOpens = true; // false: an open that hangs is left to the editor, as in the program
};

TEST_F (OutputWatchdogInEditor, SlowOrBrieflyStalledDevicesAreNotReopened)
{
    struct Case
    {
        const char* name;
        double speed, stallMs;
    };
    const Case cases[] = {
        { "at 60 % of real time", 0.6, 0.0 },
        { "a 1 s stall", 1.0, 1000.0 },
        { "a 1.9 s stall at 60 %", 0.6, 1900.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int before = reopens();
        audio.change ([&] (ScriptedOutputState& s) { s.speed = c.speed; });
        run (3000.0);
        audio.change ([] (ScriptedOutputState& s) { s.stopped = true; });
        run (c.stallMs);
        audio.change ([] (ScriptedOutputState& s) { s.stopped = false; });
        run (6000.0);
        EXPECT_EQ (reopens(), before);
        EXPECT_EQ (editor.audioOutput.attempts(), 0);
    }
    EXPECT_EQ (occurrences (newLog(), "callback is not advancing"), 0);
    EXPECT_EQ (occurrences (newLog(), giveUpLine), 0);
}

TEST_F (OutputWatchdogInEditor, AStoppedDeviceIsReopenedOffTheMessageThreadAtMostThreeTimesThenOneNotice)
{
    run (2000.0);
    // A device that plays one block after each open and stops again: the blocks do not start the
    // count over, so the episode still ends after the third attempt.
    audio.change ([] (ScriptedOutputState& s) {
        s.stopped = true;
        s.blocksAfterOpen = 1;
    });
    run (15000.0);
    EXPECT_EQ (reopens(), 3);
    EXPECT_TRUE (audio.state->openedOffTheMessageThread);
    EXPECT_FALSE (audio.state->managersDriverUsedOffTheMessageThread) << "the device manager scans it and frees it at quit";
    EXPECT_TRUE (audio.state->startedOnTheMessageThread) << "the processor prepares on the message thread";
    EXPECT_EQ (occurrences (newLog(), "(attempt 3/3)"), 1);
    EXPECT_EQ (occurrences (newLog(), giveUpLine), 1);
    const auto toast = editor.recordOverlay.getToast().getText();
    EXPECT_TRUE (toast.contains ("\"Scripted Out\" " + juce::String (giveUpLine))) << toast;
    EXPECT_TRUE (toast.contains ("Choose a device")) << toast;
    EXPECT_EQ (editor.recordOverlay.getToast().getKind(), ToastKind::problem) << "a failure, not a result";

    // After the notice a fresh open is still tried now and then (the server may come back), no
    // more than one each 10 s, and without a further notice.
    run (20000.0);
    EXPECT_GE (reopens(), 4) << newLog();
    EXPECT_LE (reopens(), 5) << newLog();
    EXPECT_EQ (occurrences (newLog(), "(attempt 4/3)"), 0) << "no fourth attempt of the episode";
    EXPECT_EQ (occurrences (newLog(), giveUpLine), 1) << "one notice";

    // Running steadily again ends the episode: a later stop gets its own three attempts.
    audio.change ([] (ScriptedOutputState& s) {
        s.stopped = false;
        s.blocksAfterOpen = -1;
    });
    run (6000.0);
    EXPECT_EQ (editor.audioOutput.attempts(), 0);
    EXPECT_FALSE (editor.audioOutput.hasGivenUp());
}

TEST_F (OutputWatchdogInEditor, AnOpenThatHangsIsAFailedAttemptAndTheOutputPlaysWhenItComesThrough)
{
    run (2000.0);
    // A sound server that stopped: the device delivers nothing and a fresh open waits on it.
    audio.change ([] (ScriptedOutputState& s) {
        s.stopped = true;
        s.openHeld = true;
    });
    waitForOpens = false;
    run (20000.0);
    EXPECT_EQ (occurrences (newLog(), "has not finished after 3 s"), 3) << newLog();
    EXPECT_EQ (occurrences (newLog(), "still waits on the driver; waiting on it again"), 2) << "one open at a time";
    EXPECT_EQ (occurrences (newLog(), giveUpLine), 1);
    EXPECT_EQ (audio.state->closes, 0);

    editor.toggleRecording();
    EXPECT_FALSE (anyRecordingActive (p)) << "no take starts on an output that is being reopened";
    EXPECT_TRUE (editor.recordOverlay.getToast().getText().contains ("being reopened"));

    // The server answers again: the open left waiting comes through and the output plays.
    audio.change ([] (ScriptedOutputState& s) {
        s.openHeld = false;
        s.stopped = false;
        s.openReleased.notify_all();
    });
    ASSERT_TRUE (harmolux::test::pumpUntil ([this] { return editor.audioOutput.isOpenFinished(); }, harmolux::test::hangGuardMs));
    const auto before = p.noteSummary.blockCounter.load();
    run (1000.0);
    EXPECT_EQ (reopens(), 1);
    EXPECT_TRUE (audio.state->startedOnTheMessageThread);
    EXPECT_GT (p.noteSummary.blockCounter.load(), before);
    run (6000.0);
    EXPECT_EQ (editor.audioOutput.attempts(), 0);
    EXPECT_FALSE (editor.audioOutput.hasGivenUp());

    // The reopened device keeps the driver it was made from while it plays (a device may call
    // into its driver), and once the device manager closes it (another output chosen) the
    // driver goes with it.
    EXPECT_EQ (audio.state->ownDriversAlive, 1);
    audio.manager.closeAudioDevice();
    EXPECT_EQ (audio.state->ownDriversAlive, 0);
    EXPECT_FALSE (audio.state->deviceOutlivedItsDriver);
    EXPECT_FALSE (audio.state->managersDriverUsedOffTheMessageThread);
}

TEST_F (OutputWatchdogInEditor, AnOutputWhoseDriverCannotBeMadeAgainIsLeftInPlace)
{
    FreshAudioDrivers::setMaker ("Scripted", {}); // a kind of driver only the device manager has
    run (2000.0);
    audio.change ([] (ScriptedOutputState& s) { s.stopped = true; });
    run (15000.0);
    EXPECT_EQ (reopens(), 0);
    EXPECT_NE (audio.manager.getCurrentAudioDevice(), nullptr) << "not set aside: nothing could replace it";
    EXPECT_EQ (occurrences (newLog(), "cannot be reopened off the message thread"), 3) << newLog();
    EXPECT_EQ (occurrences (newLog(), giveUpLine), 1);
    EXPECT_FALSE (audio.state->managersDriverUsedOffTheMessageThread);
}

using OutputWatchdogAtQuit = EditorTest;

TEST_F (OutputWatchdogAtQuit, QuittingNeverWaitsOnAStoppedOutput)
{
    struct Case
    {
        const char* name;
        double stalledMs; // before the quit
        int closesAtQuit; // a device silent for a few blocks' time is set aside, never closed
    };
    // Before the watchdog acts the stopped device is still open: silent for a moment only, it is
    // closed on a thread of its own, whose close here waits on the server for good; silent for
    // longer, it is set aside. Later the fresh device's making (a real driver opens the device to
    // learn what it can do) waits on the stopped server.
    for (const auto& c : { Case { "0.1 s into the stall", 100.0, 1 }, Case { "1 s into the stall", 1000.0, 0 },
                           Case { "during a reopen that hangs", 4000.0, 0 } })
    {
        SCOPED_TRACE (c.name);
        std::shared_ptr<ScriptedOutputState> state;
        {
            auto program = std::make_unique<EditorRig> (juce::AudioProcessor::wrapperType_Standalone);
            ScriptedAudioSystem output { program->processor() };
            state = output.state;
            auto& e = *program->editor;
            e.frameClock.reset();
            e.pacer.tick = nullptr;
            double clock = 1000.0;
            e.audioOutput.clock = [&clock] { return clock; };
            constexpr double frameMs = 1000.0 / 60.0;
            for (double t = 0.0; t < 1000.0 + c.stalledMs; t += frameMs)
            {
                if (t >= 1000.0)
                    output.change ([] (ScriptedOutputState& s) {
                        s.stopped = true;
                        s.openHeld = true;
                        s.closeHeld = true;
                    });
                clock += frameMs;
                output.pump (frameMs);
                e.tick();
            }
            program.reset(); // hangs here if the quit waits on the device
            EXPECT_EQ (output.manager.getCurrentAudioDevice(), nullptr) << "set aside at quit, where nothing closes it";
        }
        EXPECT_EQ (state->closes, 0);
        const bool openLeftBehind = c.stalledMs >= OutputWatchdog::stopAfterMs;
        {
            const std::lock_guard<std::mutex> hold (state->lock);
            state->openHeld = state->closeHeld = false;
            state->openReleased.notify_all();
            state->closeReleased.notify_all();
        }
        // The close left to its thread ends once the server answers, off the message thread.
        EXPECT_TRUE (harmolux::test::pumpUntil (
            [&state, &c]
            {
                const std::lock_guard<std::mutex> hold (state->lock);
                return state->closes >= c.closesAtQuit;
            },
            harmolux::test::hangGuardMs));
        if (c.closesAtQuit > 0)
        {
            EXPECT_TRUE (state->closedOffTheMessageThread);
        }
        // The open left behind comes through and closes the device it made, on its own thread,
        // and then frees its driver. The device manager and its driver are gone by then: the open
        // must not have been using them.
        if (openLeftBehind)
        {
            EXPECT_TRUE (harmolux::test::pumpUntil (
                [&state, &c]
                {
                    const std::lock_guard<std::mutex> hold (state->lock);
                    return state->closes == c.closesAtQuit + 1 && state->ownDriversAlive == 0;
                },
                harmolux::test::hangGuardMs));
        }
        const std::lock_guard<std::mutex> hold (state->lock);
        EXPECT_FALSE (state->managersDriverUsedOffTheMessageThread);
        EXPECT_FALSE (state->deviceOutlivedItsDriver);
    }
}

TEST_F (OutputWatchdogInEditor, ADeviceBackAfterTheThirdAttemptKeepsTheHeldKeysAndNeedsNoNotice)
{
    // A chord held on the keyboard (what the on-screen and computer keyboards do) while playing.
    for (int note : { 60, 64, 67 })
        p.keyboardState.noteOn (1, note, 1.0f);
    run (1000.0);
    ASSERT_EQ (p.getHeldNotes().size(), 3u);

    audio.change ([this] (ScriptedOutputState& s) {
        s.stopped = true;
        s.backAfterOpens = s.opens + 3;
    });
    for (int i = 0; i < 20 && reopens() < 3; ++i)
        run (1000.0);
    ASSERT_EQ (reopens(), 3);
    run (1000.0);
    EXPECT_EQ (editor.audioOutput.attempts(), 3) << "not reset by the first blocks";
    EXPECT_EQ (p.getHeldNotes(), (std::vector<int> { 60, 64, 67 })) << "held through three reopens";
    for (int note : { 60, 64, 67 })
        EXPECT_TRUE (p.keyboardState.isNoteOn (1, note)) << note;
    run (5000.0);
    EXPECT_EQ (editor.audioOutput.attempts(), 0) << "five steady seconds end the episode";
    EXPECT_EQ (reopens(), 3);
    EXPECT_EQ (occurrences (newLog(), giveUpLine), 0);

    for (int note : { 60, 64, 67 })
        p.keyboardState.noteOff (1, note, 0.0f);
    run (200.0);
    EXPECT_TRUE (p.getHeldNotes().empty()) << "released keys are released";
}

TEST_F (OutputWatchdogInEditor, AfterTheNoticeTheOutputComesBackWithTheServer)
{
    run (2000.0);
    // A server that went away: the device delivers nothing and every fresh open fails at once.
    audio.change ([] (ScriptedOutputState& s) {
        s.stopped = true;
        s.openError = "Connection refused";
    });
    run (12000.0);
    ASSERT_EQ (occurrences (newLog(), giveUpLine), 1) << newLog();
    ASSERT_EQ (reopens(), 0);

    // It comes back a second after the notice: the device set aside answers, which proves it, and
    // a fresh open brings the output back long before the next periodic try.
    run (1000.0);
    audio.change ([] (ScriptedOutputState& s) {
        s.stopped = false;
        s.openError = {};
    });
    const auto before = p.noteSummary.blockCounter.load();
    run (1000.0);
    EXPECT_EQ (reopens(), 1) << newLog();
    EXPECT_TRUE (newLog().contains ("answers again: the server is back")) << newLog();
    EXPECT_GT (p.noteSummary.blockCounter.load(), before + 20) << "plays again without the player doing anything";
    EXPECT_NE (audio.manager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (occurrences (newLog(), giveUpLine), 1) << "one notice";
    run (6000.0);
    EXPECT_FALSE (editor.audioOutput.hasGivenUp()) << "a steady run ends the episode";
}

TEST_F (OutputWatchdogInEditor, AfterTheNoticeAFreshOpenIsTriedEveryTenSecondsUntilOnePlays)
{
    run (2000.0);
    // Opens succeed but the device stays silent until the fifth open since the stop.
    audio.change ([] (ScriptedOutputState& s) {
        s.stopped = true;
        s.backAfterOpens = s.opens + 5;
    });
    for (int i = 0; i < 30 && occurrences (newLog(), giveUpLine) == 0; ++i)
        run (1000.0);
    ASSERT_EQ (occurrences (newLog(), giveUpLine), 1) << newLog();
    ASSERT_EQ (reopens(), 3);
    run (8000.0);
    EXPECT_EQ (reopens(), 3) << "not before ten seconds";
    run (3000.0);
    EXPECT_EQ (reopens(), 4) << "the device taken in by the try is silent too: it is tried again later";
    const auto before = p.noteSummary.blockCounter.load();
    run (11000.0);
    EXPECT_EQ (reopens(), 5);
    EXPECT_GT (p.noteSummary.blockCounter.load(), before + 20) << "the fifth open plays";
    EXPECT_EQ (occurrences (newLog(), "(tried again after giving up)"), 2) << newLog();
    EXPECT_EQ (occurrences (newLog(), giveUpLine), 1) << "one notice";
}

TEST_F (OutputWatchdogInEditor, ASetAsideDeviceWhoseDriverThreadEndedIsClosedAtOnce)
{
    run (1000.0);
    // The last blocks come from a driver thread that then ends (as ALSA's does on a write failure
    // when its server is killed): the device never answers again.
    std::thread ([this] { audio.pump (50.0); }).join();
    audio.change ([] (ScriptedOutputState& s) { s.stopped = true; });
    run (2500.0);
    ASSERT_TRUE (newLog().contains ("is set aside unclosed")) << newLog();
    EXPECT_TRUE (harmolux::test::pumpUntil (
        [this]
        {
            editor.tick();
            const std::lock_guard<std::mutex> hold (audio.state->lock);
            return audio.state->closes == 1;
        },
        harmolux::test::hangGuardMs))
        << newLog();
    EXPECT_TRUE (newLog().contains ("the driver thread of a device set aside has ended")) << newLog();
    const std::lock_guard<std::mutex> hold (audio.state->lock);
    EXPECT_TRUE (audio.state->closedOffTheMessageThread);
}
} // namespace outputwatchdogtest

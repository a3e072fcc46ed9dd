// The real editor's frames do work only when something changed: with nothing playing, neither the
// music step nor the keyboard's lit-key map is rebuilt frame after frame, and a chord change is
// read once and settles within a couple of frames. At rest nothing keeps JUCE polling the window
// system: no text field exists (each one has JUCE ask for the mouse position ten times a second)
// and the overlay has no window of its own (each window runs a refresh-rate timer).

#include "editor/EditorRig.h"
#include "editor/EverythingLayoutSupport.h"
#include "editor/StandaloneHooks.h"
#include "look/FramePacing.h"
#include "support/HangGuard.h"
#include "support/RepaintCounter.h"
#include "midi/MidiPorts.h"
#include "support/FakeMidiPorts.h"
#include "widgets/audio/AnalysisWidget.h"
#include "widgets/audio/StereometerWidget.h"
#include "widgets/audio/VuMeterWidget.h"
#include "widgets/music/KeyboardWidget.h"

#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <map>
#include <poll.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using namespace editortest;
using harmolux::test::ProcessorHarness;

namespace
{
class EditorIdleWorkTest : public EditorTest
{
};

KeyboardWidget* keyboardOf (WidgetCanvas& canvas)
{
    for (auto& frame : canvas.frames)
        if (auto* keyboard = dynamic_cast<KeyboardWidget*> (frame->widget.get()))
            return keyboard;
    return nullptr;
}
} // namespace

TEST_F (EditorIdleWorkTest, StillFramesSkipTheMusicStepAndTheLitKeyRebuild)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "no display";
    EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    rig.editor->setSize (1265, 821);
    rig.editor->addToDesktop (0);
    rig.editor->setVisible (true);
    harmolux::test::pumpMessages (50);
    auto* widget = keyboardOf (rig.canvas());
    ASSERT_NE (widget, nullptr) << "the default layout has a keyboard";
    auto& keys = widget->keyboard;

    auto frames = [&rig] (int n)
    {
        for (int i = 0; i < n; ++i)
            rig.editor->tick();
    };
    frames (5); // settle after start-up
    ASSERT_TRUE (rig.canvas().isShowing()) << "the widgets tick only on a showing canvas";

    struct Counts
    {
        int music, lit;
    };
    auto counts = [&] { return Counts { rig.editor->music.fullRuns, keys.litKeyRebuilds }; };

    const auto idle = counts();
    frames (120);
    EXPECT_EQ (rig.editor->music.fullRuns, idle.music) << "two seconds of still frames read no notes";
    EXPECT_EQ (keys.litKeyRebuilds, idle.lit) << "and rebuild no lit keys";

    for (const bool down : { true, false, true })
    {
        SCOPED_TRACE (down ? "chord down" : "chord up");
        const auto before = counts();
        if (down)
            rig.harness.run ({ ProcessorHarness::on (60), ProcessorHarness::on (64), ProcessorHarness::on (67) });
        else
            rig.harness.run ({ ProcessorHarness::off (60), ProcessorHarness::off (64), ProcessorHarness::off (67) });
        frames (60);
        EXPECT_EQ (keys.isKeyLit (64), down);
        const auto after = counts();
        EXPECT_GE (after.music - before.music, 1) << "the change is read";
        EXPECT_LE (after.music - before.music, 3) << "and settles within a few frames, not every frame";
        EXPECT_GE (after.lit - before.lit, 1);
        EXPECT_LE (after.lit - before.lit, 2) << "the lit keys are rebuilt once per change (and the snapshot's held notes)";
    }
    rig.editor->removeFromDesktop();
}

TEST_F (EditorIdleWorkTest, LayoutsFullOfAnalysersAskForNoRepaintAtRest)
{
    // The Meter Layout and a layout with one widget of each type, in the real editor with blocks
    // of silence running (a device that is open, nothing playing): once the start-up and the
    // decays have settled, a still window's frames ask for no repaint of any widget and the
    // analysers skip their analysis, until a chord sounds. (The audio widgets' own tests cover
    // no audio at all.)
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "no display";
    ASSERT_TRUE (harmolux::test::installEverythingPreset());
    for (const auto& preset : { juce::String ("Meter Layout"), harmolux::test::everythingPresetName })
    {
        SCOPED_TRACE (preset.toStdString());
        EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
        rig.editor->presets->choosePreset (preset);
        ASSERT_EQ (rig.editor->presets->activePresetName, preset);
        setFixedFrameRate (1);
        rig.editor->setSize (1265, 821);
        rig.editor->addToDesktop (0);
        rig.editor->setVisible (true);
        harmolux::test::pumpMessages (50);
        auto frames = [&rig] (int n)
        {
            for (int i = 0; i < n; ++i)
            {
                rig.harness.run();
                rig.editor->tick();
            }
        };
        frames (1500); // the start-up and every decay settle (a scrolling picture's whole width)

        std::vector<std::pair<WidgetFrame*, harmolux::test::RepaintCounter*>> counters;
        for (auto* frame : rig.canvas().frames)
        {
            auto* counter = new harmolux::test::RepaintCounter (*frame);
            frame->setCachedComponentImage (counter);
            counter->count = 0;
            counters.emplace_back (frame, counter);
        }
        ASSERT_GE (counters.size(), 4u);
        auto restingTicks = [&rig]
        {
            std::map<juce::String, int> resting;
            for (auto* frame : rig.canvas().frames)
                if (auto* analyser = dynamic_cast<AnalysisWidget*> (frame->widget.get()))
                    resting[frame->typeId] = analyser->ticksAtRest();
            return resting;
        };
        const auto restingBefore = restingTicks();
        ASSERT_GE (restingBefore.size(), 4u) << "the layout's analysers";
        frames (120);
        for (auto [frame, counter] : counters)
            EXPECT_EQ (counter->count, 0) << frame->typeId << " repainted at rest";
        for (const auto& [type, ticks] : restingTicks())
        {
            if (type != "loudness") // measures every frame; only its repaints rest
            {
                EXPECT_EQ (ticks - restingBefore.at (type), 120) << type << " analysed silence at rest";
            }
        }

        // A chord played at rest sounds in the next block; the frame after it analyses and
        // repaints every analyser, not a frame later.
        rig.harness.run ({ ProcessorHarness::on (60), ProcessorHarness::on (64), ProcessorHarness::on (67) });
        rig.editor->tick();
        const auto restingAfterNote = restingTicks();
        for (auto [frame, counter] : counters)
            if (restingAfterNote.count (frame->typeId) != 0)
            {
                EXPECT_GE (counter->count, 1) << frame->typeId << " did not repaint in the frame after the chord";
                if (frame->typeId != "loudness")
                {
                    EXPECT_EQ (restingAfterNote.at (frame->typeId) - restingBefore.at (frame->typeId), 120)
                        << frame->typeId << " rested through the chord's frame";
                }
            }
        for (auto [frame, counter] : counters)
            frame->setCachedComponentImage (nullptr);
        rig.harness.run ({ ProcessorHarness::off (60), ProcessorHarness::off (64), ProcessorHarness::off (67) });
        rig.editor->removeFromDesktop();
    }
    setFixedFrameRate (0);
}

namespace
{
int savesWritten = 0;
void countSave()
{
    ++savesWritten;
}
} // namespace

TEST_F (EditorIdleWorkTest, StillFramesDoNotSerialiseTheStateAndAPressBringsTheChecksBack)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "no display";
    const auto savedHook = standaloneSaveHook;
    standaloneSaveHook = &countSave;
    {
        EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
        setFixedFrameRate (1); // every tick is exactly one 60 Hz frame (after the editor read its preference)
        rig.editor->setSize (1265, 821);
        rig.editor->addToDesktop (0);
        rig.editor->setVisible (true);
        harmolux::test::pumpMessages (50);
        rig.editor->armResizeTracker(); // the periodic save runs once the window is configured
        auto frames = [&rig] (int n)
        {
            for (int i = 0; i < n; ++i)
                rig.editor->tick();
        };

        frames (120);
        EXPECT_EQ (rig.editor->stateSerialisations, 1) << "the first save point checks the state";
        const auto written = savesWritten;
        frames (1200); // 20 s of still frames: ten save points
        EXPECT_EQ (rig.editor->stateSerialisations, 1) << "nothing is serialised while nothing happens";

        // A press in the window (on the wordmark, which does nothing) wakes the checks; a
        // changed setting is then saved at the next save point.
        auto* peer = rig.editor->getPeer();
        ASSERT_NE (peer, nullptr);
        const auto t = juce::Time::getCurrentTime().toMilliseconds();
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, { 4.0f, 4.0f },
                                juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, t);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, { 4.0f, 4.0f }, juce::ModifierKeys(), 0.0f,
                                0.0f, t + 10);
        rig.processor().setSynthVolume (rig.processor().getSynthVolume() > 0.5f ? 0.25f : 0.75f);
        frames (120);
        EXPECT_EQ (rig.editor->stateSerialisations, 2);
        EXPECT_EQ (savesWritten, written + 1) << "the changed state is written";

        // The safety net: without presses the state is still looked at every 30 s.
        frames (1800 + 240);
        EXPECT_GE (rig.editor->stateSerialisations, 3);
        EXPECT_LE (rig.editor->stateSerialisations, 8) << "a few checks after the press, then the 30 s net";
        rig.editor->removeFromDesktop();
    }
    setFixedFrameRate (0);
    standaloneSaveHook = savedHook;
}

namespace
{
/** The class names of every juce::TextEditor in a component's tree, shown or hidden. */
void collectTextFieldsAtRest (juce::Component& component, juce::StringArray& found)
{
    if (dynamic_cast<juce::TextEditor*> (&component) != nullptr)
        found.add (typeid (*component.getParentComponent()).name());
    for (auto* child : component.getChildren())
        collectTextFieldsAtRest (*child, found);
}
} // namespace

TEST_F (EditorIdleWorkTest, AtRestNoTextFieldOrOverlayWindowExistsAndEachComesAndGoesWithItsUse)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "no display";
    EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    auto& e = *rig.editor;
    e.setSize (1265, 821);
    e.addToDesktop (0);
    e.setVisible (true);
    harmolux::test::pumpMessages (50);
    for (int i = 0; i < 10; ++i)
        e.tick();
    auto textFields = [&e]
    {
        juce::StringArray found;
        collectTextFieldsAtRest (e, found);
        if (e.optionsPanel != nullptr && e.optionsPanel->getParentComponent() == nullptr)
            collectTextFieldsAtRest (*e.optionsPanel, found); // the panel, kept while the options are closed
        return found;
    };

    ASSERT_NE (e.optionsPanel, nullptr);
    EXPECT_TRUE (textFields().isEmpty()) << textFields().joinIntoString (", ");
    EXPECT_EQ (e.bugReportDialog, nullptr) << "the bug report form is made when first opened";
    EXPECT_FALSE (e.recordOverlay.isOnDesktop()) << "the overlay has no window while nothing is up";

    // Each field comes with its use and goes with it.
    e.getCanvas()->setEditMode (true);
    harmolux::test::pumpMessages (20);
    EXPECT_EQ (textFields().size(), 2) << "the edit bar's size fields: " << textFields().joinIntoString (", ");
    e.getCanvas()->setEditMode (false);
    harmolux::test::pumpMessages (20);
    EXPECT_TRUE (textFields().isEmpty()) << textFields().joinIntoString (", ");

    juce::StringArray named;
    e.presets->showPrompt ("Save Layout As", "Name this layout", "My Layout", "Save", [&named] (const juce::String& name) { named.add (name); });
    ASSERT_NE (e.promptDialog.getField(), nullptr);
    EXPECT_EQ (textFields().size(), 1);
    e.promptDialog.getField()->setText ("Practice");
    e.promptDialog.submit();
    EXPECT_EQ (named, juce::StringArray ("Practice"));
    EXPECT_TRUE (textFields().isEmpty()) << textFields().joinIntoString (", ");

    e.openOptions();
    harmolux::test::pumpMessages (50);
    ASSERT_NE (e.optionsPanel->searchBox.find(), nullptr) << "the options show their search field";
    e.optionsPanel->searchBox->setText ("rec", true);
    e.closeOptions();
    EXPECT_TRUE (harmolux::test::pumpUntil ([&] { return textFields().isEmpty(); }, harmolux::test::hangGuardMs)) << textFields().joinIntoString (", ");
    e.openOptions();
    harmolux::test::pumpMessages (50);
    ASSERT_NE (e.optionsPanel->searchBox.find(), nullptr);
    EXPECT_EQ (e.optionsPanel->searchBox.find()->getText(), "rec") << "the search is kept while the options are closed";
    e.closeOptions();
    harmolux::test::pumpUntil ([&] { return textFields().isEmpty(); }, harmolux::test::hangGuardMs);

    e.showMessage ("Take saved", 100);
    EXPECT_TRUE (e.recordOverlay.isOnDesktop()) << "a toast brings the overlay's window";
    EXPECT_TRUE (harmolux::test::pumpUntil ([&] { return ! e.recordOverlay.isOnDesktop(); }, harmolux::test::hangGuardMs)) << "and it goes after the toast";
    EXPECT_TRUE (textFields().isEmpty());
    e.removeFromDesktop();
}

namespace
{
/** Voluntary context switches of JUCE's timer thread so far (each one a sleep, so each wake
    costs one), or -1 when the thread does not exist. */
long timerThreadWakes()
{
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        const auto name = task.getChildFile ("comm").loadFileAsString().trim();
        if (name != "JUCE Timer" && name != "JUCE_Timer")
            continue;
        for (const auto& line : juce::StringArray::fromLines (task.getChildFile ("status").loadFileAsString()))
            if (line.startsWith ("voluntary_ctxt_switches:"))
                return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    }
    return -1;
}
} // namespace

TEST_F (EditorIdleWorkTest, AtRestTheFramesRunWithoutJucesTimerThread)
{
    // A still window's frames run from the message loop's own wait. JUCE's timer thread, which
    // wakes several times for each callback it posts, is left with its own tenth-of-a-second
    // round once the window has painted its last picture: nothing in JUCE keeps a per-window
    // blank timer running for a window that has nothing to paint and no blank listener.
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "no display";
    EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    ASSERT_NE (rig.editor->frameClock, nullptr);
    rig.editor->setSize (1265, 821);
    rig.editor->addToDesktop (0);
    rig.editor->setVisible (true);
    int ticks = 0;
    auto realTick = rig.editor->pacer.tick;
    rig.editor->pacer.tick = [&] { ++ticks; realTick(); };
    ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return ticks >= 10; }, harmolux::test::hangGuardMs))
        << "the frame clock drives the editor's frames from the message loop";
    ASSERT_GE (timerThreadWakes(), 0) << "JUCE's timer thread runs (other parts use timers)";

    // Rest: once the window's last paint is on the screen its blank timer stops. A 60 Hz timer
    // costs that thread about 120 wakes in half a second.
    long wakesInLastHalfSecond = 1000;
    int ticksInLastHalfSecond = 0;
    ASSERT_TRUE (harmolux::test::pumpUntil ([&]
    {
        const auto wakesBefore = timerThreadWakes();
        const int ticksBefore = ticks;
        harmolux::test::pumpMessages (500);
        wakesInLastHalfSecond = timerThreadWakes() - wakesBefore;
        ticksInLastHalfSecond = ticks - ticksBefore;
        return wakesInLastHalfSecond <= 20;
    }, harmolux::test::hangGuardMs)) << wakesInLastHalfSecond << " wakes of JUCE's timer thread in half a second at rest";
    EXPECT_GT (ticksInLastHalfSecond, 0) << "the frames went on meanwhile";
    rig.editor->pacer.tick = realTick;
    rig.editor->removeFromDesktop();
}

namespace
{
/** Voluntary context switches of the calling thread so far: each is a sleep that ends in a wake. */
long ownWakes()
{
    const auto status = juce::File ("/proc/self/task/" + juce::String ((int) syscall (SYS_gettid)) + "/status").loadFileAsString();
    for (const auto& line : juce::StringArray::fromLines (status))
        if (line.startsWith ("voluntary_ctxt_switches:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    return -1;
}

/** Runs the message loop for `ms` as the program's own loop runs it: asleep in poll() on the
    loop's descriptors until one is readable, then its callback. (pumpMessages wakes every
    millisecond, which would hide the wakes these tests count.) */
void runSleepingLoop (int ms)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + ms;
    for (;;)
    {
        const auto left = end - juce::Time::getMillisecondCounterHiRes();
        if (left <= 0.0)
            return;
        std::vector<pollfd> watched;
        for (const int fd : juce::LinuxEventLoopInternal::getRegisteredFds())
            watched.push_back ({ fd, POLLIN, 0 });
        if (poll (watched.data(), (nfds_t) watched.size(), (int) std::ceil (left)) <= 0)
            continue;
        for (const auto& w : watched)
            if (w.revents != 0)
                juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (w.fd);
    }
}

/** The editor on the Wide Layout (whatever an earlier test left as the default) on the desktop,
    its frames driven by its own clock, each tick counted (and whether the pacer was resting when
    it ran). */
struct RestingEditor
{
    RestingEditor()
    {
        auto& e = *rig.editor;
        e.presets->choosePreset ("Wide Layout");
        e.setSize (1265, 821);
        e.addToDesktop (0);
        e.setVisible (true);
        realTick = e.pacer.tick;
        e.pacer.tick = [this]
        {
            if (beforeTick)
                beforeTick();
            ++ticks;
            restingTicks += rig.editor->pacer.isResting() ? 1 : 0;
            realTick();
        };
    }

    ~RestingEditor()
    {
        rig.editor->pacer.tick = realTick;
        rig.editor->removeFromDesktop();
    }

    /** Waits until half a second of the sleeping loop costs the message thread fewer wakes than
        `bound`; false at the hang guard. */
    bool settleAtRest (long bound)
    {
        return harmolux::test::pumpUntil ([&]
        {
            const auto wakesBefore = ownWakes();
            const int ticksBefore = ticks;
            runSleepingLoop (500);
            wakesInHalfSecond = ownWakes() - wakesBefore;
            ticksInHalfSecond = ticks - ticksBefore;
            return wakesInHalfSecond < bound;
        }, harmolux::test::hangGuardMs);
    }

    EditorRig rig { juce::AudioProcessor::wrapperType_Standalone };
    std::function<void()> realTick, beforeTick;
    int ticks = 0, restingTicks = 0, ticksInHalfSecond = 0;
    long wakesInHalfSecond = -1;
};

/** A 60 Hz frame clock wakes the message thread 30 times in half a second. */
constexpr long restingWakeBound = 20;

/** Switches the resting editor's slow tick off (the frame clock still runs when it is woken), so
    that only a wake can run a frame; puts it back when it goes. */
struct NoSlowTick
{
    explicit NoSlowTick (AudioPluginAudioProcessorEditor& editor) : e (editor), clockRearm (editor.pacer.rearmTimer)
    {
        e.pacer.rearmTimer = [this] (int ms)
        {
            if (! e.pacer.isResting())
                clockRearm (ms);
        };
    }
    ~NoSlowTick() { e.pacer.rearmTimer = clockRearm; }

    /** Waits until the frames rest, and still do once the slow tick armed before has gone off. */
    bool rest()
    {
        return harmolux::test::pumpUntil ([this]
        {
            if (! e.pacer.isResting())
                return false;
            harmolux::test::pumpMessages (2 * (int) FramePacer::restTickMs);
            return e.pacer.isResting();
        }, harmolux::test::hangGuardMs);
    }

    AudioPluginAudioProcessorEditor& e;
    std::function<void (int)> clockRearm;
};

/** Plays a note with `play` while the frames rest and returns in which tick after it the key lit
    (1: the first, which the note's own wake runs), or -1 when it did not light before the hang
    guard. */
int tickThatLightsKey (RestingEditor& resting, KeyboardWidget& widget, int note, const std::function<void()>& play)
{
    const int ticksBefore = resting.ticks;
    int litInTick = -1;
    auto realTick = resting.realTick;
    resting.realTick = [&, realTick]
    {
        realTick();
        if (litInTick < 0 && widget.keyboard.isKeyLit (note))
            litInTick = resting.ticks - ticksBefore;
    };
    play();
    harmolux::test::pumpUntil ([&] { return litInTick > 0; }, harmolux::test::hangGuardMs);
    resting.realTick = realTick;
    return litInTick;
}
} // namespace

TEST_F (EditorIdleWorkTest, AtRestTheFramesStopAndASlowTickKeepsThePolling)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "no display";
    RestingEditor resting;
    ASSERT_NE (resting.rig.editor->frameClock, nullptr);
    ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return resting.ticks >= 10; }, harmolux::test::hangGuardMs))
        << "the frame clock drives the editor's frames";
    ASSERT_GE (ownWakes(), 0);

    EXPECT_TRUE (resting.settleAtRest (restingWakeBound))
        << resting.wakesInHalfSecond << " wakes of the message thread in half a second at rest";
    EXPECT_TRUE (resting.rig.editor->pacer.isResting());
    EXPECT_GT (resting.ticksInHalfSecond, 0) << "the slow tick goes on (the watchdog, the device checks)";
    EXPECT_LE (resting.ticksInHalfSecond, 10) << "but no frame runs at the display's rate";
    EXPECT_TRUE (resting.rig.processor().noteWake.isArmed()) << "a note wakes the resting frames";
}

TEST_F (EditorIdleWorkTest, ANoteFromTheAudioSideAtRestLightsItsKeyInTheFrameItWakes)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "no display";
    RestingEditor resting;
    auto& e = *resting.rig.editor;
    auto* widget = keyboardOf (resting.rig.canvas());
    ASSERT_NE (widget, nullptr) << "the default layout has a keyboard";
    ASSERT_TRUE (resting.settleAtRest (restingWakeBound)) << resting.wakesInHalfSecond << " wakes in half a second";

    // The slow tick is switched off: from here only the note's own wake can run a frame.
    NoSlowTick noSlowTick (e);

    for (const int note : { 64, 67 })
    {
        SCOPED_TRACE (note);
        ASSERT_TRUE (noSlowTick.rest());
        resting.beforeTick = nullptr;
        const int litInTick = tickThatLightsKey (resting, *widget, note, [&resting, note]
        {
            std::thread audio ([&resting, note] { resting.rig.harness.run ({ ProcessorHarness::on (note) }); });
            audio.join();
        });
        EXPECT_EQ (litInTick, 1) << "the key lights without a frame clock running, in the first frame after the note, "
                                    "which the wake itself runs";

        // Released, the key goes dark and the frames come to rest again.
        resting.rig.harness.run ({ ProcessorHarness::off (note) });
        EXPECT_TRUE (harmolux::test::pumpUntil ([&] { return ! widget->keyboard.isKeyLit (note); }, harmolux::test::hangGuardMs));
    }
}

TEST_F (EditorIdleWorkTest, AWidgetThatAnimatesKeepsItsFrames)
{
    // A held chord in the Meter Layout with blocks running: the analysers draw the sound on
    // every frame, though the notes stay as they are. Their repaints keep the frames at the
    // display's rate, long past the run of frames without a note change that rests them.
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "no display";
    RestingEditor resting;
    auto& e = *resting.rig.editor;
    e.presets->choosePreset ("Meter Layout");
    ASSERT_EQ (e.presets->activePresetName, "Meter Layout");
    resting.beforeTick = [&resting] { resting.rig.harness.run(); };
    resting.rig.harness.run ({ ProcessorHarness::on (60), ProcessorHarness::on (64), ProcessorHarness::on (67) });
    ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return ! e.pacer.isResting() && resting.ticks > 0; }, harmolux::test::hangGuardMs));
    const int ticksBefore = resting.ticks, restingBefore = resting.restingTicks;
    const int frames = 4 * FramePacer::stillFramesToRest;
    ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return resting.ticks - ticksBefore >= frames; }, harmolux::test::hangGuardMs));
    EXPECT_EQ (resting.restingTicks, restingBefore) << "a frame of the held chord's animation ran at rest";
    EXPECT_FALSE (e.pacer.isResting());

    resting.beforeTick = nullptr;
    resting.rig.harness.run ({ ProcessorHarness::off (60), ProcessorHarness::off (64), ProcessorHarness::off (67) });
}

namespace
{
/** Fake MIDI ports installed before the editor makes its widgets, which take the ports in use
    when they are made. */
struct IdleWorkPorts
{
    harmolux::test::FakeMidiPorts ports;
    ScopedMidiPorts installed { ports };
};

struct RestingEditorWithPorts : IdleWorkPorts, RestingEditor
{
};
} // namespace

TEST_F (EditorIdleWorkTest, ANoteOnAWidgetsOwnMidiInputAtRestIsDrawnInTheFrameItWakes)
{
    // The device's thread stores the note for the widget and wakes the resting frames as a note of
    // the processor does: the key lights in the first frame, not at a slow tick up to 100 ms
    // later. Released, the chord's thinning waits its 150 ms in running frames.
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "no display";
    RestingEditorWithPorts resting;
    resting.ports.plugInput ("Widget Keys", "widget-keys");
    auto& e = *resting.rig.editor;
    auto* widget = keyboardOf (resting.rig.canvas());
    ASSERT_NE (widget, nullptr);
    widget->setMidiSource ("widget-keys", "Widget Keys");
    ASSERT_EQ (resting.ports.startedInputCount ("widget-keys"), 1);
    ASSERT_TRUE (resting.settleAtRest (restingWakeBound)) << resting.wakesInHalfSecond << " wakes in half a second";
    NoSlowTick noSlowTick (e);

    for (const int note : { 62, 69 })
    {
        SCOPED_TRACE (note);
        ASSERT_TRUE (noSlowTick.rest());
        const int litInTick = tickThatLightsKey (resting, *widget, note, [&resting, note]
        {
            resting.ports.deliverFromDeviceThread ("widget-keys", { juce::MidiMessage::noteOn (1, note, (juce::uint8) 90) }, 0);
            resting.ports.joinDeviceThreads();
        });
        EXPECT_EQ (litInTick, 1) << "the key lights without a frame clock running, in the first frame after the note, "
                                    "which the wake itself runs";

        resting.ports.deliverFromDeviceThread ("widget-keys", { juce::MidiMessage::noteOff (1, note) }, 0);
        resting.ports.joinDeviceThreads();
        EXPECT_TRUE (harmolux::test::pumpUntil ([&] { return ! widget->keyboard.isKeyLit (note); }, harmolux::test::hangGuardMs))
            << "the released key goes dark without a slow tick";
    }
    widget->setMidiSource ({}, {});
}

TEST_F (EditorIdleWorkTest, AtRestTheMetersReadEveryBurstSinceTheirLastTick)
{
    // A hosted plug-in sounding on its own: 5 ms of sound and then silence, all arriving between
    // two slow ticks, with no note to wake the frames. The VU meter and the stereometer read
    // everything since their last tick, so the burst reaches them though the newest 50 ms are
    // silent.
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "no display";
    RestingEditor resting;
    auto& e = *resting.rig.editor;
    e.presets->choosePreset ("Meter Layout");
    auto& canvas = resting.rig.canvas();
    auto* vu = dynamic_cast<VuMeterWidget*> (canvas.createFrame ("vuMeter", 0, 0, 2, 4, {}));
    ASSERT_NE (vu, nullptr);
    StereometerWidget* stereo = nullptr;
    for (auto& frame : canvas.frames)
        if (auto* s = dynamic_cast<StereometerWidget*> (frame->widget.get()))
            stereo = s;
    ASSERT_NE (stereo, nullptr) << "the Meter Layout has a stereometer";

    auto& tap = resting.rig.processor().analysisTap;
    const int rate = (int) tap.getSampleRate();
    std::vector<float> silence ((size_t) rate / 5, 0.0f);
    const float* silent[] = { silence.data(), silence.data() };
    tap.write (silent, 2, (int) silence.size());
    ASSERT_TRUE (resting.settleAtRest (restingWakeBound)) << resting.wakesInHalfSecond << " wakes in half a second";
    ASSERT_EQ (vu->meters[0].peakHold, -100.0f) << "silence so far";
    const float correlationBefore = stereo->correlation;

    // Between two ticks: the burst, then 60 ms of silence.
    std::vector<float> burst ((size_t) rate / 200);
    for (size_t i = 0; i < burst.size(); ++i)
        burst[i] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (double) i / rate);
    const float* sounding[] = { burst.data(), burst.data() };
    const int ticksBefore = resting.ticks;
    tap.write (sounding, 2, (int) burst.size());
    tap.write (silent, 2, rate * 60 / 1000);

    ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return resting.ticks > ticksBefore; }, harmolux::test::hangGuardMs));
    EXPECT_GT (vu->meters[0].peakHold, -12.0f) << "the burst's peak, -6 dB";
    EXPECT_GT (vu->meters[1].peakHold, -12.0f);
    EXPECT_GT (stereo->correlation, correlationBefore + 0.1f) << "the same sound on both sides pulls it towards +1";
}

TEST_F (EditorIdleWorkTest, AnotherInstancesEditorDoesNotKeepTheFramesRunning)
{
    // Two plug-in instances in one host share the process and its windows: each editor's frames
    // rest while the other's window shows. A window of the editor's own still keeps them running.
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "no display";
    RestingEditor first, second;
    auto& a = *first.rig.editor;
    auto& b = *second.rig.editor;
    ASSERT_TRUE (a.isVisible() && b.isVisible());
    EXPECT_TRUE (harmolux::test::pumpUntil ([&] { return a.pacer.isResting() && b.pacer.isResting(); }, harmolux::test::hangGuardMs))
        << "resting: " << a.pacer.isResting() << " and " << b.pacer.isResting();

    auto& canvas = first.rig.canvas();
    ASSERT_FALSE (canvas.frames.isEmpty());
    canvas.popOut (canvas.frames.getFirst());
    EXPECT_TRUE (harmolux::test::pumpUntil ([&] { return ! a.pacer.isResting(); }, harmolux::test::hangGuardMs))
        << "the first editor's popped-out widget keeps its frames running";
    EXPECT_TRUE (harmolux::test::pumpUntil ([&] { return b.pacer.isResting(); }, harmolux::test::hangGuardMs))
        << "the other instance's popped-out widget does not";
    canvas.bringAllBack();
}

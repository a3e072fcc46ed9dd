// The status bar inside the real editor, over the real processor's metronome and MIDI file
// player, advanced by running processBlock.

#include "editor/EditorRig.h"
#include "look/FramePacing.h"
#include "look/LookTestSupport.h"
#include "theory/NoteNames.h"
#include "midi/MidiFixtures.h"
#include "support/RepaintCounter.h"

using namespace editortest;
using harmolux::test::MidiScratch;
using harmolux::test::RepaintCounter;

namespace
{
// The frame rate and the theme are set through free functions and outlast the editor, so the
// fixture puts them back; otherwise a later test would inherit the fixed pace or the light
// palette.
class StatusBarEditorTest : public EditorTest
{
protected:
    void TearDown() override
    {
        setFixedFrameRate (0);
        setTheme (0, AccentPaint::solid (AccentPaint::defaultColour));
        EditorTest::TearDown();
    }
};

// Builds a left-button event in the component's own coordinates. The tests pass it straight to the
// mouse handlers, so no window and no hit testing are involved, and the caller must pick a point
// inside the right area. The press position stays the same through a drag, while dragged marks the
// event as more than a click.
juce::MouseEvent eventAt (juce::Component& c, juce::Point<int> pos, juce::Point<int> down, bool dragged = false)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos.toFloat(),
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), juce::MouseInputSource::defaultPressure,
                             0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, down.toFloat(), now, 1, dragged);
}

// Press and release at one point, handled before the call returns.
void click (juce::Component& c, juce::Point<int> p)
{
    c.mouseDown (eventAt (c, p, p));
    c.mouseUp (eventAt (c, p, p));
}

/** A song of that many 4/4 bars at 240 BPM (one second a bar), one note a bar. */
juce::File writeLongSong (const juce::File& file, int bars)
{
    using namespace harmolux::test;
    juce::MidiMessageSequence notes;
    for (int b = 0; b < bars; ++b)
    {
        // A bar is 1920 ticks, four quarters of 480, and a note sounds for half of it. The pitch
        // climbs from 60 to 71 and starts again at the thirteenth bar.
        notes.addEvent (noteOn (b * 1920.0, 60 + b % 12));
        notes.addEvent (noteOff (b * 1920.0 + 960.0, 60 + b % 12));
    }
    // The tempo and the meter have a track of their own, ahead of the notes.
    return writeMidi (file, { track ({ tempo (0, 240), meter (0, 4, 4) }), notes });
}
} // namespace

TEST_F (StatusBarEditorTest, ClickingTheBeatLightsStartsTheMetronomeAtBeatOne)
{
    EditorRig rig;
    auto& bar = rig.editor->statusBar;
    ASSERT_TRUE (bar.isVisible());
    EXPECT_EQ (bar.getBounds(), juce::Rectangle<int> (0, rig.editor->getHeight() - 48, rig.editor->getWidth(), 48));
    auto* metronome = bar.getMetronomeBar();
    ASSERT_NE (metronome, nullptr);
    ASSERT_TRUE (metronome->isVisible());

    auto& engine = rig.processor().metronome;
    // Set away from zero, or the check for beat one would pass even if starting the metronome
    // reset nothing.
    engine.beatIndex = 1;
    click (*metronome, metronome->getLightsArea().getCentre());
    EXPECT_TRUE (engine.enabled.load());
    rig.harness.run();
    EXPECT_EQ (engine.beatIndex.load(), 0);

    const auto lights = metronome->getLightsArea();
    // Follows the size of the lights: half the area's height, held between 6 and 18 pixels. An
    // area 30 pixels high gives a dot of 15, and the sampled point then lies 11.25 pixels left of
    // the middle.
    const float dot = juce::jlimit (6.0f, 18.0f, 0.5f * (float) lights.getHeight());
    const int x = juce::roundToInt ((float) (lights.getX() + lights.getWidth() / 2) - 0.75f * dot);
    const auto image = snapshotOf (*metronome);
    EXPECT_EQ (image.getPixelAt (x, lights.getCentreY()).getARGB(), juce::Colour (themePalette().accent).getARGB());

    click (*metronome, metronome->getLightsArea().getCentre());
    EXPECT_FALSE (engine.enabled.load());
}

TEST_F (StatusBarEditorTest, DraggingTheTempoReachesTheEngineAndThePlayersTempoScale)
{
    MidiScratch scratch;
    EditorRig rig;
    juce::String error;
    ASSERT_TRUE (rig.processor().loadMidiFile (harmolux::test::writeSimpleSong (scratch.file ("song.mid")).getFullPathName(), error)) << error;
    rig.editor->tick();
    auto* metronome = rig.editor->statusBar.getMetronomeBar();
    const auto from = metronome->getTempoArea().getCentre();
    // Upwards raises the tempo: 24 pixels at 0.5 BPM add 12 to the starting 120.
    const auto to = from.translated (0, -24); // 0.5 BPM a pixel
    metronome->mouseDown (eventAt (*metronome, from, from));
    metronome->mouseDrag (eventAt (*metronome, to, from, true));
    metronome->mouseUp (eventAt (*metronome, to, from, true));
    EXPECT_DOUBLE_EQ (rig.processor().metronome.bpm.load(), 132.0);

    // The player's scale is checked after a tick of the editor; 132 over 120 is 1.1.
    rig.editor->tick();
    EXPECT_NEAR (rig.processor().midiFilePlayer.tempoScale.load(), 132.0 / 120.0, 1e-9);
}

TEST_F (StatusBarEditorTest, TransportPlaysAndTheSeekStripPausesMovesAndRetriggers)
{
    MidiScratch scratch;
    EditorRig rig;
    auto& player = rig.processor().midiFilePlayer;
    auto& bar = rig.editor->statusBar;
    rig.editor->tick();
    EXPECT_TRUE (bar.getSeekStrip().isEmpty()) << "no song yet";
    EXPECT_FALSE (bar.getTransportBar()->isVisible());

    juce::String error;
    ASSERT_TRUE (rig.processor().loadMidiFile (writeLongSong (scratch.file ("long.mid"), 8).getFullPathName(), error)) << error;
    // Loading goes through the processor alone, so the strip and the transport are looked at after
    // the next tick.
    rig.editor->tick();
    ASSERT_FALSE (bar.getSeekStrip().isEmpty());
    auto* transport = bar.getTransportBar();
    ASSERT_TRUE (transport->isVisible());

    click (*transport, transport->getPlayArea().getCentre());
    EXPECT_TRUE (player.playing.load());
    for (int i = 0; i < 10; ++i)
        rig.harness.run();
    EXPECT_GT (player.publishedPosition.load(), 0.0);

    const auto strip = bar.getSeekStrip();
    // Two pixels from the top is inside the strip, and the middle of its width stands for half the
    // song.
    const juce::Point<int> half (strip.getX() + strip.getWidth() / 2, 2);
    bar.mouseDown (eventAt (bar, half, half));
    EXPECT_FALSE (player.playing.load());
    // The press leaves a seek for the audio side, so the position is compared after a block has
    // run.
    rig.harness.run();
    EXPECT_NEAR (player.publishedPosition.load(), player.songLengthSeconds / 2, 0.05);
    // The release sets a flag that the next block clears. Playback stays paused, as the press left
    // it.
    bar.mouseUp (eventAt (bar, half, half));
    EXPECT_TRUE (player.retriggerRequest.load());
    rig.harness.run();
    EXPECT_FALSE (player.retriggerRequest.load()) << "the audio thread served the retrigger";
    EXPECT_FALSE (player.playing.load());

    // The played part follows the position.
    rig.editor->tick();
    EXPECT_NEAR (bar.seekFraction(), 0.5, 0.01);
}

TEST_F (StatusBarEditorTest, TheMidiLightStaysOnForNineFrames)
{
    EditorRig rig;
    // With a fixed pace a tick counts as one frame, however long the machine takes between ticks.
    setFixedFrameRate (1);
    rig.editor->tick();
    EXPECT_FALSE (rig.editor->statusBar.isMidiActive());
    // One note-on lights the lamp for ticks 1 to 9, and the tenth finds it dark.
    rig.harness.run ({ harmolux::test::ProcessorHarness::on (60) });
    for (int frame = 1; frame <= 9; ++frame)
    {
        rig.editor->tick();
        EXPECT_TRUE (rig.editor->statusBar.isMidiActive()) << frame;
    }
    rig.editor->tick();
    EXPECT_FALSE (rig.editor->statusBar.isMidiActive());
}

TEST_F (StatusBarEditorTest, AnIdleBarNeitherLaysOutNorRepaints)
{
    MidiScratch scratch;
    EditorRig rig;
    juce::String error;
    ASSERT_TRUE (rig.processor().loadMidiFile (harmolux::test::writeSimpleSong (scratch.file ("song.mid")).getFullPathName(), error)) << error;
    auto& bar = rig.editor->statusBar;
    // Lets the bar settle after the load, so that layouts and repaints caused by the song are not
    // counted below.
    for (int i = 0; i < 5; ++i)
        rig.editor->tick();

    // The bar takes ownership of the counter when it is installed; the raw pointer is kept just to
    // read the count.
    auto* counter = new RepaintCounter (bar);
    bar.setCachedComponentImage (counter);
    counter->count = 0; // installing it asks for one paint
    const int layouts = bar.getLayoutCount();
    for (int i = 0; i < 100; ++i)
        rig.editor->tick();
    EXPECT_EQ (bar.getLayoutCount(), layouts);
    EXPECT_EQ (counter->count, 0);

    // The counter does see a change.
    rig.processor().sustainEnabled = ! rig.processor().sustainEnabled.load();
    rig.editor->tick();
    EXPECT_GT (counter->count, 0);
    // Deletes the counter, so it must not be read after this.
    bar.setCachedComponentImage (nullptr);
}

TEST_F (StatusBarEditorTest, ThePluginOffersNoVideoAndShowsAStoredVideoFormatAsAudio)
{
    EditorRig rig (juce::AudioProcessor::wrapperType_VST3);
    // Format 1 is video. Menu ids are one higher than the format, so audio is item 1 and video is
    // item 2.
    rig.processor().recordFormat = 1;
    rig.editor->tick();
    auto& bar = rig.editor->statusBar;
    EXPECT_EQ (bar.getRecordControl().badgeText(), "AUDIO");
    const auto menu = bar.buildRecordFormatMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.itemID == 1)
        {
            EXPECT_TRUE (item.isTicked);
        }
        if (item.itemID == 2)
        {
            EXPECT_FALSE (item.isEnabled);
        }
    }

    // Record and grab reach the editor's takes: the stored video format records a WAV take here.
    rig.processor().copyRecordingToClipboard = false;
    auto& record = bar.getRecordControl();
    // The release alone counts as a click here, and x = 5 is on the record side, away from the
    // badge at the right end. The same click starts and stops the take.
    record.mouseUp (eventAt (record, { 5, 5 }, { 5, 5 }));
    EXPECT_TRUE (rig.processor().takeRecorder.isRunning());
    // Gives the take a block of audio before it is stopped.
    rig.harness.run();
    record.mouseUp (eventAt (record, { 5, 5 }, { 5, 5 }));
    EXPECT_FALSE (rig.processor().takeRecorder.isRunning());
    EXPECT_TRUE (bar.getMessage().startsWith ("Saved to ") && bar.getMessage().endsWith (".wav")) << bar.getMessage();
    bar.grabClicked();
    EXPECT_TRUE (bar.getMessage().contains ("Clip")) << bar.getMessage();

    // No tick follows, so the editor has to pass the key to the bar at once.
    rig.editor->setGlobalKey (13);
    EXPECT_EQ (bar.keyText(), keyDisplayName (13, 0));
}

TEST_F (StatusBarEditorTest, Screenshots)
{
    MidiScratch scratch;
    EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    juce::String error;
    ASSERT_TRUE (rig.processor().loadMidiFile (writeLongSong (scratch.file ("thousand.mid"), 1000).getFullPathName(), error)) << error;
    // Written directly, without playing: 400 of 1000 seconds on 1265 pixels puts the end of the
    // played part at x = 506, between the two pixels sampled below.
    rig.processor().midiFilePlayer.publishedPosition = 400.0;
    rig.processor().metronome.enabled = true;
    rig.editor->tick();
    auto& bar = rig.editor->statusBar;
    // Long on purpose, so the saved message has to compete with the other items for room.
    auto clip = scratch.file ("a folder with a rather long name/for the clips of today").getChildFile ("Harmolux clip 2026-12-14 06-31-07.wav");
    clip.create();

    for (const int mode : { 0, 1 })
    {
        setTheme (mode, AccentPaint::solid (AccentPaint::defaultColour));
        // The palette has changed underneath the existing controls, so they are told to pick up
        // the new colours before anything is drawn.
        bar.sendLookAndFeelChange();
        const juce::String theme = mode == 0 ? "dark" : "light";

        bar.setSize (1265, 48);
        ASSERT_TRUE (bar.getMetronomeBar()->isVisible());
        ASSERT_TRUE (bar.getTransportBar()->isVisible());
        ASSERT_FALSE (bar.getKeyArea().isEmpty());
        auto wide = snapshotOf (bar, juce::Colours::black);
        harmolux::test::savePng (wide, "status-bar-1265-" + theme);
        // The played part of the strip (400 of 1000 s) is accent, the rest is not.
        const auto accent = juce::Colour (themePalette().accent).getARGB();
        EXPECT_EQ (wide.getPixelAt (200, 3).getARGB(), accent);
        EXPECT_NE (wide.getPixelAt (900, 3).getARGB(), accent);

        // Too narrow for all items, and the metronome is the first to give way.
        bar.setSize (700, 48);
        EXPECT_FALSE (bar.getMetronomeBar()->isVisible());
        harmolux::test::savePng (snapshotOf (bar, juce::Colours::black), "status-bar-700-" + theme);

        bar.setSize (1265, 48);
        const auto idleRecord = snapshotOf (bar.getRecordControl());
        bar.setRecording (true);
        // 75 seconds is one minute and 15 seconds, hence the badge 01:15.
        bar.setRecordElapsed (75);
        const auto recording = snapshotOf (bar.getRecordControl());
        EXPECT_EQ (bar.getRecordControl().badgeText(), "01:15");
        EXPECT_FALSE (looktest::sameImage (idleRecord, recording));
        harmolux::test::savePng (snapshotOf (bar, juce::Colours::black), "status-bar-recording-" + theme);
        bar.setRecording (false);

        bar.showSavedMessage (clip.getFullPathName(), 2);
        EXPECT_TRUE (bar.getRevealButton().isVisible());
        harmolux::test::savePng (snapshotOf (bar, juce::Colours::black), "status-bar-saved-" + theme);
        // Clears the message before the next theme, whose first checks need the metronome and the
        // key that a long message can push out.
        bar.messageExpired();
    }
}

// The piano roll, pad grid and metronome widgets over the real processor: a roll attached to a
// keyboard on a real canvas, a falling roll over a MIDI file the player has loaded and plays
// through processBlock, a live roll fed by the editor's tick, and pads played with mouse events
// through a desktop window.

#include "MusicWidgetTestSupport.h"

#include "midi/MidiFixtures.h"
#include "canvas/WidgetCanvas.h"
#include "editor/EditorRig.h"
#include "engine/ProcessorFixture.h"
#include "support/TestSupport.h"
#include "widgets/WidgetFactory.h"
#include "widgets/music/KeyboardWidget.h"
#include "widgets/music/MetronomeStripWidget.h"
#include "widgets/music/PadGridWidget.h"
#include "widgets/music/PianoRollWidget.h"

namespace
{
using namespace musictest;
using namespace harmolux::test;

struct RollWithProcessorTest : MusicWidgetTest
{
    ProcessorHarness harness;
};

TEST_F (RollWithProcessorTest, AttachedRollTakesTheKeyboardsColumns)
{
    WidgetCanvas canvas (makeWidgetFactory (*harness.processor, {}));
    canvas.setSize (1200, 600);
    auto* keyboard = dynamic_cast<KeyboardWidget*> (canvas.createFrame ("keyboard", 1.0f, 4.0f, 10.0f, 2.0f, {}));
    auto* roll = dynamic_cast<PianoRollWidget*> (canvas.createFrame ("pianoRoll", 3.0f, 0.0f, 4.0f, 4.0f, {}));
    auto* pads = canvas.createFrame ("padGrid", 11.0f, 0.0f, 1.0f, 1.0f, {});
    ASSERT_NE (keyboard, nullptr);
    ASSERT_NE (roll, nullptr);
    keyboard->setRange (48, 84);

    // Anchors that name no usable keyboard leave the roll on its own range.
    for (const juce::String& anchor : { juce::String ("nobody"), pads->uid })
    {
        roll->rollAnchor = anchor;
        EXPECT_EQ (roll->attachedKeyboard(), nullptr) << anchor;
    }

    roll->rollAnchor = keyboard->uid;
    canvas.layoutChanged();
    ASSERT_EQ (roll->attachedKeyboard(), keyboard);
    const auto rollArea = canvas.getLocalArea (roll, roll->getLocalBounds());
    const auto keyboardArea = canvas.getLocalArea (keyboard, keyboard->getLocalBounds());
    EXPECT_EQ (rollArea.getX(), keyboardArea.getX());
    EXPECT_EQ (rollArea.getWidth(), keyboardArea.getWidth());

    double now = 50.0;
    roll->clock = [&now] { return now; };
    roll->setMusicSnapshot (snapshotOf ({ 48, 60, 72 }));
    now += 1.0;
    themePalette().glowEnabled = false;
    const auto image = canvas.createComponentSnapshot (canvas.getLocalBounds());
    savePng (image, "piano-roll-attached-canvas.png");

    const auto mapping = roll->keyboardMapping (keyboard);
    const int y = rollArea.getY() + 10;
    for (const int note : { 48, 60, 72 })
    {
        const auto key = canvas.getLocalArea (&keyboard->keyboard, keyboard->keyboard.getRectangleForKey (note));
        const auto [left, right] = roll->keySpan (note, mapping);
        EXPECT_NEAR (left + (float) rollArea.getX(), key.getX(), 0.51f) << note;
        EXPECT_NEAR (right + (float) rollArea.getX(), key.getRight(), 0.51f) << note;

        const auto bar = image.getPixelAt ((int) key.getCentreX(), y);
        const auto d = canvas.getLocalArea (&keyboard->keyboard, keyboard->keyboard.getRectangleForKey (note + 2));
        const auto empty = image.getPixelAt ((int) d.getCentreX(), y);
        const auto want = keyboard->keyboard.keyColour (note);
        EXPECT_NEAR (bar.getRed(), want.getRed(), 12) << note;
        EXPECT_NEAR (bar.getGreen(), want.getGreen(), 12) << note;
        EXPECT_NEAR (bar.getBlue(), want.getBlue(), 12) << note;
        EXPECT_GT (std::abs (bar.getBrightness() - empty.getBrightness()) + std::abs (bar.getHue() - empty.getHue()), 0.2f)
            << note;
    }
}

juce::File writeFallingFixture (const MidiScratch& scratch)
{
    // Track 0 tempo; tracks 1..34 one note each a second apart; a drum note on channel 10.
    std::vector<juce::MidiMessageSequence> tracks { track ({ tempo (0, 120), meter (0, 4, 4) }) };
    for (int t = 1; t <= 34; ++t)
    {
        const double start = (t - 1) * 960.0; // one second at 120 BPM
        tracks.push_back (track ({ noteOn (start, 40 + t), noteOff (start + 480.0, 40 + t) }));
    }
    tracks.push_back (track ({ noteOn (0, 38, 100, 10), noteOff (480, 38, 10) }));
    return writeMidi (scratch.file ("falling.mid"), tracks);
}

TEST_F (RollWithProcessorTest, FallingRollFollowsTheLoadedSong)
{
    editortest::EditorRig rig;
    auto& processor = rig.processor();
    auto& player = processor.midiFilePlayer;
    MidiScratch scratch;
    juce::String error;
    ASSERT_TRUE (processor.loadMidiFile (writeFallingFixture (scratch).getFullPathName(), error)) << error;
    player.tempoScale = 1.0;

    auto* roll = dynamic_cast<PianoRollWidget*> (rig.canvas().createFrame ("pianoRoll", 0.0f, 0.0f, 6.0f, 4.0f, {}));
    ASSERT_NE (roll, nullptr);
    roll->setSize (360, 300);
    roll->setRange (36, 96);
    roll->setMode (1);
    double now = 10.0;
    roll->clock = [&now] { return now; };
    auto bars = [&]
    {
        roll->beginFrame();
        roll->collectFallingBars();
        return roll->getBars();
    };
    auto barOf = [&] (int note) -> std::optional<PianoRollWidget::Bar>
    {
        const auto [left, right] = roll->keySpan (note, {});
        for (const auto& b : bars())
            if (b.x == left && b.x + b.width == right)
                return b;
        return std::nullopt;
    };

    // Stopped at 0 with a 3 s fall time: the first three seconds are on screen already, the drums
    // (muted by default) are not, and the roll asks the player for a 3 s lead-in.
    EXPECT_TRUE (barOf (41).has_value());
    EXPECT_TRUE (barOf (43).has_value());
    EXPECT_FALSE (barOf (44).has_value());
    EXPECT_FALSE (barOf (38).has_value());
    rig.editor->tick();
    EXPECT_DOUBLE_EQ (player.leadInSeconds.load(), 3.0);

    player.setPlaying (true);
    rig.harness.run();
    const double block = 512.0 / 48000.0;
    EXPECT_NEAR (player.publishedPosition.load(), -3.0 + block, 1e-6);
    auto first = barOf (41);
    ASSERT_TRUE (first.has_value());
    EXPECT_NEAR (300.0f - (first->y + first->height), (3.0f - (float) block) * 100.0f, 0.5f); // near the far edge

    // The first note touches the edge in the block in which the player reports 0.
    while (player.publishedPosition.load() < 0.0)
        rig.harness.run();
    ASSERT_LT (player.publishedPosition.load(), block);
    first = barOf (41);
    ASSERT_TRUE (first.has_value());
    EXPECT_TRUE (first->sounding);
    EXPECT_NEAR (first->y + first->height, 300.0f, 0.01f);

    // A seek moves the bars at once.
    player.seek (20.0);
    rig.harness.run();
    ASSERT_NEAR (player.publishedPosition.load(), 20.0 + block, 0.01);
    EXPECT_FALSE (barOf (41).has_value());
    const auto later = barOf (62); // track 22 starts at 21 s
    ASSERT_TRUE (later.has_value());
    EXPECT_NEAR (300.0f - (later->y + later->height), (1.0f - (float) block) * 100.0f, 1.0f);

    // Tracks from 31 on share one mute bit in the roll and in the sound.
    player.seek (31.0);
    rig.harness.run();
    EXPECT_TRUE (barOf (73).has_value()); // track 33 at 32 s
    player.trackMuteMask = 1u << 31;
    EXPECT_FALSE (barOf (73).has_value());
    EXPECT_FALSE (player.isTrackAudible (33));
    EXPECT_FALSE (player.isTrackAudible (31));
    EXPECT_TRUE (player.isTrackAudible (30));
}

TEST_F (RollWithProcessorTest, LiveRollTrailsProcessorNotesAfterOneTick)
{
    editortest::EditorRig rig;
    auto* roll = dynamic_cast<PianoRollWidget*> (rig.canvas().createFrame ("pianoRoll", 0.0f, 0.0f, 6.0f, 4.0f, {}));
    ASSERT_NE (roll, nullptr);
    rig.harness.run ({ ProcessorHarness::on (60), ProcessorHarness::on (64) });
    rig.editor->tick();
    ASSERT_EQ (roll->getTrail().size(), 2u);
    EXPECT_EQ (roll->getTrail()[0].note, 60);
    EXPECT_EQ (roll->getTrail()[1].note, 64);
    rig.harness.run ({ ProcessorHarness::off (60) });
    rig.editor->tick();
    EXPECT_FALSE (roll->getTrail()[0].sounding);
    EXPECT_TRUE (roll->getTrail()[1].sounding);
}

/** A desktop window holding one pad grid, so pointer events come through the window's peer. */
class PadWindow : public juce::Component
{
public:
    explicit PadWindow (std::unique_ptr<VizWidget> w) : widget (std::move (w))
    {
        addAndMakeVisible (*widget);
        setSize (400, 400);
    }
    void resized() override
    {
        if (widget != nullptr)
            widget->setBounds (getLocalBounds());
    }
    std::unique_ptr<VizWidget> widget;
};

TEST_F (RollWithProcessorTest, PadsPlayThroughTheProcessorWithTheMouse)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    auto services = makeWidgetFactoryServices (*harness.processor, {});
    PadWindow window (createWidget ("padGrid", services));
    window.addToDesktop (0);
    window.setTopLeftPosition (0, 0);
    window.setVisible (true);
    pumpMessages (100);
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    auto& state = harness.processor->keyboardState;
    juce::int64 time = juce::Time::currentTimeMillis();
    auto send = [&] (juce::Point<int> p, bool down)
    {
        time += 20;
        const auto mods = down ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
        juce::ModifierKeys::currentModifiers = mods;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p.toFloat(), mods,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
        pumpMessages (5);
    };

    const juce::Point<int> pad0 (50, 350), pad5 (150, 250);
    send (pad0, false);
    send (pad0, true);
    EXPECT_TRUE (state.isNoteOn (1, 36));
    float loudest = 0.0f;
    for (int i = 0; i < 8; ++i)
    {
        harness.run();
        loudest = std::max (loudest, harness.peak());
    }
    EXPECT_GT (loudest, 0.001f);

    send (pad5, true); // dragged onto the next pad up and right
    EXPECT_FALSE (state.isNoteOn (1, 36));
    EXPECT_TRUE (state.isNoteOn (1, 41));
    send (pad5, false);
    EXPECT_FALSE (state.isNoteOn (1, 41));

    // Deleting the widget while a pad is held leaves no note hanging.
    send (pad0, true);
    ASSERT_TRUE (state.isNoteOn (1, 36));
    window.widget.reset();
    EXPECT_FALSE (state.isNoteOn (1, 36));
    juce::ModifierKeys::currentModifiers = {};
    window.removeFromDesktop();
}

TEST_F (RollWithProcessorTest, MetronomeStripSizesItsBar)
{
    auto services = makeWidgetFactoryServices (*harness.processor, {});
    auto widget = createWidget ("metronome", services);
    auto* strip = dynamic_cast<MetronomeStripWidget*> (widget.get());
    ASSERT_NE (strip, nullptr);
    struct Case { int w, h; juce::Rectangle<int> bar; };
    for (const auto c : { Case { 300, 48, { 4, 4, 292, 40 } }, Case { 300, 20, { 2, 2, 296, 16 } }, Case { 3, 3, { 2, 2, 0, 0 } } })
    {
        strip->setSize (c.w, c.h);
        EXPECT_EQ (strip->getBar().getBounds(), c.bar) << c.w << "x" << c.h;
    }
}
} // namespace

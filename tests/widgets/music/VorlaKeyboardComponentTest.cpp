/*
 * Drives a VorlaKeyboardComponent from a MidiKeyboardState and checks which keys it lights, what
 * it repaints and what it draws. The fixture silences the component's own timers, so a test
 * changes notes, calls refreshLitKeys() itself and reads the requested areas from a recorder
 * installed as the component's cached image. Pixel tests go through render(), which removes that
 * recorder, and compare images painted under different settings. Theme and frame rate are global
 * state shared between tests, so the fixture sets them up front and tests that change the glow
 * amount put it back.
 */
#include "widgets/music/VorlaKeyboardComponent.h"

#include "engine/BackgroundJobs.h"
#include "look/FramePacing.h"
#include "look/ColourOverride.h"
#include "look/FontRegistry.h"
#include "look/ThemePalette.h"
#include "midi/PerformerTrack.h"
#include "widgets/music/KeyColours.h"
#include "widgets/music/KeyboardGeometry.h"
#include "widgets/music/KeyboardTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using harmolux::test::mouseAt;
using harmolux::test::RepaintRecorder;

namespace
{
/** An 88-key keyboard at 20 px keys, visible, with its repaints recorded. */
class KeyboardFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        loadEmbeddedFonts();
        // This accent, FF5B5B, is what the pixel tests look for when they compare red with blue or
        // green.
        setThemeWithColour (0, 0xFFFF5B5B);
        // Glow widens the repainted strips and changes pixels, so tests start without it and turn
        // it on where they need it.
        themePalette().glowEnabled = false;
        setFixedFrameRate (0);
        keyboard = std::make_unique<VorlaKeyboardComponent> (state, juce::KeyboardComponentBase::horizontalKeyboard);
        keyboard->setAvailableRange (21, 108);
        keyboard->setScrollButtonsVisible (false);
        keyboard->setOctaveForMiddleC (4);
        // With the timer stopped and the keyboard externally driven, lit keys change only when a
        // test asks, so the recorder sees no stray repaints.
        keyboard->frameTimer.stopTimer();
        keyboard->externallyDriven = true;
        // The range 21 to 108 has 52 white keys, which take 52 x 20 = 1040 px, so the whole
        // keyboard fits without scrolling.
        keyboard->setBounds (0, 0, 1041, 120);
        keyboard->setKeyWidth (20.0f);
        keyboard->setVisible (true);
        // Mouse positions are resolved against the window the keyboard sits in.
        host.setBounds (0, 0, 1041, 120);
        host.addAndMakeVisible (*keyboard);
        // A real window is opened only where there is a display; the remaining setup works without
        // one.
        if (harmolux::test::hasDisplay())
        {
            host.addToDesktop (juce::ComponentPeer::windowIsTemporary);
            host.setVisible (true);
            harmolux::test::pumpMessages (20);
        }
        // Installed last, so the repaints caused by the setup above are not counted.
        recorder = new RepaintRecorder();
        keyboard->setCachedComponentImage (recorder); // owned by the component
    }
    void TearDown() override
    {
        // The keyboard goes first, while the host it sits in and the state it refers to still
        // exist.
        keyboard.reset();
        host.removeFromDesktop();
        themePalette().glowEnabled = true;
    }

    // A point 5 px above the key's bottom edge. On a white key this is below the black keys, so
    // the mouse hits the intended note.
    juce::Point<float> pointOnKey (int note) const
    {
        const auto r = keyboard->getRectangleForKey (note);
        return { r.getCentreX(), r.getBottom() - 5.0f };
    }

    // Declared before the keyboard so that it is destroyed after it: the keyboard releases
    // mouse-held notes into this state as it goes.
    juce::MidiKeyboardState state;
    juce::Component host;
    std::unique_ptr<VorlaKeyboardComponent> keyboard;
    // Not owned. It dangles once the keyboard is destroyed or render() has replaced the cached
    // image, so it must not be used after either.
    RepaintRecorder* recorder = nullptr;
};

TEST_F (KeyboardFixture, BendShiftRoundsHalvesToTheEvenNeighbour)
{
    keyboard->setBendMode (1);
    for (const auto& [bend, shift] : { std::pair<float, int> { 0.029f, 0 }, { 0.5f, 0 }, { -0.5f, 0 }, { 1.5f, 2 },
                                       { 2.5f, 2 }, { -1.5f, -2 }, { 1.0f, 1 } })
    {
        // Written straight to the field, so the rounding is tested without the thresholds of
        // setBend().
        keyboard->bend = bend;
        EXPECT_EQ (keyboard->bendShift(), shift) << bend;
    }
    keyboard->setBendMode (0);
    keyboard->bend = 2.0f;
    EXPECT_EQ (keyboard->bendShift(), 0); // glide never moves keys

    // Shifted keys show the notes played a shift lower.
    keyboard->setBendMode (1);
    // The bend is still 2.0 from above, so note 60 appears on key 62.
    state.noteOn (1, 60, 1.0f);
    EXPECT_TRUE (keyboard->isKeyShownDown (62));
    EXPECT_FALSE (keyboard->isKeyShownDown (60));
}

TEST_F (KeyboardFixture, TinyBendChangesRepaintNothing)
{
    keyboard->setBend (0.01f);
    // Clears whatever the first bend caused, so only the step from 0.01 to 0.02 is counted.
    recorder->reset();
    keyboard->setBend (0.02f);
    EXPECT_EQ (recorder->count, 0);
    keyboard->setBend (0.021f); // under the 0.002 step: not even stored
    EXPECT_FLOAT_EQ (keyboard->bend, 0.02f);
    // A change large enough to show repaints the whole keyboard, since a bend concerns every key
    // and not a strip.
    keyboard->setBend (0.05f);
    EXPECT_TRUE (recorder->whole);
}

TEST_F (KeyboardFixture, ShownNotesReplaceTheKeyboardState)
{
    state.noteOn (1, 60, 1.0f);
    EXPECT_TRUE (keyboard->isKeyDown (60));
    // Note 60 stays on in the state but is hidden while shown notes are set, and it comes back
    // once they are cleared.
    keyboard->setShownNotes ({ 67, 64, 10 });
    EXPECT_FALSE (keyboard->isKeyDown (60));
    EXPECT_TRUE (keyboard->isKeyDown (64));
    const auto lit = keyboard->buildLitKeys();
    EXPECT_EQ (lit.size(), 2u); // note 10 lies outside the range and lights nothing
    EXPECT_EQ (lit.count (10), 0u);
    keyboard->clearShownNotes();
    EXPECT_TRUE (keyboard->isKeyDown (60));
}

TEST_F (KeyboardFixture, SustainTintMarksKeysHeldOnlyByThePedal)
{
    state.noteOn (1, 60, 1.0f);
    state.noteOn (1, 64, 1.0f);
    // Both notes sound, but only 60 is under a finger, which leaves 64 to the pedal.
    keyboard->setHeldNotes ({ 60 });
    EXPECT_FALSE (keyboard->isSustainTinted (64)); // fade off
    keyboard->sustainFade = true;
    EXPECT_TRUE (keyboard->isSustainTinted (64));
    EXPECT_FALSE (keyboard->isSustainTinted (60));
    EXPECT_TRUE (keyboard->buildLitKeys().at (64).sustained);

    keyboard->fadeAllHeld = true; // a held chord: every down key fades
    EXPECT_TRUE (keyboard->isSustainTinted (60));
    // With the fade still on and 64 still not held, shown notes alone are enough to stop the tint.
    keyboard->fadeAllHeld = false;
    keyboard->setShownNotes ({ 60, 64 });
    EXPECT_FALSE (keyboard->isSustainTinted (64));
}

TEST_F (KeyboardFixture, TrackNotesTakeTheTracksPaint)
{
    PerformerTrack track ("track:test", "Test");
    keyboard->setKeyColourMode (0);
    keyboard->setTrackNotes ({ 62 }, &track);
    // The first argument is the pitch class: 62 % 12 = 2, and 0 for note 60 below.
    const auto modeColour = fifthsRainbowColour (2, 0, 0.95f, 1.0f, 1.0f);
    EXPECT_EQ (keyboard->keyColour (62), modeColour); // no paint text: the key colour mode
    track.setAccentPaint ("ff00ff00");
    // The paint gives the colour but not the opacity: FF00FF00 comes back with alpha BB.
    EXPECT_EQ (keyboard->keyColour (62).getARGB(), 0xBB00FF00u);
    // Key 60 is not among the track's notes, so it keeps the colour of the mode even though the
    // track now has a paint.
    EXPECT_EQ (keyboard->keyColour (60), fifthsRainbowColour (0, 0, 0.95f, 1.0f, 1.0f));
}

TEST_F (KeyboardFixture, AccentModeFollowsTheOverridePaintAlongTheKeyboard)
{
    keyboard->setKeyColourMode (1);
    // The gradient runs over the available range, so key 21 takes the stop at 0 and key 108 the
    // stop at 1. The override lasts as long as this scope.
    ColourOverrideScope scope (true, 1.0f, AccentPaint::fromStops ({ { 0.0f, 0xFFFF0000 }, { 1.0f, 0xFF0000FF } }));
    EXPECT_EQ (keyboard->keyColour (21).getARGB(), 0xBBFF0000u);
    EXPECT_EQ (keyboard->keyColour (108).getARGB(), 0xBB0000FFu);
    EXPECT_EQ (keyboard->litColour (21).getAlpha(), 0xBB);
}

TEST_F (KeyboardFixture, RefreshRepaintsOnlyTheStripAroundChangedKeys)
{
    // Brings the remembered lit keys up to date, so the second refresh has nothing to compare as
    // changed.
    keyboard->refreshLitKeys();
    recorder->reset();
    keyboard->refreshLitKeys();
    EXPECT_EQ (recorder->count, 0); // nothing changed

    // Glow off: a key's change shows about a key width around it (shadows); with glow on, as far
    // as the glow's widest layer at the amount in force.
    struct Case
    {
        bool glow;
        float amount;
        // Pixels repainted on each side of the key, beyond its edges rounded outwards.
        int reach;
    };
    const float savedAmount = themePalette().glowAmount;
    int note = 60;
    for (const auto& c : { Case { false, 1.0f, 24 }, Case { true, 1.0f, 28 }, Case { true, 2.0f, 54 } })
    {
        SCOPED_TRACE (juce::String (c.glow ? "glow " : "no glow ") + juce::String (c.amount));
        themePalette().glowEnabled = c.glow;
        themePalette().glowAmount = c.amount;
        // Comes after the theme change, so only the new key's repaint is counted.
        recorder->reset();
        // Each round lights a new key and leaves the earlier ones on. Only one key differs from
        // the last refresh, so one strip is expected.
        state.noteOn (1, ++note, 1.0f);
        keyboard->refreshLitKeys();
        const auto key = keyboard->getRectangleForKey (note);
        ASSERT_EQ (recorder->areas.size(), 1u);
        EXPECT_FALSE (recorder->whole);
        const auto area = recorder->areas.front();
        // Edges round outwards before the reach is added. A key from 480 to 500 with a reach of 28
        // gives a strip from 452 to 528.
        EXPECT_EQ (area.getX(), (int) std::floor (key.getX()) - c.reach);
        EXPECT_EQ (area.getRight(), (int) std::ceil (key.getRight()) + c.reach);
        EXPECT_EQ (area.getHeight(), keyboard->getHeight());
        EXPECT_EQ (keyboard->lastKeysRepaint.getBounds(), area);

        if (c.amount == 2.0f)
        {
            // A colour change of a lit key (the track's paint) repaints that key's strip again.
            PerformerTrack track ("track:test", "Test");
            track.setAccentPaint ("ff00ff00");
            // No key goes up or down here; the refresh has to notice the change of colour alone.
            keyboard->setTrackNotes ({ note }, &track);
            recorder->reset();
            keyboard->refreshLitKeys();
            ASSERT_EQ (recorder->areas.size(), 1u);
            EXPECT_EQ (recorder->areas.front(), area);
            // Detaches the track before it goes out of scope, and the refresh then settles the
            // colour so that the next part records only its own keys.
            keyboard->setTrackNotes ({}, nullptr);
            keyboard->refreshLitKeys();
        }
    }

    // Keys far apart repaint a strip each, not the keys between them.
    recorder->reset();
    // Keys 61 to 63 are still lit between these two. They have not changed, so they must stay out
    // of the repaint.
    state.noteOn (1, 24, 1.0f);
    state.noteOn (1, 100, 1.0f);
    keyboard->refreshLitKeys();
    EXPECT_FALSE (recorder->whole);
    ASSERT_EQ (keyboard->lastKeysRepaint.getNumRectangles(), 2);
    const auto between = juce::Rectangle<int>::leftTopRightBottom ((int) keyboard->getRectangleForKey (40).getX(), 0,
                                                                   (int) keyboard->getRectangleForKey (84).getRight(),
                                                                   keyboard->getHeight());
    EXPECT_FALSE (keyboard->lastKeysRepaint.intersectsRectangle (between));
    themePalette().glowAmount = savedAmount;
}

// Neon and the fixed frame rate repaint only the changed keys' strips too. With glow on at the
// largest glow amount, a picture updated only inside the repainted strips equals a fresh paint of
// the whole keyboard: the strips hold every pixel the change touched.
TEST_F (KeyboardFixture, ChordChangesRepaintOnlyStripsThatHoldEveryChangedPixel)
{
    themePalette().glowEnabled = true;
    const float savedAmount = themePalette().glowAmount;
    struct Case
    {
        const char* style;
        int fixedRate;
        float amount;
    };
    for (const auto& c : { Case { "Neon", 0, 2.0f }, Case { "Neon", 1, 2.0f }, Case { "Mono", 1, 2.0f }, Case { "Console Light", 0, 2.0f },
                           Case { "Console Light", 0, 1.0f }, Case { "Console Light", 0, 0.2f }, Case { "Grand", 0, 1.0f },
                           Case { "Grand", 0, 0.2f } })
    {
        SCOPED_TRACE (juce::String (c.style) + (c.fixedRate != 0 ? " at 60 fps" : "") + ", glow amount " + juce::String (c.amount));
        themePalette().glowAmount = c.amount;
        setFixedFrameRate (c.fixedRate);
        keyboard->setStyle (findKeyboardStyle (c.style));
        // Channel 0 stands for all channels, so no note of the previous case is left on.
        state.allNotesOff (0);
        for (const int n : { 48, 52, 55, 58 }) // a chord of three colours' worth of keys
            state.noteOn (1, n, 1.0f);
        keyboard->refreshLitKeys();

        // Paints the whole keyboard when no areas are given, otherwise only inside them, as a
        // partial repaint would. Pixels outside the clip keep the previous picture.
        auto render = [this] (juce::Image& image, const std::vector<juce::Rectangle<int>>& areas)
        {
            juce::Graphics g (image);
            if (! areas.empty())
            {
                juce::RectangleList<int> clip;
                for (const auto& a : areas)
                    clip.add (a);
                g.reduceClipRegion (clip);
            }
            g.fillAll (juce::Colour (0xFF202024)); // what lies behind a see-through keyboard
            keyboard->paintEntireComponent (g, false);
        };
        // Starts as a full picture of the first chord and later receives only the recorded strips.
        juce::Image updated (juce::Image::ARGB, keyboard->getWidth(), keyboard->getHeight(), true);
        render (updated, {});

        recorder->reset();
        for (const int n : { 48, 52, 55, 58 })
            state.noteOff (1, n, 0.0f);
        for (const int n : { 50, 53, 57, 60 })
            state.noteOn (1, n, 1.0f);
        // One refresh covers both the released and the new keys, so the strips must clear the old
        // glow as well as draw the new one.
        keyboard->refreshLitKeys();
        EXPECT_FALSE (recorder->whole);
        ASSERT_FALSE (recorder->areas.empty());
        EXPECT_LT (recorder->united().getWidth(), keyboard->getWidth() / 2) << "a strip, not the keyboard";
        render (updated, recorder->areas);

        // The reference: the second chord painted in full on an empty image.
        juce::Image fresh (juce::Image::ARGB, keyboard->getWidth(), keyboard->getHeight(), true);
        render (fresh, {});
        int worst = 0;
        for (int y = 0; y < fresh.getHeight(); ++y)
            for (int x = 0; x < fresh.getWidth(); ++x)
            {
                const auto a = updated.getPixelAt (x, y), b = fresh.getPixelAt (x, y);
                // The largest difference in any colour channel. Alpha is left out because both
                // images lie on an opaque fill.
                worst = juce::jmax (worst, std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                    std::abs (a.getBlue() - b.getBlue()));
            }
        EXPECT_LE (worst, 2) << "stale pixels outside the repainted strips";
    }
    setFixedFrameRate (0);
    themePalette().glowAmount = savedAmount;
}

TEST_F (KeyboardFixture, HoverRepaintsTheOldAndNewKeyOnly)
{
    keyboard->mouseMove (mouseAt (*keyboard, pointOnKey (60), false));
    EXPECT_EQ (keyboard->hoverNote, 60);
    recorder->reset();
    keyboard->mouseMove (mouseAt (*keyboard, pointOnKey (62), false));
    EXPECT_EQ (keyboard->hoverNote, 62);
    // An upper bound rather than an exact area: the repaint may be smaller, but it must not reach
    // past the two keys.
    const auto expected = keyboard->getRectangleForKey (60).getUnion (keyboard->getRectangleForKey (62)).getSmallestIntegerContainer();
    EXPECT_FALSE (recorder->whole);
    EXPECT_TRUE (expected.contains (recorder->united())) << recorder->united().toString();

    // The point lies outside the keyboard, and -1 stands for no hovered key.
    keyboard->mouseExit (mouseAt (*keyboard, { -5.0f, -5.0f }, false));
    EXPECT_EQ (keyboard->hoverNote, -1);
}

TEST_F (KeyboardFixture, MousePlaysAGlissandoIntoTheKeyboardState)
{
    keyboard->mouseDown (mouseAt (*keyboard, pointOnKey (60), true));
    EXPECT_TRUE (state.isNoteOn (1, 60));
    // Moving to another key with the button down ends the first note before the second is left
    // sounding, so only one mouse note is on.
    keyboard->mouseDrag (mouseAt (*keyboard, pointOnKey (62), true));
    EXPECT_FALSE (state.isNoteOn (1, 60));
    EXPECT_TRUE (state.isNoteOn (1, 62));
    EXPECT_EQ (keyboard->lastLitKeys.count (62), 1u); // mouse play refreshes at once
    keyboard->mouseUp (mouseAt (*keyboard, pointOnKey (62), false));
    // The mask 0xffff covers all 16 channels, so the note must be off whichever channel it was
    // played on.
    EXPECT_FALSE (state.isNoteOnForChannels (0xffff, 62));
}

TEST_F (KeyboardFixture, AKeyboardDestroyedUnderAHeldMouseReleasesTheNote)
{
    keyboard->mouseDown (mouseAt (*keyboard, pointOnKey (65), true));
    ASSERT_TRUE (state.isNoteOn (1, 65));
    // Destroyed without a mouseUp. The state lives on, so a note left on there would hang.
    keyboard.reset();
    EXPECT_FALSE (state.isNoteOnForChannels (0xffff, 65));
}

TEST_F (KeyboardFixture, ReleasingMouseNotesLeavesOtherNotesAlone)
{
    // On another channel and not played by the mouse, so releasing the mouse notes must not touch
    // it.
    state.noteOn (2, 40, 1.0f); // from a MIDI input
    keyboard->mouseDown (mouseAt (*keyboard, pointOnKey (65), true));
    keyboard->releaseHeldMouseNotes();
    EXPECT_FALSE (state.isNoteOnForChannels (0xffff, 65));
    EXPECT_TRUE (state.isNoteOn (2, 40));
}

TEST_F (KeyboardFixture, AnExternallyDrivenKeyboardIgnoresItsOwnTimers)
{
    state.noteOn (1, 60, 1.0f);
    // The fixture marked the keyboard as externally driven, so this call must leave the lit keys
    // empty although note 60 is on.
    keyboard->timerCallback();
    keyboard->frameTimer.callback = nullptr; // what a stopped owner leaves running: nothing
    EXPECT_TRUE (keyboard->lastLitKeys.empty());
    keyboard->externallyDriven = false;
    keyboard->timerCallback();
    EXPECT_EQ (keyboard->lastLitKeys.count (60), 1u);
}

TEST_F (KeyboardFixture, HeldNoteChangesRepaintOnlyWithSustainFade)
{
    keyboard->setHeldNotes ({ 60 });
    recorder->reset();
    // The held notes matter only for the sustain tint, so with the fade off a change to them has
    // nothing to redraw.
    keyboard->setHeldNotes ({ 60, 64 });
    EXPECT_EQ (recorder->count, 0);
    keyboard->sustainFade = true;
    // Only 60 leaves the held set, so a single strip around that key is expected.
    keyboard->setHeldNotes ({ 64 });
    ASSERT_EQ (recorder->areas.size(), 1u);
    EXPECT_TRUE (recorder->areas.front().contains (keyboard->getRectangleForKey (60).getSmallestIntegerContainer()));
}

//==============================================================================
/** Renders the keyboard (without the recorder) into an image. */
juce::Image render (VorlaKeyboardComponent& kb, bool transparent = false)
{
    // This deletes the recorder, so a test must not read it after calling render().
    kb.setCachedComponentImage (nullptr);
    juce::Image image (juce::Image::ARGB, kb.getWidth(), kb.getHeight(), true);
    juce::Graphics g (image);
    // On an opaque fill, see-through parts show up as magenta. Without it the image keeps the
    // alpha that the keyboard itself drew.
    if (! transparent)
        g.fillAll (juce::Colours::magenta);
    kb.paintEntireComponent (g, true);
    return image;
}

TEST_F (KeyboardFixture, KeyEdgesDrawOpaqueLinesOnWhiteKeyBoundaries)
{
    keyboard->setStyle (findKeyboardStyle ("Console Light"));
    const auto key = keyboard->getRectangleForKey (64); // E: a boundary with no black key on it
    const int x = juce::roundToInt (key.getX());
    // Low enough to be below the black keys, where only the white keys and the lines between them
    // are drawn.
    const int y = keyboard->getHeight() - 20;

    auto plain = render (*keyboard);
    EXPECT_NE (plain.getPixelAt (x, y).getARGB(), 0xFF0A0A0Cu);
    keyboard->setKeyEdge (1.0f);
    auto edged = render (*keyboard);
    EXPECT_EQ (edged.getPixelAt (x, y).getARGB(), 0xFF0A0A0Cu);
}

TEST_F (KeyboardFixture, ALitBlackKeyCastsAShadowOnlyWithoutGlow)
{
    keyboard->setStyle (findKeyboardStyle ("Console Light"));
    keyboard->setKeyColourMode (1); // the accent, FF5B5B
    state.noteOn (1, 61, 1.0f);
    const auto key = keyboard->getRectangleForKey (61);
    // Two pixels below the black key's front edge, where its shadow or glow falls on the white
    // keys.
    const int x = juce::roundToInt (key.getCentreX()), y = juce::roundToInt (key.getBottom()) + 2;

    themePalette().glowEnabled = false;
    const auto shaded = render (*keyboard).getPixelAt (x, y);
    themePalette().glowEnabled = true;
    const auto glowing = render (*keyboard).getPixelAt (x, y);
    state.noteOff (1, 61, 0.0f);
    const auto unlit = render (*keyboard).getPixelAt (x, y);

    // Under the key: grey shadow without glow; red glow and no shadow with it.
    EXPECT_LT (shaded.getRed(), 0xD0);
    // Equal red and blue mean grey. The accent differs by FF - 5B = 164 between them, so a red
    // tint would show.
    EXPECT_NEAR (shaded.getRed(), shaded.getBlue(), 8);
    EXPECT_GT (glowing.getRed(), shaded.getRed() + 20);
    EXPECT_GT (glowing.getRed(), glowing.getBlue() + 20);
    EXPECT_LT (unlit.getRed(), 0xD0); // an unlit key casts its shadow with glow on
}

// The glow around lit keys is the sum of each key's blurred mask, kept per key: it matches the
// lit keys' whole shape blurred at once within a level or two of rounding where two keys' blurs
// meet, in every style and with one colour per key (the halo then tinted by a colour field).
TEST_F (KeyboardFixture, GlowFromKeptKeysMatchesTheLitKeysBlurredWhole)
{
    struct Case
    {
        const char* what;
        std::vector<int> notes;
        const char* style;
        int colourMode;
        // Turns the sustain fade on for the case, with no note held by a finger.
        bool sustained = false;
    };
    const std::vector<Case> cases {
        { "C major", { 60, 64, 67 }, "Console Light", keyColourAccent },
        { "neighbouring white keys", { 60, 62, 64, 65 }, "Grand", keyColourAccent },
        { "neighbouring black keys", { 61, 63, 66 }, "Mono", keyColourAccent },
        { "chromatic cluster, a colour per key", { 60, 61, 62, 63, 64 }, "Console Light", keyColourRainbow },
        { "wide spread", { 36, 55, 76, 98 }, "Neon", keyColourAuto },
        { "held by the pedal", { 48, 52, 55 }, "Grand", keyColourAccent, true },
    };
    themePalette().glowEnabled = true;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        keyboard->setStyle (findKeyboardStyle (c.style));
        keyboard->setKeyColourMode (c.colourMode);
        for (int note : c.notes)
            state.noteOn (1, note, 1.0f);
        keyboard->sustainFade = c.sustained; // none held by a finger: all by the pedal
        keyboard->setHeldNotes ({});
        keyboard->glowFromPieces = true;
        const int piecesBefore = keyboard->getGlowPieceRenderCount();
        const auto pieces = render (*keyboard);
        // Counted as a difference, because the counter runs on from case to case.
        EXPECT_GE (keyboard->getGlowPieceRenderCount(), piecesBefore + (int) c.notes.size()) << "a mask per lit key";
        // The same keys through the other path, blurred as one shape, serve as the reference.
        keyboard->glowFromPieces = false;
        const auto whole = render (*keyboard);
        keyboard->glowFromPieces = true;
        // The keys stay lit here and only the glow is off, so the pixels that differ from this
        // image are those the glow changes.
        themePalette().glowEnabled = false;
        const auto unlit = render (*keyboard);
        themePalette().glowEnabled = true;

        EXPECT_LE (harmolux::test::largestChannelDifference (pieces, whole, pieces.getBounds()), 2);
        int differing = 0, glowing = 0;
        for (int y = 0; y < pieces.getHeight(); ++y)
            for (int x = 0; x < pieces.getWidth(); ++x)
            {
                differing += pieces.getPixelAt (x, y) != whole.getPixelAt (x, y) ? 1 : 0;
                glowing += pieces.getPixelAt (x, y) != unlit.getPixelAt (x, y) ? 1 : 0;
            }
        // Fewer than one pixel in twenty may differ at all: 1041 x 120 / 20 = 6246.
        EXPECT_LT (differing, pieces.getWidth() * pieces.getHeight() / 20);
        // Guards against two images that agree only because neither has a glow: three keys need
        // more than 600 changed pixels.
        EXPECT_GT (glowing, 200 * (int) c.notes.size()) << "the glow shows";
        harmolux::test::savePng (pieces, "keyboard-glow-pieces-" + juce::String ((int) (&c - cases.data())));

        // The next case sets the fade for itself, but its notes must start from a silent keyboard.
        keyboard->sustainFade = false;
        for (int note : c.notes)
            state.noteOff (1, note, 0.0f);
    }
}

// A song goes round its chords: once each key has been lit, its chords' glows blur nothing new.
TEST_F (KeyboardFixture, ChordsOfKeysLitBeforeBlurNothingNew)
{
    keyboard->setStyle (findKeyboardStyle ("Console Light"));
    keyboard->setKeyColourMode (keyColourAccent);
    themePalette().glowEnabled = true;
    const std::vector<std::vector<int>> song { { 60, 64, 67 }, { 55, 59, 62, 67 }, { 57, 60, 64 }, { 53, 57, 60, 65 } };
    // Paints after each chord and again after its release, because masks are made while painting
    // and not when a note arrives.
    auto playRound = [this, &song]
    {
        for (const auto& chord : song)
        {
            for (int note : chord)
                state.noteOn (1, note, 1.0f);
            render (*keyboard);
            for (int note : chord)
                state.noteOff (1, note, 0.0f);
            render (*keyboard);
        }
    };
    playRound();
    // Keys shared between chords, such as 60 and 67, come up more than once in the round. The
    // count at its end is what later rounds must not exceed.
    const int firstRound = keyboard->getGlowPieceRenderCount();
    EXPECT_GT (firstRound, 0);
    playRound();
    EXPECT_EQ (keyboard->getGlowPieceRenderCount(), firstRound);
    // A chord made of keys from those chords is summed from kept masks too.
    for (int note : { 53, 59, 64, 67 })
        state.noteOn (1, note, 1.0f);
    render (*keyboard);
    EXPECT_EQ (keyboard->getGlowPieceRenderCount(), firstRound);
}

// The keys that glowed last glow again after the keyboard grows without a mask or halo of their
// own: their working images at the new size were made ahead, large enough at the display's scale.
TEST_F (KeyboardFixture, KeysGlowingAgainAfterAResizeUseImagesMadeAheadAtEveryScale)
{
    keyboard->setStyle (findKeyboardStyle ("Console Light"));
    keyboard->setKeyColourMode (keyColourAccent);
    themePalette().glowEnabled = true;
    for (const float scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        // The image is measured in device pixels and the transform maps the keyboard onto it, so
        // at scale 2 a 1041 px wide keyboard fills 2082 px.
        auto paintAtScale = [this, scale]
        {
            keyboard->setCachedComponentImage (nullptr);
            juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) keyboard->getWidth() * scale),
                               juce::roundToInt ((float) keyboard->getHeight() * scale), true);
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (scale));
            keyboard->paintEntireComponent (g, true);
            return image;
        };
        keyboard->setBounds (0, 0, 600, 100);
        keyboard->setKeyWidth (12.0f);
        for (int note : { 60, 64, 67 })
            state.noteOn (1, note, 1.0f);
        paintAtScale();
        for (int note : { 60, 64, 67 })
            state.noteOff (1, note, 0.0f);
        // A paint without lit keys: the glow is gone before the resize, and the keyboard has to
        // remember which keys had it.
        paintAtScale();

        keyboard->setBounds (0, 0, 1041, 160);
        keyboard->setKeyWidth (20.0f);
        // The images for the new size are made in the background. Painting before they are ready
        // would not test their use, so the test waits up to ten seconds and stops if they are
        // late.
        ASSERT_TRUE (harmolux::waitForBackgroundJobs (10000));
        const int ownBefore = keyboard->getGlowOwnImageCount();
        // The chord is wider than the one before the resize: 57 and 72 have not glowed in this
        // round, and they too must manage without images of their own.
        for (int note : { 57, 60, 64, 67, 72 })
            state.noteOn (1, note, 1.0f);
        const auto grown = paintAtScale();
        for (int note : { 57, 60, 64, 67, 72 })
            state.noteOff (1, note, 0.0f);
        EXPECT_EQ (keyboard->getGlowOwnImageCount(), ownBefore) << "a glow at the new size took fresh images";
        harmolux::test::savePng (grown, "keyboard-glow-after-resize-x" + juce::String ((int) scale));

        int glowing = 0;
        const auto key = keyboard->getRectangleForKey (64);
        // Scans the full height of key 64, with its edges scaled to device pixels. A pixel counts
        // when red exceeds blue by more than 40, which grey and white never do.
        for (int y = 0; y < grown.getHeight(); ++y)
            for (int x = juce::roundToInt (key.getX() * scale); x < juce::roundToInt (key.getRight() * scale); ++x)
                glowing += grown.getPixelAt (x, y).getRed() > grown.getPixelAt (x, y).getBlue() + 40 ? 1 : 0;
        EXPECT_GT (glowing, 50) << "the lit key shows";
    }
}

TEST_F (KeyboardFixture, GlowingWhiteKeysFillTheirGapsWithFaintStrips)
{
    keyboard->setStyle (findKeyboardStyle ("Console Light"));
    themePalette().glowEnabled = true;
    state.noteOn (1, 64, 1.0f);
    const auto key = keyboard->getRectangleForKey (64);
    auto image = render (*keyboard);
    const int y = keyboard->getHeight() - 20;
    // Drawn full width: the key's first column is lit colour with a faint strip over it, not background.
    const auto edge = image.getPixelAt (juce::roundToInt (key.getX()), y);
    // High red with low green is the lit accent; on a white or grey pixel the two would be equal.
    EXPECT_GT (edge.getRed(), 0xA0);
    EXPECT_LT (edge.getGreen(), 0x90);
}

TEST_F (KeyboardFixture, KeysBesideLitKeysKeepTheirOwnColour)
{
    // Unlit keys are blitted from cached faces; the tint of the key drawn before must not
    // make the next blit translucent.
    for (const auto* name : { "Mono", "Grand" })
    {
        keyboard->setStyle (findKeyboardStyle (name));
        const auto key = keyboard->getRectangleForKey (65);
        // The middle of the key to the right of the lit one, below the black keys.
        const int x = juce::roundToInt (key.getCentreX()), y = keyboard->getHeight() - 30;
        const auto plain = render (*keyboard).getPixelAt (x, y);
        state.noteOn (1, 64, 1.0f);
        // Set directly rather than by mouse, so key 64 is both lit and hovered when its neighbour
        // is drawn after it.
        keyboard->hoverNote = 64;
        const auto besideLit = render (*keyboard).getPixelAt (x, y);
        state.noteOff (1, 64, 0.0f);
        keyboard->hoverNote = -1;
        EXPECT_EQ (besideLit.getARGB(), plain.getARGB()) << name;
    }
}

TEST_F (KeyboardFixture, NeonDrawsOnlyLitAndHoveredKeys)
{
    keyboard->setStyle (findKeyboardStyle ("Neon"));
    keyboard->hoverNote = 60;
    // Painted on a transparent image, so the alpha read below is what the style itself draws.
    auto image = render (*keyboard, true);
    // Neon keys leave a band of 0.11 x height above and below them.
    const auto hovered = pointOnKey (60).toInt().withY (90);
    // The band is 0.11 x 120 = 13.2 px, so the keys run from 13.2 to 106.8 and y = 90 lies inside
    // them.
    const auto other = pointOnKey (64).toInt().withY (90);
    EXPECT_EQ (image.getPixelAt (hovered.x, hovered.y).getAlpha(), 41); // round(255 x 0.16)
    EXPECT_EQ (image.getPixelAt (other.x, other.y).getAlpha(), 0);
}

TEST_F (KeyboardFixture, OctaveLabelSizesAndNames)
{
    EXPECT_EQ (keyboard->getWhiteNoteText (60), "C4");
    // Only the C keys carry an octave label, so a D has an empty text.
    EXPECT_EQ (keyboard->getWhiteNoteText (62), "");
    // The other naming scheme changes the syllable and keeps the octave number: 72 is one octave
    // above C4.
    keyboard->namingScheme = 1;
    EXPECT_EQ (keyboard->getWhiteNoteText (72), "Do5");

    // Note labels: every label shares the height of the probe's fit.
    keyboard->setKeyWidth (10.0f);
    EXPECT_FLOAT_EQ (keyboard->labelFontHeight (100.0f, 50.0f), 8.0f); // cap 0.62 x 10 raised to 8
    // A zero first argument gives 0, ahead of the minimum of 8.
    EXPECT_FLOAT_EQ (keyboard->labelFontHeight (0.0f, 50.0f), 0.0f);
    keyboard->setKeyWidth (50.0f);
    // The width share would allow 0.62 x 50 = 31, but the result stays at 22, so a wide key does
    // not make labels grow without limit.
    EXPECT_FLOAT_EQ (keyboard->labelFontHeight (1000.0f, 50.0f), 22.0f);
    EXPECT_NEAR (keyboard->labelFontHeight (17.0f, 100.0f), 20.0f, 1e-4f);
}
} // namespace

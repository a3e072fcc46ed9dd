/*
 * Tests the keyboard widget from its settings down to the pixels it repaints. Most cases share a
 * fixture whose sustain switch is a plain bool behind two callbacks. They change the widget
 * through its setters, its settings panel, a layout element or a music snapshot, then read the
 * result from the widget and from the keyboard inside it. The last tests put the widget over a
 * real processor instead, to follow notes from MIDI input to lit keys and to check what the
 * factory connects. Where repaints matter, a RepaintRecorder stands in as the cached image of the
 * component under test.
 */
#include "widgets/music/KeyboardWidget.h"

#include "canvas/SettingsStack.h"
#include "look/FramePacing.h"
#include "engine/ProcessorFixture.h"
#include "look/FontRegistry.h"
#include "look/ThemePalette.h"
#include "midi/PerformerTrack.h"
#include "support/TestSupport.h"
#include "widgets/music/KeyboardRangeChoices.h"
#include "widgets/music/KeyboardTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using harmolux::test::largestChannelDifference;
using harmolux::test::mouseAt;
using harmolux::test::RepaintRecorder;

namespace
{
// The widget is declared last and so destroyed first, while the state it refers to and the bool
// its callbacks use still exist.
class KeyboardWidgetFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        loadEmbeddedFonts();
        setThemeWithColour (0, 0xFFFF5B5B);
        setFixedFrameRate (0);
        widget = std::make_unique<KeyboardWidget> (state, [this] { return sustain; }, [this] (bool on) { sustain = on; });
        widget->setBounds (0, 0, 1000, 300);
    }

    /** The settings row with that label. */
    static int row (SettingsStack& stack, const juce::String& label)
    {
        // Rows may have no label, so the pointer is tested before its text is read. The result is
        // -1 when no row matches.
        for (size_t i = 0; i < stack.rows.size(); ++i)
            if (stack.rows[i].label != nullptr && stack.rows[i].label->getText() == label)
                return (int) i;
        return -1;
    }
    // The label must belong to a row whose control is a combo box, because the row number and the
    // cast are used unchecked.
    static juce::ComboBox& combo (SettingsStack& stack, const juce::String& label)
    {
        return *dynamic_cast<juce::ComboBox*> (stack.rows[(size_t) row (stack, label)].control);
    }
    std::unique_ptr<SettingsStack> panel()
    {
        // Every change reported by the panel adds one to changes, which lets a test count the
        // notifications as well as the values.
        auto p = widget->createSettingsPanel ([this] { ++changes; });
        return std::unique_ptr<SettingsStack> (dynamic_cast<SettingsStack*> (p.release()));
    }
    void choose (SettingsStack& stack, const juce::String& label, int item)
    {
        // Items count from 0 but ids from 1, since a JUCE combo box keeps id 0 for no selection.
        // The synchronous notification has the widget updated before this returns, so the caller
        // can check it on the next line.
        combo (stack, label).setSelectedId (item + 1, juce::sendNotificationSync);
    }
    /** The widget at 600 x 200 with its sustain button and no names above the keys, painted whole. */
    juce::Image paintWithSustainButton()
    {
        widget->setShowNoteNames (false);
        widget->setShowSustain (true);
        widget->setSize (600, 200);
        juce::Image image (juce::Image::ARGB, 600, 200, true);
        juce::Graphics g (image);
        widget->paintEntireComponent (g, true);
        return image;
    }

    juce::MidiKeyboardState state;
    bool sustain = false;
    int changes = 0;
    std::unique_ptr<KeyboardWidget> widget;
};

TEST_F (KeyboardWidgetFixture, ANewWidgetShows88KeysInTheFirstLook)
{
    // 21 to 108 is A0 to C8, both ends included: 108 - 21 + 1 = 88 keys.
    EXPECT_EQ (widget->keyboard.getRangeStart(), 21);
    EXPECT_EQ (widget->keyboard.getRangeEnd(), 108);
    EXPECT_EQ (widget->kbStyle, "Console Light");
    EXPECT_TRUE (widget->kbShowNoteNames);
    EXPECT_TRUE (widget->keyboard.showOctaves);
    EXPECT_FALSE (widget->kbShowSustain);
    EXPECT_EQ (widget->wheelStripWidth(), 0);
    EXPECT_TRUE (widget->keyboard.externallyDriven);
    EXPECT_FALSE (widget->keyboard.frameTimer.isTimerRunning());
    EXPECT_EQ (widget->keyboard.getOctaveForMiddleC(), 4);
}

TEST_F (KeyboardWidgetFixture, TheWidgetsTickIsTheKeyboardsOnlyClock)
{
    // The class library keyboard's own 20 Hz state check is stopped too: nothing wakes the
    // message thread for a still keyboard. Handing the frames back starts both timers again.
    auto* baseTimer = (juce::Timer*) static_cast<juce::MidiKeyboardComponent*> (&widget->keyboard);
    // The static_cast picks the library class's own Timer, as distinct from frameTimer. The outer
    // C-style cast is needed because that base is not publicly accessible.
    EXPECT_FALSE (baseTimer->isTimerRunning());
    EXPECT_FALSE (widget->keyboard.frameTimer.isTimerRunning());
    widget->keyboard.setExternallyDriven (false);
    EXPECT_TRUE (baseTimer->isTimerRunning());
    EXPECT_TRUE (widget->keyboard.frameTimer.isTimerRunning());
    widget->keyboard.setExternallyDriven (true);
    EXPECT_FALSE (baseTimer->isTimerRunning());

    // Driven by the tick, a key pressed in the state still lights.
    state.noteOn (1, 60, 1.0f);
    // With both timers stopped, the keyboard takes in the note during this call and at no other
    // moment.
    widget->tick();
    EXPECT_TRUE (widget->keyboard.isKeyLit (60));
    EXPECT_EQ (widget->keyboard.lastLitKeys.count (60), 1u);
}

TEST_F (KeyboardWidgetFixture, SetRangeClamps)
{
    // A range holds at least two keys and stays within 0 to 127. 60..60 grows upwards to 60..61,
    // but 127..127 has no room above, so its low end moves down to 126.
    for (const auto& [low, high, wantLow, wantHigh] : { std::tuple<int, int, int, int> { 60, 60, 60, 61 },
                                                        { -5, 300, 0, 127 }, { 127, 127, 126, 127 }, { 48, 72, 48, 72 } })
    {
        widget->setRange (low, high);
        EXPECT_EQ (widget->kbLow, wantLow) << low << ".." << high;
        EXPECT_EQ (widget->kbHigh, wantHigh);
        EXPECT_EQ (widget->keyboard.getRangeStart(), wantLow);
        EXPECT_EQ (widget->keyboard.getRangeEnd(), wantHigh);
    }
}

TEST_F (KeyboardWidgetFixture, LabelBandSizes)
{
    // Names above the keys: 52 white keys over 999 px give keys of 19.2 px, a font of 11.9, a band of 30.
    EXPECT_EQ (widget->labelBandHeight(), 30);
    EXPECT_EQ (widget->keyboard.getY(), 30);
    EXPECT_NEAR (widget->keyboard.getKeyWidth(), 999.0f / 52.0f, 1e-4f);

    widget->setShowNoteNames (false);
    EXPECT_EQ (widget->labelBandHeight(), 0);
    widget->setShowSustain (true);
    // Height 200 gives 32, which is 16%. The same share would give 8 at height 50 and 64 at height
    // 400, so the expected 16 and 44 show that the band is limited both ways.
    for (const auto& [height, band] : { std::pair<int, int> { 200, 32 }, { 50, 16 }, { 400, 44 } })
    {
        widget->setSize (1000, height);
        EXPECT_EQ (widget->labelBandHeight(), band) << height;
    }
    widget->setShowNoteNames (true);
    widget->setLabelPlacement (1); // names on the keys: the band only holds the button
    widget->setSize (1000, 200);
    EXPECT_EQ (widget->labelBandHeight(), 32);

    // The strips take their 40 px from the left, and the keys start where they end.
    widget->setWheelStrips (true);
    EXPECT_EQ (widget->wheelStripWidth(), 40);
    EXPECT_EQ (widget->keyboard.getX(), 40);
}

TEST (KeyboardRangeChoices, StartNotesForEachSpan)
{
    // The choices are the Cs from 24 up whose span still fits, joined by the range's own start.
    // For 36..96 the span is 60: 48 + 60 = 108 fits and 60 + 60 = 120 does not. For 21..108 even
    // 24 + 87 = 111 is too high, which leaves 21 alone.
    EXPECT_EQ (startNoteChoicesFor (21, 108), (std::vector<int> { 21 }));
    EXPECT_EQ (startNoteChoicesFor (36, 96), (std::vector<int> { 24, 36, 48 }));
    EXPECT_EQ (startNoteChoicesFor (28, 103), (std::vector<int> { 24, 28 }));
    EXPECT_EQ (startNoteChoicesFor (40, 70), (std::vector<int> { 24, 36, 40, 48, 60, 72 }));
    EXPECT_EQ (startNoteChoicesFor (48, 72), (std::vector<int> { 24, 36, 48, 60, 72, 84 }));
    ASSERT_EQ (keyboardSizePresets().size(), 6u);
    // Each preset is a key count and a start note: 76 keys from 28 end at 28 + 75 = 103.
    EXPECT_EQ (keyboardSizePresets()[4], (std::pair<int, int> { 76, 28 }));
    EXPECT_EQ (keyboardBendRanges(), (std::vector<int> { 1, 2, 3, 5, 7, 12, 24, 48 }));
}

TEST_F (KeyboardWidgetFixture, AFreshPanelShowsTheConstructorValues)
{
    auto stack = panel();
    ASSERT_NE (stack, nullptr);
    EXPECT_EQ (combo (*stack, "Keys").getText(), "88 keys");
    EXPECT_EQ (combo (*stack, "Start").getNumItems(), 1);
    EXPECT_EQ (combo (*stack, "Start").getText(), "A0");
    EXPECT_EQ (combo (*stack, "Key style").getNumItems(), 7);
    EXPECT_EQ (combo (*stack, "Key style").getText(), "Console Light");
    EXPECT_EQ (combo (*stack, "Note colours").getText(), "Auto");
    EXPECT_EQ (combo (*stack, "Note colours").getNumItems(), 9);
    EXPECT_EQ (combo (*stack, "Content").getText(), "Note names");
    EXPECT_EQ (combo (*stack, "Position").getText(), "Above the keys");
    EXPECT_EQ (stack->rows[(size_t) row (*stack, "Edges")].valueLabel->getText(), "0%");
    EXPECT_TRUE (stack->isShown (row (*stack, "Content")));
    // The bend rows are hidden here and appear once the glide is switched on.
    EXPECT_FALSE (stack->isShown (row (*stack, "Bend range")));
    EXPECT_FALSE (stack->isShown (row (*stack, "Bend shows")));
    // The hex escapes stand in a literal of their own, because an escape runs on through hex
    // digits and would swallow the 2 of "2 semitones".
    EXPECT_EQ (combo (*stack, "Bend range").getItemText (1), juce::String::fromUTF8 ("\xc2\xb1") + "2 semitones");
}

TEST_F (KeyboardWidgetFixture, KeyCountsKeepACStartWhenItFits)
{
    auto stack = panel();
    // The old start 21 is not among the starts for 61 keys, so the range moves to 36 and ends at
    // 36 + 60 = 96.
    choose (*stack, "Keys", 3); // 61 keys
    EXPECT_EQ (widget->kbLow, 36);
    EXPECT_EQ (widget->kbHigh, 96);
    EXPECT_EQ (combo (*stack, "Start").getNumItems(), 3);
    EXPECT_EQ (combo (*stack, "Start").getText(), "C2");
    choose (*stack, "Keys", 2); // 49 keys keep the start
    EXPECT_EQ (widget->kbLow, 36);
    EXPECT_EQ (widget->kbHigh, 84);
    // 88 keys from 36 would end at 123, above the top key, so here the start has to move.
    choose (*stack, "Keys", 5); // 88 keys
    EXPECT_EQ (widget->kbLow, 21);
    EXPECT_EQ (widget->kbHigh, 108);

    choose (*stack, "Keys", 3);
    // Item 2 is the third of 24, 36 and 48, and 48 + 60 = 108.
    choose (*stack, "Start", 2); // C3, keeping the span of 61
    EXPECT_EQ (widget->kbLow, 48);
    EXPECT_EQ (widget->kbHigh, 108);
    // Five choices were made and five changes reported: refilling the Start list after a new key
    // count must not report a change of its own.
    EXPECT_EQ (changes, 5);
}

TEST_F (KeyboardWidgetFixture, ASpanWithoutAPresetOffersItsOwnStart)
{
    // 40..70 is 31 keys, which no preset has. The Keys box shows 25, but the Start box still works
    // from the real range and lists 40 (E2) between the Cs.
    widget->setRange (40, 70);
    auto stack = panel();
    EXPECT_EQ (combo (*stack, "Keys").getText(), "25 keys");
    EXPECT_EQ (combo (*stack, "Start").getNumItems(), 6);
    EXPECT_EQ (combo (*stack, "Start").getText(), "E2");
}

TEST_F (KeyboardWidgetFixture, PanelRowsApplyTheirValues)
{
    auto stack = panel();
    choose (*stack, "Key style", 5);
    EXPECT_EQ (widget->kbStyle, "Neon");
    EXPECT_TRUE (widget->keyboard.isNeon());
    // The place in the menu is not the stored value: item 3 stores colour mode 2.
    choose (*stack, "Note colours", 3); // the Accent colour map, not the solid accent
    EXPECT_EQ (widget->kbKeyColor, 2);
    EXPECT_EQ (widget->keyboard.keyColourMode, 2);

    auto* glide = dynamic_cast<SettingsStack::Toggle*> (stack->rows[(size_t) row (*stack, "Pitch bend glide")].control);
    ASSERT_NE (glide, nullptr);
    glide->setOn (true, true);
    EXPECT_TRUE (widget->kbBendGlide);
    EXPECT_TRUE (stack->isShown (row (*stack, "Bend range")));
    // Item 5 is the sixth offered range: 1, 2, 3, 5, 7, 12.
    choose (*stack, "Bend range", 5);
    EXPECT_EQ (widget->kbBendRange, 12);
    // 8191 is the highest value of a 14-bit pitch bend centred on 0. It must give the full 12
    // semitones; dividing by 8192 would give about 11.9985 and fail.
    widget->setBendAndWheel (8191, 0);
    EXPECT_FLOAT_EQ (widget->keyboard.bend, 12.0f);
    glide->setOn (false, true);
    EXPECT_FALSE (stack->isShown (row (*stack, "Bend range")));
    EXPECT_EQ (widget->keyboard.bend, 0.0f); // the drawn bend goes back to none
}

TEST_F (KeyboardWidgetFixture, SettingsRoundTripThroughTheLayoutElement)
{
    // The values are chosen to differ from those of a new widget, such as 36..96 against 21..108,
    // so that a setting lost on the way shows up in the comparison.
    widget->setRange (36, 96);
    widget->setKeyStyle ("Grand");
    widget->setKeyColour (4);
    widget->setShowSustain (true);
    widget->setShowNoteNames (false);
    widget->setNoteLabelMode (2);
    widget->setLabelPlacement (1);
    widget->setShowOctaves (false);
    widget->setKeyEdge (0.35f);
    widget->setSustainFade (true);
    widget->setBendGlide (true);
    widget->setBendRange (4);
    widget->setBendMode (1);
    widget->setWheelStrips (true);

    juce::XmlElement saved ("Widget");
    widget->saveSettings (saved);
    EXPECT_EQ (saved.getStringAttribute ("kbShowSustain"), "1");
    // The 14 setters above give 15 attributes, since the range is stored as two. The order is
    // fixed as well: kbLow comes first at index 0 and kbWheelStrips last at index 14.
    EXPECT_EQ (saved.getAttributeName (0), "kbLow");
    EXPECT_EQ (saved.getAttributeName (14), "kbWheelStrips");

    juce::MidiKeyboardState otherState;
    KeyboardWidget loaded (otherState, nullptr, nullptr);
    loaded.loadSettings (saved);
    juce::XmlElement again ("Widget");
    loaded.saveSettings (again);
    // Passing false makes the order of the attributes count in the comparison too.
    EXPECT_TRUE (again.isEquivalentTo (&saved, false)) << again.toString();
    EXPECT_EQ (loaded.kbKeyEdge, 0.35f);
    EXPECT_EQ (loaded.kbBendRange, 4); // kept although it is not one of the offered ranges
    EXPECT_EQ (loaded.keyboard.bendMode, 1);
    EXPECT_TRUE (loaded.keyboard.isGrand());

    auto stack = loaded.createSettingsPanel ({});
    auto* s = dynamic_cast<SettingsStack*> (stack.get());
    // The stored 4 has no entry in the menu, so the box shows 2 semitones, although 3 and 5 are
    // closer. Opening the panel leaves kbBendRange alone.
    EXPECT_EQ (combo (*s, "Bend range").getText(), juce::String::fromUTF8 ("\xc2\xb1") + "2 semitones");
}

TEST_F (KeyboardWidgetFixture, AMissingSustainAttributeTurnsTheButtonOn)
{
    // A missing attribute does not mean the same for each setting. The range stays at the 48 set
    // just below, while a missing kbShowSustain reads as on, the opposite of what a new widget
    // has.
    juce::XmlElement bare ("Widget");
    widget->setRange (48, 72);
    widget->loadSettings (bare);
    EXPECT_TRUE (widget->kbShowSustain);
    EXPECT_EQ (widget->kbLow, 48);
    EXPECT_EQ (widget->kbStyle, "Console Light");

    juce::XmlElement odd ("Widget");
    // Bad values are handled one by one. A style name must match in case to be shown, bend mode 7
    // falls back to 0, and colour 99 is brought down to the highest, 7. "nan" becomes 0, which
    // needs care because comparisons with NaN are false and a plain clamp can let it through.
    odd.setAttribute ("kbStyle", "neon");
    odd.setAttribute ("kbBendMode", 7);
    odd.setAttribute ("kbKeyColor", 99);
    odd.setAttribute ("kbKeyEdge", "nan");
    widget->loadSettings (odd);
    EXPECT_EQ (widget->kbStyle, "neon"); // kept, while the first look is shown
    EXPECT_FALSE (widget->keyboard.isNeon());
    EXPECT_EQ (widget->kbBendMode, 0);
    EXPECT_EQ (widget->kbKeyColor, 7);
    EXPECT_EQ (widget->kbKeyEdge, 0.0f);
}

TEST_F (KeyboardWidgetFixture, NoteLabelsFollowModeKeyAndChord)
{
    EXPECT_EQ (widget->noteLabel (61), "Db");
    widget->setKeyIndex (2); // D major spells it sharp
    EXPECT_EQ (widget->noteLabel (61), "C#");
    widget->setKeyIndex (0);

    // The first list holds the sounding notes and the second the held ones. Over this C major
    // chord, 64 is E, the third, hence "III" in one mode and "3" in the other.
    auto snapshot = makeMusicSnapshot ({ 60, 64, 67 }, { 60, 64, 67 }, 0);
    widget->setMusicSnapshot (snapshot);
    widget->setNoteLabelMode (1);
    EXPECT_EQ (widget->noteLabel (64), "III");
    widget->setNoteLabelMode (2);
    EXPECT_EQ (widget->noteLabel (64), "3");
    EXPECT_EQ (widget->keyboard.labelProbe, "#11");

    widget->setNoteLabelMode (0);
    // With names placed on the keys the widget hands them to the keyboard, one entry for each note
    // of the chord.
    widget->setLabelPlacement (1);
    EXPECT_EQ (widget->keyboard.noteLabels.size(), 3u);
    EXPECT_EQ (widget->keyboard.noteLabels.at (67), "G");
}

TEST_F (KeyboardWidgetFixture, NewNamesAboveTheKeysRepaintOnlyTheColumnsTheyWereAndAreIn)
{
    // JUCE drops repaint requests from a component that is not visible, so the recorder would see
    // nothing without this.
    widget->setVisible (true);
    // The widget takes ownership of the recorder through setCachedComponentImage, so the test must
    // not delete it.
    auto* recorder = new RepaintRecorder();
    widget->setCachedComponentImage (recorder);
    const int band = widget->labelBandHeight();
    // A snapshot paints the component directly and not through its cached image, so the recorder's
    // empty paint does not blank it.
    const auto picture = [this] { return widget->createComponentSnapshot (widget->getLocalBounds(), true, 1.0f); };
    auto before = picture();

    struct Step
    {
        std::vector<int> notes;
    };
    // A chord low down, one high up, one overlapping it, then none: each repaint must hold every
    // pixel of the band that changed, and leave the band's ends, far from every chord, alone.
    for (const auto& step : { Step { { 36, 40, 43 } }, Step { { 84, 88, 91 } }, Step { { 86, 89, 93 } }, Step { {} } })
    {
        // Cleared before each step, so the recorded areas belong to one change of chord. That
        // change has to cover the old names as well as the new: the last step draws none and must
        // still erase the chord before it.
        recorder->reset();
        widget->setMusicSnapshot (makeMusicSnapshot (step.notes, step.notes, 0));
        const auto after = picture();
        const auto repainted = recorder->united();
        EXPECT_FALSE (recorder->whole);
        // The chords lie well inside these limits. With white keys of 19.2 px, the lowest note,
        // 36, starts near x = 173 and the highest, 93, ends near 826 of 1000.
        EXPECT_GT (repainted.getX(), 40) << repainted.toString();
        EXPECT_LT (repainted.getRight(), widget->getWidth() - 40) << repainted.toString();
        int changed = 0;
        for (int y = 0; y < band; ++y)
            for (int x = 0; x < widget->getWidth(); ++x)
                if (after.getPixelAt (x, y) != before.getPixelAt (x, y))
                {
                    ++changed;
                    EXPECT_TRUE (repainted.contains (x, y)) << x << ", " << y << " outside " << repainted.toString();
                }
        // If no pixel had changed, the loop would have tested nothing and passed.
        EXPECT_GT (changed, 0);
        before = after;
    }
}

TEST_F (KeyboardWidgetFixture, SnapshotsChooseBetweenTheLiveStateAndTheirOwnNotes)
{
    state.noteOn (1, 50, 1.0f);
    auto live = makeMusicSnapshot ({ 50 }, { 50 }, 0);
    widget->setMusicSnapshot (live);
    EXPECT_FALSE (widget->keyboard.useShownNotes);

    auto held = makeMusicSnapshot ({ 60, 64, 67 }, {}, 0);
    // Note 50 is still on in the live state. Because the snapshot says it differs from live, the
    // keyboard must show the snapshot's own 60, 64 and 67 and ignore 50.
    held.holding = held.differsFromLive = true;
    setHoldFadeHeld (true);
    widget->setMusicSnapshot (held);
    EXPECT_TRUE (widget->keyboard.useShownNotes);
    EXPECT_TRUE (widget->keyboard.isKeyDown (64));
    EXPECT_FALSE (widget->keyboard.isKeyDown (50));
    EXPECT_TRUE (widget->keyboard.fadeAllHeld);
    // This setting lives outside the widget, so it is put back for the tests that follow.
    setHoldFadeHeld (false);
}

TEST_F (KeyboardWidgetFixture, TheSustainTextTogglesTheSwitch)
{
    // The button's bounds are read after a paint, and clicks are tested against them.
    paintWithSustainButton();
    ASSERT_FALSE (widget->sustainButtonBounds.isEmpty());

    widget->mouseDown (mouseAt (*widget, { 40.0f, 10.0f }, true));
    EXPECT_TRUE (sustain);
    // The switch is already on, so a click wrongly taken as a hit would turn it off. The click
    // after the button is hidden is checked in the same way.
    widget->mouseDown (mouseAt (*widget, { 400.0f, 10.0f }, true)); // beside the text
    EXPECT_TRUE (sustain);
    widget->setShowSustain (false);
    widget->mouseDown (mouseAt (*widget, { 40.0f, 10.0f }, true));
    EXPECT_TRUE (sustain);
}

TEST_F (KeyboardWidgetFixture, ARepaintOfTheKeysAloneLeavesTheSustainButtonDrawnAndClickable)
{
    const auto whole = paintWithSustainButton();
    const auto button = widget->sustainButtonBounds;
    ASSERT_FALSE (button.isEmpty());

    // Each repaint is drawn over a copy of the whole paint with the button's corner cleared: a
    // repaint that reaches the button draws it as the whole paint did.
    const auto corner = button.withTop (0).withRight (button.getRight() + 4);
    // A clip is given as x, y, width and height. The first two miss the button and the last two
    // reach it, wholly or in part.
    const struct
    {
        juce::Rectangle<int> clip;
        bool drawsTheButton;
        const char* what;
    } repaints[] = { { { 300, 20, 200, 180 }, false, "keys to the right of the button" },
                     { { 0, 30, 600, 170 }, false, "the keys below it" },
                     { corner, true, "the button alone" },
                     { { button.getX() + 10, 0, 4, 4 }, true, "a corner of it" } };
    for (const auto& r : repaints)
    {
        auto image = whole.createCopy();
        image.clear (corner);
        {
            juce::Graphics g (image);
            g.reduceClipRegion (r.clip);
            widget->paintEntireComponent (g, true);
        }
        if (r.drawsTheButton)
        {
            // Only the overlap of clip and corner is compared: the rest of the corner was cleared
            // and nothing may draw there.
            EXPECT_EQ (largestChannelDifference (image, whole, r.clip.getIntersection (corner)), 0) << r.what;
        }
        // A clipped repaint must not shrink or empty the stored bounds, or later clicks on the
        // button would miss.
        EXPECT_EQ (widget->sustainButtonBounds, button) << r.what;
    }

    widget->mouseDown (mouseAt (*widget, juce::Point<float> (button.getCentre().toFloat()), true));
    EXPECT_TRUE (sustain) << "the button still answers after repaints that did not reach it";
}

TEST_F (KeyboardWidgetFixture, OwnSourceShowsNothingUntilItsFirstSnapshotAndReleasesMouseNotes)
{
    juce::Component host;
    host.setBounds (widget->getBounds());
    host.addAndMakeVisible (*widget);
    if (harmolux::test::hasDisplay())
    {
        host.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        host.setVisible (true);
        harmolux::test::pumpMessages (20);
    }
    const auto key = widget->keyboard.getRectangleForKey (60);
    // Five pixels above the bottom edge is the front of the white key, where no black key reaches.
    widget->keyboard.mouseDown (mouseAt (widget->keyboard, { key.getCentreX(), key.getBottom() - 5.0f }, true));
    ASSERT_TRUE (state.isNoteOn (1, 60));

    // No mouseUp has been sent, so the note is still sounding, and the change of source itself
    // must end it. All channels are checked afterwards.
    widget->setMidiSource ("track:student", "Lesson partner");
    EXPECT_FALSE (state.isNoteOnForChannels (0xffff, 60)); // no stuck note
    EXPECT_TRUE (widget->keyboard.useShownNotes);
    EXPECT_TRUE (widget->keyboard.shownNotes.empty());

    // An empty source id returns the keyboard to the live state.
    widget->setMidiSource ({}, {});
    EXPECT_FALSE (widget->keyboard.useShownNotes);
    // The host is a local and the widget belongs to the fixture, so they are parted before the
    // host goes.
    host.removeChildComponent (widget.get());
    host.removeFromDesktop();
}

//==============================================================================
TEST (KeyboardWidgetProcessor, LightsExactlyTheHeldKeysAfterOneTickAndRepaintsOnlyTheirStrip)
{
    loadEmbeddedFonts();
    setFixedFrameRate (0);
    harmolux::test::ProcessorHarness harness;
    auto& processor = *harness.processor;
    KeyboardWidget widget (processor.keyboardState, [&processor] { return processor.sustainEnabled.load(); },
                           [&processor] (bool on) { processor.sustainEnabled.store (on); });
    widget.setBounds (0, 0, 1265, 160);
    widget.setVisible (true);
    auto* recorder = new RepaintRecorder();
    // This recorder sits on the inner keyboard, so the areas are in its coordinates and repaints
    // of the band above are not counted.
    widget.keyboard.setCachedComponentImage (recorder);
    // The first tick settles the new widget, and its repaints are thrown away so that only those
    // caused by notes remain.
    widget.tick();
    recorder->reset();

    harness.run ({ harness.on (60), harness.on (64), harness.on (67) });
    widget.tick();
    std::vector<int> lit;
    for (const auto& entry : widget.keyboard.lastLitKeys)
        lit.push_back (entry.first);
    EXPECT_EQ (lit, (std::vector<int> { 60, 64, 67 }));

    // The repaint may reach three white keys past the outer notes on each side, but no further.
    const float margin = 3.0f * widget.keyboard.getKeyWidth();
    const auto& kb = widget.keyboard;
    const auto strip = [&] (int from, int to)
    {
        return juce::Rectangle<float>::leftTopRightBottom (kb.getRectangleForKey (from).getX() - margin, 0.0f,
                                                           kb.getRectangleForKey (to).getRight() + margin, (float) kb.getHeight())
            .getSmallestIntegerContainer();
    };
    EXPECT_FALSE (recorder->whole);
    ASSERT_FALSE (recorder->areas.empty());
    // The two checks bound the repaint from both sides: no larger than the strip, and large enough
    // to cover the middle key of the chord.
    EXPECT_TRUE (strip (60, 67).contains (recorder->united())) << recorder->united().toString();
    EXPECT_TRUE (recorder->united().contains (kb.getRectangleForKey (64).getSmallestIntegerContainer()));

    recorder->reset();
    harness.run ({ harness.off (64) });
    widget.tick();
    // One tick after its release the key is no longer lit.
    EXPECT_EQ (widget.keyboard.lastLitKeys.count (64), 0u);
    EXPECT_FALSE (recorder->whole);
    EXPECT_TRUE (strip (64, 64).contains (recorder->united())) << recorder->united().toString();

    // The snapshot of what the processor holds keeps the live view.
    widget.setMusicSnapshot (makeMusicSnapshot (processor.getSoundingNotes(), processor.getHeldNotes(), 0));
    // The snapshot matches what the processor sounds, so the keyboard keeps reading the live state
    // and does not switch to a list of shown notes.
    EXPECT_FALSE (widget.keyboard.useShownNotes);
    EXPECT_EQ (widget.keyboard.heldNotes, (std::vector<int> { 60, 67 }));

    recorder->reset();
    widget.tick();
    EXPECT_EQ (recorder->count, 0); // nothing changed: nothing repainted
}
} // namespace

#include "widgets/WidgetFactory.h"

namespace
{
TEST (KeyboardWidgetFactory, MakesAKeyboardOverTheProcessorsKeyboardStateAndSustainSwitch)
{
    // The harness is declared before the widget and so outlives it, which the widget needs because
    // it refers to the processor's state.
    harmolux::test::ProcessorHarness harness;
    auto& processor = *harness.processor;
    int canvasRepaints = 0;
    const auto services = makeWidgetFactoryServices (processor, [&canvasRepaints] { ++canvasRepaints; });
    auto made = createWidget ("keyboard", services);
    auto* widget = dynamic_cast<KeyboardWidget*> (made.get());
    ASSERT_NE (widget, nullptr);
    // The addresses are compared because an equal copy would not do: notes played in the processor
    // have to reach this keyboard.
    EXPECT_EQ (&widget->keyboard.state, &processor.keyboardState);
    widget->setSustainOn (true);
    EXPECT_TRUE (processor.sustainEnabled.load());
    EXPECT_TRUE (widget->isSustainOn());
    // Exactly one repaint is asked for across making the widget and switching the sustain.
    EXPECT_EQ (canvasRepaints, 1);
}
} // namespace

/*
 * Drives a MetronomeBar with made-up mouse, wheel and editor events, without a window except in
 * the focus case, and checks what it writes into the MetronomeEngine it was built on. The fixture
 * counts onChange calls beside the engine's values, because several gestures must notify without
 * changing anything. Most tests walk a table: they set the engine back to 120 BPM in 4/4, perform
 * one gesture and compare tempo, numerator and denominator. Layout is checked through the area
 * getters and drawing through an off-screen image. The case that needs real keyboard focus runs in
 * a child process.
 */
#include "look/MetronomeBar.h"

#include "canvas/CanvasTestSupport.h"
#include "look/LookTestSupport.h"
#include "midi/MetronomeEngine.h"
#include "support/HangGuard.h"
#include "support/PrivateXServer.h"
#include "support/SelfProcess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using harmolux::test::leftButton;
using harmolux::test::leftWithShift;
using harmolux::test::mouseEventAt;

namespace
{
// Holds one engine and one bar for each test. The engine is declared before the bar, which refers
// to it, so it is also destroyed after it.
class MetronomeBarTest : public looktest::LookTest
{
protected:
    void SetUp() override
    {
        LookTest::SetUp();
        engine.prepare (48000.0);
        bar = std::make_unique<MetronomeBar> (engine);
        bar->setBounds (0, 0, 600, 40);
        // Counts notifications only. Tests set the counter back to 0 before the gesture they
        // measure.
        bar->onChange = [this] { ++changes; };
    }

    void TearDown() override
    {
        // The bar has to go before the base class cleans up, since it is a live component until
        // then.
        bar.reset();
        LookTest::TearDown();
    }

    // Runs the engine for one silent stereo block of 512 samples, about 10.7 ms at 48 kHz. That is
    // enough for it to act on a changed setting and far too short to reach a second beat at 120
    // BPM, which is 500 ms away.
    void renderBlock()
    {
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        engine.renderBlock (buffer, nullptr, 512, {});
    }

    /** Press in the centre of the area, move vertically by dy (positive is up), release. */
    void drag (juce::Rectangle<int> area, int dy, juce::ModifierKeys mods = leftButton)
    {
        // The press point c goes into every event of the gesture, so the bar can measure the
        // distance from it even at the release.
        const auto c = area.getCentre();
        bar->mouseDown (mouseEventAt (*bar, c, mods, c));
        // Screen y grows downwards, hence the minus sign for an upward move.
        bar->mouseDrag (mouseEventAt (*bar, c.translated (0, -dy), mods, c, true));
        bar->mouseUp (mouseEventAt (*bar, c.translated (0, -dy), mods, c, true));
    }

    void click (juce::Rectangle<int> area)
    {
        const auto c = area.getCentre();
        bar->mouseDown (mouseEventAt (*bar, c, leftButton, c));
        bar->mouseUp (mouseEventAt (*bar, c, leftButton, c));
    }

    void wheel (juce::Rectangle<int> area, float deltaY, juce::ModifierKeys mods = {})
    {
        // The braces set the other wheel fields to zero or false, so only the vertical delta can
        // have an effect.
        juce::MouseWheelDetails w {};
        w.deltaY = deltaY;
        bar->mouseWheelMove (mouseEventAt (*bar, area.getCentre(), mods, area.getCentre()), w);
    }

    juce::Image render()
    {
        // The image starts out transparent and has the bar's own size, so bar coordinates serve
        // directly as pixel coordinates.
        juce::Image image (juce::Image::ARGB, bar->getWidth(), bar->getHeight(), true);
        juce::Graphics g (image);
        bar->paintEntireComponent (g, true);
        return image;
    }

    MetronomeEngine engine;
    std::unique_ptr<MetronomeBar> bar;
    int changes = 0;
};

TEST_F (MetronomeBarTest, MetricsFollowTheHeightWithClampsAndTheFixedSize)
{
    struct Case
    {
        int height;
        float fixed;
        int pad, gap, textPad;
        float tempoFont, labelFont, signatureFont;
        int dot;
    };
    // A fixed size of 0 lets the fonts follow the height, while 14.5 sets all three alike. The dot
    // is half of what the two pads leave, at most 18: height 34 gives (34 - 2 x 5) / 2 = 12, and
    // height 60 gives 20, cut to 18.
    const Case cases[] = {
        { 60, 0.0f, 10, 10, 10, 20.8f, 16.0f, 18.4f, 18 },
        { 20, 0.0f, 3, 5, 6, 13.0f, 10.0f, 11.0f, 7 },
        { 200, 0.0f, 14, 16, 13, 40.0f, 22.0f, 26.0f, 18 },
        { 34, 14.5f, 5, 5, 9, 14.5f, 14.5f, 14.5f, 12 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.height);
        bar->fixedFontSize = c.fixed;
        const auto m = bar->computeMetrics (c.height);
        EXPECT_EQ (m.pad, c.pad);
        EXPECT_EQ (m.gap, c.gap);
        EXPECT_EQ (m.textPad, c.textPad);
        EXPECT_FLOAT_EQ (m.tempoFontSize, c.tempoFont);
        EXPECT_FLOAT_EQ (m.labelFontSize, c.labelFont);
        EXPECT_FLOAT_EQ (m.timeSignatureFontSize, c.signatureFont);
        // Two dots whose centres are 1.5 dots apart span 2.5 dots, with text padding on both
        // sides. For the last row that is 30 + 2 x 9 = 48.
        EXPECT_EQ (m.lightsWidth, juce::roundToInt (2.5 * c.dot) + 2 * c.textPad);
        EXPECT_GT (m.tempoWidth, m.tapWidth);
        // Four boxes in a row have three gaps between them and a pad at either end.
        EXPECT_EQ (bar->getIdealWidth (c.height),
                   m.lightsWidth + 3 * m.gap + 2 * m.pad + m.timeSignatureWidth + m.tempoWidth + m.tapWidth);
    }
}

TEST_F (MetronomeBarTest, NarrowBarsDropTapThenTheTimeSignatureAndCentreWhatStays)
{
    const int h = 34;
    // The limits are taken from the bar's own metrics, not written as numbers, so they move along
    // with the font's widths.
    const auto m = bar->computeMetrics (h);
    const int ideal = bar->getIdealWidth (h);
    const int withoutTap = m.tempoWidth + m.timeSignatureWidth + m.lightsWidth + 2 * m.gap + 2 * m.pad;

    struct Case
    {
        int width;
        bool tap, signature;
    };
    // Each limit is tried at the exact width and one pixel below it. The last width, 40, shows
    // that tempo and lights stay even in a very narrow bar.
    for (const auto& c : { Case { ideal, true, true }, Case { ideal - 1, false, true }, Case { withoutTap, false, true },
                           Case { withoutTap - 1, false, false }, Case { 40, false, false } })
    {
        SCOPED_TRACE (c.width);
        bar->setSize (c.width, h);
        EXPECT_EQ (! bar->getTapArea().isEmpty(), c.tap);
        EXPECT_EQ (! bar->getTimeSignatureArea().isEmpty(), c.signature);
        EXPECT_FALSE (bar->getTempoArea().isEmpty());
        EXPECT_FALSE (bar->getLightsArea().isEmpty());
        // The width test leaves out the 40-pixel case, which is not checked for centring.
        if (! c.signature && c.width > 200)
        {
            // Only tempo and lights: centred in the bar.
            const int left = bar->getTempoArea().getX();
            const int right = c.width - bar->getLightsArea().getRight();
            // An odd remainder cannot be halved evenly, so the sides may differ by one pixel.
            EXPECT_LE (std::abs (left - right), 1);
        }
    }

    // The two fields split the time-signature box around the slash.
    bar->setSize (ideal, h);
    const auto seg = bar->getTimeSignatureArea();
    EXPECT_EQ (bar->getNumeratorArea().getX(), seg.getX() + m.textPad);
    EXPECT_GE (bar->getNumeratorArea().getWidth(), 8);
    EXPECT_GT (bar->getDenominatorArea().getX(), bar->getNumeratorArea().getRight());
    EXPECT_EQ (bar->getDenominatorArea().getRight(), seg.getRight() - m.textPad);
    // One pixel inside the box is still text padding, left of the numerator. A press there belongs
    // to no field.
    EXPECT_EQ (bar->partAt (seg.getX() + 1, seg.getCentreY()), MetronomeBar::Part::none);
}

TEST_F (MetronomeBarTest, DenominatorIndexPicksTheNearestEntryAndTheSmallerOnATie)
{
    // The indices stand for 1, 2, 4, 8 and 16. The ties are 3, 6 and 12, which go to 2, 4 and 8.
    // Values outside the list end at its nearest end: 0 and -5 at index 0, 32 at index 4.
    const std::pair<int, int> cases[] = { { 1, 0 }, { 2, 1 }, { 3, 1 }, { 4, 2 }, { 6, 2 }, { 7, 3 }, { 12, 3 },
                                          { 13, 4 }, { 16, 4 }, { 32, 4 }, { 0, 0 }, { -5, 0 } };
    for (const auto& [value, index] : cases)
        EXPECT_EQ (MetronomeBar::denominatorIndex (value), index) << value;
}

TEST_F (MetronomeBarTest, DragsChangeTheFieldUnderThePress)
{
    struct Case
    {
        const char* name;
        MetronomeBar::Part part;
        int dy;
        bool shift;
        double bpm;
        int numerator, denominator;
    };
    // Twenty pixels change the tempo by 10 BPM, or by 2 with Shift. Sixteen pixels move the
    // numerator by two. The denominator moves along its list of powers of two: 25 pixels take it
    // two entries up, from 4 to 16, and 9 pixels are not yet enough for one. Far drags stop at 400
    // BPM and at a numerator of 1.
    const Case cases[] = {
        { "denominator up 25", MetronomeBar::Part::denominator, 25, false, 120.0, 4, 16 },
        { "denominator down 10", MetronomeBar::Part::denominator, -10, false, 120.0, 4, 2 },
        { "denominator up 9", MetronomeBar::Part::denominator, 9, false, 120.0, 4, 4 },
        { "numerator up 16", MetronomeBar::Part::numerator, 16, false, 120.0, 6, 4 },
        { "numerator down far", MetronomeBar::Part::numerator, -200, false, 120.0, 1, 4 },
        { "tempo up 20", MetronomeBar::Part::tempo, 20, false, 130.0, 4, 4 },
        { "tempo up 20 fine", MetronomeBar::Part::tempo, 20, true, 122.0, 4, 4 },
        { "tempo up far", MetronomeBar::Part::tempo, 2000, false, 400.0, 4, 4 },
        { "two pixels is no drag", MetronomeBar::Part::tempo, 2, false, 120.0, 4, 4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Every row starts from the same state, so the rows do not depend on their order.
        engine.bpm = 120.0;
        engine.numerator = 4;
        engine.denominator = 4;
        changes = 0;
        const auto area = c.part == MetronomeBar::Part::tempo       ? bar->getTempoArea()
                          : c.part == MetronomeBar::Part::numerator ? bar->getNumeratorArea()
                                                                    : bar->getDenominatorArea();
        drag (area, c.dy, c.shift ? leftWithShift : leftButton);
        EXPECT_NEAR (engine.bpm.load(), c.bpm, 1e-9);
        EXPECT_EQ (engine.numerator.load(), c.numerator);
        EXPECT_EQ (engine.denominator.load(), c.denominator);
        // Only a lower bound, as a drag may notify more than once. The 9-pixel denominator drag
        // has to notify as well, although its value stays at 4.
        EXPECT_GE (changes, std::abs (c.dy) > 2 ? 1 : 0);
        if (std::abs (c.dy) <= 2)
        {
            EXPECT_EQ (changes, 0); // a click on the tempo is no change
        }
    }
}

TEST_F (MetronomeBarTest, WheelStepsEachFieldAndIgnoresAZeroDelta)
{
    struct Case
    {
        MetronomeBar::Part part;
        float delta;
        bool shift;
        double bpm;
        int numerator, denominator;
        int changes;
    };
    // The direction of the wheel counts and not its amount: 0.5 moves the numerator by a whole
    // step, and -0.2 with Shift lowers the tempo by the full fine step of 0.1.
    const Case cases[] = {
        { MetronomeBar::Part::tempo, 1.0f, false, 121.0, 4, 4, 1 },
        { MetronomeBar::Part::tempo, -0.2f, true, 119.9, 4, 4, 1 },
        { MetronomeBar::Part::numerator, 0.5f, false, 120.0, 5, 4, 1 },
        { MetronomeBar::Part::denominator, -1.0f, false, 120.0, 4, 2, 1 },
        { MetronomeBar::Part::denominator, 1.0f, false, 120.0, 4, 8, 1 },
        { MetronomeBar::Part::tempo, 0.0f, false, 120.0, 4, 4, 0 },
        { MetronomeBar::Part::lights, 1.0f, false, 120.0, 4, 4, 0 },
    };
    for (const auto& c : cases)
    {
        // Packs part and delta into one number for the failure message; it plays no role in the
        // check.
        SCOPED_TRACE ((int) c.part * 100 + (int) (c.delta * 10));
        engine.bpm = 120.0;
        engine.numerator = 4;
        engine.denominator = 4;
        changes = 0;
        const auto area = c.part == MetronomeBar::Part::tempo       ? bar->getTempoArea()
                          : c.part == MetronomeBar::Part::numerator ? bar->getNumeratorArea()
                          : c.part == MetronomeBar::Part::lights    ? bar->getLightsArea()
                                                                    : bar->getDenominatorArea();
        wheel (area, c.delta, c.shift ? juce::ModifierKeys (juce::ModifierKeys::shiftModifier) : juce::ModifierKeys());
        EXPECT_NEAR (engine.bpm.load(), c.bpm, 1e-9);
        EXPECT_EQ (engine.numerator.load(), c.numerator);
        EXPECT_EQ (engine.denominator.load(), c.denominator);
        EXPECT_EQ (changes, c.changes);
    }
}

TEST_F (MetronomeBarTest, TapSeriesSetsTheTempoFromTheAverageInterval)
{
    double now = 10000.0;
    // Replaces the bar's clock with a variable in milliseconds, so the intervals are exact and the
    // test never waits.
    bar->tapClock = [&now] { return now; };
    struct Step
    {
        double advance;
        double bpm;
    };
    // First tap only starts; then 500 ms intervals give 120, a 250 ms one moves the average; a
    // pause over 2 s starts a new series and keeps the tempo.
    const Step steps[] = { { 0, 100.0 }, { 500, 120.0 }, { 500, 120.0 }, { 250, 60000.0 / (1250.0 / 3.0) },
                           { 2500, 60000.0 / (1250.0 / 3.0) }, { 400, 150.0 } };
    // Starts at a tempo that no tap produces, so the first row shows that a single tap leaves it
    // alone. In the fourth row the intervals 500, 500 and 250 average 416.7 ms, which is 144 BPM.
    // After the pause only the new 400 ms interval counts, giving 150.
    engine.bpm = 100.0;
    for (const auto& s : steps)
    {
        now += s.advance;
        changes = 0;
        click (bar->getTapArea());
        EXPECT_NEAR (engine.bpm.load(), s.bpm, 1e-6) << "after " << s.advance;
        // Each tap notifies once, including the first and the one after the pause, which leave the
        // tempo as it was.
        EXPECT_EQ (changes, 1);
    }
}

TEST_F (MetronomeBarTest, HostAndFileLocksDimAndFreezeTheirFields)
{
    struct Case
    {
        int source;
        bool locked;
        bool tempoFrozen, meterFrozen;
        const char* tag;
    };
    // In the last row the source is still the file but its tempo is not known. The tempo is then
    // free while the time signature stays frozen, so the two locks have to be judged separately.
    const Case cases[] = { { 1, true, true, true, "HOST" }, { 2, true, true, true, "FILE" }, { 2, false, false, true, "" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.source * 10 + (c.locked ? 1 : 0));
        engine.tempoSource = c.source;
        engine.tempoKnown = c.locked;
        engine.bpm = 120.0;
        engine.numerator = 4;
        engine.denominator = 4;
        double now = 1000.0;
        bar->tapClock = [&now] { return now; };
        // Three taps 300 ms apart would ask for 200 BPM, well away from the 120 that a frozen
        // tempo must keep.
        for (int i = 0; i < 3; ++i, now += 300.0)
            click (bar->getTapArea());
        drag (bar->getTempoArea(), 40);
        wheel (bar->getTempoArea(), 1.0f);
        drag (bar->getNumeratorArea(), 40);
        wheel (bar->getDenominatorArea(), 1.0f);
        if (c.tempoFrozen)
            EXPECT_DOUBLE_EQ (engine.bpm.load(), 120.0);
        else
            EXPECT_NE (engine.bpm.load(), 120.0);
        EXPECT_EQ (engine.numerator.load(), 4);
        EXPECT_EQ (engine.denominator.load(), 4);

        // A double click opens the editor only on a field that may be changed.
        bar->mouseDoubleClick (mouseEventAt (*bar, bar->getTempoArea().getCentre()));
        EXPECT_EQ (bar->getEditField(), c.tempoFrozen ? MetronomeBar::EditField::none : MetronomeBar::EditField::tempo);
        // Closes the editor that the unlocked row has opened, so the next check starts with none.
        bar->cancelTextEdit();
        bar->mouseDoubleClick (mouseEventAt (*bar, bar->getNumeratorArea().getCentre()));
        EXPECT_EQ (bar->getEditField(), MetronomeBar::EditField::none);

        // The tag is accent ink in the tempo box's top-right corner, only while locked.
        const auto image = render();
        // The getter returns a copy, so cutting it down to the top-right quarter leaves the bar's
        // layout alone.
        const auto corner = bar->getTempoArea().removeFromTop (bar->getTempoArea().getHeight() / 2)
                                .removeFromRight (bar->getTempoArea().getWidth() / 2);
        int accentPixels = 0;
        for (int y = corner.getY(); y < corner.getBottom(); ++y)
            for (int x = corner.getX(); x < corner.getRight(); ++x)
            {
                const auto p = image.getPixelAt (x, y);
                // A loose colour range instead of the exact accent, because the edges of small
                // text are blended with the background.
                accentPixels += p.getRed() > 180 && p.getGreen() < 140 ? 1 : 0;
            }
        EXPECT_EQ (accentPixels > 0, c.locked) << c.tag;
    }
}

TEST_F (MetronomeBarTest, InlineEditCommitsCheckedValuesAndEscapeCancels)
{
    struct Case
    {
        MetronomeBar::EditField field;
        const char* text;
        double bpm;
        int numerator, denominator;
    };
    // Numbers above the range are cut to it: 999 becomes 400, and 99 becomes 16. Zero, an empty
    // text and letters keep the old value. "1.2.3" still yields a positive number, which is raised
    // to the minimum of 20. Denominators go to the nearest entry, so 7 becomes 8 and 3, a tie,
    // becomes 2.
    const Case cases[] = {
        { MetronomeBar::EditField::tempo, "132.5", 132.5, 4, 4 },
        { MetronomeBar::EditField::tempo, "999", 400.0, 4, 4 },
        { MetronomeBar::EditField::tempo, "0", 120.0, 4, 4 },
        { MetronomeBar::EditField::tempo, "1.2.3", 20.0, 4, 4 },
        { MetronomeBar::EditField::tempo, "abc", 120.0, 4, 4 },
        { MetronomeBar::EditField::tempo, "", 120.0, 4, 4 },
        { MetronomeBar::EditField::numerator, "7", 120.0, 7, 4 },
        { MetronomeBar::EditField::numerator, "99", 120.0, 16, 4 },
        { MetronomeBar::EditField::numerator, "0", 120.0, 4, 4 },
        { MetronomeBar::EditField::denominator, "7", 120.0, 4, 8 },
        { MetronomeBar::EditField::denominator, "3", 120.0, 4, 2 },
        { MetronomeBar::EditField::denominator, "0", 120.0, 4, 4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ((int) c.field) + " " + c.text);
        engine.bpm = 120.0;
        engine.numerator = 4;
        engine.denominator = 4;
        changes = 0;
        bar->beginTextEdit (c.field);
        // Fatal checks, because the lines below use the editor through this pointer.
        ASSERT_NE (bar->getEditor(), nullptr);
        ASSERT_TRUE (bar->getEditor()->isVisible());
        EXPECT_FALSE (bar->getEditor()->getBounds().isEmpty());
        bar->getEditor()->setText (c.text, juce::dontSendNotification);
        bar->commitTextEdit();
        EXPECT_EQ (bar->getEditor(), nullptr) << "the editor exists only during an edit";
        EXPECT_EQ (bar->getEditField(), MetronomeBar::EditField::none);
        EXPECT_NEAR (engine.bpm.load(), c.bpm, 1e-9);
        EXPECT_EQ (engine.numerator.load(), c.numerator);
        EXPECT_EQ (engine.denominator.load(), c.denominator);
        // A commit notifies once even when the text was refused and the old value stays.
        EXPECT_EQ (changes, 1);
    }

    // The editor starts from the engine's own setting, not the displayed one.
    engine.bpm = 97.0;
    // The two tempos differ, so the text shows which one the editor was filled from.
    engine.currentBpm = 140.0;
    bar->beginTextEdit (MetronomeBar::EditField::tempo);
    ASSERT_NE (bar->getEditor(), nullptr);
    EXPECT_EQ (bar->getEditor()->getText(), "97.00");
    bar->getEditor()->setText ("200", juce::dontSendNotification);
    changes = 0;
    bar->cancelTextEdit();
    EXPECT_EQ (bar->getEditor(), nullptr);
    EXPECT_DOUBLE_EQ (engine.bpm.load(), 97.0);
    EXPECT_EQ (changes, 0);
    bar->commitTextEdit(); // closed: nothing to commit
    EXPECT_DOUBLE_EQ (engine.bpm.load(), 97.0);
}

TEST_F (MetronomeBarTest, TheInlineEditorIsMadeForAnEditAndItsOwnKeysCommitOrCancel)
{
    EXPECT_EQ (bar->getEditor(), nullptr) << "no text editor while nothing is edited";
    struct Case
    {
        MetronomeBar::EditField field;
        int key;
        double bpm;
        int numerator, changes;
    };
    for (const auto& c : { Case { MetronomeBar::EditField::tempo, juce::KeyPress::returnKey, 133.0, 4, 1 },
                           Case { MetronomeBar::EditField::numerator, juce::KeyPress::returnKey, 120.0, 7, 1 },
                           Case { MetronomeBar::EditField::tempo, juce::KeyPress::escapeKey, 120.0, 4, 0 } })
    {
        SCOPED_TRACE ((int) c.field * 1000 + c.key);
        engine.bpm = 120.0;
        engine.numerator = 4;
        changes = 0;
        bar->beginTextEdit (c.field);
        auto* editor = bar->getEditor();
        ASSERT_NE (editor, nullptr);
        // The editor opens with the present value in it. Selecting everything makes the insertion
        // replace that text instead of adding to it.
        editor->selectAll();
        editor->insertTextAtCaret (c.field == MetronomeBar::EditField::tempo ? "133" : "7");
        // The editor posts Return and Escape to itself, as for a real key press.
        editor->keyPressed (juce::KeyPress (c.key));
        // The key's effect arrives with a later message, so the loop has to run until the editor
        // is gone. The time limit only keeps a failure from hanging.
        harmolux::test::pumpUntil ([this] { return bar->getEditor() == nullptr; }, harmolux::test::hangGuardMs);
        EXPECT_EQ (bar->getEditor(), nullptr);
        EXPECT_EQ (bar->getEditField(), MetronomeBar::EditField::none);
        EXPECT_DOUBLE_EQ (engine.bpm.load(), c.bpm);
        EXPECT_EQ (engine.numerator.load(), c.numerator);
        EXPECT_EQ (changes, c.changes);
    }
}

TEST_F (MetronomeBarTest, LightsStartAtBeatOneAndStopAgain)
{
    // A value other than 0, so the 0 expected below can only come from the start itself.
    engine.beatIndex = 1; // left over from an earlier run
    click (bar->getLightsArea());
    EXPECT_TRUE (engine.enabled.load());
    EXPECT_EQ (changes, 1);
    // The click only sets the enabled flag; the engine sets the beat back when it renders its next
    // block.
    renderBlock();
    EXPECT_EQ (engine.beatIndex.load(), 0);

    const auto lights = bar->getLightsArea();
    // Repeats the bar's own placing of the dots: half the box height, held between 6 and 18, with
    // the centres 0.75 of a dot to each side of the middle. A box 24 high has dots of 12, with
    // centres 9 pixels left and right.
    const float dot = juce::jlimit (6.0f, 18.0f, 0.5f * (float) lights.getHeight());
    const int firstX = juce::roundToInt ((float) (lights.getX() + lights.getWidth() / 2) - 0.75f * dot);
    const int secondX = juce::roundToInt ((float) (lights.getX() + lights.getWidth() / 2) + 0.75f * dot);
    const int y = lights.getY() + lights.getHeight() / 2;
    const auto accent = juce::Colour (themePalette().accent);

    auto image = render();
    // On the first beat the left dot has the pure accent and the right one does not.
    EXPECT_EQ (image.getPixelAt (firstX, y).getARGB(), accent.getARGB());
    EXPECT_NE (image.getPixelAt (secondX, y).getARGB(), accent.getARGB());
    harmolux::test::savePng (image, "metronome-bar-running");

    click (bar->getLightsArea());
    EXPECT_FALSE (engine.enabled.load());
    image = render();
    EXPECT_NE (image.getPixelAt (firstX, y).getARGB(), accent.getARGB());
}

// The inline editor's focus loss commits its text, and which component has the keyboard focus
// follows the X server's input focus, of which a display has one: another test process's window
// could take it mid-case. So this case runs in a child process on an X server of its own.
class MetronomeBarFocusTest : public MetronomeBarTest
{
protected:
    void SetUp() override
    {
        // In an ordinary run this process is not the child, so the case is skipped before the bar
        // is made.
        if (! harmolux::test::adoptParentHomeIfChild())
            GTEST_SKIP() << "runs in a child of MetronomeBarFocus.OnADisplayOfItsOwn";
        MetronomeBarTest::SetUp();
    }
};

TEST (MetronomeBarFocus, OnADisplayOfItsOwn)
{
    // The filter matches the suite ending in "Test" but not this one, so the child runs the focus
    // case and does not start a child of its own.
    harmolux::test::runInChildOnDisplayOfItsOwn ("MetronomeBarFocusTest.*");
}

TEST_F (MetronomeBarFocusTest, TeardownWithAnOpenEditorWritesNothingAndCallsNoOne)
{
    // The window only shows the bar. The fixture still owns it and deletes it first, further down.
    juce::Component window;
    window.setSize (600, 40);
    window.addAndMakeVisible (*bar);
    window.addToDesktop (0);
    window.setVisible (true);
    harmolux::test::pumpMessages (50);

    engine.bpm = 120.0;
    window.toFront (true);
    bar->beginTextEdit (MetronomeBar::EditField::tempo);
    // The X server grants focus some time after the request, so the request is repeated until the
    // editor reports that it has it. Without focus there would be no focus loss, and the test
    // would prove nothing.
    ASSERT_TRUE (harmolux::test::pumpUntil ([this]
    {
        bar->getEditor()->grabKeyboardFocus();
        return bar->getEditor()->hasKeyboardFocus (false);
    }, harmolux::test::hangGuardMs)) << "the inline editor needs the keyboard focus for its focus-loss commit";
    // A value that a commit would visibly write: the engine would then show 300 in place of 120.
    bar->getEditor()->setText ("300", juce::dontSendNotification);
    bool called = false;
    // Replaces the fixture's counter with a flag local to this test, set before the bar is deleted
    // so that a call during its destruction shows.
    bar->onChange = [&called] { called = true; };
    bar.reset();
    harmolux::test::pumpMessages (100); // a focus-loss notice posted on the way out arrives now
    EXPECT_DOUBLE_EQ (engine.bpm.load(), 120.0);
    EXPECT_FALSE (called);
    window.removeFromDesktop();
}
} // namespace

TEST_F (MetronomeBarTest, KeepsNoTimerAndShowsAChangeWhenPolledUntilItIsGone)
{
    const int before = bar->getPolledChanges();
    // Stands in for the engine counting a beat. The bar should notice it only when it is polled,
    // not while messages run for 100 ms.
    engine.beatCounter = engine.beatCounter.load() + 1;
    harmolux::test::pumpMessages (100);
    EXPECT_EQ (bar->getPolledChanges(), before) << "no timer of its own wakes it";

    // A static call that names no bar: it has to find the living ones itself.
    MetronomeBar::pollAll();
    EXPECT_EQ (bar->getPolledChanges(), before + 1);
    MetronomeBar::pollAll();
    EXPECT_EQ (bar->getPolledChanges(), before + 1) << "nothing new to show";

    // A bar that is gone is no longer polled (this would touch freed memory under the sanitizers).
    bar.reset();
    // A fresh change, so that a bar still on the list would have something to react to.
    engine.beatCounter = engine.beatCounter.load() + 1;
    MetronomeBar::pollAll();
}

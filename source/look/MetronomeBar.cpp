/*
 * Draws a compact row of controls for a metronome engine and turns mouse and keyboard input into
 * changes of its settings. The engine is the shared state: user changes are written to its tempo
 * and meter settings, while painting and polling read its published current values. Layout starts
 * in computeMetrics(), and resized() turns those widths into rectangles that painting, hit testing
 * and the inline editor all use. Each bar registers itself in a static list on construction and
 * leaves it on destruction, so that pollAll() can reach it. A bar must therefore be created,
 * polled and destroyed on the same thread.
 */
#include "look/MetronomeBar.h"

#include "look/BarInk.h"
#include "look/ColourOverride.h"
#include "look/Fonts.h"
#include "look/TextMetrics.h"
#include "midi/MetronomeEngine.h"

#include <cmath>

namespace
{
// Opaque ARGB green for the lit light on beats other than the first; beat 0 takes the accent
// colour instead.
constexpr juce::uint32 offBeatColour = 0xFF3DDC8A;

// Live bars, for the editor's tick to poll; message thread only.
juce::Array<MetronomeBar*>& liveMetronomeBars()
{
    // Built on the first call, which is at the latest when the first bar registers itself.
    static juce::Array<MetronomeBar*> bars;
    return bars;
}
} // namespace

MetronomeBar::MetronomeBar (MetronomeEngine& engineToUse)
    : engine (engineToUse)
{
    // Set before anyone can tap, and read only in mouseUp(). A replacement must also count in
    // milliseconds.
    tapClock = [] { return juce::Time::getMillisecondCounterHiRes(); };

    liveMetronomeBars().add (this);
    poll(); // start from the engine's state, so the first tick finds nothing new
}

MetronomeBar::~MetronomeBar()
{
    // Tearing the owner down moves the keyboard focus, which would otherwise commit an open edit
    // into the engine and call back into an owner that is half gone: drop the callbacks first and
    // close the editor without committing.
    liveMetronomeBars().removeFirstMatchingValue (this);
    onChange = nullptr;
    editField = EditField::none;
    closeEditor();
}

// Safe to call with no editor open. The callbacks are cleared before the reset because destroying
// a focused editor can report a focus loss, which would run commitTextEdit() again. It leaves
// editField alone, so callers set that to none themselves.
void MetronomeBar::closeEditor()
{
    // Also from within the editor's own Return, Escape and focus-loss callbacks, as juce::Label
    // does with its editor: nothing of the editor is touched after those callbacks.
    if (editor == nullptr)
        return;
    editor->onReturnKey = nullptr;
    editor->onFocusLost = nullptr;
    editor->onEscapeKey = nullptr;
    editor.reset();
}

void MetronomeBar::setFontName (const juce::String& name)
{
    // An empty name still has an effect on the first call: it switches the fallback from the UI
    // fonts to the note fonts. Only a repeat of the same name after that is skipped.
    if (name == fontName && usesWidgetFont)
        return;
    fontName = name;
    usesWidgetFont = true;
    // The segment widths are measured from the text, so a new font needs a new layout and not just
    // a repaint.
    resized();
    repaint();
}

// A named family wins; without one the choice falls to the note font once setFontName() has been
// called, and to the UI font before that. digitFont() follows the same order with the monospaced
// fonts and a heavier weight.
juce::Font MetronomeBar::labelFont (float size) const
{
    if (fontName.isNotEmpty())
        return fontForFamily (fontName, size, 500);
    return usesWidgetFont ? noteFont (size, 500) : uiFont (size, 500);
}

juce::Font MetronomeBar::digitFont (float size) const
{
    if (fontName.isNotEmpty())
        return fontForFamily (fontName, size, 600);
    return usesWidgetFont ? noteMonoFont (size, 600) : uiMonoFont (size, 600);
}

// Derives every size from the height alone, so the result does not depend on the bar's width. For
// a height of 48 without a fixed font size: r is 8, pad 8, inner 32, the tempo font 16.64, the
// label font 12.8, textPad and gap 8, the dot 16 and the lights 56 wide.
MetronomeBar::Metrics MetronomeBar::computeMetrics (int h) const
{
    Metrics m;
    const int r = juce::roundToInt (0.16 * h);
    m.pad = juce::jlimit (3, 14, r);
    // The floor of 8 keeps the sizes below positive even when the padding uses up a very low bar.
    const int inner = juce::jmax (8, h - 2 * m.pad);

    if (fixedFontSize > 0.0f)
    {
        m.tempoFontSize = m.labelFontSize = m.timeSignatureFontSize = fixedFontSize;
    }
    else
    {
        m.tempoFontSize = juce::jlimit (13.0f, 40.0f, 0.52f * (float) inner);
        m.labelFontSize = juce::jlimit (10.0f, 22.0f, 0.4f * (float) inner);
        m.timeSignatureFontSize = juce::jlimit (11.0f, 26.0f, 0.46f * (float) inner);
    }

    m.textPad = juce::jlimit (5, 16, juce::roundToInt (0.6f * m.labelFontSize));
    m.gap = juce::jlimit (5, 16, r);

    // With a fixed size the numbers are drawn in the label font, so they are measured in it too.
    const auto numbers = [this] (float size) { return fixedFontSize > 0.0f ? labelFont (size) : digitFont (size); };
    // The widths come from sample texts and not from the current values, so the segments keep
    // their places while the tempo or meter changes. The samples have as many digits as the
    // largest values a user can set here, 400.00 and 16 / 16.
    m.tapWidth = glyphRunPixels (labelFont (m.labelFontSize), "Tap") + 2 * m.textPad + 12;
    m.timeSignatureWidth = glyphRunPixels (numbers (m.timeSignatureFontSize), "16 / 16") + 2 * m.textPad + 12;
    m.tempoWidth = glyphRunPixels (numbers (m.tempoFontSize), "000.00") + 2 * m.textPad + 12;

    // Two dots with half a dot between them make 2.5 dots. paintLights() works out the dot again
    // from the segment's height with the same 6 to 18 limits, so change both together.
    const int dot = juce::jlimit (6, 18, juce::roundToInt (0.5 * inner));
    m.lightsWidth = juce::roundToInt (2.5 * dot) + 2 * m.textPad;
    return m;
}

// Adds up the four segments, the three gaps between them and the padding at both ends. This
// matches the test for keepTap in resized(), so at this width the Tap button just fits.
int MetronomeBar::getIdealWidth (int height) const
{
    const auto m = computeMetrics (height);
    return m.lightsWidth + 3 * m.gap + 2 * m.pad + m.timeSignatureWidth + m.tempoWidth + m.tapWidth;
}

// Only a strictly smaller distance replaces the best entry, which is why ties stay with the
// earlier one: 3 gives index 1 (the 2), and 12 gives index 3 (the 8).
int MetronomeBar::denominatorIndex (int value)
{
    int best = 0;
    for (int i = 1; i < (int) denominators.size(); ++i)
        if (std::abs (denominators[(size_t) i] - value) < std::abs (denominators[(size_t) best] - value))
            best = i;
    return best;
}

// Also called directly after a font change and when an edit begins or is committed, since it
// places the open editor as well as the segments.
void MetronomeBar::resized()
{
    const auto m = computeMetrics (getHeight());
    tempoFontSize = m.tempoFontSize;
    labelFontSize = m.labelFontSize;
    timeSignatureFontSize = m.timeSignatureFontSize;

    const int avail = juce::jmax (0, getWidth() - 2 * m.pad);
    const int innerH = juce::jmax (0, getHeight() - 2 * m.pad);

    // When space runs out the Tap button goes first, then the time signature. The tempo and the
    // lights are placed at any width, even if they then run past the right edge.
    const bool keepTap = m.tapWidth + m.tempoWidth + m.timeSignatureWidth + m.lightsWidth + 3 * m.gap <= avail;
    const bool keepTimeSignature = keepTap || m.tempoWidth + m.timeSignatureWidth + m.lightsWidth + 2 * m.gap <= avail;

    // Cleared first, because a segment that is not placed below must stay empty: painting skips
    // empty areas and partAt() can never hit them.
    tapArea = timeSignatureArea = numeratorArea = denominatorArea = tempoArea = lightsArea = {};

    int sum = m.tempoWidth + m.lightsWidth + m.gap;
    if (keepTap)
        sum += m.tapWidth + m.gap;
    if (keepTimeSignature)
        sum += m.timeSignatureWidth + m.gap;
    // Centres the segments in the spare width. When they are too wide half is negative, and the
    // row starts at the left padding instead.
    const int half = (avail - sum) / 2;
    int x = m.pad + (half >= 1 ? half : 0);

    // Places an area at x and moves x past it and one gap, so the order of the calls is the order
    // on screen.
    const auto place = [&] (juce::Rectangle<int>& area, int width)
    {
        area = { x, m.pad, width, innerH };
        x += width + m.gap;
    };
    if (keepTap)
        place (tapArea, m.tapWidth);
    place (tempoArea, m.tempoWidth);
    if (keepTimeSignature)
        place (timeSignatureArea, m.timeSignatureWidth);
    place (lightsArea, m.lightsWidth);

    const auto signatureFont = fixedFontSize > 0.0f ? labelFont (timeSignatureFontSize) : digitFont (timeSignatureFontSize);
    if (keepTimeSignature)
    {
        const auto& seg = timeSignatureArea;
        // Splits the inside of the box into numerator, slash and denominator. With 72 pixels
        // inside and a slash of 12, the numerator gets 30, the slash 12 and the denominator the
        // remaining 30. The limits keep the three parts from adding up to more than the inside
        // when it is narrow.
        int slash = glyphRunPixels (signatureFont, " / ");
        const int inside = juce::jmax (0, seg.getWidth() - 2 * m.textPad);
        const int numW = juce::jmin (inside, juce::jmax (8, (inside - slash) / 2));
        slash = juce::jmin (slash, inside - numW);
        numeratorArea = { seg.getX() + m.textPad, seg.getY(), numW, seg.getHeight() };
        denominatorArea = { numeratorArea.getRight() + slash, seg.getY(), inside - numW - slash, seg.getHeight() };
    }

    // An open editor follows its field to the new place and takes the font that the field is
    // painted in.
    if (editField != EditField::none && editor != nullptr)
    {
        const auto tempoFont = fixedFontSize > 0.0f ? labelFont (tempoFontSize) : digitFont (tempoFontSize);
        editor->setBounds (editField == EditField::tempo ? tempoArea
                           : editField == EditField::numerator ? numeratorArea : denominatorArea);
        editor->applyFontToAllText (editField == EditField::tempo ? tempoFont : signatureFont);
    }
}

void MetronomeBar::lookAndFeelChanged()
{
    resized();
}

//==============================================================================
void MetronomeBar::paintBox (juce::Graphics& g, juce::Rectangle<int> area, bool pressed) const
{
    if (area.isEmpty())
        return;
    const auto box = area.toFloat();
    g.setColour (barInk::fieldBackground());
    g.fillRoundedRectangle (box, 4.0f);
    if (pressed)
    {
        g.setColour (barInk::pressed());
        g.fillRoundedRectangle (box, 4.0f);
    }
    // Inset by half a pixel so that the one-pixel stroke lies inside the area and on whole pixels.
    g.setColour (barInk::outline());
    g.drawRoundedRectangle (box.getX() + 0.5f, box.getY() + 0.5f, juce::jmax (0.0f, box.getWidth() - 1.0f),
                            juce::jmax (0.0f, box.getHeight() - 1.0f), 4.0f, 1.0f);
}

void MetronomeBar::paint (juce::Graphics& g)
{
    // Two separate conditions: tempoKnown greys and locks the tempo and Tap, while a non-zero
    // tempoSource greys and locks the time signature. The mouse handlers test the same values, so
    // what looks grey does not respond.
    const bool locked = engine.tempoKnown.load();
    const int source = engine.tempoSource.load();
    const auto mainText = locked ? barInk::textHint() : barInk::textPrimary();
    const bool fixed = fixedFontSize > 0.0f;

    if (! tapArea.isEmpty())
    {
        paintBox (g, tapArea, pressedPart == Part::tap);
        g.setColour (mainText);
        g.setFont (labelFont (labelFontSize));
        g.drawText ("Tap", tapArea, juce::Justification::centred, false);
    }

    // The field being edited is not painted, as the editor covers it; the time signature below
    // leaves out only the number being edited.
    if (! tempoArea.isEmpty() && editField != EditField::tempo)
    {
        paintBox (g, tempoArea, false);
        g.setColour (mainText);
        g.setFont (fixed ? labelFont (tempoFontSize) : digitFont (tempoFontSize));
        g.drawText (juce::String (engine.currentBpm.load(), 2), tempoArea, juce::Justification::centred, false);
        if (locked)
        {
            g.setColour (barInk::accent());
            g.setFont (digitFont (juce::jlimit (7.0f, 11.0f, 0.32f * tempoFontSize)));
            g.drawText (source == 1 ? "HOST" : "FILE", tempoArea.reduced (4, 3), juce::Justification::topRight, false);
        }
    }

    if (! timeSignatureArea.isEmpty())
    {
        paintBox (g, timeSignatureArea, pressedPart == Part::numerator || pressedPart == Part::denominator);
        g.setFont (fixed ? labelFont (timeSignatureFontSize) : digitFont (timeSignatureFontSize));
        g.setColour (source != 0 ? barInk::textHint() : barInk::textPrimary());
        if (editField != EditField::numerator)
            g.drawText (juce::String (engine.currentNumerator.load()), numeratorArea.withTrimmedRight (2),
                        juce::Justification::centredRight, false);
        if (editField != EditField::denominator)
            g.drawText (juce::String (engine.currentDenominator.load()), denominatorArea.translated (2, 0).withTrimmedRight (2),
                        juce::Justification::centredLeft, false);
        g.setColour (barInk::textSecondary());
        const int left = numeratorArea.getRight(), right = denominatorArea.getX();
        g.drawText ("/", juce::Rectangle<int> (left, timeSignatureArea.getY(), juce::jmax (0, right - left), timeSignatureArea.getHeight()),
                    juce::Justification::centred, false);
    }

    paintLights (g);
}

void MetronomeBar::paintLights (juce::Graphics& g)
{
    if (lightsArea.isEmpty())
        return;
    const bool running = engine.enabled.load();
    paintBox (g, lightsArea, pressedPart == Part::lights || running);

    const auto& seg = lightsArea;
    const float dot = juce::jlimit (6.0f, 18.0f, 0.5f * (float) seg.getHeight());
    // The pair is 2.5 dots wide, so it starts 1.25 dots left of the centre. With a dot of 12 the
    // circles start at -15 and +3 from the centre, and the second one ends at +15.
    const float x0 = (float) (seg.getX() + seg.getWidth() / 2) - 1.25f * dot;
    const float y = (float) (seg.getY() + seg.getHeight() / 2) - 0.5f * dot;
    const int beat = engine.beatIndex.load();
    // Beats alternate between the two lights; the extra + 2 keeps the index at 0 or 1 for a
    // negative beat too. While stopped it is -1, which matches neither light. In a bar of three,
    // beats 2 and 0 both light the left one and differ only in colour.
    const int litIndex = running ? ((beat % 2) + 2) % 2 : -1;

    for (int i = 0; i < 2; ++i)
    {
        const juce::Rectangle<float> circle (x0 + (float) i * 1.5f * dot, y, dot, dot);
        if (i == litIndex)
        {
            const auto lit = beat == 0 ? barInk::accent() : juce::Colour (offBeatColour);
            if (glowEnabledNow())
            {
                juce::Path p;
                p.addEllipse (circle);
                glow.drawGlow (g, p, lit, dot, 1.0f);
            }
            else
            {
                // Without the glow a larger, faint disc stands in for it; the solid light is drawn
                // over either one.
                g.setColour (lit.withAlpha ((juce::uint8) 0x47));
                g.fillEllipse (circle.expanded (0.24f * dot));
            }
            g.setColour (lit);
            g.fillEllipse (circle);
        }
        else
        {
            g.setColour (barInk::textDisabled());
            g.drawEllipse (circle.reduced (0.5f), 1.2f);
        }
    }
}

//==============================================================================
MetronomeBar::Part MetronomeBar::partAt (int x, int y) const
{
    const juce::Point<int> p (x, y);
    if (tapArea.contains (p)) return Part::tap;
    if (numeratorArea.contains (p)) return Part::numerator;
    if (denominatorArea.contains (p)) return Part::denominator;
    if (tempoArea.contains (p)) return Part::tempo;
    if (lightsArea.contains (p)) return Part::lights;
    return Part::none;
}

void MetronomeBar::changed()
{
    if (onChange != nullptr)
        onChange();
}

void MetronomeBar::mouseDown (const juce::MouseEvent& e)
{
    // Remembers the part and the engine's settings at the press. The drag is measured from these,
    // so moving back to the starting point restores the starting value.
    pressedPart = partAt (e.x, e.y);
    dragging = false;
    downY = e.y;
    downBpm = engine.bpm.load();
    downNumerator = engine.numerator.load();
    downDenominator = engine.denominator.load();
    repaint();
}

void MetronomeBar::mouseDrag (const juce::MouseEvent& e)
{
    const bool signature = pressedPart == Part::numerator || pressedPart == Part::denominator;
    if ((pressedPart == Part::tempo && engine.tempoKnown.load()) || (signature && engine.tempoSource.load() != 0))
        return;
    // Movement in any direction counts, and once set the flag stays until the button is released.
    // A press on Tap or the lights that wanders more than 2 pixels therefore no longer taps or
    // toggles.
    if (e.getDistanceFromDragStart() > 2)
        dragging = true;
    if (! dragging)
        return;

    // Upwards is positive, since y grows down. Ten pixels up add 5 BPM, or 1 BPM with Shift held.
    const int dy = downY - e.y;
    switch (pressedPart)
    {
        case Part::tempo:
            engine.bpm = juce::jlimit (20.0, 400.0, downBpm + dy * (e.mods.isShiftDown() ? 0.1 : 0.5));
            changed();
            break;
        case Part::numerator:
            // Integer division gives one step per 8 pixels and nothing for the first 7 either way:
            // from 4, a drag of 17 pixels up gives 6. The denominator is written too, so both
            // halves of the meter come from the press. Unlike the tempo, the meter reports its
            // change only on release.
            engine.numerator = juce::jlimit (1, 16, downNumerator + dy / 8);
            engine.denominator = juce::jlimit (1, 32, downDenominator);
            break;
        case Part::denominator:
            // Moves through the table by index, one entry per 10 pixels: from 4 (index 2), 25
            // pixels up give index 4, which is 16. The clamp keeps the index inside the table.
            engine.denominator = denominators[(size_t) juce::jlimit (0, 4, denominatorIndex (downDenominator) + dy / 10)];
            engine.numerator = juce::jlimit (1, 16, downNumerator);
            break;
        case Part::none:
        case Part::tap:
        case Part::lights:
            break;
    }
    repaint();
}

void MetronomeBar::mouseUp (const juce::MouseEvent&)
{
    const auto part = pressedPart;
    pressedPart = Part::none;
    repaint();

    // A finished drag ends here, so the release does not also act as a click.
    if (dragging)
    {
        dragging = false;
        changed();
        return;
    }
    if (part == Part::tap)
    {
        // With a known tempo the tap is not passed to the engine, but onChange still runs.
        if (! engine.tempoKnown.load())
            engine.tapTempoAt (tapClock());
        changed();
    }
    else if (part == Part::lights)
    {
        engine.setEnabled (! engine.enabled.load());
        changed();
    }
}

// The ordinary press and release handlers run as well, so quick clicks on Tap or the lights each
// count there and need nothing here.
void MetronomeBar::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto part = partAt (e.x, e.y);
    if ((part == Part::numerator || part == Part::denominator) && engine.tempoSource.load() == 0)
        beginTextEdit (part == Part::numerator ? EditField::numerator : EditField::denominator);
    else if (part == Part::tempo && ! engine.tempoKnown.load())
        beginTextEdit (EditField::tempo);
}

void MetronomeBar::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (wheel.deltaY == 0.0f)
        return;
    // Only the direction matters: each wheel event is one step, however large its delta. For the
    // denominator a step is one table entry, so 4 becomes 8 or 2.
    const int step = wheel.deltaY > 0.0f ? 1 : -1;
    const bool ownMeter = engine.tempoSource.load() == 0;
    switch (partAt (e.x, e.y))
    {
        case Part::numerator:
            // Returning here, rather than breaking, skips the change callback and the repaint when
            // nothing was altered.
            if (! ownMeter)
                return;
            engine.numerator = juce::jlimit (1, 16, engine.numerator.load() + step);
            engine.denominator = juce::jlimit (1, 32, engine.denominator.load());
            break;
        case Part::denominator:
            if (! ownMeter)
                return;
            engine.denominator = denominators[(size_t) juce::jlimit (0, 4, denominatorIndex (engine.denominator.load()) + step)];
            engine.numerator = juce::jlimit (1, 16, engine.numerator.load());
            break;
        case Part::tempo:
            if (engine.tempoKnown.load())
                return;
            engine.bpm = juce::jlimit (20.0, 400.0, engine.bpm.load() + step * (e.mods.isShiftDown() ? 0.1 : 1.0));
            break;
        case Part::none:
        case Part::tap:
        case Part::lights:
            return;
    }
    changed();
    repaint();
}

//==============================================================================
void MetronomeBar::beginTextEdit (EditField field)
{
    if (field == EditField::none)
        return;
    // Set before resized() below, which uses it to pick the editor's place and font. If an editor
    // is already open it is reused and its text replaced without a commit.
    editField = field;
    if (editor == nullptr)
    {
        editor = std::make_unique<juce::TextEditor>();
        editor->setJustification (juce::Justification::centred);
        editor->onReturnKey = [this] { commitTextEdit(); };
        editor->onFocusLost = [this] { commitTextEdit(); };
        editor->onEscapeKey = [this] { cancelTextEdit(); };
        // Added hidden, and shown only once it has its text, colours and bounds. It must be
        // visible before it can take the keyboard focus.
        addChildComponent (*editor);
    }
    if (field == EditField::tempo)
    {
        editor->setInputRestrictions (7, "0123456789.");
        editor->setText (juce::String (engine.bpm.load(), 2), juce::dontSendNotification);
    }
    else
    {
        editor->setInputRestrictions (2, "0123456789");
        const int value = field == EditField::numerator ? engine.numerator.load() : engine.denominator.load();
        editor->setText (juce::String (value), juce::dontSendNotification);
    }
    editor->setColour (juce::TextEditor::backgroundColourId, barInk::fieldBackground());
    editor->setColour (juce::TextEditor::outlineColourId, barInk::accent());
    editor->setColour (juce::TextEditor::focusedOutlineColourId, barInk::accent());
    editor->setColour (juce::TextEditor::textColourId, barInk::textPrimary());
    resized();
    editor->setVisible (true);
    editor->grabKeyboardFocus();
    editor->selectAll();
    repaint();
}

// Applies the text to the engine and ends the edit. Empty, zero or unreadable text leaves the
// setting as it was, though onChange still runs. Other values are brought into range: a tempo of
// 500 becomes 400, a numerator of 99 becomes 16 and a denominator of 12 becomes 8.
void MetronomeBar::commitTextEdit()
{
    if (editor == nullptr)
        return;
    // Copied out first, because closeEditor() destroys the editor that holds it.
    const auto text = editor->getText().trim();
    switch (editField)
    {
        case EditField::tempo:
            if (const double value = text.getDoubleValue(); value > 0.0)
                engine.bpm = juce::jlimit (20.0, 400.0, value);
            break;
        case EditField::numerator:
            if (const int value = text.getIntValue(); value > 0)
            {
                engine.numerator = juce::jmin (16, value);
                engine.denominator = juce::jlimit (1, 32, engine.denominator.load());
            }
            break;
        case EditField::denominator:
            if (const int value = text.getIntValue(); value > 0)
                engine.setTimeSignature (engine.numerator.load(), denominators[(size_t) denominatorIndex (value)]);
            break;
        case EditField::none:
            break;
    }
    editField = EditField::none;
    closeEditor();
    changed();
    resized();
    repaint();
}

void MetronomeBar::cancelTextEdit()
{
    // Leaves the engine untouched and does not call onChange; the repaint brings back the number
    // that the editor covered.
    editField = EditField::none;
    closeEditor();
    repaint();
}

void MetronomeBar::pollAll()
{
    // A copy: a repaint never removes a bar, but nothing here should depend on that.
    for (auto* bar : juce::Array<MetronomeBar*> (liveMetronomeBars()))
        bar->poll();
}

// Compares the engine's published values with those seen last time. The click counter is among
// them, so a new click counts as a change even when the beat index is the same, as in a bar of one
// beat.
void MetronomeBar::poll()
{
    const int clicks = engine.beatCounter.load();
    const int tempo = juce::roundToInt (engine.currentBpm.load());
    const bool running = engine.enabled.load();
    const int beat = engine.beatIndex.load();
    const int num = engine.currentNumerator.load();
    const int den = engine.currentDenominator.load();
    const bool locked = engine.tempoKnown.load();

    if (clicks == seenClicks && tempo == seenTempo && running == seenRunning && beat == seenBeat && num == seenNumerator
        && den == seenDenominator && locked == seenLocked)
        return;
    // Stored even while an editor is open. No repaint is asked for then, but ending the edit
    // repaints the bar, so the newer values still appear.
    seenClicks = clicks;
    seenTempo = tempo;
    seenRunning = running;
    seenBeat = beat;
    seenNumerator = num;
    seenDenominator = den;
    seenLocked = locked;
    ++polledChanges;
    if (editor == nullptr)
        repaint();
}

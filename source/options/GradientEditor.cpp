/*
 * Edits a working copy of a gradient, `gradient`, whose stops are kept sorted by position. Mouse
 * and key input changes the stops, the layout then rebuilds `handles` from them, and `onChange`
 * passes the result on. `handles` and `stops` share their indices, so a change of order or count
 * needs `resized()` before the next hit test. The selection is an index that sorting carries
 * along, while the stop being recoloured is remembered by value. The name is read from its field
 * only on Save.
 */
#include "options/GradientEditor.h"

#include "look/Fonts.h"
#include "look/ThemePalette.h"
#include "options/OptionsInk.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr juce::uint32 gradientSolidFallback = 0xFFFF5B5Bu;

// Both the strip and newly added stops take their colours from here, so they agree. Below two
// stops the paint keeps no stops and only the solid fallback is set.
juce::uint32 gradientColourAt (const std::vector<GradientStop>& stops, float position)
{
    AccentPaint paint;
    paint.colour = gradientSolidFallback;
    if (stops.size() >= 2)
        paint.stops = stops;
    return paint.colourAt (position);
}

/** Equal within a relative 2^-23 of the larger magnitude, or the smallest normal float. */
bool gradientPositionsMatch (float a, float b)
{
    const float diff = std::abs (a - b);
    return diff <= std::numeric_limits<float>::min()
           || diff <= std::ldexp (1.0f, -23) * std::max (std::abs (a), std::abs (b));
}

// Stops carry no id, so colour and position together identify one. Two identical stops cannot be
// told apart, and the searches that use this take the first.
bool gradientSameStop (const GradientStop& a, const GradientStop& b)
{
    return a.colour == b.colour && gradientPositionsMatch (a.position, b.position);
}
} // namespace

GradientEditor::GradientEditor()
{
    saveButton.setVariant (0);
    saveButton.setIcon (18);
    saveButton.onClick = [this]
    {
        gradient.name = tidyGradientName (nameField.getText());
        if (onSave)
            onSave (gradient);
    };
    cancelButton.setVariant (1);
    cancelButton.onClick = [this]
    {
        if (onCancel)
            onCancel();
    };
    removeButton.setVariant (2);
    removeButton.setIcon (7);
    removeButton.onClick = [this] { removeSelectedStop(); };
    callout.onColourChanged = [this] (juce::Colour c) { colourPicked (c); };
    addAndMakeVisible (saveButton);
    addAndMakeVisible (cancelButton);
    addAndMakeVisible (removeButton);
    setWantsKeyboardFocus (true);
    styleNameField();
}

GradientEditor::~GradientEditor()
{
    // The picker is closed and its callback, which captures `this`, is cleared while the editor's
    // members still exist.
    callout.dismiss();
    callout.onColourChanged = nullptr;
}

void GradientEditor::setUpNameField (juce::TextEditor& field)
{
    field.setMultiLine (false);
    field.setJustification (juce::Justification::centredLeft);
    field.setFont (uiFont (13.0f, 400));
    styleNameField();
}

// Turning the field on only sets the flag. The field gets its bounds in the next applied layout,
// so a `resized()` has to follow.
void GradientEditor::setNameFieldInUse (bool inUse)
{
    nameFieldInUse = inUse;
    if (! inUse)
        nameField.release();
}

void GradientEditor::styleNameField()
{
    auto* field = nameField.find();
    if (field == nullptr)
        return;
    field->setColour (juce::TextEditor::backgroundColourId, optionsInk::inputFill());
    field->setColour (juce::TextEditor::textColourId, optionsInk::text());
    // The text colour id affects only text inserted later; text already in the field needs this
    // call to follow a theme change.
    field->applyColourToAllText (optionsInk::text());
    field->setColour (juce::TextEditor::outlineColourId, optionsInk::inputBorder());
    field->setColour (juce::TextEditor::focusedOutlineColourId, optionsInk::accent());
    field->setColour (juce::CaretComponent::caretColourId, optionsInk::accent());
    field->setInputRestrictions (maxGradientNameLength);
}

void GradientEditor::open (const std::optional<SavedGradient>& existing)
{
    callout.dismiss();
    // With this cleared, a colour still arriving from a picker opened for the previous gradient is
    // ignored by `colourPicked`.
    editingColour = false;
    if (existing.has_value())
        gradient = *existing;
    else
    {
        gradient = {};
        gradient.id = juce::Uuid().toDashedString();
        gradient.name = "My gradient";
        const auto& accent = appAccentPaint();
        if (accent.stops.size() >= 2)
            gradient.stops = accent.stops;
        else
        {
            const juce::Colour c (accent.colour);
            // A solid accent becomes a darker start and a lighter end, channel by channel with
            // fractions cut off: 200 gives 125 for the start and 215 for the end. Alpha is kept.
            auto darker = [] (juce::uint8 v) { return (juce::uint8) (int) ((float) v * 0.625f); };
            auto lighter = [] (juce::uint8 v) { return (juce::uint8) (int) (255.0f - (255.0f - (float) v) * 0.71428573f); };
            gradient.stops = { { 0.0f, juce::Colour (darker (c.getRed()), darker (c.getGreen()), darker (c.getBlue()), c.getAlpha()).getARGB() },
                               { 1.0f, juce::Colour (lighter (c.getRed()), lighter (c.getGreen()), lighter (c.getBlue()), c.getAlpha()).getARGB() } };
        }
    }
    // Only an existing gradient can arrive here with fewer than two stops, since both branches for
    // a new one supply at least two.
    if (gradient.stops.size() < 2)
        gradient.stops = { { 0.0f, 0xFF5B8CFFu }, { 1.0f, 0xFFFF5B5Bu } };
    selected = 0;
    dragging = false;
    nameField.setText (gradient.name);
    // Called directly because the component's size has not changed, yet the handles must be
    // rebuilt for the new stops.
    resized();
    repaint();
}

float GradientEditor::positionForX (int x) const
{
    if (strip.getWidth() <= 0)
        return 0.0f;
    // With the strip at x 12 and 200 wide, x 112 gives 0.5. A pointer dragged beyond either end is
    // held at 0 or 1.
    return juce::jlimit (0.0f, 1.0f, (float) (x - strip.getX()) / (float) strip.getWidth());
}

// Sorts by position and keeps `selected` on the same stop. If the first of stops at 0, 0.5 and 1
// is dragged to 0.6, it lands at index 1 and `selected` follows. Stops at equal positions keep
// their order. With `selected` out of range nothing is sorted, so set it first.
void GradientEditor::sortStops()
{
    auto& stops = gradient.stops;
    if (selected < 0 || selected >= (int) stops.size())
        return;
    const auto remembered = stops[(size_t) selected];
    std::stable_sort (stops.begin(), stops.end(),
                      [] (const GradientStop& a, const GradientStop& b) { return a.position < b.position; });
    for (size_t i = 0; i < stops.size(); ++i)
        if (gradientSameStop (stops[i], remembered))
        {
            selected = (int) i;
            break;
        }
}

void GradientEditor::notifyChange()
{
    if (onChange)
        onChange (gradient);
    repaint();
}

void GradientEditor::addStopAt (float position)
{
    if (gradient.stops.size() >= 12)
        return;
    // The colour is worked out before the stop is appended, so it is the one the strip already
    // shows there.
    gradient.stops.push_back ({ position, gradientColourAt (gradient.stops, position) });
    // Selecting the appended stop first lets `sortStops` carry the selection to its final place.
    selected = (int) gradient.stops.size() - 1;
    sortStops();
    resized();
    if (onChange)
        onChange (gradient);
    repaint();
}

void GradientEditor::removeSelectedStop()
{
    auto& stops = gradient.stops;
    if (stops.size() <= 2 || selected < 0 || selected >= (int) stops.size())
        return;
    stops.erase (stops.begin() + selected);
    // Removing index 3 of four stops selects index 2; removing index 1 leaves 1, now the stop that
    // followed.
    selected = juce::jmin (selected, (int) stops.size() - 1);
    resized();
    notifyChange();
}

int GradientEditor::handleAt (juce::Point<int> p) const
{
    // The margin makes the 14 by 18 handle a 20 by 26 target, which reaches 2 px up into the
    // strip.
    for (size_t i = 0; i < handles.size(); ++i)
        if (handles[i].expanded (3, 4).contains (p))
            return (int) i;
    return -1;
}

void GradientEditor::openColourSelector (int stopIndex)
{
    if (stopIndex < 0 || stopIndex >= (int) gradient.stops.size() || stopIndex >= (int) handles.size())
        return;
    // A copy is kept because an index would go stale when stops are sorted or removed. It is set
    // before the callout opens, so `colourPicked` has its target from the first callback.
    editedStop = gradient.stops[(size_t) stopIndex];
    editingColour = true;
    ColourCallout::Options options;
    options.selectorFlags = juce::ColourSelector::showSliders | juce::ColourSelector::showColourspace;
    options.width = 280;
    options.height = 300;
    options.background = optionsInk::popupFill();
    options.labelText = optionsInk::text();
    options.opaque = true;
    callout.openAt (localAreaToGlobal (handles[(size_t) stopIndex]), juce::Colour (editedStop.colour), options);
}

void GradientEditor::colourPicked (juce::Colour colour)
{
    if (! editingColour)
        return;
    // Picked colours are always stored fully opaque.
    const auto c = colour.withAlpha ((juce::uint8) 0xFF).getARGB();
    for (auto& stop : gradient.stops)
        if (gradientSameStop (stop, editedStop))
        {
            stop.colour = c;
            // The remembered copy must follow the new colour, or the next callback from the same
            // picker would no longer match the stop.
            editedStop.colour = c;
            break;
        }
    if (onChange)
        onChange (gradient);
    repaint();
}

void GradientEditor::mouseDown (const juce::MouseEvent& e)
{
    dragging = false;
    const auto p = e.getPosition();
    const int hit = handleAt (p);
    // Handles are tested before the strip, so a press where the two overlap selects a stop and
    // does not add one.
    if (hit >= 0)
    {
        selected = hit;
        dragging = true;
        repaint();
        return;
    }
    // The new stop is selected but `dragging` stays false; moving it takes another press on its
    // handle.
    if (strip.contains (p) && gradient.stops.size() < 12)
        addStopAt (positionForX (p.x));
}

void GradientEditor::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging || selected < 0 || selected >= (int) gradient.stops.size())
        return;
    gradient.stops[(size_t) selected].position = positionForX (e.getPosition().x);
    // Sorting may change `selected`, which lets the next drag event continue with the same stop
    // after it passes a neighbour. The handles are rebuilt after that, so they match the new
    // order.
    sortStops();
    resized();
    notifyChange();
}

void GradientEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    const int hit = handleAt (e.getPosition());
    if (hit >= 0 && hit < (int) gradient.stops.size())
        openColourSelector (hit);
}

bool GradientEditor::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const bool plain = ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown();
    if (plain && (key.getKeyCode() == juce::KeyPress::deleteKey || key.getKeyCode() == juce::KeyPress::backspaceKey))
    {
        removeSelectedStop();
        // The key counts as used even when the removal was refused because only two stops are
        // left.
        return true;
    }
    return false;
}

void GradientEditor::lookAndFeelChanged()
{
    styleNameField();
    resized();
}

// Measuring returns early and changes nothing. The height does not depend on the width, and both
// returns must give the same number.
int GradientEditor::layout (int W, bool apply)
{
    if (! apply)
        return 206;
    const int a = juce::jmax (W - 24, 80);
    strip = { 12, 12, a, 54 };
    handleRow = { 12, 66, a, 22 };
    handles.clear();
    // Subtracting half the 14 px width centres the handle on its stop: at position 0.5 on a 376 px
    // strip it starts at x 193 and is centred on 200.
    for (const auto& stop : gradient.stops)
        handles.push_back ({ 12 + juce::roundToInt ((float) a * stop.position) - 7, 68, 14, 18 });

    const int nameWidth = juce::jmin (a / 2, 220);
    if (nameFieldInUse)
        nameField->setBounds (12, 100, nameWidth, 26);
    const int rest = a - nameWidth;
    // Remove is centred in a slot of up to 120 px at the right end of the name row. For a width of
    // 400 the slot starts at 268 and the button is 68 wide, from 294.
    const int slotWidth = juce::jmin (rest, 120);
    const int b = juce::jmin (rest - slotWidth, 120);
    removeButton.setBounds (12 + nameWidth + (rest - slotWidth) + (slotWidth - b) / 2, 100, b, 26);

    const int s = juce::jmin (a, 96);
    saveButton.setBounds (12 + a - s + (s - 96) / 2, 163, 96, 28);
    // Cancel ends 8 px left of Save: for a width of 400, Save starts at 292 and Cancel spans 196
    // to 284.
    const int a2 = a - s - juce::jmin (a - s, 8);
    const int k = juce::jmin (a2, 88);
    cancelButton.setBounds (12 + a2 - k + (k - 88) / 2, 163, 88, 28);
    return 206;
}

void GradientEditor::resized()
{
    layout (getWidth(), true);
    // Matches the two-stop minimum in `removeSelectedStop`, so this must run after each change in
    // the number of stops.
    removeButton.setEnabled (gradient.stops.size() > 2);
}

void GradientEditor::paint (juce::Graphics& g)
{
    using namespace optionsInk;
    if (strip.getWidth() <= 0 || strip.getHeight() <= 0)
        return;
    const int w = strip.getWidth();
    // Dividing by the width less one puts the last column exactly at position 1; the minimum of 1
    // prevents division by zero on a strip one pixel wide.
    const float span = (float) juce::jmax (w - 1, 1);
    for (int i = 0; i < w; ++i)
    {
        g.setColour (juce::Colour (gradientColourAt (gradient.stops, (float) i / span)));
        g.fillRect (strip.getX() + i, strip.getY(), 1, strip.getHeight());
    }
    g.setColour (border());
    g.drawRect (strip, 1);

    // Both sizes are checked because `handles` is only as current as the last applied layout.
    for (size_t i = 0; i < handles.size() && i < gradient.stops.size(); ++i)
    {
        const bool s = (int) i == selected;
        const auto h = handles[i].toFloat();
        g.setColour (s ? text() : textMuted());
        g.drawLine (h.getCentreX(), (float) strip.getBottom() - 6.0f, h.getCentreX(), h.getY(), s ? 1.6f : 1.0f);
        g.setColour (juce::Colour (gradient.stops[i].colour));
        g.fillRoundedRectangle (h, 3.0f);
        g.setColour (s ? text() : border());
        g.drawRoundedRectangle (h.reduced (0.5f), 3.0f, s ? 2.0f : 1.0f);
    }

    g.setColour (textMuted());
    g.setFont (uiFont (11.0f, 400));
    // The literal holds UTF-8 bytes beyond ASCII, so it has to be read through `CharPointer_UTF8`.
    g.drawText (juce::String (juce::CharPointer_UTF8 (
                    "Drag a stop to move it \xc2\xb7 double-click to recolour \xc2\xb7 click the strip to add one")),
                12, handleRow.getBottom() + 38, getWidth() - 24, 22, juce::Justification::centredLeft, true);
}

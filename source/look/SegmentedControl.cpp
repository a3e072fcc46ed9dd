/*
 * Keeps a list of labels and one selected index, changes that index from code or from a mouse
 * release, and paints the row in one of several looks. Both ways of selecting store the new index
 * before calling onChange, so a callback that asks for the selection gets the new one. paint()
 * picks one of two routines by the framed flag, and the compact and accent flags matter only
 * inside the framed one. Every look divides the width equally among the items.
 */
#include "look/SegmentedControl.h"

#include "look/Fonts.h"
#include "look/ThemePalette.h"

void SegmentedControl::addItem (const juce::String& label)
{
    items.add (label);
    repaint();
}

void SegmentedControl::setSelectedIndex (int index, bool notify)
{
    if (index < -1)
        index = -1;
    else if (index != -1)
        index = juce::jmin (index, juce::jmax (items.size() - 1, 0));

    if (index == selectedIndex)
        return;

    selectedIndex = index;
    repaint();
    if (notify && onChange)
        onChange (selectedIndex);
}

void SegmentedControl::setMonospaceLabels (bool mono)
{
    // Passing false only chooses the normal label font; the framed look is switched on either way.
    monoLabels = mono;
    framed = true;
    repaint();
}

void SegmentedControl::setCompact()
{
    // Only paintFramed() reads this flag, so the look also needs setMonospaceLabels(), called
    // before or after.
    compact = true;
    repaint();
}

void SegmentedControl::setAccentSelection()
{
    // Read only in the compact branch of paintFramed(), so it shows together with setCompact().
    accentSelection = true;
    repaint();
}

int SegmentedControl::segmentAt (int x) const
{
    const int n = items.size();
    if (n == 0)
        return -1;
    const float segmentWidth = (float) getWidth() / (float) n;
    // At width 300 with three items, x = 250 gives segment 2. A zero width would divide by zero,
    // so it yields 0. The split ignores the frame margins, which puts it at most 3 pixels off the
    // borders painted in the framed look.
    const int index = segmentWidth > 0.0f ? (int) ((float) x / segmentWidth) : 0;
    return juce::jlimit (0, n - 1, index);
}

void SegmentedControl::mouseUp (const juce::MouseEvent& e)
{
    // Only x counts, and it is clamped, so a drag released outside the control still selects the
    // nearest segment in the row.
    const int index = segmentAt (e.getPosition().x);
    if (index < 0 || index == selectedIndex)
        return;

    // A click always notifies, unlike setSelectedIndex(), where the caller decides. Releasing on
    // the segment already selected has returned above.
    selectedIndex = index;
    repaint();
    if (onChange)
        onChange (selectedIndex);
}

void SegmentedControl::paint (juce::Graphics& g)
{
    if (framed)
        paintFramed (g);
    else
        paintDefault (g);
}

void SegmentedControl::paintDefault (juce::Graphics& g)
{
    const auto& p = themePalette();
    const float w = (float) getWidth();
    const float h = (float) getHeight();
    const int n = items.size();

    const float outerCorner = roundedStyle ? 8.0f : 1.0f;
    const float inset = roundedStyle ? 4.0f : 2.0f;
    const float selectedCorner = roundedStyle ? 7.0f : 0.0f;
    // The large badge is 16 high and starts at 0, so moving the trough down by 9 makes the badge
    // straddle its top edge.
    const float top = roundedStyle && recordIndex >= 0 ? 9.0f : 0.0f;

    g.setColour (juce::Colour (p.track));
    g.fillRoundedRectangle (0.0f, top, w, h - top, outerCorner);
    g.setColour (juce::Colour (p.outline));
    g.drawRoundedRectangle (0.5f, top + 0.5f, w - 1.0f, h - top - 1.0f, outerCorner, 1.0f);

    if (n == 0)
        return;

    const float step = w / (float) n;
    for (int i = 0; i < n; ++i)
    {
        // At width 200 with four items and an inset of 2, the boxes are 46 wide and start at 2,
        // 52, 102 and 152. Sizes are held at zero or more for very small controls.
        const juce::Rectangle<float> box ((float) i * step + inset, top + inset,
                                          juce::jmax (step - 2.0f * inset, 0.0f),
                                          juce::jmax (h - top - 2.0f * inset, 0.0f));
        const bool selected = i == selectedIndex;
        const bool recording = i == recordIndex;

        juce::Colour labelColour;
        if (selected)
        {
            g.setColour (juce::Colour (recording ? p.accent : p.surface));
            g.fillRoundedRectangle (box, selectedCorner);
            labelColour = recording ? juce::Colours::white : juce::Colour (p.text);
        }
        else
        {
            if (recording)
            {
                // An unselected recording segment gets only a half-transparent outline, which
                // keeps it distinct from the filled, selected one.
                g.setColour (juce::Colour (p.accent).withAlpha ((juce::uint8) 128));
                g.drawRoundedRectangle (box.reduced (0.5f), selectedCorner, 1.0f);
            }
            labelColour = juce::Colour (p.textSecondary);
        }

        g.setColour (labelColour);
        g.setFont (uiFont (14.0f, selected ? 600 : 500));
        g.drawText (items[i], box, juce::Justification::centred, true);

        if (! recording)
            continue;

        if (roundedStyle)
        {
            // The badge ends 2 pixels short of the box's right edge and is placed from the top of
            // the component, not of the box.
            const juce::Rectangle<float> badge (box.getRight() - 44.0f, 0.0f, 42.0f, 16.0f);
            g.setColour (juce::Colour (p.accent));
            g.fillRoundedRectangle (badge, 4.0f);
            // An outline in the window's background colour sets the badge apart from the frame it
            // overlaps.
            g.setColour (juce::Colour (p.windowBackground));
            g.drawRoundedRectangle (badge.getX() + 0.5f, 0.5f, 41.0f, 15.0f, 4.0f, 1.5f);
            g.setColour (juce::Colours::white);
            g.setFont (uiMonoFont (9.0f, 600));
            g.drawText ("REC", badge, juce::Justification::centred, false);
        }
        else
        {
            // On a selected segment the fill is already the accent, so the mark turns white there
            // to stay visible.
            g.setColour (selected ? juce::Colours::white.withAlpha ((juce::uint8) 217) : juce::Colour (p.accent));
            g.setFont (uiMonoFont (8.0f, 500));
            g.drawText ("REC", juce::Rectangle<int> ((int) box.getRight() - 30, (int) box.getY() + 1, 28, 11),
                        juce::Justification::centredRight, false);
        }
    }
}

void SegmentedControl::paintFramed (juce::Graphics& g)
{
    const auto& p = themePalette();
    const float w = (float) getWidth();
    const float h = (float) getHeight();
    const int n = items.size();

    g.setColour (juce::Colour (p.inputBackground));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);
    g.setColour (juce::Colour (p.controlBorder));
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 4.0f, 1.0f);

    if (n == 0)
        return;

    g.setFont (monoLabels ? uiMonoFont (11.5f, 500) : uiFont (12.5f, 500));

    if (! compact)
    {
        // A margin of 3 on both sides is taken off first: width 306 with three items gives
        // segments of 100 at 3, 103 and 203.
        const float b = juce::jmax (w - 6.0f, 0.0f) / (float) n;
        const float c = juce::jmax (h - 6.0f, 0.0f);
        for (int i = 0; i < n; ++i)
        {
            const float x = 3.0f + (float) i * b;
            const bool selected = i == selectedIndex;
            if (selected)
            {
                g.setColour (juce::Colour (p.controlHover));
                g.fillRoundedRectangle (x + 0.5f, 3.5f, juce::jmax (b - 1.0f, 0.0f), juce::jmax (c - 1.0f, 0.0f), 5.0f);
            }
            g.setColour (juce::Colour (selected ? p.text : p.textMuted));
            g.drawText (items[i], juce::Rectangle<float> (x, 3.0f, b, c), juce::Justification::centred, true);
        }
        return;
    }

    // The compact look uses the same split with a margin of 1, so its segments touch and need the
    // dividers drawn below.
    const float b = juce::jmax (w - 2.0f, 0.0f) / (float) n;
    const float c = juce::jmax (h - 2.0f, 0.0f);
    for (int i = 0; i < n; ++i)
    {
        const float x = 1.0f + (float) i * b;
        const bool selected = i == selectedIndex;
        const bool first = i == 0;
        const bool last = i == n - 1;

        if (selected)
        {
            // Only the ends of the row are rounded.
            juce::Path fill;
            // The four flags are the top left, top right, bottom left and bottom right corners. A
            // lone segment is both first and last and gets all four rounded.
            fill.addRoundedRectangle (x, 1.0f, b, c, 3.0f, 3.0f, first, last, first, last);
            g.setColour (juce::Colour (accentSelection ? p.accent : p.controlHover));
            g.fillPath (fill);
        }

        // The divider is centred on the boundary with the next segment, so the last segment has
        // none. It is drawn after this segment's fill, which would otherwise hide its left half.
        if (! last)
        {
            g.setColour (juce::Colour (p.dividerStrong));
            g.fillRect (juce::Rectangle<float> (x + b - 0.5f, 2.0f, 1.0f, c - 2.0f));
        }

        g.setColour (selected ? (accentSelection ? juce::Colour (0xFF0A0A0Cu) : juce::Colour (p.text)) : juce::Colour (p.textMuted));
        g.drawText (items[i], juce::Rectangle<float> (x, 1.0f, b, c), juce::Justification::centred, true);
    }
}

/*
 * Shows the current chord as large text and offers its other readings on a click. Snapshots,
 * spelling changes and mode changes all pass through updateLabels(), which rebuilds the texts and
 * repaints only where they differ. layOutLines() serves both inkArea() and paint(), so the area
 * invalidated matches what is drawn. paint() also records labelBounds, which the hover and click
 * tests rely on, so the label does not react to the mouse before the first paint.
 */
#include "widgets/music/ChordNameWidget.h"

#include "canvas/SettingsStack.h"
#include "canvas/WidgetCanvas.h"
#include "widgets/music/ChordReadings.h"
#include "widgets/music/MusicInk.h"

#include <algorithm>
#include <cmath>
#include <limits>

ChordNameWidget::ChordNameWidget() = default;

ChordNameWidget::~ChordNameWidget() = default;

void ChordNameWidget::setMusicSnapshot (const MusicSnapshot& snapshot)
{
    // Chord and notes are kept because a change of mode or spelling, and the popover, need them
    // again without a new snapshot.
    chord = snapshot.chord;
    notes = snapshot.notes;
    updateLabels();
}

void ChordNameWidget::spellingChanged()
{
    updateLabels();
}

void ChordNameWidget::updateLabels()
{
    auto next = chordLabelTexts (chord, notes, chordLabelMode, widgetNamingScheme (noteNames), keyIndex);
    // Snapshots that leave the texts as they were cost no repaint; lastTextRepaint then keeps its
    // earlier value.
    if (next == texts)
        return;
    // Only where the old or the new text has ink: the rest of the widget (most of it, around a
    // short name in large type) keeps its pixels.
    lastTextRepaint = inkArea (texts).getUnion (inkArea (next));
    texts = std::move (next);
    if (! lastTextRepaint.isEmpty())
        repaint (lastTextRepaint);
}

void ChordNameWidget::setLabelMode (int mode)
{
    const int clamped = juce::jlimit (0, 3, mode);
    if (clamped == chordLabelMode)
        return;
    chordLabelMode = clamped;
    updateLabels();
    // updateLabels() alone is not enough. Going from symbol to numeral leaves the texts equal, so
    // it returns early, and when they do differ it measures the old texts with the new mode's
    // layout, which can miss ink left by the old one.
    repaint();
}

void ChordNameWidget::saveSettings (juce::XmlElement& element)
{
    element.setAttribute ("chordLabelMode", chordLabelMode);
}

void ChordNameWidget::loadSettings (const juce::XmlElement& element)
{
    // Without the attribute the current mode stays. Values out of range are clamped by
    // setLabelMode().
    if (element.hasAttribute ("chordLabelMode"))
        setLabelMode (element.getIntAttribute ("chordLabelMode", chordLabelMode));
}

std::unique_ptr<juce::Component> ChordNameWidget::createSettingsPanel (std::function<void()> onChange)
{
    auto stack = std::make_unique<SettingsStack>();
    juce::Component::SafePointer<ChordNameWidget> safe (this);
    stack->addSection ("Display");
    stack->addChoice ("Label", chordLabelModeNames(), chordLabelMode, [safe, onChange] (int index)
                      {
                          if (safe != nullptr)
                              safe->setLabelMode (index);
                          if (onChange)
                              onChange();
                      });
    return stack;
}

//==============================================================================
std::vector<ChordNameWidget::Line> ChordNameWidget::layOutLines (const ChordLabelTexts& t) const
{
    const int w = getWidth();
    const int h = getHeight();
    const float H = (float) h;
    // Leaves 6 px free on each side of a centred line, and never drops below 1 so that the fitted
    // size stays positive.
    const float maxWidth = (float) std::max (w - 12, 1);
    const auto& mainText = chordLabelMode == ChordLabelMode::numeral ? t.numeral : t.symbol;
    std::vector<Line> lines;

    // Measures the text at the wanted size, then builds the font again at the size that fits. At
    // height 100 in symbol mode the wanted size is 60; a name that measures 300 px in a widget 212
    // px wide ends up at 40.
    auto fitted = [this, maxWidth] (const juce::String& text, float wanted, int weight)
    {
        const auto probe = widgetFont (wanted, weight);
        return widgetFont (fitFontSize (probe, text, wanted, maxWidth), weight);
    };

    if (mainText.isEmpty())
    {
        const auto font = widgetFont (juce::jlimit (14.0f, 320.0f, 0.6f * H), 400);
        // The placeholder counts as the label too, so it can be hovered and clicked while there is
        // no chord.
        lines.push_back ({ "--", font, musicInk::textMuted(), { 0, 0, w, h }, juce::Justification::centred, true });
    }
    else if (chordLabelMode == ChordLabelMode::symbol || chordLabelMode == ChordLabelMode::numeral)
    {
        const auto font = fitted (mainText, juce::jlimit (18.0f, 320.0f, 0.6f * H), 600);
        lines.push_back ({ mainText, font, musicInk::textPrimary(), { 0, 0, w, h }, juce::Justification::centred, true });
    }
    else if (chordLabelMode == ChordLabelMode::both)
    {
        // The symbol sits at the bottom of the upper part and the numeral at the top of the lower
        // one, so they meet at the split whatever their sizes. At height 100 the split is at 58,
        // with wanted sizes of 45 and 28.
        const int top = std::min (h, juce::roundToInt (0.58f * H));
        const auto symbolFont = fitted (t.symbol, juce::jlimit (16.0f, 320.0f, 0.45f * H), 600);
        lines.push_back ({ t.symbol, symbolFont, musicInk::textPrimary(), { 0, 0, w, top },
                           juce::Justification::centredBottom, true });
        const auto numeralFont = fitted (t.numeral, juce::jlimit (12.0f, 200.0f, 0.28f * H), 500);
        lines.push_back ({ t.numeral, numeralFont, musicInk::textSecondary(), { 0, top, w, h - top },
                           juce::Justification::centredTop, false });
    }
    else
    {
        const int top = std::min (h, juce::roundToInt (0.52f * H));
        const auto symbolFont = fitted (t.symbol, juce::jlimit (16.0f, 320.0f, 0.4f * H), 600);
        lines.push_back ({ t.symbol, symbolFont, musicInk::textPrimary(), { 0, 0, w, top },
                           juce::Justification::centredBottom, true });

        juce::StringArray rows = t.alternates;
        // The placeholder also keeps rows.size() above 0, which the division for rowHeight depends
        // on.
        if (rows.isEmpty())
            rows.add ("(no other reading)");
        const auto areas = alternateRowBounds (w, h, top, rows.size());
        // Must follow the row height used in alternateRowBounds(), as the font is sized from it.
        // At height 100 the list starts at 52: one row is 48 high and wants 29.76, three rows are
        // 16 high and want the minimum of 10.
        const float rowHeight = (float) std::max ((h - top) / rows.size(), 1);
        for (int i = 0; i < rows.size(); ++i)
        {
            const auto font = fitted (rows[i], juce::jlimit (10.0f, 200.0f, 0.62f * rowHeight), 500);
            lines.push_back ({ rows[i], font, i == 0 ? musicInk::textSecondary() : musicInk::textMuted(), areas[(size_t) i],
                               juce::Justification::centred, false });
        }
    }
    return lines;
}

juce::Rectangle<int> ChordNameWidget::inkArea (const ChordLabelTexts& t) const
{
    // A line's ink can reach past its measured advance and font height (glyph overhangs, marks
    // above the caps), and the label's underline lies 1.5 px below it: each line is taken with
    // a fifth of its height to spare on every side, clipped to the widget.
    juce::Rectangle<int> area;
    for (const auto& line : layOutLines (t))
    {
        // A font 50 px high gets 13 px to spare; the fixed 3 px leave room for the underline even
        // with tiny fonts.
        const int spare = (int) std::ceil (0.2f * line.font.getHeight()) + 3;
        const auto bounds = textBounds (line.font, line.text, line.area, line.justification).expanded (spare);
        area = area.isEmpty() ? bounds : area.getUnion (bounds);
    }
    return area.getIntersection (getLocalBounds());
}

void ChordNameWidget::paint (juce::Graphics& g)
{
    // Rebuilt on every paint. All lines are laid out even when only a small area is being
    // repainted, so the bounds are complete afterwards.
    labelBounds = {};
    for (const auto& line : layOutLines (texts))
    {
        g.setFont (line.font);
        g.setColour (line.colour);
        g.drawText (line.text, line.area, line.justification, false);
        if (line.isLabel)
            labelBounds = textBounds (line.font, line.text, line.area, line.justification);
    }

    // The underline shows while the pointer is over the label and as long as labelFlash is set,
    // which makePopover() does until the popover is dismissed.
    if ((labelHover || labelFlash) && ! labelBounds.isEmpty())
    {
        const auto b = labelBounds.toFloat();
        const float y = b.getBottom() + 1.5f;
        const float dashes[] = { 3.0f, 3.0f };
        g.setColour (musicInk::accent().withAlpha ((juce::uint8) 0xBF));
        g.drawDashedLine ({ b.getX(), y, b.getRight(), y }, dashes, 2, 1.0f);
    }
}

//==============================================================================
juce::Rectangle<int> ChordNameWidget::labelHotArea() const
{
    // Expanding an empty rectangle would give a 12 x 8 hot spot around the origin, so the empty
    // case is returned as it is.
    if (labelBounds.isEmpty())
        return {};
    return labelBounds.expanded (6, 4);
}

void ChordNameWidget::setHover (bool hot)
{
    // mouseMove() calls this for each movement; only a real change sets the cursor and repaints.
    if (hot == labelHover)
        return;
    labelHover = hot;
    setMouseCursor (hot ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void ChordNameWidget::mouseMove (const juce::MouseEvent& e)
{
    setHover (labelHotArea().contains (e.getPosition()));
}

void ChordNameWidget::mouseExit (const juce::MouseEvent&)
{
    // The pointer can leave the widget straight from the label without another move event, so the
    // hover state has to be cleared here as well.
    if (! labelHover)
        return;
    labelHover = false;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}

std::unique_ptr<AlternatesPopover> ChordNameWidget::makePopover()
{
    auto list = buildChordReadings (chord, notes, texts.symbol, widgetNamingScheme (noteNames), keyIndex);
    // A long name may widen the popover as far as the canvas is wide.
    const auto* canvas = findParentComponentOfClass<WidgetCanvas>();
    // Outside a canvas there is nothing to measure against, so the width is left unlimited.
    const int maxWidth = canvas != nullptr ? canvas->getWidth() : std::numeric_limits<int>::max();
    auto popover = std::make_unique<AlternatesPopover> (std::move (list.readings), list.hasDefinition, list.chordValid,
                                                        maxWidth);

    // Set as soon as the popover is built, not when it appears. Only onDismiss clears it again, so
    // the underline depends on that callback being run.
    labelFlash = true;
    repaint();

    juce::Component::SafePointer<ChordNameWidget> safe (this);
    popover->onDismiss = [safe]
    {
        if (safe == nullptr)
            return;
        safe->labelFlash = false;
        safe->repaint();
    };
    // The notes are captured by value, so the request carries those of the click even if new
    // snapshots arrive while the popover is open. The widget and its handler are tested again at
    // the moment of choice, since either may be gone by then.
    popover->onAction = [safe, clickedNotes = notes] (int action, const ChordDefinition& definition)
    {
        if (safe == nullptr || ! safe->onChordLabelRequest)
            return;
        ChordLabelRequest request;
        request.action = action;
        request.notes = clickedNotes;
        request.definition = definition;
        safe->onChordLabelRequest (request);
    };
    return popover;
}

void ChordNameWidget::mouseDown (const juce::MouseEvent& e)
{
    // Without a handler a choice could not be delivered, so the popover is not opened at all.
    if (e.mods.isRightButtonDown() || ! onChordLabelRequest || ! labelHotArea().contains (e.getPosition()))
        return;

    auto popover = makePopover();
    // With no parent component given, the call-out box takes its target in screen coordinates. It
    // points at the label itself, not at the larger hot area, and takes ownership of the popover.
    const auto target = localAreaToGlobal (labelBounds);
    juce::CallOutBox::launchAsynchronously (std::move (popover), target, nullptr);
}

/*
 * Shows a list of audio sources and turns clicks and slider moves into edits of the model's rows.
 * A row component paints and hit-tests a copy of its row; it reports input through callbacks that
 * the model binds to a row number. The model edits its own row, notifies its owner and, except for
 * gain, refreshes the list box, which brings the new state back to the components. The rectangles
 * set in resized() are shared by paint() and mouseUp(), so what is drawn is also what can be
 * clicked.
 */
#include "options/AudioSourceList.h"

#include "look/Fonts.h"
#include "options/OptionsInk.h"
#include "options/OptionsLabels.h"

namespace
{
void strokeSourceTick (juce::Graphics& g, juce::Rectangle<float> box)
{
    juce::Path tick;
    tick.startNewSubPath (box.getX() + 0.2f * box.getWidth(), box.getY() + 0.52f * box.getHeight());
    tick.lineTo (box.getX() + 0.42f * box.getWidth(), box.getY() + 0.78f * box.getHeight());
    tick.lineTo (box.getX() + 0.82f * box.getWidth(), box.getY() + 0.24f * box.getHeight());
    g.strokePath (tick, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

/** A slot of `width` taken from the right of `area`, shrunk to what is left and centred there. */
juce::Rectangle<int> takeSourceSlot (juce::Rectangle<int>& area, int width, int height, int y)
{
    const int w = juce::jmin (width, juce::jmax (area.getWidth(), 0));
    auto slot = area.removeFromRight (w);
    return { slot.getX(), y, w, height };
}
} // namespace

SourceRowComponent::SourceRowComponent()
{
    gainSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    gainSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    gainSlider.setRange (0.0, 1.5, 0.01);
    gainSlider.onValueChange = [this]
    {
        if (onGain)
            onGain ((float) gainSlider.getValue());
    };
    addAndMakeVisible (gainSlider);
}

SourceRowComponent::~SourceRowComponent() = default;

// Slots are taken from the right and the name gets what is left. At 400 by 30 the slider is 124
// wide at x 270, the track boxes start at 175, 197, 219 and 241, the option box is at 146, and the
// name runs from 34 to 136. The option slot is reserved even for rows without an option, so the
// columns line up.
void SourceRowComponent::resized()
{
    const int W = getWidth(), H = getHeight();
    juce::Rectangle<int> inner (6, 0, juce::jmax (W - 12, 0), H);
    const int d = juce::jlimit (60, 130, W - 276);
    const auto slider = takeSourceSlot (inner, d, 18, (H - 22) / 2 + 2);
    gainSlider.setBounds (slider);
    inner.removeFromRight (juce::jmin (10, inner.getWidth()));
    const int boxY = (H - 23) / 2 + 2;
    const auto tracksArea = takeSourceSlot (inner, 85, 19, boxY);
    // Four boxes of 19 with gaps of 3 make up the 85 taken above. In a narrow row the intersection
    // trims them; a box left empty is neither drawn nor hit.
    for (int i = 0; i < 4; ++i)
        trackBoxes[i] = juce::Rectangle<int> (tracksArea.getX() + i * 22, boxY, 19, 19).getIntersection (tracksArea);
    inner.removeFromRight (juce::jmin (10, inner.getWidth()));
    optionBox = takeSourceSlot (inner, 19, 19, boxY);
    inner.removeFromRight (juce::jmin (10, inner.getWidth()));
    const int a = juce::jmax (0, juce::jmin (H - 4, 20));
    tickBox = { 6, (H - 4 - a) / 2 + 2, a, a };
    const int nameLeft = tickBox.getRight() + 8;
    nameArea = { nameLeft, 2, juce::jmax (0, inner.getRight() - nameLeft), juce::jmax (0, H - 4) };
}

void SourceRowComponent::paint (juce::Graphics& g)
{
    using optionsInk::slot;
    // An enabled source that is unavailable is drawn without its tick, though its enabled flag is
    // kept.
    const bool on = row.enabled && row.available;
    const float base = row.available ? 1.0f : 0.4f;
    const auto tick = tickBox.toFloat().reduced (1.0f);
    g.setColour (slot (on ? 5 : 14).withMultipliedAlpha (base));
    g.drawRoundedRectangle (tick, 1.0f, 1.4f);
    if (on)
    {
        g.setColour (slot (5));
        strokeSourceTick (g, tick);
    }
    g.setColour (slot (on ? 3 : row.available ? 13 : 10));
    g.setFont (uiFont (13.0f, 400));
    // A source named after a device may carry line breaks or run long: one line, cut short.
    const auto name = optionsDisplayName (row.name);
    g.drawText (row.available ? name : name + "  (unavailable)", nameArea, juce::Justification::centredLeft, true);
    if (! row.available)
        return;

    // Locked tracks are the faintest, even in a row that is on, to show that they do not react.
    const float o = row.tracksLocked ? 0.35f : on ? 1.0f : 0.5f;
    g.setFont (uiFont (11.0f, 600));
    auto drawBox = [&g] (juce::Rectangle<int> box, bool set, const juce::String& text, float opacity)
    {
        if (box.isEmpty())
            return;
        if (set)
        {
            g.setColour (slot (5).withMultipliedAlpha (opacity));
            g.fillRoundedRectangle (box.toFloat(), 1.0f);
            g.setColour (slot (16).withMultipliedAlpha (opacity));
        }
        else
        {
            g.setColour (slot (14).withMultipliedAlpha (opacity));
            g.drawRoundedRectangle (box.toFloat().reduced (0.6f), 1.0f, 1.0f);
            g.setColour (slot (10).withMultipliedAlpha (opacity));
        }
        g.drawText (text, box, juce::Justification::centred, false);
    };
    if (row.hasOption)
        drawBox (optionBox, row.option, "M", on ? 1.0f : 0.5f);
    // Bit i stands for box i + 1: a mask of 5 fills boxes 1 and 3.
    for (int i = 0; i < 4; ++i)
        drawBox (trackBoxes[i], (row.tracks >> i) & 1u, juce::String (i + 1), o);
}

void SourceRowComponent::mouseUp (const juce::MouseEvent& e)
{
    // Releasing after a drag is not a click and must not toggle the row.
    if (! row.available || e.mouseWasDraggedSinceMouseDown())
        return;
    const auto p = e.getEventRelativeTo (this).getPosition();
    for (int i = 0; i < 4; ++i)
        if (trackBoxes[i].contains (p))
        {
            // A click on a locked box is still used up here; otherwise it would fall through and
            // toggle the whole row.
            if (! row.tracksLocked && onTrackClicked)
                onTrackClicked (i);
            return;
        }
    if (row.hasOption && optionBox.contains (p))
    {
        if (onOptionClicked)
            onOptionClicked (! row.option);
        return;
    }
    // Reached from anywhere outside the boxes, so the name works as well as the tick. In a row
    // without an option, the empty option slot toggles too.
    if (onToggle)
        onToggle();
}

//==============================================================================
AudioSourceListModel::~AudioSourceListModel() = default;

int AudioSourceListModel::getNumRows()
{
    return (int) rows.size();
}

juce::Component* AudioSourceListModel::refreshComponentForRow (int row, bool, juce::Component* existing)
{
    // The list box can ask for rows past the end. The model owns the component passed in, so it
    // must delete the one it does not return.
    if (! juce::isPositiveAndBelow (row, (int) rows.size()))
    {
        delete existing;
        return nullptr;
    }
    auto* component = dynamic_cast<SourceRowComponent*> (existing);
    if (component == nullptr)
    {
        delete existing;
        component = new SourceRowComponent();
    }
    // Rebound on each refresh because the list box may reuse a component for another row; an old
    // callback would edit the row it showed before.
    component->onToggle = [this, row] { toggleRow (row); };
    component->onGain = [this, row] (float v) { setRowGain (row, v); };
    component->onTrackClicked = [this, row] (int i) { clickTrack (row, i); };
    component->onOptionClicked = [this, row] (bool b) { setRowOption (row, b); };
    component->row = rows[(size_t) row];
    // Silent, because a notification would run onGain and report a gain change that the user did
    // not make.
    component->gainSlider.setValue (component->row.gain, juce::dontSendNotification);
    component->gainSlider.setEnabled (component->row.available && component->row.enabled);
    component->repaint();
    return component;
}

void AudioSourceListModel::toggleRow (int row)
{
    if (! juce::isPositiveAndBelow (row, (int) rows.size()) || ! rows[(size_t) row].available)
        return;
    auto& r = rows[(size_t) row];
    r.enabled = ! r.enabled;
    // The owner is told before the refresh, so the refresh also picks up anything it changes in
    // the rows.
    if (onEnabledChanged)
        onEnabledChanged (r.sourceId, r.enabled);
    updateList();
}

// The one edit without a list refresh: the slider already shows the new value, and a drag would
// otherwise refresh the list at every step.
void AudioSourceListModel::setRowGain (int row, float gain)
{
    if (! juce::isPositiveAndBelow (row, (int) rows.size()))
        return;
    auto& r = rows[(size_t) row];
    r.gain = gain;
    if (onGainChanged)
        onGainChanged (r.sourceId, gain);
}

void AudioSourceListModel::clickTrack (int row, int track)
{
    if (! juce::isPositiveAndBelow (row, (int) rows.size()) || ! juce::isPositiveAndBelow (track, 4))
        return;
    auto& r = rows[(size_t) row];
    if (r.tracksLocked)
        return;
    // Flips one bit and leaves the others: with a mask of 5, clicking track index 1 gives 7, and
    // clicking it again gives 5.
    r.tracks ^= (1u << track);
    if (onTracksChanged)
        onTracksChanged (r.sourceId, r.tracks);
    updateList();
}

void AudioSourceListModel::setRowOption (int row, bool option)
{
    if (! juce::isPositiveAndBelow (row, (int) rows.size()))
        return;
    auto& r = rows[(size_t) row];
    // Takes the new state rather than flipping it; the component has already inverted its copy.
    r.option = option;
    if (onOptionChanged)
        onOptionChanged (r.sourceId, option);
    updateList();
}

void AudioSourceListModel::updateList()
{
    // Without a list box the edits and callbacks above still take effect; only the redraw is
    // skipped.
    if (listBox != nullptr)
        listBox->updateContent();
}

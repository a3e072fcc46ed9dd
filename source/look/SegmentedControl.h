#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A row of equal segments of which one is selected (or none, -1). Three looks:
    - default: a trough with the selected segment raised; `roundedStyle` rounds it and gives
      the `recordIndex` segment a large "REC" badge above the frame;
    - framed (setMonospaceLabels): a field-style frame with a soft selection;
    - compact framed (setCompact): tight segments with dividers, optionally an accent-filled
      selection (setAccentSelection).
    Releasing the mouse selects the segment under the pointer and calls onChange. Message
    thread only. */
class SegmentedControl : public juce::Component
{
public:
    SegmentedControl() = default;

    /** Called with the newly selected index. Filled and cleared by the owner. */
    std::function<void (int)> onChange;

    /** The segment carrying the "REC" mark, -1 for none; set by the owner. */
    int recordIndex = -1;

    /** Rounded variant of the default look with the large "REC" badge; set by the owner. */
    bool roundedStyle = false;

    void addItem (const juce::String& label);
    const juce::StringArray& getItems() const noexcept { return items; }
    int getNumItems() const noexcept { return items.size(); }

    /** Clamps the index (below -1 gives -1, above the last item the last, 0 with fewer than two
        items); when that changes the selection, repaints and, with `notify`, calls onChange. */
    void setSelectedIndex (int index, bool notify);
    int getSelectedIndex() const noexcept { return selectedIndex; }

    /** Switches the framed look on, with mono labels when `mono` is set. */
    void setMonospaceLabels (bool mono);
    /** Compact framed look; there is no way back. */
    void setCompact();
    /** Compact look with the selected segment in the accent; there is no way back. */
    void setAccentSelection();

    bool isFramed() const noexcept { return framed; }
    bool hasMonoLabels() const noexcept { return monoLabels; }
    bool isCompact() const noexcept { return compact; }
    bool hasAccentSelection() const noexcept { return accentSelection; }

    /** Segment index under x (clamped into the row), -1 when there are no items. */
    int segmentAt (int x) const;

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    void paintDefault (juce::Graphics&);
    void paintFramed (juce::Graphics&);

    juce::StringArray items;
    int selectedIndex = 0;
    bool framed = false;
    bool monoLabels = false;
    bool compact = false;
    bool accentSelection = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SegmentedControl)
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** An on/off switch: a pill track (accent when on) with a white knob, at most 38 x 21 px,
    vertically centred at the left of the component. A click (press and release inside)
    flips it and calls onChange. Message thread only. */
class ToggleSwitch : public juce::Component
{
public:
    ToggleSwitch() = default;

    /** Called with the new state after a click, or after setOn with notify. Filled and
        cleared by the owner. */
    std::function<void (bool)> onChange;

    bool isOn() const noexcept { return on; }

    /** When the state changes: stores it, repaints and, when `notify` is set, calls onChange. */
    void setOn (bool shouldBeOn, bool notify);

    /** The track's rectangle for the current size. */
    juce::Rectangle<float> trackBounds() const;

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    bool on = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ToggleSwitch)
};

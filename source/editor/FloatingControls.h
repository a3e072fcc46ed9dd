#pragma once

#include "look/IconTextButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The standalone program's way out of focus mode: a small always-on-top desktop window with one
    "Leave focus mode" button that floats over the top-right corner of the editor, so it stays
    above whatever the canvas draws. It follows the window every 33 ms and hides while another
    program is in front or the window is minimised. Message thread only. */
class FloatingControls : public juce::Component,
                         private juce::Timer
{
public:
    FloatingControls();
    ~FloatingControls() override;

    /** Floats over the top-right corner of `area` (in the target's coordinates) of the target. */
    void show (juce::Component& target, juce::Rectangle<int> area);
    /** Stops following and hides. */
    void hide();
    /** Moves the window to the button's place over the target's area, when it differs. */
    void reposition();

    /** Where the button goes on the screen for the target's area (empty without a target). */
    juce::Rectangle<int> buttonScreenBounds() const;

    bool isFollowing() const { return isTimerRunning(); }
    IconTextButton& getButton() noexcept { return button; }

    std::function<void()> onLeave;

    void resized() override;

    /** One poll of the timer (public so that tests can step it). */
    void poll();

private:
    void timerCallback() override { poll(); }

    juce::Component::SafePointer<juce::Component> target;
    juce::Rectangle<int> area;
    IconTextButton button;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FloatingControls)
};

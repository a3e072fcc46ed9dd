/*
 * Shared helpers for driving canvas components without real input. mouseEventAt() builds an event
 * to pass straight to a mouse handler, with the modifier constants as its mods. CountingWidget
 * stands in for a real widget: a factory hands it to the canvas, and the test then reads what
 * reached it.
 */
#pragma once

#include "canvas/VizWidget.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace harmolux::test
{
/** A mouse event on a component as JUCE would deliver it, for driving handlers directly. */
inline juce::MouseEvent mouseEventAt (juce::Component& c, juce::Point<int> pos, juce::ModifierKeys mods = {},
                                      juce::Point<int> downPos = {}, bool dragged = false, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos.toFloat(), mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now,
                             downPos.toFloat(), now, clicks, dragged);
}

inline const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };
inline const juce::ModifierKeys rightButton { juce::ModifierKeys::rightButtonModifier };
inline const juce::ModifierKeys leftWithCtrl { juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier };
inline const juce::ModifierKeys leftWithShift { juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier };

/** A widget that counts what reaches it. */
class CountingWidget : public VizWidget
{
public:
    void mouseDown (const juce::MouseEvent&) override { ++presses; }
    void setColourMap (int index) override { colourMaps.push_back (index); }
    // The probe value makes a round trip through a layout, showing that a widget's own settings
    // are saved and read; an absent attribute keeps the current value.
    void saveSettings (juce::XmlElement& e) override { e.setAttribute ("probe", probe); }
    void loadSettings (const juce::XmlElement& e) override { probe = e.getIntAttribute ("probe", probe); }
    bool supportsGlow() const override { return glowSupported; }

    int presses = 0;
    int probe = 0;
    // A factory can clear this to imitate a type without glow.
    bool glowSupported = true;
    std::vector<int> colourMaps;
};
} // namespace harmolux::test

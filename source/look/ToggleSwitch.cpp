/*
 * Keeps one on/off flag that code and clicks can both change, and derives the whole picture from
 * it at paint time. Both paths store the flag and request a repaint before calling onChange, so
 * the callback sees the new state.
 */
#include "look/ToggleSwitch.h"

#include "look/ThemePalette.h"

void ToggleSwitch::setOn (bool shouldBeOn, bool notify)
{
    // An unchanged value never notifies, which stops two-way bindings from looping.
    if (on == shouldBeOn)
        return;
    on = shouldBeOn;
    repaint();
    if (notify && onChange)
        onChange (on);
}

juce::Rectangle<float> ToggleSwitch::trackBounds() const
{
    const float h = juce::jmin ((float) getHeight(), 21.0f);
    const float w = juce::jmin ((float) getWidth(), 38.0f);
    return { 0.0f, ((float) getHeight() - h) * 0.5f, w, h };
}

void ToggleSwitch::paint (juce::Graphics& g)
{
    const auto& p = themePalette();
    const auto track = trackBounds();
    const float h = track.getHeight();

    g.setColour (juce::Colour (on ? p.accent : p.switchOff));
    g.fillRoundedRectangle (track, h * 0.5f);

    const float knob = h - 4.0f;
    // At 38 x 21 the knob is 17 wide and sits at x = 2 or x = 19.
    const juce::Rectangle<float> knobBox (on ? track.getWidth() - knob - 2.0f : 2.0f, track.getY() + 2.0f, knob, knob);
    g.setColour (juce::Colours::white);
    g.fillEllipse (knobBox);

    if (! on)
    {
        g.setColour (juce::Colour (p.outline));
        g.drawEllipse (knobBox, 1.0f);
    }
}

void ToggleSwitch::mouseUp (const juce::MouseEvent& e)
{
    const auto pos = e.getPosition();
    // JUCE also delivers a release that ends outside the component.
    if (pos.x < 0 || pos.y < 0 || pos.x >= getWidth() || pos.y >= getHeight())
        return;

    on = ! on;
    repaint();
    if (onChange)
        onChange (on);
}

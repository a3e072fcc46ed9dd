#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace harmolux::test
{
/** Records the areas a component asks to repaint (installed as its cached image, which every
    repaint request passes through before it reaches a window). */
struct RepaintRecorder : public juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        whole = true;
        ++count;
        return true;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.push_back (area);
        ++count;
        return true;
    }
    void releaseResources() override {}
    void reset()
    {
        whole = false;
        count = 0;
        areas.clear();
    }
    juce::Rectangle<int> united() const
    {
        juce::Rectangle<int> u;
        for (const auto& a : areas)
            u = u.isEmpty() ? a : u.getUnion (a);
        return u;
    }

    bool whole = false;
    int count = 0;
    std::vector<juce::Rectangle<int>> areas;
};

/** A mouse event at a point of the component, as the main mouse source would deliver it. */
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p, bool buttonDown)
{
    const auto now = juce::Time::getCurrentTime();
    const auto mods = buttonDown ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, p, now, 1, false);
}
} // namespace harmolux::test

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace harmolux::test
{
/** Counts the repaints a component and its children ask for: installed as the component's cached
    image, it sees every repaint request on its way to the window (a child's too), and paints by
    the component's own paint path. The owner must be visible for JUCE to pass requests on. */
struct RepaintCounter : juce::CachedComponentImage
{
    explicit RepaintCounter (juce::Component& c) : owner (c) {}
    void paint (juce::Graphics& g) override { owner.paintEntireComponent (g, false); }
    bool invalidateAll() override
    {
        ++count;
        return true;
    }
    bool invalidate (const juce::Rectangle<int>&) override
    {
        ++count;
        return true;
    }
    void releaseResources() override {}
    juce::Component& owner;
    int count = 0;
};
} // namespace harmolux::test

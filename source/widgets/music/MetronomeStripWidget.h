#pragma once

#include "canvas/VizWidget.h"
#include "look/MetronomeBar.h"

class MetronomeEngine;

/** The metronome strip widget ("metronome", "Metronome"): the whole metronome bar on the canvas,
    so the tempo and time signature can be tapped, dragged and edited there. The bar does the
    work; the strip sizes it and hands it the widget's font. Message thread only. */
class MetronomeStripWidget : public VizWidget
{
public:
    explicit MetronomeStripWidget (MetronomeEngine& engine);

    MetronomeBar& getBar() noexcept { return bar; }

    void paint (juce::Graphics&) override {}
    void resized() override;
    void fontChanged() override;

private:
    MetronomeBar bar;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MetronomeStripWidget)
};

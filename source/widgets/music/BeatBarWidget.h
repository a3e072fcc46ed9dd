#pragma once

#include "canvas/VizWidget.h"
#include "fx/Bloom.h"

class MetronomeEngine;

/** The beat bar widget ("beatBar", "Beat Bar"): the beats of the metronome's bar as a row of
    blocks or dots, the current beat lit and fading over the beat, the subdivision clicks as
    ticks below, and optionally the bar.beat position and the tempo in a text row. It follows the
    processor's metronome engine alone. Message thread only. */
class BeatBarWidget : public VizWidget
{
public:
    explicit BeatBarWidget (MetronomeEngine* engine);

    /** Where everything goes for one paint; empty rectangles are not drawn. */
    struct Layout
    {
        int pad = 0, innerW = 0, innerH = 0;
        juce::Rectangle<float> textRow;
        float textHeight = 0.0f;
        std::vector<juce::Rectangle<float>> ticks;
        std::vector<bool> tickIsBeat;
        std::vector<juce::Rectangle<float>> cells;
        float cellHeight = 0.0f;
    };

    /** The layout for a size and the engine's numerator and subdivision. */
    Layout computeLayout (int width, int height, int beats, int subdivision) const;

    /** The fill of cell i for the beat and phase shown (surface when not lit). */
    juce::Colour cellFill (int cell, bool running, int beat, float phase) const;

    void setStyle (int newStyle);
    void setShowBpm (bool on);
    void setShowBar (bool on);
    int getStyle() const noexcept { return style; }
    bool getShowBpm() const noexcept { return showBpm; }
    bool getShowBar() const noexcept { return showBar; }

    void paint (juce::Graphics& g) override;
    void tick() override;
    void saveSettings (juce::XmlElement& element) override;
    void loadSettings (const juce::XmlElement& element) override;
    std::unique_ptr<juce::Component> createSettingsPanel (std::function<void()> onChange) override;

private:
    MetronomeEngine* engine = nullptr;
    int style = 0;
    bool showBpm = true;
    bool showBar = true;
    int lastClickCount = 0;
    bool lastRunning = false;
    Bloom glow { Bloom::Bar };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BeatBarWidget)
};

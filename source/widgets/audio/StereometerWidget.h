#pragma once

#include "fx/Bloom.h"
#include "fx/GpuFx.h"
#include "widgets/audio/AnalysisFilters.h"
#include "widgets/audio/AnalysisWidget.h"

#include <memory>
#include <vector>

/** The stereometer widget ("stereometer"): the newest 50 ms as dots or a line on a rotated
    Lissajous figure or a polar half or full disc, with guide outlines and a correlation bar from
    -1 to +1; a fourth mode shows the correlation as a number. The envelope and the correlation
    follow all the audio since the last tick, when ticks come further apart than 50 ms too. */
class StereometerWidget : public AnalysisWidget
{
public:
    /** Where things lie for a widget size, in logical pixels. */
    struct Layout
    {
        float u = 0, v = 0;         ///< plot width and height
        juce::Rectangle<float> bar; ///< the correlation bar area (empty without the bar)
        float cx = 0, cy = 0, radius = 0;
        float unit = 0;             ///< radius / sqrt 2
        float dotRadius = 0, lineWidth = 0;
        float gain = 1;
    };

    explicit StereometerWidget (AnalysisTap& tap);
    ~StereometerWidget() override;

    void tick() override;
    void paint (juce::Graphics& g) override;
    void setColourMap (int index) override;
    void saveSettings (juce::XmlElement& element) override;
    void loadSettings (const juce::XmlElement& element) override;
    std::unique_ptr<juce::Component> createSettingsPanel (std::function<void()> onChange) override;

    Layout layout (float width, float height) const noexcept;
    /** The point of one sample pair in a layout. */
    juce::Point<float> mapPoint (float l, float r, const Layout& layout) const noexcept;
    /** The polar modes (Linear, Scaled) draw a disc; every other drawing mode a Lissajous figure. */
    bool isPolar() const noexcept { return mode == 2 || mode == 3; }
    /** The automatic gain for the current envelope: 0.92 / envelope within 1..24. */
    float automaticGain() const noexcept;
    static int windowFrames (double sampleRate);

    const std::vector<float>& getLeft() const noexcept { return left; }
    const std::vector<juce::uint32>& getColours() const noexcept { return colours; }

    int mode = 3;
    int style = 0;
    int look = 1;
    bool corrBar = true;
    bool unipolar = false;
    int gain = 0;
    float correlation = 0.0f;
    float envelope = 0.0f;

private:
    bool stateAtRest() const override;
    juce::uint64 settingsKey() const override;
    void drawGuides (juce::Graphics& g, const Layout& lay);
    void drawPoints (juce::Graphics& g, const Layout& lay);
    void drawCpuDots (juce::Graphics& g, const Layout& lay, int step, bool perSample);
    void drawBar (juce::Graphics& g, const Layout& lay);
    juce::Path guideOutline (float q, const Layout& lay) const;

    BandSplit bands;
    double bandRate = 0.0;
    std::vector<juce::uint32> colours;
    std::unique_ptr<GpuSpriteBatch> dotBatch;
    std::vector<ParticleSprite> dots;
    std::vector<float> left, right;
    Bloom glow { Bloom::Bar };
    MeterQuadList bodyQuads, noQuads;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StereometerWidget)
};

#pragma once

#include "fx/Bloom.h"
#include "widgets/audio/AnalysisWidget.h"

#include <array>
#include <vector>

/** Per-bar state of the VU meter: smoothed RMS with VU-like ballistics, a held peak that falls
    after its hold, and the clip dot. Times count in 60 Hz frames. */
struct MeterBallistics
{
    float level = -120.0f;    ///< smoothed RMS, dB
    float peakHold = -120.0f; ///< held peak, dB
    double holdFrames = 0.0;
    bool clip = false;
    double clipFrames = 0.0;

    /** One frame's step with this window's RMS and peak (dB). fixed: the fixed-60-fps mode;
        k: the frame delta in 60 Hz frames. */
    void update (float rms, float peak, bool fast, bool fixed, double k) noexcept;
};

/** The VU meter widget ("vuMeter"): one or two vertical bars of the newest 50 ms (of all the
    audio since the last tick when ticks come further apart), each with a held peak line, a clip
    dot and a channel label. */
class VuMeterWidget : public AnalysisWidget
{
public:
    /** Where a bar and its parts lie, in logical pixels. */
    struct BarGeometry
    {
        juce::Rectangle<float> rect;     ///< the bar's well
        juce::Rectangle<float> barArea;  ///< (x', y', w', bh'')
        juce::Rectangle<float> labelArea;
    };

    explicit VuMeterWidget (AnalysisTap& tap);
    ~VuMeterWidget() override;

    void tick() override;
    void paint (juce::Graphics& g) override;
    void setColourMap (int index) override;
    void saveSettings (juce::XmlElement& element) override;
    void loadSettings (const juce::XmlElement& element) override;
    std::unique_ptr<juce::Component> createSettingsPanel (std::function<void()> onChange) override;

    /** The frames one tick reads at a sample rate: 50 ms, 64..32768 (a bad rate counts as 48 kHz). */
    static int windowFrames (double sampleRate);
    /** Bars for a channel value: 2 for Stereo, else 1. */
    static int barCount (int channel) noexcept { return channel == 0 ? 2 : 1; }
    /** The label of bar i for a channel value. */
    static const char* barLabel (int channel, int bar) noexcept;
    /** The bars of a widget of that size. */
    static std::array<BarGeometry, 2> layoutBars (float width, float height, int bars);

    /** The GPU quads of one bar, in device pixels at scale s; withPeak adds the peak line. */
    void appendMeterQuads (MeterQuadList& list, const BarGeometry& bar, const MeterBallistics& meter, float s,
                           bool withPeak) const;

    /** The bar colour at height t (0 bottom of the bar area .. 1 top). */
    juce::uint32 barColour (float t) const;

    int channel = 0;
    bool fast = true;
    int colourMap = 0;
    std::array<MeterBallistics, 2> meters;

private:
    bool stateAtRest() const override;
    juce::uint64 settingsKey() const override;
    void drawMeterCpu (juce::Graphics& g, const BarGeometry& bar, const MeterBallistics& meter, Bloom& bloom, int barIndex);
    void drawClipAndLabel (juce::Graphics& g, const BarGeometry& bar, const MeterBallistics& meter, int barIndex);

    std::vector<float> left, right;
    std::array<Bloom, 2> glows { Bloom (Bloom::Bar), Bloom (Bloom::Bar) };
    MeterQuadList bodyQuads, glowQuads;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VuMeterWidget)
};

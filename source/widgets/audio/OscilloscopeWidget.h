#pragma once

#include "fx/Bloom.h"
#include "look/Polylines.h"
#include "widgets/audio/AnalysisFilters.h"
#include "widgets/audio/AnalysisWidget.h"

#include <vector>

/** The oscilloscope widget ("oscilloscope"): the mid signal of a 5..100 ms window drawn across
    the widget, optionally started at a rising zero crossing so that periodic sounds stand still,
    in the accent colour, by frequency band ("Multi-band") or along a colour map, with a glow.
    It keeps no history: each tick replaces the frames with the newest two windows' worth. */
class OscilloscopeWidget : public AnalysisWidget
{
public:
    explicit OscilloscopeWidget (AnalysisTap& tap);
    ~OscilloscopeWidget() override;

    void tick() override;
    void paint (juce::Graphics& g) override;
    void setColourMap (int index) override;
    void saveSettings (juce::XmlElement& element) override;
    void loadSettings (const juce::XmlElement& element) override;
    std::unique_ptr<juce::Component> createSettingsPanel (std::function<void()> onChange) override;

    /** Frames in the window for a length in ms at a sample rate: rounded half away from zero,
        64..16384 (limited before converting, so any finite length is safe; a length that is not
        a number gives 64). */
    static int windowFramesFor (double timeMs, double sampleRate);

    /** The item of the "Window" choice that shows a length: the one whose value equals the
        length cut to an integer, else 0. */
    static int windowChoiceIndex (float timeMs);

    /** The first sample of the shown window of u samples at the end of samples: the latest rising
        zero crossing at or before the newest window's start, when trigger is on and there is one,
        else the newest window's start. */
    static int windowStart (const std::vector<float>& samples, int u, bool trigger);

    /** The GPU branch of paint (quads into the lists, then the batch); true when the paint is done. */
    bool paintGpu (juce::Graphics& g, float w, float h, int start, int u, int step, float scale);

    /** The smallest rectangle holding every pixel of an ARGB image that is not clear. */
    static juce::Rectangle<int> paintedBounds (const juce::Image& image);

    /** How many times the trace was stroked into the kept image (for tests and tuning). */
    int getBodyImageRenders() const noexcept { return bodyImageRenders; }

    float timeMs = 20.0f;
    int windowFrames = 0;
    bool trigger = true;
    int colorMode = 0;

    const std::vector<float>& getMid() const noexcept { return mid; }
    const std::vector<juce::uint32>& getColours() const noexcept { return colours; }
    const MeterQuadList& getBodyQuads() const noexcept { return bodyQuads; }

private:
    bool stateAtRest() const override;
    juce::uint64 settingsKey() const override;

    BandSplit bands;
    double bandRate = 0.0;
    std::vector<juce::uint32> colours;
    std::vector<float> left, right, mid;
    Bloom glow { Bloom::Bar };
    MeterQuadList bodyQuads, glowQuads;
    std::vector<PolylinePoint> points;
    std::vector<float> colMin, colMax;
    juce::Path tracePath;
    juce::uint64 lastTraceKey = 0, bodyImageKey = 0;
    juce::Image bodyImage;
    juce::Rectangle<int> bodyLit;
    int bodyImageRenders = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OscilloscopeWidget)
};

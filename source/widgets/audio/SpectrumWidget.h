#pragma once

#include "widgets/audio/AnalysisWidget.h"
#include "widgets/audio/SpectrumAnalyser.h"

#include <vector>

/** The note of a frequency with its octave in sharp English names ("A4" for 440 Hz); empty for
    a frequency that is not above 0. */
juce::String spectrumNoteName (float frequency);

/** The spectrum widget ("spectrum"): the mid signal's levels on a 20 Hz .. 20 kHz axis as colour
    bars, a smoothed curve or both, with a held-peak ghost line, guides, the loudest bin as a
    note and an optional highlight of the bins that stand out. */
class SpectrumWidget : public AnalysisWidget
{
public:
    explicit SpectrumWidget (AnalysisTap& tap);
    ~SpectrumWidget() override;

    void tick() override;
    void paint (juce::Graphics& g) override;
    void setColourMap (int index) override;
    void saveSettings (juce::XmlElement& element) override;
    void loadSettings (const juce::XmlElement& element) override;
    std::unique_ptr<juce::Component> createSettingsPanel (std::function<void()> onChange) override;

    /** The x offset of a frequency on a plot of that width for an axis (0 Log, 1 Mel, 2 Linear;
        anything else Log), the axis ending at min (20 kHz, fs / 2). */
    static float frequencyToX (float frequency, double sampleRate, float width, int scale);
    float frequencyToX (float frequency, double sampleRate, float width) const
    {
        return frequencyToX (frequency, sampleRate, width, scale);
    }
    /** The automatic FFT order for a widget width: 12 above 450 px, else 11. */
    static int automaticOrder (int width) noexcept { return width > 450 ? 12 : 11; }
    /** The y of a level (dB) in a plot whose baseline is yb and height ph. */
    static float levelToY (float db, float yb, float ph) noexcept;

    /** The readout of the loudest peak, its frequency found between the bins ("A4  440 Hz"); empty
        when it is not above -82 dB. */
    juce::String noteReadoutText() const;
    /** The drawn shape: a stored value outside 0..2 draws as Both. */
    int drawnShape() const noexcept { return spectrumShape >= 0 && spectrumShape <= 2 ? spectrumShape : 2; }

    /** The level a bin is drawn at: its displayed level with the slope applied, or -90 (the
        baseline) when the level is at or below -90 dB. */
    float displayedLevel (int bin) const noexcept;
    /** The height of a bar's bright cap: 2 px, thickening with the emphasis above 1, never more
        than the bar and at least 1. */
    static int barCapHeight (float emphasis, int barHeight) noexcept;

    /** The per-pixel points of the last paint (curve, ghost) in logical pixels. */
    const std::vector<juce::Point<float>>& getPoints() const noexcept { return points; }

    SpectrumAnalyser analyser;
    bool autoFFT = true;
    int scale = 0;
    int spectrumShape = 1;
    bool showNote = true;
    bool spectrumPeakHold = true;
    float spectrumSlope = 0.0f;
    int colorMap = 1;
    SpectrumHighlight highlight;
    std::vector<float> highlightValues;

    /** Analysis time source in milliseconds; null reads the class library's clocks. Tests pin it. */
    std::function<double()> clockMs;

private:
    /** What paint draws from: the levels, the ghost, the highlight and the drawing settings. */
    juce::uint64 pictureKey() const;
    bool stateAtRest() const override;
    juce::uint64 settingsKey() const override;
    void refreshBinCache (double fs, float pw);
    void buildPoints (double fs, float yb, float ph);
    void updateColourTable (int count);
    juce::uint32 columnColour (int column) const;
    void paintCpu (juce::Graphics& g, float pw, float ph, float yb);
    bool paintGpu (juce::Graphics& g, float pw, float ph);
    void paintGuides (juce::Graphics& g, double fs, float pw, float ph, float yb);
    void paintNoteReadout (juce::Graphics& g, juce::Rectangle<float> plot);
    float highlightAt (float x) const noexcept;

    std::vector<float> left, right, mid;
    std::vector<float> binX, binSlope;
    int cacheBins = 0;
    double cacheRate = 0.0;
    float cacheWidth = -1.0f;
    int cacheScale = -1;
    float cacheSlope = 0.0f;

    std::vector<juce::uint32> colourTable;
    int colourCount = 0;
    int colourKeyMap = -1;
    juce::Image fillImage;

    std::vector<juce::Point<float>> points, ghostPoints;
    juce::Path curvePath, glowPath;
    std::vector<float> pointHighlights;

    MeterQuadList bodyQuads, glowQuads;
    std::vector<juce::Point<float>> devicePoints, deviceGhost;
    std::vector<float> curveHeights, ghostHeights;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumWidget)
};

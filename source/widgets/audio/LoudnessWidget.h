#pragma once

#include "fx/Bloom.h"
#include "widgets/audio/AnalysisFilters.h"
#include "widgets/audio/AnalysisWidget.h"

#include <cstdint>
#include <vector>

/** The loudness widget ("loudness"): BS.1770 momentary or short-term loudness, or plain RMS,
    as a large number with its unit, a line with the sample peak, and a bar on the 60 dB scale.

    Every frame the audio thread writes to the tap is measured exactly once: each tick takes the
    tap's total once and measures the frames written since the previous tick, ending at that
    total (up to 32768 a tick; after a longer stall the newest 32768). */
class LoudnessWidget : public AnalysisWidget
{
public:
    /** Where the parts of the readout lie, in logical pixels. */
    struct Layout
    {
        juce::Rectangle<float> numberArea;
        float numberFontHeight = 0.0f;
        juce::Rectangle<float> peakArea;
        juce::Rectangle<float> barArea;
    };

    explicit LoudnessWidget (AnalysisTap& tap);
    ~LoudnessWidget() override;

    void tick() override;
    void paint (juce::Graphics& g) override;
    void saveSettings (juce::XmlElement& element) override;
    void loadSettings (const juce::XmlElement& element) override;
    std::unique_ptr<juce::Component> createSettingsPanel (std::function<void()> onChange) override;

    /** The reading of the current mode in dB (LUFS or RMS); -120 when nothing is measured. */
    float readingDb() const noexcept;
    /** The sample peak in dB: -120 for none, else floored at -100. */
    float peakDb() const noexcept;
    /** "LUFS-M", "LUFS-S" or "RMS" for the mode (any other mode reads as 0). */
    static const char* unitLabel (int mode) noexcept;
    /** One decimal, or "-∞" at -120 and below. */
    static juce::String formatDb (float db);
    static Layout layout (float width, float height);

    const KWeightedMeter& getMeter() const noexcept { return meter; }
    /** Frames measured since creation (for tests). */
    std::int64_t framesMeasured() const noexcept { return measured; }

    int mode = 0;

private:
    KWeightedMeter meter;
    double preparedRate = 0.0;
    std::int64_t measured = 0;
    std::vector<float> left, right;
    Bloom glow { Bloom::Bar };
    MeterQuadList bodyQuads;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessWidget)
};

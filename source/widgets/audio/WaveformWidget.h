#pragma once

#include "widgets/audio/AnalysisFilters.h"
#include "widgets/audio/AnalysisWidget.h"
#include "widgets/audio/WaveformGlow.h"

#include <vector>

/** The waveform widget ("waveform"): a scrolling history with one column per pixel of width,
    each the smallest and largest sample of a slice of audio; new columns enter at the right.
    One source, or two stacked ("Channel 1" above "Channel 2"), each Left, Right, Mid or Side,
    coloured in the accent, by frequency band ("Multi-band", the default) or by level along a
    colour map. */
class WaveformWidget : public AnalysisWidget
{
public:
    /** The history of one trace: rings of `columns` entries. */
    struct Trace
    {
        std::vector<float> mins, maxs;
        std::vector<juce::uint32> colours; ///< 0 where no colour was stored
        float levelLow = 0.0f, levelMid = 0.0f, levelHigh = 0.0f;
        bool smoothed = false;
        BandSplit bands;
    };

    explicit WaveformWidget (AnalysisTap& tap);
    ~WaveformWidget() override;

    void tick() override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void setColourMap (int index) override;
    void saveSettings (juce::XmlElement& element) override;
    void loadSettings (const juce::XmlElement& element) override;
    std::unique_ptr<juce::Component> createSettingsPanel (std::function<void()> onChange) override;

    /** Clears both traces and sizes them to one column per pixel of width (at least 1). */
    void resetHistory();

    /** Reduces the frames first .. end - 1 of this tick's read to the column at `head`. */
    void computeColumn (Trace& trace, int source, int first, int end);

    /** A source's sample: 1 left, 2 right, 4 side, anything else mid. */
    static float sourceSample (int source, float l, float r) noexcept;

    /** Frames one tick reads: fs / 60 in the fixed mode, else fs x the frame delta; rounded half
        away from zero, 1..32768 (a bad rate counts as 48 kHz). */
    static int framesPerTick (double sampleRate, bool fixed, double frameDeltaSeconds);

    /** The item of the "History" choice that shows a speed: Off 8, Fast 4, Slow 2 against
        speed x 2 + 0.5 cut to an integer, else 0. */
    static int historyChoiceIndex (float speed);

    /** The GPU branch of paint; true when the paint is done. */
    bool paintGpu (juce::Graphics& g, float w, float h, int traces, float scale);

    float speed = 1.0f;
    int colorMode = 1;
    int wfSource1 = 1;
    int wfSource2 = 0;

    const Trace& getTraceA() const noexcept { return traceA; }
    const Trace& getTraceB() const noexcept { return traceB; }
    int getColumns() const noexcept { return columns; }
    int getHead() const noexcept { return head; }
    float getCarry() const noexcept { return carry; }
    /** Columns the last tick wrote, and the frames each covered at most. */
    int getLastColumnsWritten() const noexcept { return lastColumns; }
    int getLastFramesRead() const noexcept { return lastFrames; }

private:
    struct ColumnGeometry
    {
        float top, bottom;
    };
    ColumnGeometry columnAt (const Trace& trace, int i, float centre, float amp) const noexcept;
    juce::uint32 columnColour (const Trace& trace, int j) const noexcept;
    /** Whether the column just written at head equals the one before it, in every shown trace. */
    bool sameAsPreviousColumn() const noexcept;
    bool stateAtRest() const override;
    juce::uint64 settingsKey() const override;

    Trace traceA, traceB;
    int columns = 0;
    int head = 0;
    float carry = 0.0f;
    double bandRate = 0.0;
    int lastColumns = 0;
    int lastFrames = 0;
    int sameColumns = 0;            ///< equal columns written in a row, the newest included
    juce::uint64 historySerial = 0; ///< advances whenever the shown history changes
    std::vector<float> left, right;
    WaveformGlow glow;
    std::vector<juce::uint32> glowUpper, glowLower;
    MeterQuadList bodyQuads, glowQuads;
    juce::Path glowPath;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformWidget)
};

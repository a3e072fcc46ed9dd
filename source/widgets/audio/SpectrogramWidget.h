#pragma once

#include "fx/GpuFx.h"
#include "widgets/audio/AnalysisWidget.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <memory>
#include <vector>

/** The spectrogram widget ("spectrogram"): 60 columns a second of the mid signal's spectrum on a
    logarithmic 20 Hz .. 20 kHz axis, written as coloured pixels into a ring image shown with the
    newest column at the right edge (or the bottom edge when vertical). Classic mode resamples a
    Hann-windowed power spectrum onto the rows; Sharp mode moves the energy of four sine tapers to
    its reassigned frequency, weighted by how near the window centre it lies, so tones draw as
    thin lines. The picture stores finished colours: setting changes reach new columns only. */
class SpectrogramWidget : public AnalysisWidget
{
public:
    explicit SpectrogramWidget (AnalysisTap& tap);
    ~SpectrogramWidget() override;

    void tick() override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void setColourMap (int index) override;
    void saveSettings (juce::XmlElement& element) override;
    void loadSettings (const juce::XmlElement& element) override;
    std::unique_ptr<juce::Component> createSettingsPanel (std::function<void()> onChange) override;

    /** Builds the FFT, window and tapers for an order (clamped to 10..14) unless already built. */
    void prepare (int order);
    void updateColourTable();
    /** The position 0..1 of a level on the colour table (after curve and brightness). */
    float levelToUnit (float db) const noexcept;

    /** The automatic order for a frequency-axis length: 11 below 240 px, 13 from 420 px, else 12. */
    static int automaticOrder (int axisLength) noexcept;
    /** The top of the axis: min (fs / 2, 20 kHz), at least 40 Hz. */
    static double topFrequency (double sampleRate) noexcept;
    /** The frequency of row i of an axis of `rows` pixels (row 0 the top frequency, the last 20 Hz). */
    static double rowFrequency (int row, int rows, double sampleRate) noexcept;

    bool isVertical() const noexcept { return spectroOrient == 1; }
    /** Pixels along the frequency axis of the image (0 before the first layout). */
    int axisLength() const noexcept;
    /** The ring length, in columns. */
    int ringLength() const noexcept;
    const juce::Image& getImage() const noexcept { return image; }
    int getWriteColumn() const noexcept { return writeColumn; }
    double getColumnCarry() const noexcept { return columnCarry; }
    int getCurrentOrder() const noexcept { return currentOrder; }
    bool isReady() const noexcept { return ready; }
    const std::vector<float>& getRowEnergy() const noexcept { return rowEnergy; }
    const std::vector<float>& getRowDb() const noexcept { return rowDb; }
    juce::Rectangle<int> getDirtyRect() const noexcept { return dirtyRect; }
    const std::vector<float>& getWindow() const noexcept { return window; }
    /** Sine taper k (0..3) of the Sharp analysis. */
    const std::vector<float>& getTaper (int k) const noexcept { return tapers[(size_t) k]; }
    const std::array<juce::uint32, 256>& getColourTable() const noexcept { return colourLut; }

    int requestedOrder = 12;
    bool reassign = false;
    float smoothAlpha = 0.75f;
    bool autoFft = true;
    float tilt = 3.0f;
    int colorMap = 1;
    int spectroOrient = 0;
    int spectroCurve = 0;
    float spectroBoost = 0.0f;

    /** The GPU copy of the ring image. */
    GpuImageMirror gpuImage;

private:
    bool stateAtRest() const override;
    juce::uint64 settingsKey() const override;
    void classicRows (int rows, double fs, double fmax);
    void sharpRows (int rows, double fs, double fmax);
    void writeColumns (int count);

    std::unique_ptr<juce::dsp::FFT> fft;
    int currentOrder = -1;
    std::vector<float> window;
    std::array<std::vector<float>, 4> tapers, taperDerivatives, taperRamps;
    std::vector<float> transformA, transformB, transformC, transformD;
    std::vector<juce::dsp::Complex<float>> pairInput, pairOutput;
    std::vector<float> rowEnergy, rowHistory, power, rowDb;
    std::vector<float> left, right, mid;

    juce::Image image;
    int writeColumn = 0;
    double columnCarry = 0.0;
    bool ready = false;

    std::array<juce::uint32, 256> colourLut {};
    int lutMap = -1;
    juce::uint32 lutAccentHash = 0;
    juce::uint32 lutWell = 0;
    bool lutBuilt = false;

    juce::Rectangle<int> dirtyRect;

    std::vector<juce::uint32> newestColumn; ///< the colours of the newest column written
    int sameColumns = 0;              ///< equal columns written in a row, the newest included
    juce::uint64 pictureSerial = 0;   ///< advances whenever the shown ring changes

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrogramWidget)
};

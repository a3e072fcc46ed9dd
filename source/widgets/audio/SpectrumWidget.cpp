/*
 * Turns the sound from the tap into the state the spectrum is drawn from, and decides when a new
 * picture is due. On each tick it picks the analysis size, reads the newest samples, analyses the
 * mid signal, derives the highlight from the smoothed levels and compares a hash of all that
 * shows. Fixed mappings from frequency and level to pixels, and the note readout, work on the same
 * analyser state. Settings are written and read under matching names, and the panel changes the
 * live widget through callbacks that first check it still exists.
 */
#include "widgets/audio/SpectrumWidget.h"

#include "canvas/SettingsStack.h"
#include "engine/AudioRing.h"
#include "look/ColourMaps.h"

#include <algorithm>
#include <cmath>
#include <memory>

// Rounds to the nearest semitone, counted so that 440 Hz is 69: 261.63 Hz gives 60, which is C4.
// Zero, negative and NaN frequencies give an empty string.
juce::String spectrumNoteName (float frequency)
{
    if (! (frequency > 0.0f))
        return {};
    static const char* names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    const auto n = (int) std::lround (12.0 * std::log2 ((double) frequency / 440.0) + 69.0);
    // The remainder of a negative number is negative in C++, so 12 is added before the second
    // remainder. 7 Hz gives n = -3, pitch class 9 and octave -2, hence A-2; the floor below keeps
    // the octave right in the same case.
    const int pitchClass = ((n % 12) + 12) % 12;
    const int octave = (int) std::floor ((double) n / 12.0) - 1;
    return juce::String (names[pitchClass]) + juce::String (octave);
}

SpectrumWidget::SpectrumWidget (AnalysisTap& t) : AnalysisWidget (t)
{
    analyser.prepare (11);
}

SpectrumWidget::~SpectrumWidget() = default;

// Places a frequency on an axis from 20 Hz to the lower of 20 kHz and half the sample rate, with 1
// for mel, 2 for linear and anything else logarithmic. With a top of 20 kHz, 1000 Hz lies at about
// 0.57 of the width on the logarithmic axis, 0.26 on mel and 0.05 on linear.
float SpectrumWidget::frequencyToX (float f, double fs, float width, int axis)
{
    // The top is at least 21 Hz, so the range stays above zero and the divisions below hold even
    // at a tiny sample rate.
    const float fmax = std::max (std::min (20000.0f, (float) (fs / 2.0)), 21.0f);
    const float fc = f < 20.0f ? 20.0f : std::min (f, fmax);
    float t = 0.0f;
    if (axis == 1)
    {
        auto mel = [] (float x) { return 2595.0f * std::log10 (1.0f + x / 700.0f); };
        t = (mel (fc) - mel (20.0f)) / (mel (fmax) - mel (20.0f));
    }
    else if (axis == 2)
    {
        t = (fc - 20.0f) / (fmax - 20.0f);
    }
    else
    {
        t = std::log (fc / 20.0f) / std::log (fmax / 20.0f);
    }
    return std::clamp (t, 0.0f, 1.0f) * width;
}

// Maps -90 dB to the baseline and 0 dB to the top of the plot, with -45 dB halfway. Levels outside
// are held at the edges; y grows downwards, hence the subtraction.
float SpectrumWidget::levelToY (float db, float yb, float ph) noexcept
{
    return yb - std::clamp ((db + 90.0f) / 90.0f, 0.0f, 1.0f) * ph;
}

// One step of the analysis. The size must be settled before the samples are read, and the levels
// must be new before the highlight and the picture key are taken from them. While the widget
// rests, the tick ends before the analysis and the previous state stands.
void SpectrumWidget::tick()
{
    if (autoFFT)
    {
        const int wanted = automaticOrder (getWidth());
        if (wanted != analyser.order)
            analyser.prepare (wanted);
    }

    const int n = analyser.size;
    readTapWithMid (*tap, left, right, mid, n);
    if (restsThisTick (allSilent (mid)))
        return;
    if (clockMs)
        analyser.analyse (mid.data(), n, clockMs());
    else
        analyser.analyse (mid.data(), n);

    if (highlight.active())
    {
        const int bins = analyser.bins();
        highlight.resize (bins);
        highlightValues.resize ((size_t) bins);
        // The loudest level is sought from bin 1 on, so a constant offset in the signal, which
        // lands in bin 0, does not pose as the top.
        float top = -100.0f;
        for (int i = 1; i < bins; ++i)
            top = std::max (top, analyser.smoothDb[(size_t) i]);
        // The highlight uses the same supplied clock as the analysis when there is one. The step
        // through a 64 bit integer lets a large time wrap around as a millisecond counter does;
        // converting such a double straight to 32 bits would be undefined.
        const auto now = clockMs ? (std::uint32_t) (juce::int64) clockMs() : juce::Time::getMillisecondCounter();
        highlight.followTop (top, now);
        for (int i = 0; i < bins; ++i)
            highlightValues[(size_t) i] = highlight.binValue (i, analyser.smoothDb[(size_t) i]);
    }
    else
    {
        // buildPoints takes an empty list as no highlight, so old values must not linger after it
        // is switched off.
        highlightValues.clear();
    }
    repaintWhenChanged (pictureKey());
}

// Condenses the settings that shape the picture into one number. Two states that differ only in a
// value missing here get the same key, so a new setting that changes the drawing belongs in this
// list.
juce::uint64 SpectrumWidget::settingsKey() const
{
    return hashNumbers (0, { tapAnalysisRate (*tap), (double) analyser.order, (double) analyser.fallRate, (double) scale,
                             (double) spectrumShape, (double) showNote, (double) spectrumPeakHold, (double) spectrumSlope,
                             (double) colorMap, (double) highlight.mode, (double) highlight.amount });
}

// Tells whether further silence would leave the picture as it is. The exact comparison with the
// floor is intended, since a level still on its way down must count as moving.
bool SpectrumWidget::stateAtRest() const
{
    // Silence reads -100 dB in every bin: the levels and the ghost fall to exactly that and stay.
    constexpr float floorDb = -100.0f;
    auto allAtFloor = [] (const std::vector<float>& levels)
    {
        return std::all_of (levels.begin(), levels.end(), [] (float v) { return v == floorDb; });
    };
    // The ghost levels count even while the ghost is hidden, so it cannot be frozen halfway down
    // and appear there when it is switched on.
    if (! allAtFloor (analyser.smoothDb) || ! allAtFloor (analyser.peakDb))
        return false;
    if (! highlight.active())
        return true;
    // The level highlight follows the top level, which falls to the floor; the contrast
    // highlight's running averages creep towards it and stall in float a few thousandths away,
    // which the picture (steps of a thousandth of the 0..1 range over 20 dB) cannot show.
    if (highlight.topDb != floorDb)
        return false;
    return highlight.mode != 2
           || std::all_of (highlight.average.begin(), highlight.average.end(),
                           [] (float v) { return std::abs (v - floorDb) < 0.005f; });
}

// The key of the whole picture: the settings, the levels and the highlight. The peaks join only
// while the ghost is shown, so a hidden ghost that is still falling does not change the key.
juce::uint64 SpectrumWidget::pictureKey() const
{
    auto key = settingsKey();
    key = hashFloats (key, analyser.smoothDb.data(), analyser.smoothDb.size());
    if (spectrumPeakHold)
        key = hashFloats (key, analyser.peakDb.data(), analyser.peakDb.size());
    // The highlight's running average creeps for a minute after a change; steps finer than a
    // thousandth of its 0..1 range never show.
    for (const float v : highlightValues)
        key = hashNumbers (key, { std::round ((double) v * 1024.0) });
    return key;
}

// Names the loudest bin's tone from the smoothed levels without the slope, so tilting the display
// does not change the note. The search starts at bin 1, which also guarantees a left neighbour for
// the parabola. Nothing is shown at -82 dB or below.
juce::String SpectrumWidget::noteReadoutText() const
{
    const int bins = analyser.bins();
    int best = -1;
    float level = -1000.0f;
    for (int k = 1; k < bins; ++k)
        if (analyser.smoothDb[(size_t) k] > level)
        {
            level = analyser.smoothDb[(size_t) k];
            best = k;
        }
    if (best < 0 || ! (level > -82.0f))
        return {};
    // A tone between two bins shares itself between them: the bin's centre can lie a semitone
    // and more off at low frequencies. The peak of the parabola through the loudest bin and its
    // neighbours (in dB, which suits the Hann window's main lobe) finds the tone's own frequency.
    double peak = (double) best;
    if (best + 1 < bins)
    {
        const double a = analyser.smoothDb[(size_t) best - 1], b = level, c = analyser.smoothDb[(size_t) best + 1];
        // A negative curvature means a real peak; a flat top would divide by zero. With -20, -10
        // and -14 dB the curvature is -14 and the shift 0.5 * (-6) / (-14) = 0.21 of a bin towards
        // the louder right neighbour. The limit of half a bin keeps the result nearest to the
        // loudest bin.
        const double curvature = a - 2.0 * b + c;
        if (curvature < 0.0)
            peak += juce::jlimit (-0.5, 0.5, 0.5 * (a - c) / curvature);
    }
    // The fractional bin goes back to Hz: at 48000 Hz and a size of 2048, 18.77 bins are about 440
    // Hz, which reads as A4.
    const auto f = (float) (peak * tapAnalysisRate (*tap) / (double) analyser.size);
    return spectrumNoteName (f) + "  " + juce::String (juce::roundToInt (f)) + " Hz";
}

// Storing the index is enough: updateColourTable sees that the map differs from the one it was
// built for and refills the table on the next paint that needs it.
void SpectrumWidget::setColourMap (int index)
{
    colorMap = index;
    repaint();
}

// The attribute names have to match those in loadSettings. The order is written even in automatic
// mode, where the next tick may replace it after loading.
void SpectrumWidget::saveSettings (juce::XmlElement& e)
{
    e.setAttribute ("autoFFT", autoFFT ? "1" : "0");
    e.setAttribute ("fftOrder", analyser.order);
    e.setAttribute ("scale", scale);
    e.setAttribute ("spectrumShape", spectrumShape);
    e.setAttribute ("showNote", showNote ? "1" : "0");
    e.setAttribute ("spectrumPeakHold", spectrumPeakHold ? "1" : "0");
    e.setAttribute ("spectrumSlope", (double) spectrumSlope);
    e.setAttribute ("spectrumFall", (double) analyser.fallRate);
    e.setAttribute ("colorMap", colorMap);
    e.setAttribute ("highlight", highlight.mode);
    e.setAttribute ("highlightAmount", (double) highlight.amount);
    writeBackgroundFlags (e, bgGuides);
}

// Each reader gets the current value as its fallback. The order, the fall rate and the highlight
// mode go through their setters rather than being assigned, and the highlight amount is held to
// 0..1.
void SpectrumWidget::loadSettings (const juce::XmlElement& e)
{
    autoFFT = readFlagAttribute (e, "autoFFT", autoFFT);
    analyser.prepare (readIntAttribute (e, "fftOrder", analyser.order));
    scale = readIntAttribute (e, "scale", scale);
    spectrumShape = readIntAttribute (e, "spectrumShape", spectrumShape);
    showNote = readFlagAttribute (e, "showNote", showNote);
    spectrumPeakHold = readFlagAttribute (e, "spectrumPeakHold", spectrumPeakHold);
    // Non-finite numbers keep the current value (the reader refuses them): one would poison every bin.
    spectrumSlope = readFloatAttribute (e, "spectrumSlope", spectrumSlope);
    analyser.setFallRate (readFloatAttribute (e, "spectrumFall", analyser.fallRate));
    colorMap = readIntAttribute (e, "colorMap", colorMap);
    highlight.setMode (readIntAttribute (e, "highlight", highlight.mode));
    highlight.amount = std::clamp (readFloatAttribute (e, "highlightAmount", highlight.amount), 0.0f, 1.0f);
    readBackgroundFlags (e, bgGuides);
    repaint();
}

std::unique_ptr<juce::Component> SpectrumWidget::createSettingsPanel (std::function<void()> onChange)
{
    auto stack = makeSettingsStack();
    // The panel's callbacks can run after the widget is gone, so they hold a pointer that turns
    // null with it and check it first.
    juce::Component::SafePointer<SpectrumWidget> safe (this);
    // Calling an empty std::function throws, so a caller that passes none is allowed for here.
    auto changed = [onChange] { if (onChange) onChange(); };

    stack->addSection ("Analysis");
    int fftSelected = 0;
    // Entry 0 is Auto, and orders 10 to 13 are entries 1 to 4, so order 11 (2048) selects 2. Any
    // other fixed order shows as the first size. The callback below reverses this with 9 + index.
    if (! autoFFT)
        fftSelected = (analyser.order >= 10 && analyser.order <= 13) ? 1 + analyser.order - 10 : 1;
    stack->addChoice ("FFT size", { "Auto", "1024", "2048", "4096", "8192" }, fftSelected, [safe, changed] (int index)
    {
        if (safe == nullptr)
            return;
        if (index == 0)
        {
            safe->autoFFT = true;
        }
        else
        {
            safe->autoFFT = false;
            safe->analyser.prepare (9 + index);
        }
        changed();
    });
    stack->addChoice ("Scale", { "Log", "Mel", "Linear" }, scale, [safe, changed] (int index)
    {
        if (safe == nullptr)
            return;
        safe->scale = index;
        changed();
    });
    stack->addChoice ("Mode", { "Color Bars", "FFT", "Both" }, spectrumShape, [safe, changed] (int index)
    {
        if (safe == nullptr)
            return;
        safe->spectrumShape = index;
        changed();
    });
    // The slider runs against the fall rate: 0 is a rate of 4, 0.5 is 2.2 and 1 is 0.4. A stored
    // rate outside that range shows at the nearer end.
    stack->addSlider ("Smoothing", 0.0, 1.0, 0.02, std::clamp ((4.0 - analyser.fallRate) / 3.6, 0.0, 1.0),
                      [safe] (double v)
                      {
                          if (safe == nullptr)
                              return;
                          safe->analyser.setFallRate ((float) std::max (4.0 - 3.6 * v, 0.01));
                          safe->repaint();
                      },
                      onChange, {});
    stack->addSlider ("Slope", -6.0, 9.0, 0.5, spectrumSlope,
                      [safe] (double v)
                      {
                          if (safe == nullptr)
                              return;
                          safe->spectrumSlope = (float) v;
                          safe->repaint();
                      },
                      onChange, {});

    stack->addSection ("Look");
    stack->addChoice ("Gradient", colourMapNames(), colorMap, [safe, changed] (int index)
    {
        if (safe == nullptr)
            return;
        safe->colorMap = index;
        changed();
    });
    addBackgroundRows (*stack, bgGuides, *this, onChange, true);

    stack->addSection ("Readouts");
    stack->addToggle ("Show note", showNote, [safe, changed] (bool on)
    {
        if (safe == nullptr)
            return;
        safe->showNote = on;
        changed();
    });
    stack->addToggle ("Ghost (peak hold)", spectrumPeakHold, [safe, changed] (bool on)
    {
        if (safe == nullptr)
            return;
        safe->spectrumPeakHold = on;
        safe->repaint();
        changed();
    });
    // A plain pointer will do, because the callback that uses it belongs to a row of this same
    // stack.
    auto* stackPtr = stack.get();
    // The Highlight row is added before the Amount row it switches, so its callback shares a
    // number that is filled in once the Amount row exists.
    auto amountRow = std::make_shared<int> (-1);
    stack->addChoice ("Highlight", { "Off", "Level", "Contrast" }, highlight.mode,
                      [safe, changed, stackPtr, amountRow] (int index)
                      {
                          if (safe == nullptr)
                              return;
                          safe->highlight.setMode (index);
                          stackPtr->setRowEnabled (*amountRow, index != 0);
                          safe->repaint();
                          changed();
                      });
    *amountRow = stack->addSlider ("Amount", 0.0, 1.0, 0.05, highlight.amount,
                                   [safe] (double v)
                                   {
                                       if (safe == nullptr)
                                           return;
                                       safe->highlight.amount = std::clamp ((float) v, 0.0f, 1.0f);
                                       safe->repaint();
                                   },
                                   onChange, {});
    // The callback runs only on a change, so the row's first state has to be set here.
    stack->setRowEnabled (*amountRow, highlight.mode != 0);
    return stack;
}

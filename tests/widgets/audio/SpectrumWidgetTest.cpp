/*
 * Checks the spectrum widget and its analyser from the samples up to the painted pixels. A rig
 * writes a signal into the tap, moves a hand-driven clock and ticks; the analyser then holds the
 * momentary levels, the curve that falls over time and the slower ghost. Painting turns the curve
 * into points and refreshes the slope offsets, so points and displayed levels are read after a
 * render. Fall and hold depend on elapsed time, which is why the clock reading goes into each
 * analysis. Levels stop at -100 dB and the plot's baseline stands for -90 dB.
 */
#include "SpectralTestSupport.h"

#include "canvas/SettingsStack.h"
#include "support/TestSupport.h"
#include "widgets/audio/SpectrumWidget.h"

namespace
{
using namespace audiotest;

class Spectrum : public AudioWidgetTest
{
};

constexpr double SpectrumFrameMs = 1000.0 / 60.0;

/** A widget on its own tap with a pinned 60 Hz clock. */
struct SpectrumRig
{
    explicit SpectrumRig (double rate = 48000.0, int width = 400, int height = 200)
    {
        tap.setSampleRate (rate);
        widget.setSize (width, height);
        // The clock reads the rig's own time, so falls and holds do not depend on how fast the
        // machine runs. The lambda keeps a pointer to the rig, which therefore must stay where it
        // is.
        widget.clockMs = [this] { return now; };
    }
    void feed (Signal signal, int frames, int ticks)
    {
        TapFeeder feeder { tap, std::move (signal) };
        // The audio is written once, before the loop. Further ticks analyse the same window again
        // while the clock runs, which lets time-dependent levels settle.
        feeder.write (frames);
        for (int i = 0; i < ticks; ++i)
        {
            now += SpectrumFrameMs;
            widget.tick();
        }
    }
    int loudestBin() const
    {
        const auto& db = widget.analyser.smoothDb;
        // The search skips bin 0, but the distance is measured from the start of the array, so the
        // result is a true bin number.
        return (int) (std::max_element (db.begin() + 1, db.end()) - db.begin());
    }
    AnalysisTap tap;
    SpectrumWidget widget { tap };
    double now = 1000.0;
};

/** A full analyser frame of a sine at the clock reading given. */
void SpectrumAnalyseSine (SpectrumAnalyser& a, double binFraction, double amplitude, double nowMs)
{
    // The buffer takes its length from the analyser, so prepare must have been called before.
    std::vector<float> s ((size_t) a.size);
    // binFraction is the number of cycles in the buffer. A whole number such as 100 puts the tone
    // exactly on the centre of bin 100.
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = (float) (amplitude * std::sin (6.283185307179586 * binFraction * (double) i / a.size));
    a.analyse (s.data(), a.size, nowMs);
}

} // namespace

TEST_F (Spectrum, AutomaticFftSizeFollowsTheWidth)
{
    // The switch lies between 450 and 451 pixels, and a width of 1200 does not go beyond order 12.
    for (auto [width, order] : { std::pair { 450, 11 }, { 451, 12 }, { 100, 11 }, { 1200, 12 } })
    {
        SpectrumRig rig (48000.0, width);
        rig.feed (sineSignal (48000.0, 440.0, 0.5), 4096, 1);
        EXPECT_EQ (rig.widget.analyser.order, order) << width;
        EXPECT_EQ (rig.widget.analyser.size, 1 << order) << width;
    }
}

TEST_F (Spectrum, LevelsOfABinCentreSineAndOfATinyTone)
{
    struct Case
    {
        double amplitude;
        float atBin;
        float elsewhereAtMost;
    };
    // Amplitude 1 reads 0 dB and 0.1 reads -20 dB. 1e-5 lies exactly on the -100 dB floor, and
    // half of it, about -106 dB, is held there.
    for (auto c : { Case { 1.0, 0.0f, -20.0f }, Case { 0.1, -20.0f, -40.0f }, Case { 1.0e-5, -100.0f, -100.0f },
                    Case { 0.5e-5, -100.0f, -100.0f } })
    {
        SpectrumAnalyser a;
        a.prepare (11);
        SpectrumAnalyseSine (a, 100.0, c.amplitude, 1000.0);
        EXPECT_NEAR (a.instantDb[100], c.atBin, 0.05) << c.amplitude;
        float elsewhere = -100.0f;
        // The window spreads a tone over the bins beside it, so three on each side are left out.
        // Bin 0 is skipped too.
        for (int i = 1; i < a.bins(); ++i)
            if (std::abs (i - 100) > 3)
                elsewhere = std::max (elsewhere, a.instantDb[(size_t) i]);
        EXPECT_LE (elsewhere, c.elsewhereAtMost) << c.amplitude;
    }
}

TEST_F (Spectrum, LevelsMatchAFullLengthRealTransformAtEveryOrder)
{
    // The analyser runs its real transform as a complex one of half the length; every bin must
    // read what JUCE's real transform of the whole length reads, for a chord over noise.
    juce::Random random (27);
    for (int order = 10; order <= 14; ++order)
    {
        SpectrumAnalyser analyser;
        analyser.prepare (order);
        const int n = 1 << order;
        std::vector<float> samples ((size_t) n);
        for (int i = 0; i < n; ++i)
            samples[(size_t) i] = (float) (0.3 * std::sin (0.07 * i) + 0.2 * std::sin (1.3 * i + 0.4) + 0.1 * std::sin (2.9 * i))
                                  + 0.01f * (random.nextFloat() - 0.5f);
        analyser.analyse (samples.data(), n, 1000.0);

        juce::dsp::FFT reference (order);
        std::vector<float> full (2 * (size_t) n, 0.0f);
        // The analyser's own window is applied by hand, so both transforms get the same input and
        // only the transform itself is compared.
        for (int i = 0; i < n; ++i)
            full[(size_t) i] = samples[(size_t) i] * analyser.window[(size_t) i];
        reference.performFrequencyOnlyForwardTransform (full.data(), true);

        double worst = 0.0;
        for (int k = 0; k < n / 2; ++k)
        {
            // With the factor 2 / n, a sine of amplitude 1 on a bin centre reads the mean of the
            // window. That mean has to be 1 for such a tone to read 0 dB.
            const float a = 2.0f / (float) n * full[(size_t) k];
            // A magnitude of 0 has no logarithm, so it goes straight to the floor.
            const float expected = a > 0.0f ? std::max (20.0f * std::log10 (a), -100.0f) : -100.0f;
            // Bins near the floor are left out: there a rounding error that means nothing in
            // amplitude becomes a large difference in decibels.
            if (expected > -90.0f)
                worst = std::max (worst, (double) std::abs (analyser.instantDb[(size_t) k] - expected));
        }
        EXPECT_LT (worst, 0.01) << "order " << order;
    }
}

TEST_F (Spectrum, OrdersOutsideTheRangePrepareTheNearestAndResetTheLevels)
{
    // Orders are held to 10..14, so 3 and -5 both become 10 and 20 becomes 14.
    for (auto [asked, got] : { std::pair { 3, 10 }, { 10, 10 }, { 14, 14 }, { 20, 14 }, { -5, 10 } })
    {
        SpectrumAnalyser a;
        a.prepare (12);
        // A loud tone is analysed at order 12 first, so there are high levels that the change of
        // size has to clear.
        SpectrumAnalyseSine (a, 50.0, 1.0, 1000.0);
        a.prepare (asked);
        EXPECT_EQ (a.order, got);
        // A window of n points gives n / 2 bins, for example 512 at order 10.
        EXPECT_EQ ((int) a.smoothDb.size(), (1 << got) / 2);
        // The reset is expected when the size changes. No case here ends at 12, so the test leaves
        // open what preparing the same size does to the levels.
        if (got != 12)
        {
            EXPECT_EQ (*std::max_element (a.smoothDb.begin(), a.smoothDb.end()), -100.0f) << "a new size starts from the floor";
        }
    }
}

TEST_F (Spectrum, FallAndGhostTiming)
{
    // 40 dB down at 2.4 dB per 60 Hz frame takes 17 frames.
    {
        SpectrumAnalyser a;
        a.prepare (11);
        double t = 1000.0;
        SpectrumAnalyseSine (a, 100.0, 1.0, t);
        int frames = 0;
        // The limit of 100 frames ends the loop if the level gets stuck, and the count then fails
        // the check below.
        while (a.smoothDb[100] > -39.99f && frames < 100)
        {
            SpectrumAnalyseSine (a, 100.0, 0.01, t += SpectrumFrameMs);
            ++frames;
        }
        EXPECT_EQ (frames, 17);
    }
    // A stall counts as at most 0.1 s (six frames of fall); the shortest frame as 1/240 s.
    struct Stall
    {
        double gapMs;
        float fallDb;
    };
    // The fall is 2.4 dB per 1/60 s. A gap of 1000 ms counts as 100 ms, six frames or 14.4 dB, and
    // a gap of 1 ms counts as 1/240 s, a quarter frame or 0.6 dB.
    for (auto c : { Stall { 1000.0, 6 * 2.4f }, Stall { SpectrumFrameMs, 2.4f }, Stall { 1.0, 0.6f } })
    {
        SpectrumAnalyser a;
        a.prepare (11);
        SpectrumAnalyseSine (a, 100.0, 1.0, 1000.0);
        SpectrumAnalyseSine (a, 100.0, 0.001, 1000.0 + c.gapMs);
        EXPECT_NEAR (a.smoothDb[100], -c.fallDb, 0.02) << c.gapMs;
    }
    // The ghost holds 0.75 s, then falls at 0.42 x the fall rate and stops at the curve.
    {
        SpectrumAnalyser a;
        a.prepare (11);
        double t = 1000.0;
        SpectrumAnalyseSine (a, 100.0, 1.0, t);
        int held = 0;
        while (a.peakDb[100] > -0.01f && held < 200)
        {
            SpectrumAnalyseSine (a, 100.0, 0.001, t += SpectrumFrameMs);
            ++held;
        }
        // 0.75 s are 45 frames at 60 Hz, and the 46th is the first to show a fall. Rounding in the
        // summed clock can shift this by one.
        EXPECT_NEAR (held, 46, 1) << "0.75 s of 60 Hz frames, then the first fall";
        const float before = a.peakDb[100];
        SpectrumAnalyseSine (a, 100.0, 0.001, t += SpectrumFrameMs);
        // 0.42 * 2.4 dB is about 1 dB per frame.
        EXPECT_NEAR (before - a.peakDb[100], 0.42f * 2.4f, 0.01f);
        // 300 frames would take the ghost about 300 dB down, far past the tone's -60 dB, so it has
        // to be stopped by the curve.
        for (int i = 0; i < 300; ++i)
            SpectrumAnalyseSine (a, 100.0, 0.001, t += SpectrumFrameMs);
        EXPECT_FLOAT_EQ (a.peakDb[100], a.smoothDb[100]) << "the ghost rests on the curve";
    }
}

TEST_F (Spectrum, SmoothingSliderEndsAndTheStoredFallRate)
{
    SpectrumRig rig;
    auto panel = rig.widget.createSettingsPanel ({});
    auto& stack = dynamic_cast<SettingsStack&> (*panel);
    const int row = panelRowLabels (*panel).indexOf ("Smoothing");
    auto* slider = dynamic_cast<juce::Slider*> (stack.rows[(size_t) row].control);
    ASSERT_NE (slider, nullptr);
    // The slider runs against the fall rate: position = (4 - rate) / 3.6. The starting rate of 2.4
    // gives about 0.44, and position 0.5 gives 4 - 1.8 = 2.2 dB.
    EXPECT_NEAR (slider->getValue(), (4.0 - 2.4) / 3.6, 0.02);
    for (auto [position, fall] : { std::pair { 0.0, 4.0f }, { 1.0, 0.4f }, { 0.5, 2.2f } })
    {
        slider->setValue (position, juce::sendNotificationSync);
        EXPECT_NEAR (rig.widget.analyser.fallRate, fall, 1e-5) << position;
        // The ghost's rate is derived from the fall rate, so whatever sets one must update the
        // other, both here and when loading.
        EXPECT_NEAR (rig.widget.analyser.peakFallRate, 0.42f * fall, 1e-5);
    }

    struct Load
    {
        const char* text;
        float fall;
    };
    // The cases share one widget and their order matters: "nan" and "inf" are expected to leave
    // the 3.5 set just before them. Zero and negative rates become 0.01, so that the curve still
    // falls.
    for (auto c : { Load { "0", 0.01f }, Load { "-3", 0.01f }, Load { "3.5", 3.5f }, Load { "nan", 3.5f }, Load { "inf", 3.5f } })
    {
        juce::XmlElement e ("Widget");
        e.setAttribute ("spectrumFall", c.text);
        rig.widget.loadSettings (e);
        EXPECT_FLOAT_EQ (rig.widget.analyser.fallRate, c.fall) << c.text;
        EXPECT_FLOAT_EQ (rig.widget.analyser.peakFallRate, 0.42f * c.fall) << c.text;
    }
}

TEST_F (Spectrum, HighlightEmphasisForLevelAndContrastAndTheCap)
{
    SpectrumHighlight h;
    h.setMode (1);
    // Sets the reference top to 0 dB before any level is mapped; in mode 1 levels are judged by
    // their distance from it.
    h.followTop (0.0f, 1000u);
    struct Case
    {
        int mode;
        float level, average, emphasis;
    };
    // In mode 1 the 45 dB below the top map to 0..1, so -22.5 dB gives 0.5 and a neutral emphasis
    // of 1. In mode 2 the distance from the average counts: 10 dB above gives 1.7, level with it
    // gives 1, and 10 dB below gives 0.3.
    for (auto c : { Case { 1, 0.0f, 0, 1.7f }, Case { 1, -45.0f, 0, 0.3f }, Case { 1, -60.0f, 0, 0.3f },
                    Case { 1, -22.5f, 0, 1.0f }, Case { 2, -10.0f, -20.0f, 1.7f }, Case { 2, -20.0f, -20.0f, 1.0f },
                    Case { 2, -30.0f, -20.0f, 0.3f } })
    {
        h.setMode (c.mode);
        const float value = h.mapLevel (c.level, c.average);
        EXPECT_NEAR (h.emphasis (value), c.emphasis, 1e-5) << c.mode << " " << c.level;
    }
    h.amount = 0.0f;
    EXPECT_FLOAT_EQ (h.emphasis (1.0f), 1.0f) << "amount 0 turns the highlight off";
    h.amount = 1.0f;
    // At full amount the weakest value stops at 0.15, so a dimmed bar does not vanish.
    EXPECT_FLOAT_EQ (h.emphasis (0.0f), 0.15f) << "the floor";

    // The cap is 2 pixels as a rule and 4 at full emphasis, but no taller than its bar: a bar of 3
    // pixels gets 3. A bar of height 0 still gets a cap of 1.
    for (auto [emphasis, barHeight, cap] : { std::tuple { 1.0f, 100, 2 }, { 1.7f, 100, 4 }, { 0.3f, 100, 2 },
                                             { 1.7f, 3, 3 }, { 1.0f, 0, 1 } })
        EXPECT_EQ (SpectrumWidget::barCapHeight (emphasis, barHeight), cap) << emphasis << " " << barHeight;

    // Contrast: a bin that jumps 10 dB above its average is fully lit, then fades as the average follows.
    SpectrumHighlight c;
    c.setMode (2);
    // Mode 2 keeps a running average for each bin, so the storage has to be sized before a bin is
    // used.
    c.resize (4);
    std::uint32_t t = 1000;
    // Ten frames at a steady -20 dB settle the average, so the jump that follows is measured from
    // a known level.
    for (int i = 0; i < 10; ++i)
    {
        // followTop comes before binValue in each frame, because it brings in the clock reading
        // for that frame.
        c.followTop (-20.0f, t += 16);
        c.binValue (1, -20.0f);
    }
    c.followTop (-10.0f, t += 16);
    EXPECT_NEAR (c.binValue (1, -10.0f), 1.0f, 0.01f);
    // 600 steps of 16 ms are 9.6 s, long enough for the average to climb most of the way to -10
    // dB.
    for (int i = 0; i < 600; ++i)
    {
        c.followTop (-10.0f, t += 16);
        c.binValue (1, -10.0f);
    }
    EXPECT_LT (c.binValue (1, -10.0f), 0.75f) << "after ten seconds the bin is near its own average";
}

TEST_F (Spectrum, FrequencyAxisEndsGuidesAndSlope)
{
    struct Axis
    {
        double rate;
        float frequency;
        int scale;
        float x;
    };
    // The axis ends at 20 kHz or half the sample rate, whichever is lower, and frequencies outside
    // it stick to the ends. Halfway means different things: the logarithmic axis has 632 Hz, the
    // root of 20 * 20000, at x = 300, the linear one 10010 Hz. At a rate of 30 Hz the axis has no
    // length, and x is 0.
    for (auto c : { Axis { 44100, 20000, 0, 600 }, Axis { 44100, 22050, 0, 600 }, Axis { 32000, 16000, 0, 600 },
                    Axis { 32000, 16000, 1, 600 }, Axis { 32000, 16000, 2, 600 }, Axis { 44100, 20, 1, 0 },
                    Axis { 44100, 5, 2, 0 }, Axis { 44100, 10010, 2, 300 }, Axis { 30, 20, 0, 0 }, Axis { 30, 15, 0, 0 },
                    Axis { 44100, 632.4555f, 0, 300 } })
        EXPECT_NEAR (SpectrumWidget::frequencyToX (c.frequency, c.rate, 600.0f, c.scale), c.x, 0.05f)
            << c.rate << " " << c.frequency << " " << c.scale;

    // With 16384 points at 44.1 kHz the first plotted bin is bin 8 (21.5 Hz): the second point is bin 9.
    {
        // The plot leaves 3 pixels on each side, so a width of 1006 gives 1000 to draw on. That is
        // also where the 3 added to each x comes from.
        SpectrumRig rig (44100.0, 1006, 200);
        rig.widget.autoFFT = false;
        rig.widget.analyser.prepare (14);
        // The points are made while painting, so the widget has to be drawn before they are read.
        renderWidget (rig.widget);
        const auto& points = rig.widget.getPoints();
        ASSERT_GE (points.size(), 2u);
        // The first point sits on the plot's left edge although bin 8 lies slightly above 20 Hz,
        // so the curve starts without a gap.
        EXPECT_FLOAT_EQ (points[0].x, 3.0f);
        EXPECT_NEAR (points[1].x, SpectrumWidget::frequencyToX ((float) (9 * 44100.0 / 16384), 44100.0, 1000.0f, 0) + 3.0f, 0.01f);
    }

    // Slope 3 dB/oct: 8 kHz drawn 9 dB higher, 125 Hz 9 dB lower; a bin at -95 stays on the baseline.
    {
        SpectrumRig rig (64000.0, 606, 206); // 31.25 Hz bins: 125 Hz is bin 4, 8 kHz bin 256
        rig.widget.autoFFT = false;
        rig.widget.spectrumSlope = 3.0f;
        auto& db = rig.widget.analyser.smoothDb;
        // The levels are written straight into the analyser, and no tick follows that could
        // replace them before the paint.
        std::fill (db.begin(), db.end(), -100.0f);
        db[4] = db[256] = -30.0f;
        // Bin 600 is 18.75 kHz, where the slope adds about 12.7 dB. Without the rule for quiet
        // bins, -95 would be lifted to about -82 and drawn above the baseline.
        db[600] = -95.0f;
        renderWidget (rig.widget);
        // The slope turns around 1 kHz: 8 kHz is three octaves up, so -30 + 9 = -21 dB, and 125 Hz
        // is three octaves down, so -39 dB.
        EXPECT_NEAR (rig.widget.displayedLevel (256), -21.0f, 1e-4);
        EXPECT_NEAR (rig.widget.displayedLevel (4), -39.0f, 1e-4);
        EXPECT_FLOAT_EQ (rig.widget.displayedLevel (600), -90.0f);
        const float yb = 203.0f;
        float top = yb;
        for (auto p : rig.widget.getPoints())
            top = std::min (top, p.y);
        // -21 dB is 69 of the plot's 90 dB above the baseline, so y is 203 - 200 * 69 / 90, about
        // 49.7.
        EXPECT_NEAR (top, SpectrumWidget::levelToY (-21.0f, yb, 200.0f), 0.01f) << "the loudest point is the lifted 8 kHz bin";
    }

    // Frequency guides: at 16 kHz only 100 Hz and 1k are drawn; at 48 kHz all three.
    for (auto [rate, tenK] : { std::pair { 16000.0, false }, { 48000.0, true } })
    {
        SpectrumRig rig (rate, 606, 206);
        rig.widget.bgGuides[0] = false;
        const auto image = renderWidget (rig.widget);
        auto guideAt = [&] (float hz)
        {
            const int x = (int) (SpectrumWidget::frequencyToX (hz, rate, 600.0f, 0) + 3.0f);
            const auto p = image.getPixelAt (x, 25); // between the top and the -20 dB guide
            // A pixel 4 columns to the left serves as the local background, so the guide is judged
            // by contrast and not by an absolute brightness.
            const auto bg = image.getPixelAt (x - 4, 25);
            return p.getBrightness() > bg.getBrightness() + 0.02f;
        };
        EXPECT_TRUE (guideAt (100.0f)) << rate;
        EXPECT_TRUE (guideAt (1000.0f)) << rate;
        EXPECT_EQ (guideAt (10000.0f), tenK) << rate;
    }
}

TEST_F (Spectrum, AtThirtyHertzOnlyBackgroundAndLevelGuidesShow)
{
    // Half of 30 Hz is 15 Hz, below the 20 Hz where the axis starts, so no bin can be plotted. The
    // 10 Hz tone still reaches the analyser.
    SpectrumRig rig (30.0, 300, 150);
    rig.feed (sineSignal (30.0, 10.0, 0.9), 2048, 3);
    const auto image = renderWidget (rig.widget);
    EXPECT_LT (rig.widget.getPoints().size(), 2u);
    EXPECT_EQ (countNear (image, juce::Colour (themePalette().accent), 80), 0);
    EXPECT_TRUE (rig.widget.noteReadoutText().isNotEmpty()) << "the search still sees bins below 20 Hz";
}

TEST_F (Spectrum, SinesPeakInTheirBinAndOnTheirColumn)
{
    // At 40960 Hz and 2048 points the bins are 20 Hz apart, so each tone sits on a bin centre.
    constexpr double rate = 40960.0;
    for (float hz : { 100.0f, 440.0f, 1000.0f, 10000.0f })
        for (int axis : { 0, 1, 2 })
        {
            // The linear axis crowds the low bins into shared pixels, so it gets a wider plot.
            const int width = axis == 2 ? 1206 : 406;
            // The plot is 6 pixels narrower than the widget, so these widths give plots of 400 and
            // 1200 pixels.
            SpectrumRig rig (rate, width, 206);
            rig.widget.autoFFT = false;
            rig.widget.scale = axis;
            rig.widget.colorMap = 0;
            // The readout, ghost, background, guides and glow are turned off so that the accent
            // colour in the picture comes from the spectrum itself.
            rig.widget.showNote = false;
            rig.widget.spectrumPeakHold = false;
            rig.widget.bgGuides[0] = rig.widget.bgGuides[1] = false;
            rig.widget.glowMode = 0;
            rig.feed (sineSignal (rate, hz, 0.7), 8192, 2);
            const int n = rig.widget.analyser.size;
            ASSERT_EQ (n, 2048);
            // With 20 Hz bins the tones fall on bins 5, 22, 50 and 500, so rounding has nothing to
            // decide.
            EXPECT_EQ (rig.loudestBin(), (int) std::lround (hz * n / rate)) << hz;

            const auto image = renderWidget (rig.widget);
            const double column = topColumnOf (image, juce::Colour (themePalette().accent));
            // The curve passes through its points, and where the log axis spreads one bin over
            // several pixels its top can land up to a pixel and a half from the bin's column.
            EXPECT_NEAR (column, SpectrumWidget::frequencyToX (hz, rate, (float) width - 6.0f, axis) + 3.0f, 1.5)
                << hz << " axis " << axis;
        }

    SpectrumRig rig (48000.0, 400, 200); // 2048 points
    rig.feed (sineSignal (48000.0, 440.0, 0.5), 4096, 1);
    EXPECT_EQ (rig.widget.analyser.size, 2048);
    // Bins are 23.4 Hz apart here, so 440 Hz lies at bin 18.8. Naming the nearest bin's frequency
    // would be off by 5 Hz, so the readout has to interpolate between bins.
    EXPECT_EQ (rig.widget.noteReadoutText(), "A4  440 Hz") << "the peak between bins 18 and 19, not bin 19's 445 Hz";
    // Frequencies of 0 and below have no note and give an empty name.
    for (auto [hz, name] : { std::pair { 440.0f, "A4" }, { 261.6f, "C4" }, { 27.5f, "A0" }, { 0.0f, "" }, { -3.0f, "" } })
        EXPECT_EQ (spectrumNoteName (hz), juce::String (name)) << hz;
}

TEST_F (Spectrum, SilenceRestsOnTheFloorWithoutReadout)
{
    SpectrumRig rig;
    rig.feed ([] (std::int64_t, int) { return 0.0f; }, 4096, 3);
    EXPECT_EQ (*std::max_element (rig.widget.analyser.smoothDb.begin(), rig.widget.analyser.smoothDb.end()), -100.0f);
    EXPECT_TRUE (rig.widget.noteReadoutText().isEmpty());
    const auto image = renderWidget (rig.widget);
    // The baseline is 3 pixels above the bottom edge of the 200 pixel widget.
    for (auto p : rig.widget.getPoints())
        EXPECT_FLOAT_EQ (p.y, 197.0f) << "on the baseline";
    EXPECT_EQ (countNear (image, juce::Colour (themePalette().text), 20, { 150, 8, 250, 16 }), 0) << "no readout";

    SpectrumWidget tiny (rig.tap);
    // With 3 pixels of margin on each side, a widget of 5 pixels has less than nothing left for
    // the plot.
    tiny.setSize (5, 5);
    tiny.tick();
    renderWidget (tiny); // an empty plot, no crash
    EXPECT_LT (tiny.getPoints().size(), 2u);
}

TEST_F (Spectrum, NoiseReadsFlatOrPinkAndSlopeTiltsIt)
{
    struct Case
    {
        bool pink;
        float slope;
        double expected;
    };
    // White noise has the same power in each bin and reads flat. Pink noise loses half its power
    // per octave, 3 dB, and a slope of 3 dB per octave makes it flat again.
    for (auto c : { Case { false, 0.0f, 0.0 }, Case { true, 0.0f, -3.0 }, Case { true, 3.0f, 0.0 } })
    {
        SpectrumRig rig (44100.0, 606, 206);
        rig.widget.spectrumSlope = c.slope;
        Signal signal = c.pink ? generatorSignal (std::make_shared<PinkNoise>()) : generatorSignal (std::make_shared<WhiteNoise>());
        TapFeeder feeder { rig.tap, signal };
        feeder.write (8192);
        const int n = rig.widget.analyser.size;
        std::vector<double> sum ((size_t) n / 2, 0.0);
        // One window of noise scatters by many decibels, so the levels of 64 frames are averaged
        // before a slope is fitted.
        for (int frame = 0; frame < 64; ++frame)
        {
            feeder.write (n); // a fresh window each frame
            rig.now += SpectrumFrameMs;
            rig.widget.tick();
            renderWidget (rig.widget); // refreshes the slope offsets
            for (int i = 1; i < n / 2; ++i)
                sum[(size_t) i] += rig.widget.displayedLevel (i);
        }
        std::vector<std::pair<double, double>> octaves;
        // The bands start at 100 Hz and double. The last one starts at 6400 Hz and is cut at 10
        // kHz.
        for (double lo = 100.0; lo < 10000.0; lo *= 2.0)
        {
            double total = 0;
            int count = 0;
            for (int i = 1; i < n / 2; ++i)
            {
                const double f = i * 44100.0 / n;
                if (f >= lo && f < std::min (lo * 2.0, 10000.0))
                {
                    total += sum[(size_t) i] / 64.0;
                    ++count;
                }
            }
            // Each band is placed at the geometric middle of its limits, the centre on a
            // logarithmic axis: about 141 Hz for 100 to 200, and 8000 Hz for the shortened last
            // one.
            octaves.push_back ({ std::sqrt (lo * std::min (lo * 2.0, 10000.0)), total / count });
        }
        EXPECT_NEAR (slopePerOctave (octaves), c.expected, 0.5) << (c.pink ? "pink" : "white") << " slope " << c.slope;
    }
}

TEST_F (Spectrum, PanelRowsSelectionAndRoundTrip)
{
    SpectrumRig rig;
    int changes = 0;
    auto panel = rig.widget.createSettingsPanel ([&] { ++changes; });
    EXPECT_EQ (panelRowLabels (*panel),
               juce::StringArray ({ "#Analysis", "FFT size", "Scale", "Mode", "Smoothing", "Slope", "#Look", "Gradient",
                                    "Background", "Guides", "#Readouts", "Show note", "Ghost (peak hold)", "Highlight",
                                    "Amount" }));
    auto& stack = dynamic_cast<SettingsStack&> (*panel);
    EXPECT_EQ (stack.choiceIndex (1), 0) << "Auto";
    // Row numbers count the three headings as well, which makes Highlight 13 and Amount 14.
    const int amount = 14;
    EXPECT_LT (stack.rows[(size_t) amount].control->getAlpha(), 0.5f) << "Amount starts disabled with the highlight off";
    auto* highlight = dynamic_cast<juce::ComboBox*> (stack.rows[13].control);
    // Item ids start at 1, so id 3 is the third choice, mode 2. The handler runs at once, enables
    // Amount and reports one change.
    highlight->setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (rig.widget.highlight.mode, 2);
    EXPECT_FLOAT_EQ (stack.rows[(size_t) amount].control->getAlpha(), 1.0f);
    EXPECT_EQ (changes, 1);
    auto* fft = dynamic_cast<juce::ComboBox*> (stack.rows[1].control);
    // The fourth item after Auto, 1024 and 2048 is 4096 points, order 12. Picking a fixed size
    // also has to turn the automatic one off.
    fft->setSelectedId (4, juce::sendNotificationSync);
    EXPECT_FALSE (rig.widget.autoFFT);
    EXPECT_EQ (rig.widget.analyser.order, 12);

    // An order of 14 with autoFFT off analyses 16384 points while the choice shows "1024".
    juce::XmlElement big ("Widget");
    big.setAttribute ("autoFFT", "0");
    big.setAttribute ("fftOrder", 14);
    rig.widget.loadSettings (big);
    EXPECT_EQ (rig.widget.analyser.size, 16384);
    auto panel2 = rig.widget.createSettingsPanel ({});
    EXPECT_EQ (dynamic_cast<SettingsStack&> (*panel2).choiceIndex (1), 1);

    // Round trip, and bad values: out-of-range orders and amounts clamp, non-finite numbers keep the value.
    auto stored = juce::parseXML ("<Widget autoFFT=\"0\" fftOrder=\"13\" scale=\"2\" spectrumShape=\"0\" showNote=\"0\" "
                                  "spectrumPeakHold=\"0\" spectrumSlope=\"4.5\" spectrumFall=\"1.5\" colorMap=\"3\" "
                                  "highlight=\"1\" highlightAmount=\"0.4\" showBg=\"0\" showGuides=\"1\"/>");
    SpectrumWidget fresh (rig.tap);
    fresh.loadSettings (*stored);
    juce::XmlElement saved ("Widget");
    fresh.saveSettings (saved);
    // The tolerance is needed because a value such as 0.4 has no exact float and comes back
    // slightly changed.
    for (int i = 0; i < stored->getNumAttributes(); ++i)
        EXPECT_NEAR (saved.getDoubleAttribute (stored->getAttributeName (i)), stored->getAttributeValue (i).getDoubleValue(), 1e-6)
            << stored->getAttributeName (i);
    EXPECT_EQ (saved.getAttributeName (0), "autoFFT");

    struct Bad
    {
        const char* key;
        const char* text;
        std::function<double (const SpectrumWidget&)> read;
        double expected;
    };
    // Finite values are brought to the nearest limit: order 22 to 14, 9 to 10, a highlight of 9 to
    // mode 2. Values that are not finite fall back to what was loaded before, 0.4 for the amount
    // and 4.5 for the slope.
    const Bad bad[] = {
        { "fftOrder", "22", [] (const SpectrumWidget& w) { return w.analyser.order; }, 14 },
        { "fftOrder", "9", [] (const SpectrumWidget& w) { return w.analyser.order; }, 10 },
        { "highlightAmount", "3", [] (const SpectrumWidget& w) { return w.highlight.amount; }, 1.0 },
        { "highlightAmount", "-1", [] (const SpectrumWidget& w) { return w.highlight.amount; }, 0.0 },
        { "highlightAmount", "nan", [] (const SpectrumWidget& w) { return w.highlight.amount; }, 0.4 },
        { "spectrumSlope", "inf", [] (const SpectrumWidget& w) { return w.spectrumSlope; }, 4.5 },
        { "spectrumSlope", "-nan", [] (const SpectrumWidget& w) { return w.spectrumSlope; }, 4.5 },
        { "highlight", "9", [] (const SpectrumWidget& w) { return w.highlight.mode; }, 2 },
    };
    for (const auto& b : bad)
    {
        SpectrumWidget w (rig.tap);
        // The good settings go in first, so the kept values differ from any the second element
        // could supply.
        w.loadSettings (*stored);
        juce::XmlElement e ("Widget");
        e.setAttribute (b.key, b.text);
        w.loadSettings (e);
        EXPECT_NEAR (b.read (w), b.expected, 1e-6) << b.key << "=" << b.text;
        EXPECT_EQ (w.colorMap, 3) << "a missing attribute keeps its value";
    }
}

TEST_F (Spectrum, ShapeOutsideTheListDrawsBothAndColourMapSevenDrawsAccentHeat)
{
    SpectrumRig rig (48000.0, 400, 200);
    rig.widget.glowMode = 0;
    rig.feed (sineSignal (48000.0, 1000.0, 0.5), 4096, 2);
    // Counts pixels that are not identical. It walks the first image's size, so both pictures must
    // be equally large.
    auto differing = [] (const juce::Image& a, const juce::Image& b)
    {
        int n = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                n += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
        return n;
    };
    rig.widget.colorMap = 0;
    rig.widget.spectrumShape = 2;
    // The same widget is drawn each time without a tick in between, so the levels are the same and
    // a difference comes from the changed setting.
    const auto both = renderWidget (rig.widget);
    rig.widget.spectrumShape = 7;
    EXPECT_EQ (rig.widget.drawnShape(), 2);
    const auto stored = renderWidget (rig.widget);
    EXPECT_EQ (differing (both, stored), 0) << "a shape of 7 paints exactly as Both";

    rig.widget.spectrumShape = 1;
    rig.widget.colorMap = 7;
    const auto seven = renderWidget (rig.widget);
    rig.widget.colorMap = 0; // the accent heat ramp is map 0 of the lookup, but 0 here means solid accent
    const auto solid = renderWidget (rig.widget);
    rig.widget.colorMap = -3;
    const auto negative = renderWidget (rig.widget);
    EXPECT_EQ (differing (seven, negative), 0) << "every index outside the maps draws the accent heat ramp";
    // The count has to be large, since a few stray edge pixels would not prove that another colour
    // ramp is in use.
    EXPECT_GT (differing (seven, solid), 500)
        << "map 7 is the accent heat ramp, not the solid accent";
}

TEST_F (Spectrum, TheReadoutNamesEveryNoteFromE2UpAtTheWidthsWithTheCoarsestBins)
{
    // Up to 450 px wide the spectrum takes 2048 points: bins 23.4 Hz apart at 48 kHz, wider than
    // a semitone below about 400 Hz.
    for (int width : { 300, 450 })
    {
        juce::StringArray wrong;
        // The range runs from E2 at 82.4 Hz to C8 at 4186 Hz. Note 69 is A4, and each step
        // multiplies the frequency by the twelfth root of 2.
        for (int midi = 40; midi <= 108; ++midi)
        {
            const double hz = 440.0 * std::pow (2.0, (midi - 69) / 12.0);
            // A new rig for each note keeps the slowly falling peak of the previous note from
            // being taken for the current one.
            SpectrumRig rig (48000.0, width, 200);
            rig.feed (sineSignal (48000.0, hz, 0.5), 8192, 3);
            ASSERT_EQ (rig.widget.analyser.size, 2048);
            const auto readout = rig.widget.noteReadoutText();
            const auto expectedName = spectrumNoteName ((float) hz);
            // The readout looks like "A4  440 Hz": the number follows the last double space, and
            // the integer conversion stops at the unit.
            const int shownHz = readout.fromLastOccurrenceOf ("  ", false, false).getIntValue();
            // The frequency may be off by 1 percent, or 1 Hz for low notes. Neighbouring notes are
            // about 6 percent apart, so a wrong note cannot slip through. Including the two spaces
            // keeps a name from matching the start of a longer one.
            if (! readout.startsWith (expectedName + "  ") || std::abs (shownHz - hz) > juce::jmax (1.0, hz * 0.01))
                wrong.add (expectedName + " (" + juce::String (hz, 1) + " Hz) read \"" + readout + "\"");
        }
        // Failures are gathered first, so one message per width lists each misread note.
        EXPECT_TRUE (wrong.isEmpty()) << width << " px: " << wrong.joinIntoString (", ");
    }
}

TEST_F (Spectrum, TheCurvePassesThroughThePeaksItDraws)
{
    // A steady tone 6.6 dB below full scale: the bars stand at about -6.4 dB; the curve's top
    // at the tone's column is the same height, not 12 to 20 dB lower.
    const double amplitude = std::pow (10.0, -6.6 / 20.0);
    for (double hz : { 1000.0, 10000.0, 15000.0 })
    {
        SpectrumRig rig (48000.0, 400, 206);
        rig.widget.spectrumShape = 1;
        rig.widget.colorMap = 0;
        rig.widget.showNote = false;
        rig.widget.spectrumPeakHold = false;
        rig.widget.bgGuides[0] = rig.widget.bgGuides[1] = false;
        rig.widget.glowMode = 0;
        rig.feed (sineSignal (48000.0, hz, amplitude), 8192, 3);
        const auto image = renderWidget (rig.widget);
        harmolux::test::savePng (image, "spectrum-curve-" + juce::String ((int) hz) + "Hz");

        const auto& points = rig.widget.getPoints();
        ASSERT_GT (points.size(), 2u);
        // y grows downwards, so the loudest point is the one with the smallest y.
        const auto peak = *std::min_element (points.begin(), points.end(), [] (auto a, auto b) { return a.y < b.y; });
        const auto accent = juce::Colour (themePalette().accent);
        int top = -1;
        // Looks from the top down, within 3 columns of the peak, for the first pixel near the
        // accent colour. The break leaves just the inner loop; the outer one ends because top is
        // no longer negative.
        for (int y = 0; y < image.getHeight() && top < 0; ++y)
            for (int x = (int) peak.x - 3; x <= (int) peak.x + 3; ++x)
            {
                const auto p = image.getPixelAt (x, y);
                // The three channel differences are added and may reach 90, so that pixels
                // softened at the edge of the line still count.
                if (std::abs (p.getRed() - accent.getRed()) + std::abs (p.getGreen() - accent.getGreen())
                        + std::abs (p.getBlue() - accent.getBlue())
                    <= 90)
                {
                    top = y;
                    break;
                }
            }
        const float ph = 206.0f - 6.0f, yb = ph + 3.0f; // the plot's height and baseline
        // Turns a y back into a level, the inverse of levelToY: the baseline at 203 gives -90 dB
        // and y = 3 gives 0 dB.
        const auto dbAt = [&] (float y) { return (yb - y) / ph * 90.0f - 90.0f; };
        EXPECT_NEAR (dbAt (peak.y), -6.5f, 1.0f) << hz << " Hz: the peak point";
        // At 200 pixels for 90 dB, two pixels are 0.9 dB. A curve that smooths its peaks away
        // would miss this by far.
        EXPECT_NEAR ((float) top, peak.y, 2.0f) << hz << " Hz: curve top at " << dbAt ((float) top) << " dB, peak point at "
                                                << dbAt (peak.y) << " dB";
    }
}

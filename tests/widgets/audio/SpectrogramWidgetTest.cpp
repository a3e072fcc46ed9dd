/*
 * Drives a spectrogram widget from synthetic audio and checks its timing, its levels and its
 * pixels. A signal passes through a feeder into the tap, a tick turns the newest window into one
 * level per frequency row and writes zero or more image columns, and the tests read back the rows,
 * the write column or the image. Row 0 is the top frequency and the last row is 20 Hz. Audio has
 * to be written before the tick that should see it, and a setting assigned directly to a field may
 * need a relayout or a table update before it counts.
 */
#include "SpectralTestSupport.h"

#include "canvas/SettingsStack.h"
#include "look/ColourMaps.h"
#include "widgets/audio/AnalysisFilters.h"
#include "widgets/audio/SpectrogramWidget.h"

#include <juce_dsp/juce_dsp.h>

namespace
{
using namespace audiotest;

class Spectrogram : public AudioWidgetTest
{
};

struct SpectrogramRig
{
    explicit SpectrogramRig (double rate = 48000.0, int width = 300, int height = 200)
    {
        tap.setSampleRate (rate);
        widget.setSize (width, height);
    }
    /** Writes a 60 Hz frame's worth of audio (at least a full window the first time) and ticks. */
    void step (TapFeeder& feeder, int ticks = 1)
    {
        for (int i = 0; i < ticks; ++i)
        {
            // The first write of 16384 frames covers the largest window, order 14. Later writes
            // are one 60 Hz step: 800 frames at 48 kHz.
            feeder.write (feeder.frame == 0 ? 16384 : (int) (tap.getSampleRate() / 60.0));
            widget.tick();
        }
    }
    // Returns the first row with the highest level, so on a tie, such as silence, the higher
    // frequency wins.
    int loudestRow() const
    {
        const auto& db = widget.getRowDb();
        return (int) (std::max_element (db.begin(), db.end()) - db.begin());
    }
    // The tap is declared before the widget that reads it, so it is constructed first and
    // destroyed last.
    AnalysisTap tap;
    SpectrogramWidget widget { tap };
};

// Gives the fractional row of a frequency on the logarithmic axis, the inverse of rowFrequency.
// With 200 rows and a top of 20 kHz, 1000 Hz gives ln 20 / ln 1000 * 199, about row 86.3; the top
// frequency gives 0 and 20 Hz gives 199.
double SpectrogramExpectedRow (double hz, int rows, double rate)
{
    const double fmax = SpectrogramWidget::topFrequency (rate);
    return std::log (fmax / hz) / std::log (fmax / 20.0) * (rows - 1);
}

} // namespace

TEST_F (Spectrogram, ColumnsPerFrameFollowTheFrameRate)
{
    struct Case
    {
        double frameSeconds; // 0: the fixed-60-fps mode
        int ticks;
        int columns;
    };
    // Columns follow time at 60 per second, not ticks. A 1/30 s frame is worth two columns, so 10
    // ticks write 20, while a 1/144 s frame is worth 0.42 of a column, so 144 ticks write 60.
    for (auto c : { Case { 0.0, 10, 10 }, Case { 1.0 / 60.0, 10, 10 }, Case { 1.0 / 30.0, 10, 20 }, Case { 1.0 / 144.0, 144, 60 } })
    {
        SpectrogramRig rig;
        TapFeeder feeder { rig.tap, sineSignal (48000.0, 440.0, 0.5) };
        feeder.write (8192);
        if (c.frameSeconds > 0.0)
            setFrameDelta (c.frameSeconds);
        else
            setFixedFrameRate (1);
        int last = 0, longestGap = 0, gap = 0;
        for (int i = 0; i < c.ticks; ++i)
        {
            rig.widget.tick();
            // The gap counts ticks up to and including the one that writes a column. The write
            // column stays below the ring's 300, so comparing it with the last value needs no wrap
            // handling.
            ++gap;
            if (rig.widget.getWriteColumn() != last)
            {
                longestGap = std::max (longestGap, gap);
                gap = 0;
                last = rig.widget.getWriteColumn();
            }
        }
        // A measured 1/60 s can come out a hair under one frame, so a variable pace may owe one column.
        EXPECT_NEAR (rig.widget.getWriteColumn(), c.columns, c.frameSeconds > 0 ? 1 : 0) << c.frameSeconds;
        if (c.ticks == 144)
        {
            EXPECT_LE (longestGap, 3) << "at 144 Hz a column every 2 or 3 frames";
        }
    }

    // A 0.1 s frame writes four columns and carries one more.
    SpectrogramRig rig;
    // At 60 columns per second 0.1 s is worth six columns. Four are written, and of the two left
    // over just one is kept, so a long stall cannot build up a backlog.
    setFrameDelta (0.1);
    rig.widget.tick();
    EXPECT_EQ (rig.widget.getWriteColumn(), 4);
    EXPECT_DOUBLE_EQ (rig.widget.getColumnCarry(), 1.0);
    // One carried column plus six new ones makes seven, and the limit of four per tick applies
    // again.
    rig.widget.tick();
    EXPECT_EQ (rig.widget.getWriteColumn(), 8);
}

TEST_F (Spectrogram, AutomaticSizesRowSpansAndTheSmallestImage)
{
    struct Size
    {
        int width, height, orient, order;
    };
    // The axis length alone picks the FFT order: below 240 pixels 11, from 240 it is 12, and from
    // 420 it is 13. A vertical layout measures its width, so 239 x 500 still gives 11.
    for (auto c : { Size { 300, 239, 0, 11 }, Size { 300, 240, 0, 12 }, Size { 300, 420, 0, 13 }, Size { 239, 500, 1, 11 },
                    Size { 420, 100, 1, 13 } })
    {
        AnalysisTap tap;
        SpectrogramWidget w (tap);
        w.spectroOrient = c.orient;
        // The size comes after the orientation because the layout reads the orientation to decide
        // which side is the frequency axis.
        w.setSize (c.width, c.height);
        EXPECT_EQ (w.getCurrentOrder(), c.order) << c.width << "x" << c.height;
        EXPECT_EQ (w.axisLength(), c.orient == 1 ? c.width : c.height);
    }

    // The top row is half the sample rate, held between 40 Hz and 20 kHz. A rate of 60 would give
    // 30 Hz and is raised to 40, which keeps the logarithmic axis from shrinking to nothing at 20
    // Hz; a rate of 0 is replaced before the axis is computed.
    for (auto [rate, top] : { std::pair { 44100.0, 20000.0 }, { 22050.0, 11025.0 }, { 60.0, 40.0 }, { 0.0, 20000.0 } })
    {
        EXPECT_NEAR (SpectrogramWidget::rowFrequency (0, 200, analysisSampleRate (rate)), top, 1e-6) << rate;
        EXPECT_NEAR (SpectrogramWidget::rowFrequency (199, 200, analysisSampleRate (rate)), 20.0, 1e-6) << rate;
    }

    AnalysisTap tap;
    SpectrogramWidget thin (tap);
    // The image is held to at least 4 pixels along time, so a width of 3 still gives a usable
    // ring.
    thin.setSize (3, 50);
    EXPECT_EQ (thin.getImage().getWidth(), 4);
    EXPECT_EQ (thin.getImage().getHeight(), 50);
    // Neither call has an expectation; they have to get through a tick and a paint at the smallest
    // size without audio.
    thin.tick();
    renderWidget (thin);
}

TEST_F (Spectrogram, BeforeTheFirstLayoutOnlyTheBackgroundShows)
{
    AnalysisTap tap;
    SpectrogramWidget w (tap);
    w.tick();
    EXPECT_FALSE (w.isReady());
    juce::Image image (juce::Image::ARGB, 40, 30, true);
    juce::Graphics g (image);
    w.paint (g);
    EXPECT_EQ (image.getPixelAt (20, 15).getARGB(), 0xFF0A0A0Cu);
    // Tolerance 0 over all 1200 pixels shows that the paint covers the whole canvas, which started
    // transparent, even though the widget itself was never given a size.
    EXPECT_EQ (countNear (image, juce::Colour (0xFF0A0A0Cu), 0), 40 * 30);
}

TEST_F (Spectrogram, LevelToUnitEndsCurveAndBrightness)
{
    SpectrogramRig rig;
    struct Case
    {
        int curve;
        float boost, db, unit;
    };
    // The linear curve maps -90..-6 dB to 0..1, so -48 dB gives 42 / 84 = 0.5. Full brightness
    // pulls the upper end down to -62 dB, so -76 dB gives 14 / 28 = 0.5. Curve 1 works on
    // amplitude: -26 dB is 20 dB below -6 and gives 0.1, and brightness 0.5 doubles that.
    for (auto c : { Case { 0, 0, -90, 0 }, Case { 0, 0, -100, 0 }, Case { 0, 0, -6, 1 }, Case { 0, 0, 0, 1 }, Case { 0, 0, -48, 0.5f },
                    Case { 0, 1, -62, 1 }, Case { 0, 1, -76, 0.5f }, Case { 1, 0, -6, 1 }, Case { 1, 0, -26, 0.1f },
                    Case { 1, 0.5f, -26, 0.2f } })
    {
        rig.widget.spectroCurve = c.curve;
        rig.widget.spectroBoost = c.boost;
        EXPECT_NEAR (rig.widget.levelToUnit (c.db), c.unit, 1e-4) << c.curve << " " << c.boost << " " << c.db;
    }

    // The table runs from the map's bottom to its top.
    rig.widget.colorMap = 4;
    // colorMap is assigned directly here, so the table has to be rebuilt by hand before it is
    // read.
    rig.widget.updateColourTable();
    const auto& lut = rig.widget.getColourTable();
    EXPECT_EQ (lut[0], colourMapColour (4, 0.0f));
    EXPECT_EQ (lut[255], colourMapColour (4, 1.0f));
    // The exponent 1.25 darkens the middle: entry 128 takes the map at about 0.42 instead of 0.50,
    // while both ends stay where they are.
    EXPECT_EQ (lut[128], colourMapColour (4, std::pow (128.0f / 255.0f, 1.25f)));
}

TEST_F (Spectrogram, SteadySineLandsOnItsRowInBothOrientationsAndModes)
{
    struct Case
    {
        bool sharp;
        int orient;
    };
    for (auto c : { Case { true, 0 }, Case { true, 1 }, Case { false, 0 }, Case { false, 1 } })
    {
        for (double hz : { 150.0, 1000.0, 6000.0 })
        {
            // Width and height swap with the orientation, so the frequency axis has 200 rows in
            // every case and one row formula serves all of them.
            SpectrogramRig rig (48000.0, c.orient == 1 ? 200 : 300, c.orient == 1 ? 300 : 200);
            rig.widget.reassign = c.sharp;
            rig.widget.colorMap = 4;
            // A tilt would lift the rows above 1 kHz and could move the maximum off the tone.
            rig.widget.tilt = 0.0f;
            rig.widget.spectroOrient = c.orient;
            // The rig was laid out before the orientation was assigned, so the layout has to run
            // again to turn the axis.
            rig.widget.resized();
            TapFeeder feeder { rig.tap, sineSignal (48000.0, hz, 0.5) };
            rig.step (feeder, 4);
            const int rows = rig.widget.axisLength();
            EXPECT_EQ (rows, 200);
            const int row = rig.loudestRow();
            // Sharp must hit the computed row within one. Classic can be no finer than its bins:
            // at 1000 Hz the limit is 23.4 Hz for a bin plus about 35 Hz for a row, since
            // neighbouring rows differ by 3.5 percent.
            if (c.sharp)
                EXPECT_NEAR (row, SpectrogramExpectedRow (hz, rows, 48000.0), 1.0) << "Sharp " << c.orient << " " << hz;
            else // within the bins the row spans: one bin and one row's width
                EXPECT_LE (std::abs (SpectrogramWidget::rowFrequency (row, rows, 48000.0) - hz),
                           48000.0 / 2048.0 + hz * (std::pow (1000.0, 1.0 / (rows - 1)) - 1.0))
                    << "Classic " << c.orient << " " << hz;

            // In the picture the newest column is brightest on that row.
            const auto& image = rig.widget.getImage();
            // The write column is the next one to be filled, so the newest lies one before it.
            // Adding the ring length first keeps the index from going negative: with a length of
            // 300, write column 0 gives 299.
            const int column = (rig.widget.getWriteColumn() + rig.widget.ringLength() - 1) % rig.widget.ringLength();
            int brightest = 0;
            // Starting below zero lets the first pixel win even if it is black, and the strict
            // comparison keeps the first of several equal pixels.
            float best = -1.0f;
            for (int i = 0; i < rows; ++i)
            {
                // A vertical picture stores frequency along x and time along y, so the coordinates
                // change places.
                const auto p = c.orient == 1 ? image.getPixelAt (i, column) : image.getPixelAt (column, i);
                if (p.getBrightness() > best)
                {
                    best = p.getBrightness();
                    brightest = i;
                }
            }
            EXPECT_NEAR (brightest, row, c.sharp ? 1 : 5) << hz; // Classic rows between two bins share a colour
        }
    }
}

TEST_F (Spectrogram, SharpDrawsToneAsAThinLineAndIgnoresTheQuietest)
{
    struct Case
    {
        double amplitudeDb;
        bool sharpDrawn, classicDrawn;
    };
    // The -84 dB tone separates the modes: Sharp drops it and leaves its rows at the floor, while
    // Classic still shows it. At -68 dB both must draw.
    for (auto c : { Case { -20, true, true }, Case { -68, true, true }, Case { -84, false, true } })
    {
        for (bool sharp : { true, false })
        {
            SpectrogramRig rig;
            rig.widget.reassign = sharp;
            rig.widget.tilt = 0.0f;
            // At 1 a tick replaces the row levels outright, so two ticks are enough to show the
            // final level.
            rig.widget.smoothAlpha = 1.0f;
            TapFeeder feeder { rig.tap, sineSignal (48000.0, 1000.0, std::pow (10.0, c.amplitudeDb / 20.0)) };
            rig.step (feeder, 2);
            const auto& db = rig.widget.getRowDb();
            // -100 dB is the floor of an unlit row, so a higher value means that energy was put
            // there.
            const int lit = (int) std::count_if (db.begin(), db.end(), [] (float v) { return v > -100.0f; });
            EXPECT_EQ (lit > 0, sharp ? c.sharpDrawn : c.classicDrawn) << c.amplitudeDb << (sharp ? " Sharp" : " Classic");
            if (sharp && c.amplitudeDb == -20)
            {
                // Counts the rows within 20 dB of the loudest. A tone smeared over its neighbours
                // would raise the count well past three.
                const int loud = (int) std::count_if (db.begin(), db.end(), [&] (float v) { return v > db[(size_t) rig.loudestRow()] - 20.0f; });
                EXPECT_LE (loud, 3) << "the tone's energy lands on one or two rows";
            }
        }
    }
}

TEST_F (Spectrogram, SweepDrawsAMonotoneLine)
{
    SpectrogramRig rig;
    rig.widget.reassign = true;
    // The phase and the last frame live behind shared pointers because the signal is passed around
    // by value; copies must go on from the same state.
    auto phase = std::make_shared<double> (0.0);
    auto lastFrame = std::make_shared<std::int64_t> (-1);
    Signal sweep = [phase, lastFrame] (std::int64_t frame, int) -> float
    {
        // 200 Hz rising one octave per 0.4 s
        const double t = (double) frame / 48000.0;
        // The phase is summed from the momentary frequency. Putting a changing frequency straight
        // into sin (2 pi f t) would give a different pitch from the one intended.
        const double hz = 200.0 * std::pow (2.0, t / 0.4);
        // A repeated request for the same frame, for example by another channel, reuses the phase.
        // Advancing it again would raise the pitch.
        if (frame != *lastFrame)
        {
            *phase += 6.283185307179586 * hz / 48000.0;
            *lastFrame = frame;
        }
        return (float) (0.5 * std::sin (*phase));
    };
    TapFeeder feeder { rig.tap, sweep };
    feeder.write (4096);
    std::vector<int> rows;
    for (int i = 0; i < 100; ++i) // 1.67 s: about 200 Hz .. 4.6 kHz
    {
        // 800 frames are 1/60 s at 48 kHz, so the sweep moves by one display step between two
        // readings.
        feeder.write (800);
        rig.widget.tick();
        rows.push_back (rig.loudestRow());
    }
    // Rising pitch means falling row numbers. One row of backward wobble is accepted, since the
    // maximum can flicker between neighbours.
    for (size_t i = 1; i < rows.size(); ++i)
        EXPECT_LE (rows[i], rows[i - 1] + 1) << "frame " << i;
    // One octave takes about 20 of the 200 rows. The readings span 1.67 s, about four octaves, so
    // 60 rows leave room for the window's delay.
    EXPECT_GT (rows.front() - rows.back(), 60) << "the line climbs across the axis";
}

TEST_F (Spectrogram, ClassicRowsAtTheAxisEndsHoldTheNearestBin)
{
    // 1024 points at 48 kHz: the first bin is 46.9 Hz, so the rows from 20 Hz up lie below it. A
    // tone on bin 2 leaves bin 1 a quarter of its power; weighting past the bins would take
    // energy away from the lowest rows instead.
    SpectrogramRig rig (48000.0, 300, 200);
    // With the automatic size left on, a later tick could go back to the order that suits the
    // height and undo the 1024 point set-up.
    rig.widget.autoFft = false;
    rig.widget.requestedOrder = 10;
    rig.widget.prepare (10);
    rig.widget.tilt = 0.0f;
    rig.widget.smoothAlpha = 1.0f;
    TapFeeder feeder { rig.tap, sineSignal (48000.0, 2.0 * 48000.0 / 1024.0, 0.5) };
    rig.step (feeder, 2);
    const auto& db = rig.widget.getRowDb();
    const float peak = *std::max_element (db.begin(), db.end());
    // These rows stand for 20 Hz, 23 Hz and 27 Hz, all under the first bin at 46.9 Hz, so there is
    // no lower bin to blend with.
    for (int row : { 199, 195, 190 })
    {
        // A quarter of the power is 6 dB down, so the rows must lie between 4 and 8 dB below the
        // peak.
        EXPECT_GT (db[(size_t) row], peak - 8.0f) << row;
        EXPECT_LT (db[(size_t) row], peak - 4.0f) << row;
    }
    // Energy is a sum of power and cannot be negative. A blend weight outside 0..1 would show up
    // here as a negative row.
    for (float e : rig.widget.getRowEnergy())
        EXPECT_GE (e, 0.0f);
}

TEST_F (Spectrogram, TapersCarryTheHannEnergy)
{
    SpectrogramRig rig;
    for (int order : { 10, 12, 13 })
    {
        rig.widget.prepare (order);
        const int n = 1 << order;
        double hann = 0;
        for (float w : rig.widget.getWindow())
            hann += (double) w * w;
        // 0.375 is the mean square of a Hann window. The tapers are held to the same figure, so
        // swapping one for the other does not change the level of noise.
        EXPECT_NEAR (hann / n, 0.375, 1e-3) << order;

        juce::dsp::FFT fft (order);
        WhiteNoise noise;
        std::vector<float> signal ((size_t) n);
        std::vector<double> meanPower (5, 0.0);
        for (int block = 0; block < 16; ++block)
        {
            for (auto& s : signal)
                s = noise.next();
            // Indices 0 to 3 are the tapers and 4 is the plain window. All five weight the same
            // noise block, so a difference in power comes from the weights and not from the noise.
            for (int k = 0; k < 5; ++k)
            {
                const auto& weights = k == 4 ? rig.widget.getWindow() : rig.widget.getTaper (k);
                // JUCE's real transform works in place and needs room for twice the window length,
                // since the result is pairs of real and imaginary parts.
                std::vector<float> work (2 * (size_t) n, 0.0f);
                for (int i = 0; i < n; ++i)
                    work[(size_t) i] = signal[(size_t) i] * weights[(size_t) i];
                fft.performRealOnlyForwardTransform (work.data(), true);
                // Bin 0 is left out and the sum stops short of the Nyquist bin. Each remaining bin
                // adds its real part squared plus its imaginary part squared.
                for (int j = 1; j < n / 2; ++j)
                    meanPower[(size_t) k] += (double) work[2 * (size_t) j] * work[2 * (size_t) j] + (double) work[2 * (size_t) j + 1] * work[2 * (size_t) j + 1];
            }
        }
        for (int k = 0; k < 4; ++k)
        {
            double energy = 0;
            for (float w : rig.widget.getTaper (k))
                energy += (double) w * w;
            EXPECT_NEAR (energy / n, 0.375, 1e-3) << "taper " << k;
            // Half a decibel is about 12 percent in power, enough room for the scatter left after
            // 16 blocks of noise.
            EXPECT_NEAR (10.0 * std::log10 (meanPower[(size_t) k] / meanPower[4]), 0.0, 0.5) << "taper " << k << " order " << order;
        }
    }
}

TEST_F (Spectrogram, TiltLiftsOnlyRowsAboveOneKilohertz)
{
    SpectrogramRig rig;
    rig.widget.smoothAlpha = 1.0f;
    rig.widget.tilt = 0.0f;
    TapFeeder feeder { rig.tap, generatorSignal (std::make_shared<WhiteNoise>()) };
    rig.step (feeder, 1);
    // This has to be a copy: the next tick overwrites the widget's own row levels, and a reference
    // would compare them with themselves.
    const auto flat = rig.widget.getRowDb();
    rig.widget.tilt = 6.0f;
    // No audio is written in between, so both ticks see the same window and the difference is the
    // tilt alone.
    rig.widget.tick(); // the same audio again
    const auto& tilted = rig.widget.getRowDb();
    const int rows = rig.widget.axisLength();
    int checked4k = 0;
    for (int i = 0; i < rows; ++i)
    {
        const double f = SpectrogramWidget::rowFrequency (i, rows, 48000.0);
        const double lift = tilted[(size_t) i] - flat[(size_t) i];
        if (f <= 1000.0)
        {
            EXPECT_NEAR (lift, 0.0, 1e-4) << f;
        }
        // 4 kHz is two octaves above 1 kHz, so 6 dB per octave lifts it by 12 dB. At the edges of
        // the 80 Hz margin the lift is off by less than 0.2 dB.
        if (std::abs (f - 4000.0) < 80.0)
        {
            EXPECT_NEAR (lift, 12.0, 0.3) << f;
            ++checked4k;
        }
    }
    // Makes sure the band around 4 kHz held at least one row; otherwise the check above would pass
    // without testing anything.
    EXPECT_GT (checked4k, 0);
}

TEST_F (Spectrogram, ColourMapAndOrientationChangesTouchOnlyNewColumns)
{
    SpectrogramRig rig;
    TapFeeder feeder { rig.tap, sineSignal (48000.0, 1000.0, 0.5) };
    rig.step (feeder, 10);
    // A JUCE image shares its pixels when copied by assignment, so a true copy is needed to keep
    // the old picture while the ring is written on.
    const auto before = rig.widget.getImage().createCopy();
    rig.widget.setColourMap (3);
    rig.step (feeder, 5);
    const auto& after = rig.widget.getImage();
    // The first ten ticks filled columns 0 to 9 and the five after the map change filled 10 to 14,
    // so these columns must be untouched to the pixel.
    for (int x = 0; x < 10; ++x)
        for (int y = 0; y < after.getHeight(); y += 7)
            ASSERT_EQ (after.getPixelAt (x, y), before.getPixelAt (x, y)) << x << "," << y;
    const auto& lut = rig.widget.getColourTable();
    auto fromTable = [&] (int x)
    {
        int n = 0;
        // The alpha bits are replaced by those of the first table entry, so the search compares
        // colour alone.
        for (int y = 0; y < after.getHeight(); ++y)
            n += std::find (lut.begin(), lut.end(), (after.getPixelAt (x, y).getARGB() & 0x00FFFFFFu) | (lut[0] & 0xFF000000u)) != lut.end() ? 1 : 0;
        return n;
    };
    EXPECT_EQ (fromTable (12), after.getHeight()) << "new columns take the Ice table";
    EXPECT_LT (fromTable (5), after.getHeight() / 2) << "old columns keep Magma";

    // Switching to vertical keeps the picture (in its old layout) until new rows replace it.
    auto panel = rig.widget.createSettingsPanel ({});
    auto& stack = dynamic_cast<SettingsStack&> (*panel);
    const int orientation = panelRowLabels (*panel).indexOf ("Orientation");
    // Item ids start at 1, so id 2 is the second choice. The synchronous notification runs the
    // panel's handler before the next line reads the widget.
    dynamic_cast<juce::ComboBox*> (stack.rows[(size_t) orientation].control)->setSelectedId (2, juce::sendNotificationSync);
    EXPECT_TRUE (rig.widget.isVertical());
    EXPECT_EQ (rig.widget.getWriteColumn(), 0);
    const auto carried = rig.widget.getImage();
    int kept = 0;
    // Counts pixels that differ from the table's lowest colour. A cleared image would give 0.
    for (int x = 0; x < carried.getWidth(); ++x)
        for (int y = 0; y < carried.getHeight(); ++y)
            kept += carried.getPixelAt (x, y).getARGB() != (lut[0] | 0xFF000000u) ? 1 : 0;
    EXPECT_GT (kept, 10) << "the old columns were carried over";
}

TEST_F (Spectrogram, PanelRowsSelectionAndRoundTrip)
{
    SpectrogramRig rig;
    auto panel = rig.widget.createSettingsPanel ({});
    EXPECT_EQ (panelRowLabels (*panel), juce::StringArray ({ "#Analysis", "Mode", "Curve", "Smoothing", "FFT size", "Tilt", "#Look",
                                                        "Orientation", "Gradient", "Brightness", "Background" }));

    struct Selection
    {
        float smoothAlpha, tilt;
        int smoothing, tiltItem;
    };
    // In the last case neither value belongs to a choice: 0.3 shows smoothing item 1 although 0.5,
    // item 2, is nearer, and 5 dB shows tilt item 0. Such values fall back to a fixed item, not to
    // the closest one.
    for (auto c : { Selection { 0.5f, 0, 2, 0 }, Selection { 0.755f, 3.7f, 1, 1 }, Selection { 1.0f, 6, 0, 2 },
                    Selection { 0.3f, 5, 1, 0 } })
    {
        rig.widget.smoothAlpha = c.smoothAlpha;
        rig.widget.tilt = c.tilt;
        auto p = rig.widget.createSettingsPanel ({});
        auto& stack = dynamic_cast<SettingsStack&> (*p);
        // The indices count the headings too: "#Analysis" is row 0, which puts Smoothing at 3 and
        // Tilt at 5.
        EXPECT_EQ (stack.choiceIndex (3), c.smoothing) << c.smoothAlpha;
        EXPECT_EQ (stack.choiceIndex (5), c.tiltItem) << c.tilt;
    }

    auto stored = juce::parseXML ("<Widget reassign=\"1\" smoothAlpha=\"0.5\" autoFft=\"0\" fftOrder=\"13\" tilt=\"6\" "
                                  "colorMap=\"2\" spectroOrient=\"1\" spectroCurve=\"1\" spectroBoost=\"0.25\" showBg=\"0\" "
                                  "showGuides=\"1\"/>");
    SpectrogramWidget fresh (rig.tap);
    fresh.loadSettings (*stored);
    EXPECT_EQ (fresh.getCurrentOrder(), 13) << "a fixed size is prepared at once";
    juce::XmlElement saved ("Widget");
    fresh.saveSettings (saved);
    // Walking over the stored attributes means that a setting missing from the saved element fails
    // as well. The fractions used are exact in a float, so an exact comparison holds.
    for (int i = 0; i < stored->getNumAttributes(); ++i)
        EXPECT_DOUBLE_EQ (saved.getDoubleAttribute (stored->getAttributeName (i)), stored->getAttributeValue (i).getDoubleValue())
            << stored->getAttributeName (i);

    SpectrogramWidget unprepared (rig.tap);
    juce::XmlElement none ("Widget");
    // This widget was never laid out, so no order has been chosen and -1 is saved in its place.
    unprepared.saveSettings (none);
    EXPECT_EQ (none.getIntAttribute ("fftOrder"), -1);

    struct Bad
    {
        const char* key;
        const char* text;
        std::function<double (const SpectrogramWidget&)> read;
        double expected;
    };
    // Numbers that are not finite leave the loaded value alone, as with 0.5 for smoothAlpha.
    // Finite ones are brought into range: 4 becomes 1 and order 30 becomes 14. An orientation of 5
    // turns into 0.
    const Bad bad[] = {
        { "smoothAlpha", "nan", [] (const SpectrogramWidget& w) { return w.smoothAlpha; }, 0.5 },
        { "smoothAlpha", "4", [] (const SpectrogramWidget& w) { return w.smoothAlpha; }, 1.0 },
        { "smoothAlpha", "-2", [] (const SpectrogramWidget& w) { return w.smoothAlpha; }, 0.0 },
        { "spectroBoost", "inf", [] (const SpectrogramWidget& w) { return w.spectroBoost; }, 0.25 },
        { "spectroBoost", "2", [] (const SpectrogramWidget& w) { return w.spectroBoost; }, 1.0 },
        { "tilt", "-inf", [] (const SpectrogramWidget& w) { return w.tilt; }, 6.0 },
        { "spectroOrient", "5", [] (const SpectrogramWidget& w) { return w.spectroOrient; }, 0.0 },
        { "fftOrder", "30", [] (const SpectrogramWidget& w) { return w.getCurrentOrder(); }, 14.0 },
    };
    for (const auto& b : bad)
    {
        SpectrogramWidget w (rig.tap);
        // Good settings are loaded first, so that "kept the old value" can be told from "went back
        // to a default".
        w.loadSettings (*stored);
        juce::XmlElement e ("Widget");
        e.setAttribute (b.key, b.text);
        w.loadSettings (e);
        EXPECT_DOUBLE_EQ (b.read (w), b.expected) << b.key << "=" << b.text;
        // The second element has no colorMap attribute, so the value from the first load must
        // survive.
        EXPECT_EQ (w.colorMap, 2);
    }

    // With NaN rejected, a stored NaN cannot poison the rows: the next columns are still finite.
    SpectrogramRig poisoned;
    juce::XmlElement e ("Widget");
    e.setAttribute ("tilt", "nan");
    e.setAttribute ("smoothAlpha", "nan");
    e.setAttribute ("spectroBoost", "nan");
    poisoned.widget.loadSettings (e);
    TapFeeder feeder { poisoned.tap, sineSignal (48000.0, 3000.0, 0.5) };
    poisoned.step (feeder, 2);
    for (float v : poisoned.widget.getRowDb())
        ASSERT_TRUE (std::isfinite (v));
}

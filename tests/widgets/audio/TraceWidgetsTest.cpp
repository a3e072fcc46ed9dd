// The oscilloscope and the waveform: window sizes, the trigger, columns per tick, the carry,
// resets, colours, and layouts with values no menu offers.

#include "AudioWidgetTestSupport.h"

#include "canvas/SettingsStack.h"
#include "look/ColourMaps.h"
#include "support/TestSupport.h"
#include "widgets/audio/OscilloscopeWidget.h"
#include "widgets/audio/WaveformWidget.h"

namespace
{
using namespace audiotest;

class Oscilloscope : public AudioWidgetTest
{
};

class Waveform : public AudioWidgetTest
{
};

// Values stay text, so a test can pass "nan" or "1e99999" through the same parsing as a stored
// layout.
juce::XmlElement element (std::initializer_list<std::pair<const char*, const char*>> attributes)
{
    juce::XmlElement e ("Widget");
    for (auto [k, v] : attributes)
        e.setAttribute (k, v);
    return e;
}
} // namespace

TEST_F (Oscilloscope, WindowSizesFollowTheRateWithinLimits)
{
    struct Case
    {
        double ms, rate;
        int frames;
    };
    // The size is ms * rate / 1000, rounded and held between 64 and 16384: 5 ms at 44100 Hz are
    // 220.5, giving 221, and 100 ms at 192 kHz would be 19200. NaN takes the lower limit and
    // infinity the upper one. A rate of 0 counts as 48000, so 20 ms still give 960.
    for (auto c : { Case { 20, 48000, 960 }, Case { 5, 44100, 221 }, Case { 100, 192000, 16384 }, Case { 0, 48000, 64 },
                    Case { -5, 48000, 64 }, Case { 33, 48000, 1584 }, Case { 1e30, 48000, 16384 },
                    Case { std::numeric_limits<double>::infinity(), 48000, 16384 },
                    Case { std::numeric_limits<double>::quiet_NaN(), 48000, 64 }, Case { 20, 0, 960 } })
        EXPECT_EQ (OscilloscopeWidget::windowFramesFor (c.ms, c.rate), c.frames) << c.ms << " ms at " << c.rate;

    AnalysisTap tap;
    tap.setSampleRate (48000.0);
    OscilloscopeWidget widget (tap);
    // Nothing has been written to the tap; the window size and buffer must be right even so.
    widget.tick();
    EXPECT_EQ (widget.windowFrames, 960);
    EXPECT_EQ (widget.getMid().size(), 1920u) << "two windows: the older half is room for the trigger";
}

TEST_F (Oscilloscope, APeriodicSoundStandsStillOnItsTrigger)
{
    // 480 Hz at 48 kHz: 100 frames a period. Two ticks at different points of the stream show
    // the same samples, starting just after a rising zero crossing.
    AnalysisTap tap;
    tap.setSampleRate (48000.0);
    // Reducing the index modulo 100 makes each period repeat bit for bit, however far the stream
    // has run. The offset of 0.3 keeps the zero crossing between two samples.
    TapFeeder feeder { tap, [] (std::int64_t i, int) { return (float) std::sin (6.283185307179586 * (double) (i % 100) / 100.0 + 0.3); } };
    OscilloscopeWidget widget (tap);

    std::vector<float> first;
    // These are positions in the stream, not block lengths: the writes are 4096, 37 and 1003
    // frames. Neither 37 nor 1003 is a multiple of the 100-frame period, so an untriggered window
    // would shift.
    for (int step : { 4096, 4096 + 37, 4096 + 37 + 1000 + 3 })
    {
        feeder.write (step - (int) feeder.frame);
        widget.tick();
        const auto& mid = widget.getMid();
        const int u = widget.windowFrames;
        const int start = OscilloscopeWidget::windowStart (mid, u, true);
        EXPECT_LE (start, (int) mid.size() - u) << "the window begins in the older half";
        // A rising crossing means the sample before the start is at or below zero and the one at
        // the start is above it.
        EXPECT_LE (mid[(size_t) start - 1], 0.0f);
        EXPECT_GT (mid[(size_t) start], 0.0f);
        // The window is copied because the next tick refills the buffer that mid refers to.
        std::vector<float> shown (mid.begin() + start, mid.begin() + start + u);
        if (first.empty())
            first = shown;
        else
            for (size_t i = 0; i < shown.size(); i += 50)
                EXPECT_NEAR (shown[i], first[i], 1e-5f) << "sample " << i;
    }

    // Without a rising crossing (silence, a constant offset) the newest window is shown.
    std::vector<float> offset (200, 0.3f);
    // 200 samples less a window of 64 leave 136, the last start at which a whole window fits.
    EXPECT_EQ (OscilloscopeWidget::windowStart (offset, 64, true), 136);
    std::vector<float> silence (200, 0.0f);
    EXPECT_EQ (OscilloscopeWidget::windowStart (silence, 64, true), 136);
    // The saved sine does have rising crossings, so this shows that the flag alone turns the
    // trigger off.
    EXPECT_EQ (OscilloscopeWidget::windowStart (first, 64, false), (int) first.size() - 64);
}

TEST_F (Oscilloscope, AStillTraceIsStrokedOnceAndDrawsTheSamePixels)
{
    // A triggered 480 Hz tone stands still: from its second frame the stroke comes from a kept
    // image, which must give exactly the pixels of stroking it, in the accent and in a gradient.
    for (int mode : { 0, 2 })
    {
        SCOPED_TRACE ("colour mode " + juce::String (mode));
        AnalysisTap tap;
        tap.setSampleRate (48000.0);
        TapFeeder feeder { tap, [] (std::int64_t i, int) { return 0.8f * (float) std::sin (6.283185307179586 * (double) (i % 100) / 100.0); } };
        OscilloscopeWidget widget (tap);
        widget.colorMode = mode;
        widget.setSize (300, 160);
        // Filling the tap beforehand gives the first tick its full two windows, 1920 frames.
        // Otherwise the first image could differ from the later ones for lack of sound.
        feeder.write (4000);

        std::vector<juce::Image> frames;
        for (int frame = 0; frame < 3; ++frame)
        {
            // 800 frames are eight whole periods of 100, so each tick meets the tone at the same
            // phase.
            feeder.write (800);
            widget.tick();
            frames.push_back (renderWidget (widget));
        }
        // Three frames were painted, but the kept image was rendered just once and then reused.
        EXPECT_EQ (widget.getBodyImageRenders(), 1);
        for (int frame = 1; frame < 3; ++frame)
        {
            int differing = 0;
            for (int y = 0; y < 160; ++y)
                for (int x = 0; x < 300; ++x)
                    differing += frames[0].getPixelAt (x, y) != frames[(size_t) frame].getPixelAt (x, y) ? 1 : 0;
            EXPECT_EQ (differing, 0) << "frame " << frame;
        }
        // The pixel at (150, 2) serves as the background colour. Fewer than 46500 of the 48000
        // pixels may be near it, so more than 1500 must belong to something drawn. Without this
        // check three blank frames would also pass as identical.
        EXPECT_LT (countNear (frames[2], frames[2].getPixelAt (150, 2), 60), 300 * 160 - 1500) << "the trace is drawn";
        harmolux::test::savePng (frames[2], "oscilloscope-kept-trace-" + juce::String (mode) + ".png");

        // A trace that changes every frame is stroked directly and never kept.
        TapFeeder sweep { tap, [] (std::int64_t i, int) { return (float) std::sin (0.0001 * (double) i * (double) i); } };
        // The sweep takes over the frame count of the tone, 4000 + 3 * 800 = 6400. Its phase grows
        // with the square of the index, so it already advances about 1.28 radians per sample there
        // and differs from tick to tick.
        sweep.frame = feeder.frame;
        for (int frame = 0; frame < 3; ++frame)
        {
            sweep.write (801);
            widget.tick();
            renderWidget (widget);
        }
        // The count is still the 1 left by the tone: none of the three sweep frames rendered a
        // kept image.
        EXPECT_EQ (widget.getBodyImageRenders(), 1);
    }
}

TEST_F (Oscilloscope, LayoutValuesOutsideTheMenuAreUsedAsStored)
{
    AnalysisTap tap;
    tap.setSampleRate (48000.0);
    OscilloscopeWidget widget (tap);
    // 33 ms is not among the choices. The menu falls back to its first item, but that must not
    // write back into the stored time: 33 * 48 gives the 1584 frames expected below.
    widget.loadSettings (element ({ { "timeMs", "33" } }));
    EXPECT_EQ (widget.timeMs, 33.0f);
    EXPECT_EQ (OscilloscopeWidget::windowChoiceIndex (widget.timeMs), 0) << "the choice shows 5 ms";
    widget.tick();
    EXPECT_EQ (widget.windowFrames, 1584) << "while 33 ms are used";

    // Values that are not finite keep the current one; a huge one is limited, not undefined.
    for (auto text : { "nan", "inf", "-inf", "1e99999", "abc" })
    {
        widget.loadSettings (element ({ { "timeMs", text } }));
        EXPECT_EQ (widget.timeMs, 33.0f) << text;
    }
    // 1e30 is finite and fits a float, so it is stored, unlike the texts above; the limit applies
    // only when the tick turns it into frames.
    widget.loadSettings (element ({ { "timeMs", "1e30" } }));
    widget.tick();
    EXPECT_EQ (widget.windowFrames, 16384);
    EXPECT_EQ (OscilloscopeWidget::windowChoiceIndex (1e30f), 0);
}

TEST_F (Oscilloscope, MultiBandColoursLowTonesRedAndHighTonesBlue)
{
    // The tones lie far apart, at 80 and 9000 Hz, so each should fall clearly on one side. The
    // winning channel must lead by more than 100 of 255.
    for (auto [hz, lowTone] : { std::pair { 80.0, true }, { 9000.0, false } })
    {
        AnalysisTap tap;
        tap.setSampleRate (48000.0);
        TapFeeder feeder { tap, sineSignal (48000.0, hz, 0.7) };
        feeder.write (9600);
        OscilloscopeWidget widget (tap);
        widget.colorMode = 1;
        // No sound is written between these ticks; they work on the 9600 frames already in the
        // tap.
        for (int i = 0; i < 3; ++i)
            widget.tick();
        const auto colour = juce::Colour (widget.getColours().back());
        if (lowTone)
            EXPECT_GT (colour.getRed(), colour.getBlue() + 100) << hz;
        else
            EXPECT_GT (colour.getBlue(), colour.getRed() + 100) << hz;
    }

    // A paint in Multi-band before any tick filled the colours draws in the accent colour.
    AnalysisTap tap;
    TapFeeder feeder { tap, sineSignal (44100.0, 200.0, 0.8) };
    feeder.write (4096);
    OscilloscopeWidget widget (tap);
    widget.setSize (200, 100);
    // The order matters: this tick runs in the default colour mode, and Multi-band is chosen only
    // afterwards, so the paint finds no colours for it.
    widget.tick();
    widget.colorMode = 1;
    const auto image = renderWidget (widget);
    EXPECT_GT (countNear (image, juce::Colour (themePalette().accent), 40), 100);
}

TEST_F (Waveform, ColumnsPerTickFollowTheSpeedAndTheFrameTime)
{
    AnalysisTap tap;
    tap.setSampleRate (48000.0);
    TapFeeder feeder { tap, sineSignal (48000.0, 220.0, 0.5) };
    feeder.write (8192);
    WaveformWidget widget (tap);
    widget.setSize (600, 100);
    EXPECT_EQ (widget.getColumns(), 600);

    struct Case
    {
        int historyItem; // Off, Fast, Slow
        bool fixed;
        double delta;
        int columns, frames;
    };
    // Columns are speed * time * 60, with the fraction carried on. Slow at 0.05 s gives 3 columns
    // from 2400 frames; Fast at 0.01 s gives 1.2, so 1 is written. With the fixed rate a tick
    // counts as 1/60 s even when 1/30 s has passed, hence 1 column and 800 frames in the fourth
    // case.
    for (auto c : { Case { 2, true, 1.0 / 60.0, 1, 800 }, Case { 1, true, 1.0 / 60.0, 2, 800 },
                    Case { 0, true, 1.0 / 60.0, 4, 800 }, Case { 2, true, 1.0 / 30.0, 1, 800 },
                    Case { 2, false, 0.05, 3, 2400 }, Case { 1, false, 0.01, 1, 480 } })
    {
        widget.speed = (float) (c.historyItem == 0 ? 4 : c.historyItem == 1 ? 2 : 1);
        EXPECT_EQ (WaveformWidget::historyChoiceIndex (widget.speed), c.historyItem);
        if (c.fixed)
        {
            // The times passed here are in milliseconds, the current one first, so the delta in
            // seconds is scaled by 1000.
            setFixedFrameRate (1);
            updateFrameDelta (1000.0 + c.delta * 1000.0, 1000.0);
        }
        else
        {
            setFrameDelta (c.delta);
        }
        const int head = widget.getHead();
        widget.tick();
        EXPECT_EQ (widget.getLastColumnsWritten(), c.columns) << c.historyItem << " " << c.delta;
        EXPECT_EQ (widget.getLastFramesRead(), c.frames);
        // The head is the next column to write and wraps at the width, since the history is a ring
        // of 600 columns.
        EXPECT_EQ (widget.getHead(), (head + c.columns) % 600);
    }
}

TEST_F (Waveform, AFractionalSpeedAlternatesThroughTheCarry)
{
    AnalysisTap tap;
    WaveformWidget widget (tap);
    widget.setSize (100, 60);
    widget.loadSettings (element ({ { "speed", "1.5" } }));
    EXPECT_EQ (WaveformWidget::historyChoiceIndex (widget.speed), 0) << "3 is not in the list: the choice shows Off";
    std::vector<int> written;
    for (int i = 0; i < 6; ++i)
    {
        widget.tick();
        written.push_back (widget.getLastColumnsWritten());
    }
    // Each tick adds 1.5: the first writes 1 and keeps 0.5, the second reaches 2.0 and writes 2
    // with nothing left over.
    EXPECT_EQ (written, (std::vector<int> { 1, 2, 1, 2, 1, 2 }));

    // Speeds from a layout that no conversion may choke on.
    for (auto text : { "nan", "inf", "1e99999" })
    {
        widget.loadSettings (element ({ { "speed", text } }));
        EXPECT_EQ (widget.speed, 1.5f) << text << " keeps the current speed";
    }
    // 3e38 is close to the largest float, so it loads as a finite speed, yet the columns due go
    // far beyond the history of 100. The carry must stay finite, or later ticks at a normal speed
    // could not recover.
    widget.loadSettings (element ({ { "speed", "3e38" } }));
    for (int i = 0; i < 3; ++i)
    {
        widget.tick();
        EXPECT_EQ (widget.getLastColumnsWritten(), 100) << "at most a full history per tick";
        EXPECT_TRUE (std::isfinite (widget.getCarry()));
    }
    widget.loadSettings (element ({ { "speed", "-2" } }));
    widget.tick();
    EXPECT_EQ (widget.getLastColumnsWritten(), 0) << "a negative speed stands still";
    // One column straight away shows that neither the huge nor the negative speed left a surplus
    // or a debt in the carry.
    widget.loadSettings (element ({ { "speed", "1" } }));
    widget.tick();
    EXPECT_EQ (widget.getLastColumnsWritten(), 1) << "and moves again with a sound speed";
}

TEST_F (Waveform, SourceChangesAndResizesClearTheHistory)
{
    AnalysisTap tap;
    // The sine repeats about every 126 frames, so a column of 800 frames spans several periods and
    // its maximum comes near 0.8 wherever it starts.
    TapFeeder feeder { tap, [] (std::int64_t i, int ch) { return ch == 0 ? 0.8f * (float) std::sin ((double) i * 0.05) : 0.0f; } };
    feeder.write (4096);
    WaveformWidget widget (tap);
    widget.setSize (120, 80);
    for (int i = 0; i < 10; ++i)
        widget.tick();
    // Ten ticks at the default speed wrote columns 0 to 9, so column 5, read next, holds sound.
    EXPECT_EQ (widget.getHead(), 10);
    EXPECT_GT (widget.getTraceA().maxs[5], 0.5f);

    auto panel = widget.createSettingsPanel ({});
    auto& stack = dynamic_cast<SettingsStack&> (*panel);
    auto* channel2 = dynamic_cast<juce::ComboBox*> (stack.rows[2].control);
    ASSERT_NE (channel2, nullptr);
    // Changing only the second source must clear the first trace too, since both share one head.
    // Ids start at 1, so id 3 stores source 2.
    channel2->setSelectedId (3, juce::sendNotificationSync); // "Right"
    EXPECT_EQ (widget.wfSource2, 2);
    EXPECT_EQ (widget.getHead(), 0);
    // The head alone could be reset while old columns stayed visible; reading column 5 shows that
    // the data was cleared as well.
    EXPECT_EQ (widget.getTraceA().maxs[5], 0.0f) << "both traces start again";

    for (int i = 0; i < 8; ++i)
        widget.tick();
    EXPECT_GT (widget.getTraceA().maxs[3], 0.5f);
    EXPECT_EQ (widget.getTraceB().maxs[3], 0.0f) << "the right channel is silent";
    const auto image = renderWidget (widget);
    harmolux::test::savePng (image, "waveform-two-traces.png");
    // Channel 1 on top swings over most of its half; Channel 2 below is a flat line.
    const auto panel1 = juce::Colour (themePalette().surface);
    // Counts pixels clearly brighter than the panel in the newest columns. Each range covers 36
    // rows of 8 columns, or 288 pixels, so 150 is more than half, while a flat line must stay
    // below 40, under 5 pixels a column. The ranges leave out 2 pixels at either end of each
    // 40-pixel half.
    auto inked = [&] (int y0, int y1)
    {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 112; x < 120; ++x) // the eight newest columns, at the right edge
                n += image.getPixelAt (x, y).getBrightness() > panel1.getBrightness() + 0.15f ? 1 : 0;
        return n;
    };
    EXPECT_GT (inked (2, 38), 150);
    EXPECT_LT (inked (42, 78), 40);

    widget.setSize (80, 80);
    EXPECT_EQ (widget.getColumns(), 80);
    EXPECT_EQ (widget.getHead(), 0);
    EXPECT_EQ (widget.getTraceA().maxs.size(), 80u);

    // A stored source outside the list draws mid; the choice shows the clamped item.
    EXPECT_EQ (WaveformWidget::sourceSample (7, 1.0f, 0.0f), 0.5f);
    // Source 4 is half the difference of the channels: 1 and 0 give 0.5, equal inputs cancel to 0.
    // The first line alone could not tell it from mid, which is also 0.5 there.
    EXPECT_EQ (WaveformWidget::sourceSample (4, 1.0f, 0.0f), 0.5f);
    EXPECT_EQ (WaveformWidget::sourceSample (4, 0.3f, 0.3f), 0.0f);
}

TEST_F (Waveform, ColourMapColumnsStartHigherInTheLightTheme)
{
    for (int mode : { 0, 1 })
    {
        resetLook (mode);
        AnalysisTap tap; // silent: every column is -100 dB
        WaveformWidget widget (tap);
        widget.setSize (20, 40);
        widget.colorMode = 2;
        widget.tick();
        // The newest column lies one before the head. Adding the column count first keeps the
        // result from going negative when the head is 0; here it is 1, and (1 + 20 - 1) % 20 gives
        // column 0.
        const auto last = (size_t) ((widget.getHead() + widget.getColumns() - 1) % widget.getColumns());
        // Silence takes the very start of the map in the dark theme, but position 0.45 in the
        // light one.
        EXPECT_EQ (widget.getTraceA().colours[last], colourMapColour (1, mode == 1 ? 0.45f : 0.0f)) << mode;
    }
}

// The audio analysers at rest: with no audio at all, or a device that delivers only silence,
// a widget whose decay has settled asks for no repaint tick after tick; new audio that changes
// the picture brings the repaints back at once, and the decay after it settles again. Repaints
// are counted where JUCE sends them, on their way from the widget to its window.

#include "AudioWidgetTestSupport.h"

#include "support/RepaintCounter.h"
#include "support/TestSupport.h"
#include "widgets/audio/LoudnessWidget.h"
#include "widgets/audio/OscilloscopeWidget.h"
#include "widgets/audio/SpectrogramWidget.h"
#include "widgets/audio/SpectrumWidget.h"
#include "widgets/audio/StereometerWidget.h"
#include "widgets/audio/VuMeterWidget.h"
#include "widgets/audio/WaveformWidget.h"

#include <memory>

namespace
{
using namespace audiotest;

struct RestingAnalyser
{
    const char* type;
    std::function<std::unique_ptr<AnalysisWidget> (AnalysisTap&)> make;
    /** Skips its analysis at rest. The loudness meter measures every frame (its reading is a
        running measure, cheap to keep) and only leaves its repaints out. */
    bool skipsAnalysis = true;
};

template <typename Widget>
RestingAnalyser restingAnalyser (const char* type, bool skipsAnalysis = true)
{
    return { type, [] (AnalysisTap& tap) { return std::make_unique<Widget> (tap); }, skipsAnalysis };
}

const RestingAnalyser restingAnalysers[] = {
    restingAnalyser<OscilloscopeWidget> ("oscilloscope"), restingAnalyser<SpectrumWidget> ("spectrum"),
    restingAnalyser<SpectrogramWidget> ("spectrogram"),   restingAnalyser<WaveformWidget> ("waveform"),
    restingAnalyser<VuMeterWidget> ("vuMeter"),           restingAnalyser<LoudnessWidget> ("loudness", false),
    restingAnalyser<StereometerWidget> ("stereometer"),
};

/** Long enough for the slowest decay: the scrolling pictures' whole width of silent columns,
    the meters' peak fall, the stereometer's envelope. */
constexpr int settleTicks = 1500;
constexpr int framesPerTick = 800; // 60 ticks a second at 48 kHz

/** One widget on its tap, shown, with the repaint counter installed; ticks it with whatever the
    feeder (if any) writes before each tick. */
struct AnalyserAtRest
{
    explicit AnalyserAtRest (const RestingAnalyser& kind) : widget (kind.make (tap))
    {
        tap.setSampleRate (48000.0);
        if (auto* spectrum = dynamic_cast<SpectrumWidget*> (widget.get()))
            spectrum->clockMs = [this] { return clockMs; }; // one 60 Hz frame a tick, whatever the machine's speed
        widget->setSize (320, 180);
        widget->setVisible (true);
        counter = new harmolux::test::RepaintCounter (*widget);
        widget->setCachedComponentImage (counter); // owned by the widget from here on
    }

    ~AnalyserAtRest() { widget->setCachedComponentImage (nullptr); }

    /** Repaints asked for over that many ticks, each after framesPerTick frames of the signal
        (none without a signal: no device writes anything). */
    int repaintsOver (int ticks, const Signal& signal)
    {
        if (signal)
            feeder.signal = signal;
        counter->count = 0;
        for (int i = 0; i < ticks; ++i)
        {
            if (signal)
                feeder.write (framesPerTick);
            clockMs += 1000.0 / 60.0;
            widget->tick();
        }
        return counter->count;
    }

    AnalysisTap tap;
    std::unique_ptr<AnalysisWidget> widget;
    harmolux::test::RepaintCounter* counter = nullptr;
    TapFeeder feeder { tap, {} };
    double clockMs = 1000.0;
};

Signal silenceSignal()
{
    return [] (std::int64_t, int) { return 0.0f; };
}

/** A chord-like sound with the two sides apart, so every analyser has something to show. */
Signal musicSignal()
{
    return [] (std::int64_t i, int channel)
    {
        const double t = (double) i / 48000.0;
        return (float) (0.3 * std::sin (6.283185307179586 * 261.63 * t + channel)
                        + 0.2 * std::sin (6.283185307179586 * 392.0 * t) + 0.1 * std::sin (6.283185307179586 * 1318.5 * t * (1 + channel)));
    };
}

class AnalyserRest : public AudioWidgetTest
{
};
} // namespace

TEST_F (AnalyserRest, WithoutAnyAudioASettledAnalyserAsksForNoRepaint)
{
    for (const auto& kind : restingAnalysers)
    {
        SCOPED_TRACE (kind.type);
        AnalyserAtRest rig (kind);
        rig.repaintsOver (settleTicks, {});
        EXPECT_EQ (rig.repaintsOver (120, {}), 0) << "two seconds of ticks with no audio device";
    }
}

TEST_F (AnalyserRest, SilenceSettlesSoundRepaintsAndItsDecaySettlesAgain)
{
    for (const auto& kind : restingAnalysers)
    {
        SCOPED_TRACE (kind.type);
        AnalyserAtRest rig (kind);
        rig.repaintsOver (settleTicks, silenceSignal());
        EXPECT_EQ (rig.repaintsOver (120, silenceSignal()), 0) << "a device delivering silence, after the decay";

        // The loudness reading moves with each new 100 ms block of its measure, the others with
        // every tick's audio.
        const int sounding = rig.repaintsOver (30, musicSignal());
        EXPECT_GE (sounding, 10) << "new audio repaints";

        EXPECT_GT (rig.repaintsOver (10, silenceSignal()), 0) << "the decay after the sound is drawn";
        rig.repaintsOver (settleTicks, silenceSignal());
        EXPECT_EQ (rig.repaintsOver (120, silenceSignal()), 0) << "and settles again";
    }
}

TEST_F (AnalyserRest, TheSettledPictureIsTheOneARepaintWouldDraw)
{
    // Not repainting is only right if the picture left on screen is what the widget would draw
    // now: a settled widget's last painted picture equals a fresh paint after more silent ticks.
    for (const auto& kind : restingAnalysers)
    {
        SCOPED_TRACE (kind.type);
        AnalyserAtRest rig (kind);
        rig.repaintsOver (60, musicSignal());
        rig.repaintsOver (settleTicks, silenceSignal());
        const auto settled = renderWidget (*rig.widget);
        ASSERT_EQ (rig.repaintsOver (240, silenceSignal()), 0);
        const auto later = renderWidget (*rig.widget);
        EXPECT_TRUE (harmolux::test::sameImage (settled, later));
    }
}

TEST_F (AnalyserRest, ASettledAnalyserSkipsItsAnalysisUntilSoundOrASizeChangeComes)
{
    for (const auto& kind : restingAnalysers)
    {
        if (! kind.skipsAnalysis)
            continue;
        SCOPED_TRACE (kind.type);
        for (const bool device : { false, true })
        {
            SCOPED_TRACE (device ? "a device delivering silence" : "no audio device");
            AnalyserAtRest rig (kind);
            const Signal quiet = device ? silenceSignal() : Signal {};
            rig.repaintsOver (settleTicks, quiet);
            const int before = rig.widget->ticksAtRest();
            rig.repaintsOver (120, quiet);
            EXPECT_EQ (rig.widget->ticksAtRest() - before, 120) << "every settled tick skips the analysis";

            // A new size is a new picture: that tick runs, and the next silent ones rest again.
            rig.widget->setSize (300, 170);
            const int beforeResize = rig.widget->ticksAtRest();
            rig.repaintsOver (1, quiet);
            EXPECT_EQ (rig.widget->ticksAtRest(), beforeResize) << "the first tick at a new size runs";
            rig.repaintsOver (settleTicks, quiet);

            // The first tick with sound runs and repaints: the first frame after a note is not late.
            const int resting = rig.widget->ticksAtRest();
            EXPECT_GE (rig.repaintsOver (1, musicSignal()), 1) << "the first tick with sound repaints";
            EXPECT_EQ (rig.widget->ticksAtRest(), resting);
            EXPECT_GE (rig.repaintsOver (10, musicSignal()), 5);
            EXPECT_EQ (rig.widget->ticksAtRest(), resting) << "no tick with sound rests";
        }
    }
}

TEST_F (AnalyserRest, AfterSoundTheRestingPictureIsTheOneSilenceAloneSettlesIn)
{
    // Resting early (a held peak, a decay, a column of the sound still showing) would freeze a
    // picture of the sound: once it rests, a widget that heard music shows what one that only
    // ever heard silence shows.
    for (const auto& kind : restingAnalysers)
    {
        if (! kind.skipsAnalysis)
            continue;
        SCOPED_TRACE (kind.type);
        AnalyserAtRest heard (kind), neverHeard (kind);
        heard.repaintsOver (60, musicSignal());
        heard.repaintsOver (settleTicks, silenceSignal());
        neverHeard.repaintsOver (settleTicks, silenceSignal());
        const int resting = heard.widget->ticksAtRest();
        heard.repaintsOver (10, silenceSignal());
        ASSERT_EQ (heard.widget->ticksAtRest() - resting, 10) << "the widget that heard music rests";
        EXPECT_TRUE (harmolux::test::sameImage (renderWidget (*heard.widget), renderWidget (*neverHeard.widget)));
    }
}

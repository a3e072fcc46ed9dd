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
};

template <typename Widget>
RestingAnalyser restingAnalyser (const char* type)
{
    return { type, [] (AnalysisTap& tap) { return std::make_unique<Widget> (tap); } };
}

const RestingAnalyser restingAnalysers[] = {
    restingAnalyser<OscilloscopeWidget> ("oscilloscope"), restingAnalyser<SpectrumWidget> ("spectrum"),
    restingAnalyser<SpectrogramWidget> ("spectrogram"),   restingAnalyser<WaveformWidget> ("waveform"),
    restingAnalyser<VuMeterWidget> ("vuMeter"),           restingAnalyser<LoudnessWidget> ("loudness"),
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

// The loudness widget against EBU Tech 3341 and against libebur128, fed through a real analysis
// tap in 512-frame audio blocks while the widget ticks at irregular frame times (1/144 to 1/30 s)
// or at a fixed 60 fps: only a gapless feed (every frame measured exactly once) passes.

#include "AudioWidgetTestSupport.h"

#include "instruments/VorlaSynth.h"
#include "widgets/audio/LoudnessWidget.h"

#include <ebur128.h>

#include <random>

namespace
{
using namespace audiotest;

double dbToGain (double db)
{
    return std::pow (10.0, db / 20.0);
}

/** A 1 kHz stereo sine at a level in dBFS (peak), as EBU Tech 3341 specifies its signals. */
Signal steadySine (double rate, double dbfs)
{
    return sineSignal (rate, 1000.0, dbToGain (dbfs));
}

/** 1.34 s at -20 dBFS, then 1.66 s at -30 dBFS, repeated: short-term reads -23 after 3 s. */
Signal alternatingSine (double rate)
{
    return [rate] (std::int64_t i, int)
    {
        const double t = std::fmod ((double) i / rate, 3.0);
        return (float) (dbToGain (t < 1.34 ? -20.0 : -30.0) * std::sin (6.283185307179586 * 1000.0 * (double) i / rate));
    };
}

/** Pink noise (Paul Kellet's filter over white noise from a fixed seed), about -20 dBFS RMS,
    made in advance so that the reference and the feed read the same frames. */
Signal pinkNoise (double rate, double seconds)
{
    auto audio = std::make_shared<juce::AudioBuffer<float>> (2, (int) (rate * seconds));
    std::mt19937 random (1234);
    std::uniform_real_distribution<float> white (-1.0f, 1.0f);
    for (int c = 0; c < 2; ++c)
    {
        float b[7] {};
        for (int i = 0; i < audio->getNumSamples(); ++i)
        {
            const float w = white (random);
            b[0] = 0.99886f * b[0] + w * 0.0555179f;
            b[1] = 0.99332f * b[1] + w * 0.0750759f;
            b[2] = 0.96900f * b[2] + w * 0.1538520f;
            b[3] = 0.86650f * b[3] + w * 0.3104856f;
            b[4] = 0.55000f * b[4] + w * 0.5329522f;
            b[5] = -0.7616f * b[5] - w * 0.0168980f;
            audio->setSample (c, i, (b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + w * 0.5362f) * 0.05f);
            b[6] = w * 0.115926f;
        }
    }
    return [audio] (std::int64_t i, int channel)
    {
        return i < audio->getNumSamples() ? audio->getSample (channel, (int) i) : 0.0f;
    };
}

/** A C major chord (C4 E4 G4 C5) rendered offline by the built-in synthesiser. */
Signal synthChord (double rate, double seconds)
{
    auto audio = std::make_shared<juce::AudioBuffer<float>> (2, (int) (rate * seconds));
    VorlaSynth synth;
    synth.setCurrentPlaybackSampleRate (rate);
    juce::MidiBuffer midi;
    for (int note : { 60, 64, 67, 72 })
        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
    audio->clear();
    const int block = 512;
    for (int start = 0; start < audio->getNumSamples(); start += block)
    {
        const int n = std::min (block, audio->getNumSamples() - start);
        synth.render (*audio, start == 0 ? midi : juce::MidiBuffer(), start, n);
    }
    return [audio] (std::int64_t i, int channel)
    {
        return i < audio->getNumSamples() ? audio->getSample (channel, (int) i) : 0.0f;
    };
}

/** libebur128's momentary and short-term loudness at the end of every 100 ms block of a signal. */
struct Reference
{
    std::vector<double> momentary, shortTerm; // index b: after b + 1 blocks

    Reference (const Signal& signal, double rate, int blocks, int blockLength)
    {
        auto* state = ebur128_init (2, (unsigned long) rate, EBUR128_MODE_M | EBUR128_MODE_S);
        std::vector<float> interleaved ((size_t) blockLength * 2);
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < blockLength; ++i)
                for (int c = 0; c < 2; ++c)
                    interleaved[(size_t) (2 * i + c)] = signal ((std::int64_t) b * blockLength + i, c);
            ebur128_add_frames_float (state, interleaved.data(), (size_t) blockLength);
            double m = 0, s = 0;
            ebur128_loudness_momentary (state, &m);
            ebur128_loudness_shortterm (state, &s);
            momentary.push_back (m);
            shortTerm.push_back (s);
        }
        ebur128_destroy (&state);
    }
};

double lufs (double meanSquare)
{
    return 10.0 * std::log10 (meanSquare) - 0.691;
}

struct LoudnessRun
{
    const char* name;
    Signal signal;        // a fresh copy per run: the noise keeps state
    double expectedM;     // EBU level for momentary, NaN when the case does not read it
    double expectedS;
};

class LoudnessConformance : public AudioWidgetTest
{
protected:
    /** Feeds seconds of the signal through a tap in 512-frame blocks and ticks a loudness widget
        (irregular frame times or a fixed 60 fps), checking each tick against the EBU level and
        against libebur128 at the widget's last finished block. */
    void check (const LoudnessRun& run, double rate, bool fixed60, double seconds)
    {
        SCOPED_TRACE (juce::String (run.name) + " at " + juce::String (rate) + " Hz, "
                      + (fixed60 ? "fixed 60 fps" : "irregular frames"));
        const int blockLength = (int) std::lround (rate * 0.1);
        const int blocks = (int) (seconds * 10.0);
        Reference reference (run.signal, rate, blocks, blockLength);

        AnalysisTap tap;
        tap.setSampleRate (rate);
        TapFeeder feeder { tap, run.signal };
        LoudnessWidget widget (tap);
        widget.tick(); // before the first audio: nothing is measured, the reading is "-∞"
        EXPECT_EQ (widget.readingDb(), -120.0f);

        std::mt19937 random (42);
        std::uniform_real_distribution<double> delta (1.0 / 144.0, 1.0 / 30.0);
        setFixedFrameRate (fixed60 ? 1 : 0);

        const auto totalFrames = (std::int64_t) blocks * blockLength;
        double due = 0.0; // audio time of the next tick
        int compared = 0, ebuChecked = 0;
        while (feeder.frame < totalFrames)
        {
            feeder.write (512);
            if ((double) feeder.frame / rate < due)
                continue;
            if (! fixed60)
                updateFrameDelta (1000.0 + delta (random) * 1000.0, 1000.0);
            due += fixed60 ? 1.0 / 60.0 : frameDelta();
            widget.tick();

            const auto& meter = widget.getMeter();
            const int finished = (int) (widget.framesMeasured() / blockLength);
            ASSERT_EQ (widget.framesMeasured(), feeder.frame) << "every frame measured once";
            // Where the reference hears (next to) nothing (the chord has died away) there is
            // nothing to compare.
            if (finished >= 4 && reference.momentary[(size_t) finished - 1] > -70.0)
            {
                const double m = lufs (meter.meanWeighted (4));
                EXPECT_NEAR (m, reference.momentary[(size_t) finished - 1], 0.05) << "block " << finished;
                if (! std::isnan (run.expectedM) && finished >= 10)
                {
                    EXPECT_NEAR (m, run.expectedM, 0.1) << "block " << finished;
                    ++ebuChecked;
                }
                ++compared;
            }
            if (finished >= 30 && reference.shortTerm[(size_t) finished - 1] > -70.0)
            {
                const double s = lufs (meter.meanWeighted (30));
                EXPECT_NEAR (s, reference.shortTerm[(size_t) finished - 1], 0.05) << "block " << finished;
                if (! std::isnan (run.expectedS))
                {
                    EXPECT_NEAR (s, run.expectedS, 0.1) << "block " << finished;
                    ++ebuChecked;
                }
            }
        }
        EXPECT_GT (compared, 15);
        if (! std::isnan (run.expectedM) || ! std::isnan (run.expectedS))
        {
            EXPECT_GT (ebuChecked, 20);
        }
    }
};

constexpr double none = std::numeric_limits<double>::quiet_NaN();
} // namespace

TEST_F (LoudnessConformance, Tech3341SinesReadTheirLevelAndAgreeWithLibebur128)
{
    for (double rate : { 48000.0, 44100.0 })
        for (bool fixed60 : { false, true })
        {
            check ({ "1 kHz at -23 dBFS", steadySine (rate, -23.0), -23.0, -23.0 }, rate, fixed60, 6.0);
            check ({ "1 kHz at -33 dBFS", steadySine (rate, -33.0), -33.0, -33.0 }, rate, fixed60, 6.0);
            check ({ "1 kHz alternating -20/-30 dBFS", alternatingSine (rate), none, -23.0 }, rate, fixed60, 9.0);
        }
}

TEST_F (LoudnessConformance, NoiseAndASynthChordAgreeWithLibebur128)
{
    for (double rate : { 48000.0, 44100.0 })
        for (bool fixed60 : { false, true })
        {
            check ({ "pink noise", pinkNoise (rate, 5.0), none, none }, rate, fixed60, 5.0);
            check ({ "synth chord", synthChord (rate, 5.0), none, none }, rate, fixed60, 5.0);
        }
}

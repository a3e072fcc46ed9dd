// Processing: every rate and block size, random and empty blocks, notes at the edges of a block
// after each kind of restart, silence, and pitch.

#include "Validator.h"

#include <cmath>

namespace validator
{
namespace
{
constexpr double rates[] = { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };
constexpr int blockSizes[] = { 1, 16, 64, 256, 1000, 2048, 8192 };

bool clean (const Signal& s, float bound = 1.0f) { return s.finite && s.subnormals == 0 && s.peak <= bound; }

// A sampled instrument loads in the background and the synthesiser takes the notes until it is
// there, so a pitch taken early would measure the stand-in at one rate and the instrument at the
// next. Give it a few seconds to arrive (loadsBefore: the count before the rig was opened).
void waitForInstrument (Rig& rig, int loadsBefore)
{
    for (int waited = 0; waited < 10000 && completedInstrumentLoads() <= loadsBefore; waited += 50)
    {
        rig.runFor (0.05);
        pumpMessages (50);
    }
}

void rateAndBlockMatrix (Subject& subject, Report& report)
{
    Rig rig;
    juce::String error;
    const int loadsBefore = completedInstrumentLoads();
    if (! rig.open (subject, 48000.0, 512, error))
    {
        report.fail ("rates x block sizes", error);
        return;
    }
    waitForInstrument (rig, loadsBefore);
    int failed = 0;
    juce::String firstFailure;
    Signal all;
    for (const double rate : rates)
        for (const int block : blockSizes)
        {
            rig.plugin->releaseResources();
            rig.prepare (rate, block);
            // A chord struck at sample 0 and held for 50 ms, then released: heard, clean, bounded.
            Signal s = rig.run (block, { { 0, on (60) }, { 0, on (64) }, { 0, on (67) } });
            s.add (rig.runFor (0.05));
            const float heard = s.peak;
            s.add (rig.run (block, { { 0, off (60) }, { 0, off (64) }, { 0, off (67) } }));
            s.add (rig.runFor (0.05));
            all.add (s);
            if (! clean (s) || heard < 0.01f)
            {
                if (failed++ == 0)
                    firstFailure = juce::String (rate) + " Hz / " + juce::String (block) + ": " + s.describe()
                                 + ", heard " + juce::String (heard, 4);
            }
        }
    report.check (failed == 0, "rates x block sizes (5 x 7)",
                  juce::String (failed) + " of 35 failed" + (failed > 0 ? " (first " + firstFailure + ")" : juce::String())
                      + "; over all " + all.describe());
}

void randomBlocks (Subject& subject, Report& report)
{
    Rig rig;
    juce::String error;
    if (! rig.open (subject, 48000.0, 512, error))
    {
        report.fail ("random block sizes", error);
        return;
    }
    juce::Random random (24);
    Signal all;
    int zeroLength = 0;
    for (int b = 0; b < 1000; ++b)
    {
        const int n = random.nextInt (513);
        zeroLength += n == 0 ? 1 : 0;
        std::vector<std::pair<int, juce::MidiMessage>> events;
        if (n > 0 && random.nextInt (4) == 0)
            events.push_back ({ random.nextInt (n), random.nextBool() ? on (36 + random.nextInt (60), 1 + random.nextInt (127))
                                                                      : off (36 + random.nextInt (60)) });
        all.add (rig.run (n, events));
    }
    report.check (clean (all), "random block sizes (1000 blocks of 0..512)", all.describe() + ", " + juce::String (zeroLength) + " empty");
}

void emptyBlockWithNullBuffers (Subject& subject, Report& report)
{
    Rig rig;
    juce::String error;
    if (! rig.open (subject, 48000.0, 512, error))
    {
        report.fail ("numSamples 0 with null buffers", error);
        return;
    }
    float* channels[8] {};
    juce::AudioBuffer<float> empty (channels, rig.buffer.getNumChannels(), 0);
    juce::MidiBuffer midi;
    midi.addEvent (on (60), 0);
    for (int i = 0; i < 10; ++i)
        rig.plugin->processBlock (empty, midi);
    const float after = rig.playNote();
    report.check (after > 0.01f, "numSamples 0 with null buffers", "10 empty blocks, then a note peaks " + juce::String (after, 4));
}

/** A note at sample 0 of the first block after each kind of restart, and one at the last sample
    of a block: both must sound. */
void noteTiming (Subject& subject, Report& report)
{
    Rig rig;
    juce::String error;
    if (! rig.open (subject, 48000.0, 512, error))
    {
        report.fail ("note timing", error);
        return;
    }
    struct Restart
    {
        const char* name;
        std::function<void (Rig&)> apply;
    };
    const Restart restarts[] = {
        { "prepare", [] (Rig& r) { r.prepare (r.rate, r.block); } },
        { "release + prepare", [] (Rig& r) { r.plugin->releaseResources(); r.prepare (r.rate, r.block); } },
        { "reset", [] (Rig& r) { r.plugin->reset(); } },
    };
    for (const auto& restart : restarts)
    {
        restart.apply (rig);
        const Signal atZero = rig.run (512, { { 0, on (69) } });
        rig.run (512, { { 0, off (69) } });
        rig.runFor (0.3);

        restart.apply (rig);
        const Signal lastBlock = rig.run (512, { { 511, on (69) } });
        const Signal next = rig.run (512);
        rig.run (512, { { 0, off (69) } });
        rig.runFor (0.3);

        report.check (atZero.peak > 0.01f && next.peak > 0.01f && clean (lastBlock),
                      juce::String ("notes at sample 0 and 511 of the first block after ") + restart.name,
                      "note at 0: block peak " + juce::String (atZero.peak, 4) + "; note at 511: next block peak "
                          + juce::String (next.peak, 4));
    }
}

void silenceAfterNotes (Subject& subject, Report& report)
{
    Rig rig;
    juce::String error;
    if (! rig.open (subject, 48000.0, 512, error))
    {
        report.fail ("silence", error);
        return;
    }
    const Signal quiet = rig.runFor (1.0);
    report.check (quiet.peak == 0.0f && clean (quiet), "silent without MIDI (1 s)", quiet.describe());

    std::vector<std::pair<int, juce::MidiMessage>> chordOn, chordOff;
    for (int n : { 48, 55, 60, 64, 67, 72, 76, 79 })
    {
        chordOn.push_back ({ 0, on (n, 127) });
        chordOff.push_back ({ 0, off (n) });
    }
    rig.run (512, chordOn);
    rig.runFor (0.5);
    rig.run (512, chordOff);
    const double tail = rig.plugin->getTailLengthSeconds();
    // After the reported tail (and one block's grace) the output must have died away.
    rig.runFor (tail + 0.02);
    const Signal after = rig.runFor (0.5);
    report.check (after.peak < 1.0e-5f && clean (after), "silent after note-offs",
                  "tail reported " + juce::String (tail, 3) + " s; after it " + after.describe());
    report.check (tail > 0.0 && tail < 60.0, "tail length reported", juce::String (tail, 3) + " s");
}

void pitch (Subject& subject, Report& report)
{
    Rig rig;
    juce::String error;
    const int loadsBefore = completedInstrumentLoads();
    if (! rig.open (subject, 48000.0, 512, error))
    {
        report.fail ("A4 at 440 Hz", error);
        return;
    }
    waitForInstrument (rig, loadsBefore);
    juce::String figures;
    bool ok = true;
    double lowest = 1.0e9, highest = 0.0;
    for (const double rate : rates)
    {
        rig.plugin->releaseResources();
        rig.prepare (rate, 512);
        std::vector<float> samples;
        rig.run (512, { { 0, on (69, 100) } });
        rig.runFor (0.05); // past the attack
        rig.capture = &samples;
        rig.runFor (0.1);
        rig.capture = nullptr;
        rig.run (512, { { 0, off (69) } });
        rig.runFor (0.3);
        const double f = estimatePitch (samples, rate);
        // The same pitch at every rate (a rate handled wrongly is off by a semitone or more), and
        // 440 Hz within a quarter of a semitone for an instrument's own tuning.
        lowest = std::min (lowest, f);
        highest = std::max (highest, f);
        ok = ok && f > 0.0 && std::abs (1200.0 * std::log2 (f / 440.0)) <= 25.0;
        figures << (figures.isEmpty() ? "" : ", ") << juce::String (rate / 1000.0, 1) << " kHz " << juce::String (f, 2) << " Hz";
    }
    ok = ok && highest / lowest < 1.002;
    report.check (ok, "A4 at 440 Hz at every rate",
                  figures + "; " + juce::String (1200.0 * std::log2 (highest / 440.0), 1) + " cents at most, spread "
                      + juce::String (1200.0 * std::log2 (highest / lowest), 2) + " cents");
}
} // namespace

void processingChecks (Subject& subject, Report& report)
{
    rateAndBlockMatrix (subject, report);
    randomBlocks (subject, report);
    emptyBlockWithNullBuffers (subject, report);
    noteTiming (subject, report);
    silenceAfterNotes (subject, report);
    pitch (subject, report);
}
} // namespace validator

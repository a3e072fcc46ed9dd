/*
 * Checks the built-in synthesiser from its sine function up to its voice stealing. Most voice
 * tests start a note through one helper, then read the voice's parameters or compare its output
 * with a formula evaluated by std::sin. That formula takes its envelopes, increments and gains
 * from the voice, so it tests the rendering, while separate tests pin those values to numbers. The
 * remaining tests drive the whole synthesiser with MIDI or note calls and look at its output or at
 * which voices are active.
 */
#include "instruments/SineOfTurns.h"
#include "instruments/VorlaSynth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
// Finds the voice by the note it plays. The synth owns it, so the reference is valid only while
// the synth lives.
VorlaVoice& startOnFirstVoice (VorlaSynth& synth, int note, float velocity)
{
    // Must come before the note: the voice's phase increments are per sample and depend on the
    // rate.
    synth.setCurrentPlaybackSampleRate (48000.0);
    synth.noteOn (1, note, velocity);
    for (int i = 0; i < synth.getNumVoices(); ++i)
        if (synth.getVoice (i)->getCurrentlyPlayingNote() == note)
            return *static_cast<VorlaVoice*> (synth.getVoice (i));
    // A reference has to be returned, so the failure is recorded and voice 0 stands in.
    ADD_FAILURE() << "no voice took note " << note;
    return *static_cast<VorlaVoice*> (synth.getVoice (0));
}

/** The voice's sound written out with std::sin: its two envelopes, FM carrier and octave partial. */
std::vector<float> referenceVoiceRenderWithStdSin (const VorlaVoice& voice, double sampleRate, float level, int numSamples)
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    juce::ADSR amplitude, modulation;
    // juce::ADSR turns its times into per-sample steps when the parameters are set, so the rate
    // has to be there first.
    amplitude.setSampleRate (sampleRate);
    amplitude.setParameters (voice.getAmplitudeParameters());
    amplitude.noteOn();
    modulation.setSampleRate (sampleRate);
    modulation.setParameters (voice.getModulationParameters());
    modulation.noteOn();

    std::vector<float> samples;
    double carrierPhase = 0.0, octavePhase = 0.0;
    for (int i = 0; i < numSamples; ++i)
    {
        const float m = modulation.getNextSample();
        const float a = amplitude.getNextSample();
        const double mod = std::sin (twoPi * carrierPhase);
        // The phases count turns, while the modulation is in radians: at most 3, when the envelope
        // is at 1.
        const double carrier = std::sin (twoPi * carrierPhase + mod * (3.0 * m));
        const double octave = std::sin (twoPi * octavePhase);
        samples.push_back ((float) (voice.getOctaveLevel() * octave + carrier) * a * voice.getVelocityGain() * level);
        // Wrapping drops whole turns, which leaves the sine unchanged and keeps the phase precise
        // on long renders.
        carrierPhase = std::fmod (carrierPhase + voice.getCarrierIncrement(), 1.0);
        octavePhase = std::fmod (octavePhase + voice.getOctaveIncrement(), 1.0);
    }
    return samples;
}
} // namespace

TEST (SineOfTurns, MatchesStdSinOverSeveralTurnsEitherSideOfZero)
{
    // Dense and off any grid of simple fractions, over the range an FM carrier's argument can reach.
    double worst = 0.0, worstAt = 0.0;
    // About 700,000 points. A carrier phase below one turn plus or minus 3 radians (0.48 turn)
    // stays between -0.48 and 1.48, well inside this range.
    for (double turns = -3.0; turns <= 4.0; turns += 1.0e-5 * 1.0000001)
    {
        const double error = std::abs (sineOfTurns (turns) - std::sin (juce::MathConstants<double>::twoPi * turns));
        if (error > worst)
        {
            worst = error;
            worstAt = turns;
        }
    }
    EXPECT_LT (worst, 1.0e-9) << "at " << worstAt << " turns";
}

TEST (SineOfTurns, IsExactAtWholeHalfAndQuarterTurns)
{
    // Compared with literals rather than std::sin, which gives about 1.2e-16 for half a turn
    // because pi is rounded. The 3.25 case also checks that whole turns drop out without error.
    for (auto [turns, expected] : { std::pair { 0.0, 0.0 }, std::pair { 0.25, 1.0 }, std::pair { 0.5, 0.0 },
                                    std::pair { -0.25, -1.0 }, std::pair { 0.75, -1.0 }, std::pair { 3.25, 1.0 } })
        EXPECT_EQ (sineOfTurns (turns), expected) << turns << " turns";
}

TEST (VorlaVoice, SoundsAsItsStdSinFormulaWithinAMillionth)
{
    constexpr int numSamples = 2048;
    constexpr double sampleRate = 48000.0;
    VorlaSynth synth;
    auto& voice = startOnFirstVoice (synth, 60, 1.0f);
    ASSERT_EQ (voice.getSampleRate(), sampleRate);

    juce::AudioBuffer<float> rendered (1, numSamples);
    // Voices add to the buffer, so it must start at zero.
    rendered.clear();
    // Calls the voice directly, with nothing rendered since the note began: the reference starts
    // both phases and envelopes from zero, and so must the voice.
    voice.renderNextBlock (rendered, 0, numSamples);

    const auto reference = referenceVoiceRenderWithStdSin (voice, sampleRate, synth.level, numSamples);
    float worst = 0.0f;
    for (int i = 0; i < numSamples; ++i)
        worst = std::max (worst, std::abs (rendered.getSample (0, i) - reference[(size_t) i]));
    EXPECT_LT (worst, 1.0e-6f);
    // Keeps the comparison from passing on two silent signals.
    EXPECT_GT (rendered.getMagnitude (0, 0, numSamples), 0.2f) << "the voice must sound";
}

TEST (VorlaSynth, BuildsTwelveVoicesAndOneSoundAtLevel07)
{
    VorlaSynth synth;
    // The stealing test relies on this count: its keys from 50 upwards end at 61 only with twelve
    // voices.
    EXPECT_EQ (synth.getNumVoices(), 12);
    EXPECT_EQ (synth.getNumSounds(), 1);
    EXPECT_FLOAT_EQ (synth.level, 0.7f);
}

TEST (VorlaVoice, IncrementsFollowTheNoteAtTheSampleRate)
{
    VorlaSynth synth;
    auto& v = startOnFirstVoice (synth, 69, 1.0f);
    // Increments are turns per sample: note 69 is 440 Hz, so about 0.00917 at 48 kHz, and the
    // partial an octave up moves twice as fast.
    EXPECT_DOUBLE_EQ (v.getCarrierIncrement(), 440.0 / 48000.0);
    EXPECT_DOUBLE_EQ (v.getOctaveIncrement(), 880.0 / 48000.0);
}

TEST (VorlaVoice, KeyPositionShapesOctaveLevelAndDecays)
{
    struct Case
    {
        int note;
        float octaveLevel, ampDecay;
    };
    // The values lie on straight lines over p = (note - 21) / 87: octave level 0.15 + 0.2p and
    // decay 2.5 - 1.5p. Notes 0 and 127 show that p is not clamped to the piano's keys: 127 gives
    // p = 1.218, hence 0.39368 and 0.67241.
    for (auto c : { Case { 21, 0.15f, 2.5f }, Case { 108, 0.35f, 1.0f }, Case { 127, 0.39368f, 0.67241f }, Case { 0, 0.10172f, 2.86207f } })
    {
        VorlaSynth synth;
        auto& v = startOnFirstVoice (synth, c.note, 1.0f);
        EXPECT_NEAR (v.getOctaveLevel(), c.octaveLevel, 1.0e-4f) << c.note;
        EXPECT_NEAR (v.getAmplitudeParameters().decay, c.ampDecay, 1.0e-4f) << c.note;
        EXPECT_NEAR (v.getModulationParameters().decay, 0.35f * c.ampDecay, 1.0e-4f) << c.note;
        // With no sustain, a key held down still fades to silence.
        EXPECT_EQ (v.getAmplitudeParameters().sustain, 0.0f);
        EXPECT_FLOAT_EQ (v.getAmplitudeParameters().release, 0.2f);
    }
}

TEST (VorlaVoice, VelocitySetsGainAndModulationSustain)
{
    // Both rows fit a gain of half the velocity's square root (0.5 * 0.5 = 0.25 at velocity 0.25)
    // and a modulation sustain of 0.08 times the velocity.
    for (auto [velocity, gain, sustain] : { std::tuple { 1.0f, 0.5f, 0.08f }, std::tuple { 0.25f, 0.25f, 0.02f } })
    {
        VorlaSynth synth;
        auto& v = startOnFirstVoice (synth, 60, velocity);
        EXPECT_FLOAT_EQ (v.getVelocityGain(), gain);
        EXPECT_FLOAT_EQ (v.getModulationParameters().sustain, sustain);
    }
}

TEST (VorlaVoice, PeakStaysNearTheExpectedLevelAndControllersChangeNothing)
{
    VorlaSynth synth;
    synth.setCurrentPlaybackSampleRate (48000.0);
    juce::AudioBuffer<float> a (2, 4800), b (2, 4800);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
    a.clear();
    synth.renderNextBlock (a, midi, 0, 4800);

    VorlaSynth other;
    other.setCurrentPlaybackSampleRate (48000.0);
    // The buffer still holds the note-on, so the second synth plays the same note with a bend (the
    // centre is 8192) and a controller added while it sounds.
    midi.addEvent (juce::MidiMessage::pitchWheel (1, 12000), 10);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 127), 20);
    b.clear();
    other.renderNextBlock (b, midi, 0, 4800);

    const float octaveLevel = 0.15f + 0.2f * (60 - 21) / 87.0f;
    // Carrier and octave partial peak at 1 and octaveLevel, then take the velocity gain 0.5 and
    // the synth level 0.7. For note 60 that is 1.2397 * 0.35, about 0.434.
    EXPECT_LE (a.getMagnitude (0, 0, 4800), (1.0f + octaveLevel) * 0.5f * 0.7f + 1.0e-4f);
    EXPECT_GT (a.getMagnitude (0, 0, 4800), 0.2f);
    for (int i = 0; i < 4800; ++i)
        ASSERT_EQ (a.getSample (0, i), b.getSample (0, i)) << "pitch bend and controllers must not change the voice";
    // The voice is mono: both channels carry identical samples.
    for (int i = 0; i < 4800; ++i)
        ASSERT_EQ (a.getSample (0, i), a.getSample (1, i));
}

TEST (VorlaVoice, ReleaseFreesTheVoiceAfterItsTail)
{
    VorlaSynth synth;
    synth.setCurrentPlaybackSampleRate (48000.0);
    juce::AudioBuffer<float> buffer (2, 480);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
    synth.renderNextBlock (buffer, midi, 0, 480);
    // Rendering leaves the MIDI buffer as it was; without clearing, the note-on would start again
    // in the next block.
    midi.clear();
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
    synth.renderNextBlock (buffer, midi, 0, 480);
    midi.clear();
    for (int i = 0; i < 30; ++i)
        synth.renderNextBlock (buffer, midi, 0, 480); // 0.3 s: longer than the 0.2 s release
    // The release advances only while rendering, so the voice can free itself only in the blocks
    // above.
    for (int i = 0; i < synth.getNumVoices(); ++i)
        EXPECT_FALSE (synth.getVoice (i)->isVoiceActive());
}

TEST (VorlaSynth, StealsLikeJuceWithoutItsHeapList)
{
    // Twelve held keys fill the pool; the oldest key that is neither the lowest nor the highest
    // gives up its voice, and a released key goes before any held one.
    struct Case
    {
        const char* name;
        int releasedNote; // -1: none
        int expectedStolen;
    };
    // With all held, 50 and 61 are protected as lowest and highest, which leaves 51 as the oldest.
    // A released 55 goes first although 51 is older.
    for (const auto c : { Case { "all held", -1, 51 }, Case { "one released", 55, 55 } })
    {
        VorlaSynth synth;
        synth.setCurrentPlaybackSampleRate (48000.0);
        for (int i = 0; i < VorlaSynth::numVoices; ++i)
            synth.noteOn (1, 50 + i, 0.8f); // 50 is the lowest, 61 the highest
        // The tail-off keeps the released voice active, and nothing is rendered before the next
        // note, so the pool is still full and a voice must be stolen.
        if (c.releasedNote >= 0)
            synth.noteOff (1, c.releasedNote, 0.0f, true);

        synth.noteOn (1, 80, 0.8f);
        std::vector<int> sounding;
        for (int i = 0; i < synth.getNumVoices(); ++i)
            if (synth.getVoice (i)->isVoiceActive())
                sounding.push_back (synth.getVoice (i)->getCurrentlyPlayingNote());
        // The new key sounds exactly once, the expected key has lost its voice, and both outer
        // keys survive.
        EXPECT_EQ (std::count (sounding.begin(), sounding.end(), 80), 1) << c.name;
        EXPECT_EQ (std::count (sounding.begin(), sounding.end(), c.expectedStolen), 0) << c.name;
        EXPECT_EQ (std::count (sounding.begin(), sounding.end(), 50), 1) << c.name;
        EXPECT_EQ (std::count (sounding.begin(), sounding.end(), 61), 1) << c.name;
    }
}

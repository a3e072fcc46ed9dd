/*
 * Turns MIDI notes into sound: startNote fixes a voice's pitch, levels and envelopes,
 * renderNextBlock adds its samples to the buffer, and the voice frees itself once its amplitude
 * envelope has ended. Both paths through render end in the overridden renderVoices, so the limiter
 * sees the summed voices either way. The sample rate must be set before a note starts, since the
 * increments and envelopes are worked out from it. When a new note finds no free voice,
 * findVoiceToSteal picks the one to cut off.
 */
#include "instruments/VorlaSynth.h"
#include "instruments/SineOfTurns.h"

#include <array>
#include <cmath>

bool VorlaVoice::canPlaySound (juce::SynthesiserSound* sound)
{
    return dynamic_cast<VorlaSound*> (sound) != nullptr;
}

void VorlaVoice::startNote (int n, float velocity, juce::SynthesiserSound*, int)
{
    const double sr = getSampleRate();
    // Equal temperament around note 69 at 440 Hz: note 81 gives 880, note 57 gives 220.
    const double f = 440.0 * std::pow (2.0, (n - 69) / 12.0);

    carrierPhase = octavePhase = 0.0;
    carrierIncrement = f / sr;
    octaveIncrement = 2.0 * f / sr;

    velocityGain = 0.5f * std::sqrt (velocity);
    const float k = (float) (n - 21) / 87.0f; // 0 at A0, 1 at C8; extrapolates outside the piano
    octaveLevel = 0.15f + 0.2f * k;
    // In seconds, 2.5 at A0 down to 1.0 at C8. At note 127, k is about 1.22 and the decay about
    // 0.67, so it stays positive over the MIDI range.
    const float decay = 2.5f - 1.5f * k;

    // Sustain is zero, so a held note fades to silence by itself.
    amplitudeParams = { 0.002f, decay, 0.0f, VorlaSynth::releaseSeconds };
    // The rate goes in first because setParameters works out the per-sample steps from it.
    amplitudeEnvelope.setSampleRate (sr);
    amplitudeEnvelope.setParameters (amplitudeParams);
    amplitudeEnvelope.noteOn();

    modulationParams = { 0.001f, 0.35f * decay, 0.08f * velocity, 0.1f };
    modulationEnvelope.setSampleRate (sr);
    modulationEnvelope.setParameters (modulationParams);
    modulationEnvelope.noteOn();
}

void VorlaVoice::stopNote (float, bool allowTailOff)
{
    if (allowTailOff)
    {
        amplitudeEnvelope.noteOff();
        modulationEnvelope.noteOff();
        return;
    }
    // A hard stop must free the voice at once; after a tail-off, renderNextBlock does so when the
    // release ends.
    amplitudeEnvelope.reset();
    modulationEnvelope.reset();
    clearCurrentNote();
}

void VorlaVoice::renderNextBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples)
{
    if (! amplitudeEnvelope.isActive())
        return;

    // The modulation index is in radians; the sines take turns.
    constexpr double radiansToTurns = 1.0 / juce::MathConstants<double>::twoPi;
    const float level = owner->level.load (std::memory_order_relaxed);
    const int numChannels = output.getNumChannels();

    for (int i = 0; i < numSamples; ++i)
    {
        const float m = modulationEnvelope.getNextSample();
        const float a = amplitudeEnvelope.getNextSample();
        const double mod = sineOfTurns (carrierPhase);
        // At the envelope's peak the index is 3 radians, a phase swing of about 0.48 turns either
        // way; as m falls, the tone comes closer to a plain sine.
        const double carrier = sineOfTurns (carrierPhase + mod * (3.0 * m) * radiansToTurns);
        const double octave = sineOfTurns (octavePhase);
        const float s = (float) (octaveLevel * octave + carrier) * a * velocityGain * level;

        for (int ch = 0; ch < numChannels; ++ch)
            output.addSample (ch, startSample + i, s);

        carrierPhase += carrierIncrement;
        // One subtraction is enough while the increment is below 1: at 44100 Hz even the octave
        // partial of note 127 moves about 0.57 turns a sample.
        if (carrierPhase >= 1.0)
            carrierPhase -= 1.0;
        octavePhase += octaveIncrement;
        if (octavePhase >= 1.0)
            octavePhase -= 1.0;
    }

    if (! amplitudeEnvelope.isActive())
        clearCurrentNote();
}

VorlaSynth::VorlaSynth()
{
    for (int i = 0; i < numVoices; ++i)
        addVoice (new VorlaVoice (*this));
    addSound (new VorlaSound());
}

VorlaSynth::~VorlaSynth() = default;

void VorlaSynth::render (juce::AudioBuffer<float>& output, const juce::MidiBuffer& midi, int startSample, int numSamples)
{
    if (midi.isEmpty())
    {
        if (numSamples > 0 && output.getNumChannels() > 0)
            renderVoices (output, startSample, numSamples);
        return;
    }
    renderNextBlock (output, midi, startSample, numSamples);
}

void VorlaSynth::setCurrentPlaybackSampleRate (double newRate)
{
    juce::Synthesiser::setCurrentPlaybackSampleRate (newRate);
    limiter.setSampleRate (newRate);
}

void VorlaSynth::renderVoices (juce::AudioBuffer<float>& output, int startSample, int numSamples)
{
    juce::Synthesiser::renderVoices (output, startSample, numSamples);
    limiter.process (output, startSample, numSamples);
}

juce::SynthesiserVoice* VorlaSynth::findVoiceToSteal (juce::SynthesiserSound* soundToPlay, int, int midiNoteNumber) const
{
    constexpr int capacity = 64;
    std::array<juce::SynthesiserVoice*, capacity> usable {};
    int count = 0;
    juce::SynthesiserVoice* low = nullptr; // lowest sounding note, not in its release phase
    juce::SynthesiserVoice* top = nullptr; // highest sounding note, not in its release phase

    for (auto* voice : voices)
    {
        // Voices beyond the array's capacity are passed over, not written past its end; the
        // constructor adds twelve, so all of them fit.
        if (count == capacity || ! voice->canPlaySound (soundToPlay))
            continue;

        // Insertion by start time keeps the array oldest-first.
        int i = count++;
        // For start times 5, 2, 9, the 2 pushes the 5 one place up and the 9 stays at the end.
        while (i > 0 && voice->wasStartedBefore (*usable[(size_t) i - 1]))
        {
            usable[(size_t) i] = usable[(size_t) i - 1];
            --i;
        }
        usable[(size_t) i] = voice;

        if (! voice->isPlayingButReleased())
        {
            const auto note = voice->getCurrentlyPlayingNote();
            if (low == nullptr || note < low->getCurrentlyPlayingNote())
                low = voice;
            if (top == nullptr || note > top->getCurrentlyPlayingNote())
                top = voice;
        }
    }

    if (top == low) // one note sounding: only the lowest is protected
        top = nullptr;

    const auto first = usable.begin(), last = usable.begin() + count;
    const auto unprotected = [low, top] (const juce::SynthesiserVoice* v) { return v != low && v != top; };
    // The same note is replaced even if it is the lowest or highest. As the array is oldest-first,
    // the first hit in each of these loops is the oldest.
    for (auto it = first; it != last; ++it)
        if ((*it)->getCurrentlyPlayingNote() == midiNoteNumber)
            return *it;
    for (auto it = first; it != last; ++it)
        if (unprotected (*it) && (*it)->isPlayingButReleased())
            return *it;
    // With the released voices ruled out above, a voice whose key is up is one held by a pedal.
    for (auto it = first; it != last; ++it)
        if (unprotected (*it) && ! (*it)->isKeyDown())
            return *it;
    for (auto it = first; it != last; ++it)
        if (unprotected (*it))
            return *it;
    // Only protected voices are left: the highest note goes before the lowest.
    return top != nullptr ? top : low;
}

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include "instruments/PeakLimiter.h"

#include <atomic>

class VorlaSynth;

/** The one sound of the built-in synthesiser: every note, every channel. */
struct VorlaSound : public juce::SynthesiserSound
{
    bool appliesToNote (int) override { return true; }
    bool appliesToChannel (int) override { return true; }
};

/** A small electric-piano voice: two-operator FM (1:1) plus an octave partial, with a percussive
    envelope whose decay shortens up the keyboard. */
class VorlaVoice : public juce::SynthesiserVoice
{
public:
    explicit VorlaVoice (VorlaSynth& ownerSynth) : owner (&ownerSynth) {}

    bool canPlaySound (juce::SynthesiserSound* sound) override;
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound*, int currentPitchWheelPosition) override;
    void stopNote (float velocity, bool allowTailOff) override;
    void pitchWheelMoved (int) override {}
    void controllerMoved (int, int) override {}
    void renderNextBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples) override;
    using juce::SynthesiserVoice::renderNextBlock;

    // Read by tests.
    double getCarrierIncrement() const { return carrierIncrement; }
    double getOctaveIncrement() const { return octaveIncrement; }
    float getVelocityGain() const { return velocityGain; }
    float getOctaveLevel() const { return octaveLevel; }
    juce::ADSR::Parameters getAmplitudeParameters() const { return amplitudeParams; }
    juce::ADSR::Parameters getModulationParameters() const { return modulationParams; }

private:
    VorlaSynth* owner;
    // The modulator runs at the carrier's frequency from the same start, so it shares its phase.
    double carrierPhase = 0, octavePhase = 0;
    double carrierIncrement = 0, octaveIncrement = 0;
    juce::ADSR amplitudeEnvelope, modulationEnvelope;
    juce::ADSR::Parameters amplitudeParams, modulationParams;
    float velocityGain = 0.0f;
    float octaveLevel = 0.0f;
};

/** The built-in synthesiser: twelve VorlaVoices over JUCE's polyphonic synthesiser, which does the
    MIDI parsing, voice allocation and stealing, pedals and sub-block splitting. */
class VorlaSynth : public juce::Synthesiser
{
public:
    static constexpr int numVoices = 12;
    /** The amplitude envelope's release: how long a note sounds on after its key is let go. */
    static constexpr float releaseSeconds = 0.2f;
    /** Peak the summed voices may reach; quieter sums pass untouched. */
    static constexpr float ceiling = PeakLimiter::ceiling;

    VorlaSynth();
    ~VorlaSynth() override;

    /** The audio callback's render: the base's renderNextBlock, except that a block without MIDI
        renders the voices directly, without the base's lock (voices and the sound are added once,
        in the constructor, and never change). */
    void render (juce::AudioBuffer<float>& output, const juce::MidiBuffer& midi, int startSample, int numSamples);

    void setCurrentPlaybackSampleRate (double newRate) override;

    /** Audio thread: whether any voice still sounds (a held note, or one in its release). */
    bool sounds() const
    {
        for (auto* voice : voices)
            if (voice->isVoiceActive())
                return true;
        return false;
    }

    /** Output gain of every voice (the processor's synthVolume). Written on the message thread,
        read once per voice per render call; not clamped. */
    std::atomic<float> level { 0.7f };

protected:
    /** Renders the voices, then keeps the sum within the ceiling: a peak limiter with an instant
        attack and a 50 ms release, whose gain stays exactly 1 while the sum stays within it, so
        ordinary playing sounds as before and a stack of in-phase voices cannot clip the output. */
    void renderVoices (juce::AudioBuffer<float>& output, int startSample, int numSamples) override;
    using juce::Synthesiser::renderVoices;

    /** JUCE's choice of voice (oldest with the same note, then the oldest released, then the
        oldest without a key down, the lowest and highest held notes protected last), made in a
        fixed array: JUCE's own version rebuilds a heap list on every call, and this runs on the
        audio thread whenever all voices are busy. */
    juce::SynthesiserVoice* findVoiceToSteal (juce::SynthesiserSound* soundToPlay, int midiChannel,
                                              int midiNoteNumber) const override;

private:
    PeakLimiter limiter;
};

#pragma once

#include "midi/MidiFilePlayer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

/** The processor's metronome: keeps the beat from the host's transport, the playing file's tempo
    map or its own tempo (in that order), publishes the beat for the display, and synthesises one
    short click voice into its own buffer on the audio thread. Tap tempo also lives here. */
class MetronomeEngine
{
public:
    struct ClickSound
    {
        double accentHz, normalHz, accentMs, normalMs;
        float gain;
    };
    static const ClickSound clickSoundTable[4];

    void prepare (double sampleRate);

    /** Audio thread: renders this block's clicks into the buffer's first numSamples samples. The
        play head may be null; fileTransport is invalid when the file does not drive the beat. */
    void renderBlock (juce::AudioBuffer<float>& buffer, juce::AudioPlayHead* playHead, int numSamples,
                      const MidiFilePlayer::TransportInfo& fileTransport);

    /** Switching from off to on restarts the bar. Returns the old value. */
    bool setEnabled (bool shouldBeEnabled);
    void setTimeSignature (int newNumerator, int newDenominator);

    /** Message thread: one tap. Returns the new tempo, or 0 while a measurement only starts. */
    double tapTempo() { return tapTempoAt (juce::Time::getMillisecondCounterHiRes()); }
    double tapTempoAt (double nowMs);

    // Settings (message thread writes, the audio thread reads once per block).
    std::atomic<bool> enabled { false };
    std::atomic<double> bpm { 120.0 };
    std::atomic<int> numerator { 4 };
    std::atomic<int> denominator { 4 };
    std::atomic<int> subdivision { 1 };
    std::atomic<int> sound { 0 };
    std::atomic<float> volume { 0.7f };
    std::atomic<bool> accent { true };
    std::atomic<bool> audible { true };
    std::atomic<bool> inCapture { false };
    std::atomic<bool> hostSync { true };

    // Published for the display.
    std::atomic<int> beatIndex { 0 };
    std::atomic<int> barIndex { 0 };
    std::atomic<float> beatPhase { 0.0f };
    std::atomic<double> currentBpm { 120.0 };
    std::atomic<bool> tempoKnown { false };
    std::atomic<int> currentNumerator { 4 };
    std::atomic<int> currentDenominator { 4 };
    std::atomic<int> tempoSource { 0 }; // 0 own tempo, 1 host, 2 MIDI file
    std::atomic<int> beatCounter { 0 };
    std::atomic<bool> resetRequest { false };

    double getSamplesPerBeat() const { return samplesPerBeat; }

private:
    bool consumeReset();
    void startClick (int offset, bool accented, bool isSubdivision);
    void renderClick (juce::AudioBuffer<float>& buffer, int numSamples);
    bool followHost (juce::AudioPlayHead* playHead, int numSamples, int num, int den);

    double sampleRate = 44100.0;
    double samplesPerBeat = 22050.0;
    double samplesIntoBeat = 0.0;
    int ownBeatInBar = 0, ownBar = 0;
    double samplesSinceClick = 0.0;
    int subClicksDone = 0;
    double lastBpm = 120.0;
    int lastDenominator = 4;
    int lastFileGeneration = 0;

    double lastTap = 0.0, tapSum = 0.0;
    int tapCount = 0;

    int clickRemaining = 0, clickLength = 0, clickStart = 0;
    double clickPhase = 0.0, clickFrequency = 1000.0;
    float clickGain = 0.4f;
    int clickShape = 0;
    juce::Random noise;
};

#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>

/** MIDI inputs that are only visualised: their messages reach the note summary and the keyboard
    state through this collector but never the instrument. Device handling grows here; the audio
    side (prepare, drain, release) is what the callback relies on. */
class SilentMidiInputs
{
public:
    void prepare (double sampleRate);
    void release();

    /** Audio thread: moves this block's messages into the buffer. Nothing before prepare() or for
        an empty block. */
    void drain (juce::MidiBuffer& destination, int numSamples);

    /** Closes every open silent input. */
    void closeAll() {}

    juce::MidiMessageCollector& getCollector() { return collector; }

private:
    juce::MidiMessageCollector collector;
    std::atomic<bool> prepared { false };
};

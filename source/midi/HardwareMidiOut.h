#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <functional>

/** Sends the instrument's MIDI to a hardware port. The audio callback queues events in a small FIFO
    under a spin lock; a 4 ms drainer empties it into the open port. */
class HardwareMidiOut
{
public:
    static constexpr int maxQueuedEvents = 512;

    HardwareMidiOut();
    ~HardwareMidiOut();

    void prepare (double sampleRate);
    void release();

    /** Opens the port with this identifier (or name); reports a changed identifier through
        onDeviceChanged. */
    void selectDevice (const juce::String& identifier, const juce::String& name);

    bool isPortOpen() const;
    juce::String getOpenPortName() const;

    /** Audio thread: queues the block's events at sample 0 while fewer than 512 are queued. */
    void queueBlock (const juce::MidiBuffer& midi);

    std::function<void (const juce::String& identifier)> onDeviceChanged;

private:
    struct Drainer : public juce::HighResolutionTimer
    {
        explicit Drainer (HardwareMidiOut& o) : owner (o) {}
        void hiResTimerCallback() override { owner.drain(); }
        HardwareMidiOut& owner;
    };

    void drain();

    double sampleRate = 44100.0;
    juce::SpinLock fifoLock; // juce::SpinLock::enter spins briefly, then yields between attempts
    juce::MidiBuffer fifo;
    int queuedEvents = 0;
    juce::MidiBuffer drainBuffer;
    juce::CriticalSection portLock;
    std::unique_ptr<juce::MidiOutput> port;
    std::atomic<bool> portOpen { false }; // read by the audio thread instead of taking the port lock
    Drainer drainer { *this };
};

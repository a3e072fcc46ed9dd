#pragma once

#include "engine/CrashHandler.h"
#include "midi/MidiPorts.h"

#include <atomic>
#include <functional>

/** Sends the instrument's MIDI to a hardware port, so that an external instrument plays it.

    The audio thread only appends events to a small FIFO under a spin lock (and never takes the
    port lock); a 4 ms drainer thread, running while prepared with a port open, moves them to the
    port, which sends them from its own background thread 1 ms later. A one-second timer on the
    message thread, running while a port is chosen, drops a port that has left the device list
    and re-opens the chosen one when it returns, by identifier or else by name. All notes are
    switched off on every channel before a port is closed. */
class HardwareMidiOut : public juce::Timer
{
public:
    static constexpr int maxQueuedEvents = 512;
    /** Bytes reserved for the FIFO: 512 three-byte events with their headers, plus room. */
    static constexpr int fifoBytes = 6152;

    HardwareMidiOut();
    explicit HardwareMidiOut (MidiPorts& ports);
    ~HardwareMidiOut() override;

    void prepare (double sampleRate);
    void release();

    /** Chooses the port (an identifier with an empty name keeps the previous name), closes the
        open one and opens the choice, found by identifier or else by name. A port that came back
        under a new identifier is remembered by it and reported through onDeviceChanged. */
    void selectDevice (const juce::String& identifier, const juce::String& name);

    bool isOpen() const { return opened.load (std::memory_order_acquire); }
    juce::String getDeviceName() const;
    juce::String getChosenId() const;
    juce::String getChosenName() const;

    /** Audio thread: queues the event at sample 0 when a port is open and fewer than 512 events
        (and less than the reserved room) are waiting; otherwise drops and counts it. */
    void queueMessage (const juce::uint8* data, int numBytes);
    void queueMessage (const juce::MidiMessage& message) { queueMessage (message.getRawData(), message.getRawDataSize()); }

    /** Drainer thread (also called directly by tests): hands the waiting events to the port. */
    void drain();

    /** Message thread, once a second. */
    void timerCallback() override;

    /** 16 x (sustain off, all notes off), channel 1 first; the port lock must be held. */
    void sendAllNotesOff();

    /** Gets the identifier the chosen port was found under when it differs from the stored one.
        May run on the thread that calls selectDevice. */
    std::function<void (const juce::String& identifier)> onDeviceChanged;

    /** Whether the drainer thread runs (prepared with a port open). */
    bool isDraining() const { return drainer.isTimerRunning(); }

    /** Events waiting for the next drain. */
    int getQueuedEventCount() const;

    /** Events dropped since the drainer last reported them. */
    uint32_t pendingDropCount() const { return droppedEvents.load(); }

private:
    struct Drainer : public juce::HighResolutionTimer
    {
        explicit Drainer (HardwareMidiOut& o) : owner (o) {}
        ~Drainer() override { stopTimer(); }
        void hiResTimerCallback() override
        {
            harmolux::prepareThreadForCrashes();
            owner.drain();
        }
        HardwareMidiOut& owner;
    };

    juce::String resolveDeviceId (const juce::Array<juce::MidiDeviceInfo>& devices) const;
    void closeDevice();
    void reportDrops();
    void updateDrainer();

    MidiPorts& ports;
    Drainer drainer { *this };
    juce::CriticalSection lock; // the port; the drainer only tries it
    std::unique_ptr<MidiOutputPort> device;
    juce::String openedId;
    std::atomic<bool> opened { false };

    // The choice is written by selectDevice, which a host may call on its prepare thread while the
    // message-thread timer reads it; this lock also keeps two selections from interleaving. The
    // audio and drainer threads never take it.
    juce::CriticalSection choiceLock;
    juce::String chosenId, chosenName;
    bool unavailableLogged = false;

    mutable juce::SpinLock fifoLock; // juce::SpinLock::enter spins 20 times, then yields between attempts
    juce::MidiBuffer fifo;
    int queuedEvents = 0;
    int queuedBytes = 0;
    juce::MidiBuffer sendBuffer;
    std::atomic<uint32_t> droppedEvents { 0 };
    double lastDropReportMs = 0.0;
    double sampleRate = 44100.0;
    std::atomic<bool> prepared { false };
};

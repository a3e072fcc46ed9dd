#pragma once

#include "engine/LeavableWorker.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class SourceHub;

/** The standalone program's audio input: a second device, opened for input only on a device
    manager of its own, whose blocks are pushed into a source slot from the device's own thread.
    Closed until the user turns audio input on.

    The message thread asks for the input to open or close; the device work itself (listing the
    inputs, opening, closing) runs in order on a thread of its own. A sound server that stopped
    holds an open or a close for as long as it stays stopped, and the message thread, which asks
    in the processor's preparation too, must keep drawing meanwhile. Each open's outcome comes back
    to the message thread through onOpened. Every request stops the blocks of the device before it
    from reaching the slot at once, so the slot can be reset or prepared right after asking. */
class InputMeterTap
{
public:
    /** What an open came to. */
    struct Opened
    {
        juce::String requested; // the name asked for (empty: the system default)
        juce::String name;      // the name opened (empty: the system default)
        bool opened = false;
        bool notListed = false; // no driver lists the name asked for: the default was tried first
        juce::String error;     // why nothing opened
    };

    explicit InputMeterTap (SourceHub& hub);
    /** shutdown() */
    ~InputMeterTap();

    /** Message thread: asks for the named input (empty: the system default). When no driver lists
        that name, the default is opened instead. Asking for the input that is open, or is being
        opened, does nothing. The slot is reset and gets no block until the new device runs. */
    void open (const juce::String& deviceName);
    /** Message thread: no block reaches the slot from now on; the device is closed on the device
        thread. One that has stopped delivering blocks is not waited for: it is parked
        (ParkedAudioDevices) and closed once it answers again. Safe when nothing is open. */
    void close();
    /** Message thread, at quit: closes as close() does and waits for the device work at most
        waitMs. Work a stopped sound server still holds then is left to end alone (the log says
        so), and what it opens afterwards is set aside unstarted. Nothing can be asked afterwards. */
    void shutdown (int waitMs = quitWaitMs);
    static constexpr int quitWaitMs = 500;

    /** Message thread: the input was asked to open and has been neither closed nor failed since
        (it may still be opening). */
    bool isOn() const { return on; }
    /** Message thread: the device work of every request has ended and its outcome came back. */
    bool isSettled() const;
    /** Any thread: the input asked for last runs and feeds the slot. */
    bool isRunning() const;
    double getSampleRate() const;
    int getInputLatencySamples() const;
    /** Message thread: the name that was opened (empty for the system default). */
    const juce::String& getDeviceName() const { return deviceName; }
    /** Message thread: why the last open failed. */
    const juce::String& getLastError() const { return lastError; }

    /** When set, fills every device manager the tap makes with its device types (otherwise the
        platform's are used); called on the device thread. Set before the first open. */
    std::function<void (juce::AudioDeviceManager&)> addDeviceTypes;
    /** Message thread: the outcome of the open asked for last (an outcome overtaken by a later
        request is not delivered). */
    std::function<void (const Opened&)> onOpened;

    /** The device side: what the device thread and the device's own thread share with this. */
    struct DeviceSide;

private:
    SourceHub* hub;
    int slot;
    std::shared_ptr<DeviceSide> side;
    harmolux::LeavableWorker worker;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true); // outcomes posted back check it

    bool on = false, mayHaveDevice = false, workerUsed = false, shutDown = false;
    juce::String requestedName, deviceName, lastError;
    std::uint64_t settledRequest = 0;

    /** Makes a new request the current one: the device before it no longer feeds the slot. */
    std::uint64_t newRequest();
    void settled (std::uint64_t request, const Opened* outcome);

public:
    /** When true only the first input channel is taken (and heard on both channels). */
    std::atomic<bool>& mono;

private:
    JUCE_DECLARE_NON_COPYABLE (InputMeterTap)
};

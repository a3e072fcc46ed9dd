#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <functional>
#include <memory>

class SourceHub;

/** The standalone program's audio input: a second device, opened for input only on a device
    manager of its own, whose blocks are pushed into a source slot from the device's own thread.
    Closed until the user turns audio input on. */
class InputMeterTap : public juce::AudioIODeviceCallback
{
public:
    explicit InputMeterTap (SourceHub& hub);
    ~InputMeterTap() override;

    /** Message thread: opens the named input device (empty: the system default). Opening the name
        that is open already does nothing. On failure the reason is in getLastError. */
    bool open (const juce::String& deviceName);
    /** Message thread: detaches and closes the device; safe when nothing is open. A device that
        has stopped delivering blocks is not waited for: it is parked (ParkedAudioDevices) and
        closed once it answers again, so this returns at once. */
    void close();
    /** Whether some device type lists an input of exactly that name (an empty name: yes). */
    bool hasInputDevice (const juce::String& deviceName);

    bool isRunning() const { return running.load(); }
    double getSampleRate() const { return sampleRate.load(); }
    int getInputLatencySamples() const { return inputLatency.load(); }
    /** The name that was opened (empty for the system default). */
    const juce::String& getDeviceName() const { return deviceName; }
    const juce::String& getLastError() const { return lastError; }
    /** The open device, or null. */
    juce::AudioIODevice* getCurrentDevice() const { return deviceManager->getCurrentAudioDevice(); }

    /** When set, fills every device manager the tap makes with its device types (otherwise the
        platform's are used). Set before the first open. */
    std::function<void (juce::AudioDeviceManager&)> addDeviceTypes;

    /** When true only the first input channel is taken (and heard on both channels). */
    std::atomic<bool> mono { true };

    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override {}

private:
    SourceHub* hub;
    int slot;
    std::unique_ptr<juce::AudioDeviceManager> deviceManager = std::make_unique<juce::AudioDeviceManager>();
    bool typesAdded = false;
    juce::String lastError;
    juce::AudioDeviceManager* openManager = nullptr;
    juce::String deviceName;
    // Read by the processor's audio thread while the device runs.
    std::atomic<double> sampleRate { 44100.0 };
    std::atomic<int> inputLatency { 0 };
    std::atomic<bool> running { false };
    // When the device last delivered a block (millisecond counter), and when it was opened.
    std::atomic<juce::uint32> lastBlockMs { 0 };
    juce::uint32 openedMs = 0;

    juce::AudioDeviceManager& devices();

    JUCE_DECLARE_NON_COPYABLE (InputMeterTap)
};

#pragma once

#include "engine/FreshAudioDrivers.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

/** An audio device together with the driver it was made from, a driver of its own (not a device
    manager's): a device may call into its driver for as long as it lives (JACK's tells it of port
    changes), so the driver is freed right after the device, on whichever thread frees the device.
    Everything else is the device's own: every call goes to it. Code that asks for the device's
    class (a driver's getIndexOfDevice) does not recognise it; nothing in this program asks. */
class DeviceWithOwnDriver final : public juce::AudioIODevice
{
public:
    /** Makes a driver with `makeDriver`, scans it and makes the named device from it, all on the
        calling thread (which a sound server that stopped may hold). Null, with the reason in
        `error`, when there is no such driver or device. The device is not open. */
    static std::unique_ptr<juce::AudioIODevice> make (const FreshAudioDrivers::Make& makeDriver, const juce::String& outputName,
                                                      const juce::String& inputName, juce::String& error);

    DeviceWithOwnDriver (std::unique_ptr<juce::AudioIODeviceType> driver, std::unique_ptr<juce::AudioIODevice> device);
    ~DeviceWithOwnDriver() override;

    juce::StringArray getOutputChannelNames() override { return device->getOutputChannelNames(); }
    juce::StringArray getInputChannelNames() override { return device->getInputChannelNames(); }
    juce::Array<double> getAvailableSampleRates() override { return device->getAvailableSampleRates(); }
    juce::Array<int> getAvailableBufferSizes() override { return device->getAvailableBufferSizes(); }
    int getDefaultBufferSize() override { return device->getDefaultBufferSize(); }
    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels, double sampleRate,
                       int bufferSizeSamples) override
    {
        return device->open (inputChannels, outputChannels, sampleRate, bufferSizeSamples);
    }
    void close() override { device->close(); }
    bool isOpen() override { return device->isOpen(); }
    void start (juce::AudioIODeviceCallback* callback) override { device->start (callback); }
    void stop() override { device->stop(); }
    bool isPlaying() override { return device->isPlaying(); }
    juce::String getLastError() override { return device->getLastError(); }
    int getCurrentBufferSizeSamples() override { return device->getCurrentBufferSizeSamples(); }
    double getCurrentSampleRate() override { return device->getCurrentSampleRate(); }
    int getCurrentBitDepth() override { return device->getCurrentBitDepth(); }
    juce::BigInteger getActiveOutputChannels() const override { return device->getActiveOutputChannels(); }
    juce::BigInteger getActiveInputChannels() const override { return device->getActiveInputChannels(); }
    int getOutputLatencyInSamples() override { return device->getOutputLatencyInSamples(); }
    int getInputLatencyInSamples() override { return device->getInputLatencyInSamples(); }
    bool hasControlPanel() const override { return device->hasControlPanel(); }
    bool showControlPanel() override { return device->showControlPanel(); }
    bool setAudioPreprocessingEnabled (bool shouldBeEnabled) override { return device->setAudioPreprocessingEnabled (shouldBeEnabled); }
    int getXRunCount() const noexcept override { return device->getXRunCount(); }

private:
    std::unique_ptr<juce::AudioIODeviceType> driver;
    std::unique_ptr<juce::AudioIODevice> device;

    JUCE_DECLARE_NON_COPYABLE (DeviceWithOwnDriver)
};

/*
 * Implements a JUCE device type and device that touch no hardware, so code built on an
 * AudioDeviceManager can list, open and query outputs. openFakeOptionsDevice registers the type
 * with a manager and applies a setup. The manager then asks the type to create a device by name
 * and opens it. The type hands its refusal text to each device it creates, and the device reports
 * back whatever rate, size and channels its last successful open stored.
 */
#pragma once

// A stand-in audio driver for the options tests: outputs "Speakers" and "Headphones" (or the
// names a test gives it), rates 44100, 48000 and 96000 (96000 refuses to open, with the driver's
// refusal text), buffers 256 and 480. It never calls back.

#include <juce_audio_devices/juce_audio_devices.h>

namespace optionstest
{
class FakeOptionsDevice final : public juce::AudioIODevice
{
public:
    FakeOptionsDevice (const juce::String& deviceName, const juce::String& driverName, const juce::String& refusalText)
        : juce::AudioIODevice (deviceName, driverName), refusal (refusalText)
    {
    }

    juce::StringArray getOutputChannelNames() override { return { "L", "R" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { 44100.0, 48000.0, 96000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 256, 480 }; }
    int getDefaultBufferSize() override { return 256; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger& outputs, double sampleRate, int bufferSize) override
    {
        // Refusing before any assignment leaves the rate, size, channels and open flag as they
        // were. Rounding first avoids an exact comparison of doubles, so 95999.8 is refused too.
        if (juce::roundToInt (sampleRate) == 96000)
            return refusal;
        // A rate or size of zero or less means no preference: open with 0 and 0 reports 48000 Hz
        // and 256 samples.
        rate = sampleRate > 0 ? sampleRate : 48000.0;
        size = bufferSize > 0 ? bufferSize : 256;
        activeOutputs = outputs;
        opened = true;
        return {};
    }
    // Only the flag changes, so the last rate, size and channels can still be read after closing.
    void close() override { opened = false; }
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback*) override { playing = true; }
    void stop() override { playing = false; }
    bool isPlaying() override { return playing; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return size; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    juce::String refusal;
    double rate = 48000.0;
    int size = 256;
    bool opened = false, playing = false;
    juce::BigInteger activeOutputs;
};

class FakeOptionsDeviceType final : public juce::AudioIODeviceType
{
public:
    explicit FakeOptionsDeviceType (const juce::String& name) : juce::AudioIODeviceType (name) {}

    juce::StringArray outputs { "Speakers", "Headphones" };
    // Copied into a device when it is created, so a test must change it before then; existing
    // devices keep the old text.
    juce::String refusal { "The device refused 96000 Hz" };

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        return wantInputNames ? juce::StringArray() : outputs;
    }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
    {
        // The null test comes first because the name is read from the device. A device named
        // "Headphones" gives 1 with the default list, and an unlisted name gives -1.
        return device == nullptr || asInput ? -1 : getDeviceNames (false).indexOf (device->getName());
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String&) override
    {
        // An empty output name falls back to the first entry, so the list must not be emptied. The
        // caller owns the returned device.
        return new FakeOptionsDevice (outputName.isNotEmpty() ? outputName : outputs[0], getTypeName(), refusal);
    }
};

/** A device manager with the fake driver open on "Speakers" at 48000 Hz and 256 samples. */
inline void openFakeOptionsDevice (juce::AudioDeviceManager& manager, int typeCount = 1)
{
    manager.addAudioDeviceType (std::make_unique<FakeOptionsDeviceType> ("Test driver"));
    // Any count above 1 adds just one more type, so 5 gives the same result as 2.
    if (typeCount > 1)
        manager.addAudioDeviceType (std::make_unique<FakeOptionsDeviceType> ("Second driver"));
    // The type is chosen before the setup is applied, because the manager looks up the output name
    // within its current type.
    manager.setCurrentAudioDeviceType ("Test driver", true);
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = "Speakers";
    setup.sampleRate = 48000.0;
    setup.bufferSize = 256;
    setup.useDefaultOutputChannels = true;
    setup.useDefaultInputChannels = false;
    manager.setAudioDeviceSetup (setup, true);
}
} // namespace optionstest

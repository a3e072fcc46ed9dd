#pragma once

// Audio drivers without sound hardware for the editor's output tests: each driver lists outputs
// that the test plugs in, unplugs or makes fail to open, with a chosen default. A device that
// opens runs no callback thread; it only reports the rate and buffer it was opened with.

#include "editor/StandaloneHooks.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <map>
#include <memory>

namespace editortest
{
struct FakeDriverState
{
    juce::StringArray outputs;
    juce::StringArray inputs; // listed only: no input device opens
    juce::StringArray failing;
    juce::String defaultOutput;
    double rate = 48000.0;
    int buffer = 512;
    int opens = 0; // open attempts of every device of this driver
};

class FakeAudioDevice final : public juce::AudioIODevice
{
public:
    FakeAudioDevice (const juce::String& deviceName, const juce::String& driverName, std::shared_ptr<FakeDriverState> s)
        : AudioIODevice (deviceName, driverName), state (std::move (s))
    {
    }
    ~FakeAudioDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return { "Left", "Right" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { 44100.0, 48000.0, 96000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 128, 256, 512, 1024 }; }
    int getDefaultBufferSize() override { return state->buffer; }

    juce::String open (const juce::BigInteger&, const juce::BigInteger& outputs, double sampleRate, int bufferSize) override
    {
        ++state->opens;
        if (state->failing.contains (getName()) || ! state->outputs.contains (getName()))
            return "the device refused to open";
        openOutputs = outputs;
        rate = sampleRate > 0 ? sampleRate : state->rate;
        buffer = bufferSize > 0 ? bufferSize : state->buffer;
        isOpenNow = true;
        return {};
    }
    void close() override
    {
        stop();
        isOpenNow = false;
    }
    bool isOpen() override { return isOpenNow; }
    void start (juce::AudioIODeviceCallback* cb) override
    {
        if (cb != nullptr)
            cb->audioDeviceAboutToStart (this);
        callback = cb;
    }
    void stop() override
    {
        if (auto* cb = std::exchange (callback, nullptr))
            cb->audioDeviceStopped();
    }
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return buffer; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return openOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    std::shared_ptr<FakeDriverState> state;
    juce::AudioIODeviceCallback* callback = nullptr;
    juce::BigInteger openOutputs;
    double rate = 0.0;
    int buffer = 0;
    bool isOpenNow = false;
};

class FakeAudioDriver final : public juce::AudioIODeviceType
{
public:
    FakeAudioDriver (const juce::String& driverName, std::shared_ptr<FakeDriverState> s)
        : AudioIODeviceType (driverName), state (std::move (s))
    {
    }
    void scanForDevices() override
    {
        scanned = state->outputs;
        scannedInputs = state->inputs;
    }
    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        return wantInputNames ? scannedInputs : scanned;
    }
    int getDefaultDeviceIndex (bool forInput) const override
    {
        return forInput ? -1 : scanned.indexOf (state->defaultOutput);
    }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
    {
        return device == nullptr || asInput ? -1 : scanned.indexOf (device->getName());
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String&) override
    {
        if (outputName.isEmpty() || ! state->outputs.contains (outputName))
            return nullptr;
        return new FakeAudioDevice (outputName, getTypeName(), state);
    }

private:
    std::shared_ptr<FakeDriverState> state;
    juce::StringArray scanned, scannedInputs;
};

/** A device manager with the drivers "Alpha" and "Beta", handed to the editor through the
    standalone hook for the lifetime of this object. */
class FakeAudioSystem
{
public:
    FakeAudioSystem()
    {
        alpha = std::make_shared<FakeDriverState>();
        beta = std::make_shared<FakeDriverState>();
        manager.addAudioDeviceType (std::make_unique<FakeAudioDriver> ("Alpha", alpha));
        manager.addAudioDeviceType (std::make_unique<FakeAudioDriver> ("Beta", beta));
        current() = &manager;
        previousHook = standaloneDeviceManagerHook;
        standaloneDeviceManagerHook = [] { return current(); };
    }
    ~FakeAudioSystem()
    {
        standaloneDeviceManagerHook = previousHook;
        current() = nullptr;
        manager.closeAudioDevice();
    }

    /** Opens the driver with its default device as JUCE's shell would at start-up. */
    void start (const juce::String& driver)
    {
        manager.setCurrentAudioDeviceType (driver, true);
        if (auto* type = manager.getCurrentDeviceTypeObject())
            type->scanForDevices();
    }
    /** Drivers rescan on the next scanForDevices, as a real one would after a device change. */
    void rescanAll()
    {
        for (auto* type : manager.getAvailableDeviceTypes())
            type->scanForDevices();
    }
    juce::String openName()
    {
        auto* device = manager.getCurrentAudioDevice();
        return device != nullptr ? device->getName() : juce::String();
    }
    juce::String driverName()
    {
        auto* type = manager.getCurrentDeviceTypeObject();
        return type != nullptr ? type->getTypeName() : juce::String();
    }

    juce::AudioDeviceManager manager;
    std::shared_ptr<FakeDriverState> alpha, beta;

private:
    static juce::AudioDeviceManager*& current()
    {
        static juce::AudioDeviceManager* m = nullptr;
        return m;
    }
    StandaloneDeviceManagerHook previousHook = nullptr;
};
} // namespace editortest

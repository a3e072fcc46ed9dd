#pragma once

// Audio drivers without sound hardware for the editor's output tests: each driver lists outputs
// that the test plugs in, unplugs or makes fail to open, with a chosen default. A device that has
// started calls back with silent blocks at the pace of its rate and buffer, as a sound card does:
// a device that never called back would be a stopped one, and the editor's output watchdog
// rightly reopens those. What hears the blocks is the test's choice (FakeAudioSystem::play).

#include "editor/StandaloneHooks.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <thread>
#include <vector>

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
        stop();
        if (cb == nullptr)
            return;
        cb->audioDeviceAboutToStart (this);
        callback = cb;
        running = true;
        callbackThread = std::thread ([this] { callBack(); });
    }
    void stop() override
    {
        running = false;
        if (callbackThread.joinable())
            callbackThread.join();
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
    /** The device's own thread: one silent block per buffer period, on a steady clock (a late
        block is followed by the ones it owes, as a driver catching up delivers them). */
    void callBack()
    {
        const int frames = juce::jmax (1, buffer);
        const int channels = juce::jmax (1, openOutputs.countNumberOfSetBits());
        std::vector<std::vector<float>> outs ((size_t) channels, std::vector<float> ((size_t) frames));
        std::vector<float*> pointers;
        for (auto& channel : outs)
            pointers.push_back (channel.data());
        const auto period = std::chrono::duration<double> ((double) frames / juce::jmax (1.0, rate));
        auto due = std::chrono::steady_clock::now();
        while (running)
        {
            callback->audioDeviceIOCallbackWithContext (nullptr, 0, pointers.data(), channels, frames, {});
            due += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
            std::this_thread::sleep_until (due);
        }
    }

    std::shared_ptr<FakeDriverState> state;
    juce::AudioIODeviceCallback* callback = nullptr;
    std::atomic<bool> running { false };
    std::thread callbackThread;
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
        play (nullptr);
        manager.closeAudioDevice();
    }

    /** The open device's blocks go to this processor, as the standalone shell's player sends
        them (nullptr: to nobody). Call with nullptr before the processor is destroyed. */
    void play (juce::AudioProcessor* processor)
    {
        manager.removeAudioCallback (&player);
        player.setProcessor (processor);
        if (processor != nullptr)
            manager.addAudioCallback (&player);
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
    juce::AudioProcessorPlayer player;

private:
    static juce::AudioDeviceManager*& current()
    {
        static juce::AudioDeviceManager* m = nullptr;
        return m;
    }
    StandaloneDeviceManagerHook previousHook = nullptr;
};

/** Stops the fake output's player when it goes: declared after the processor's owner, it lets go
    of the processor before that is destroyed, however the test ends. */
struct ReleasesPlayer
{
    FakeAudioSystem& audio;
    ~ReleasesPlayer() { audio.play (nullptr); }
};
} // namespace editortest

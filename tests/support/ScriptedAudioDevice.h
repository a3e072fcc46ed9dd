#pragma once

// An audio output for the device watchdog's tests and benchmark: the test decides when it
// delivers blocks (it pumps the device with the time that passed), and the device can run slow,
// stall, stop, come back after a number of opens, deliver a few blocks after each open and stop
// again, and take its time to close and open (real sleeps, on whichever thread calls them) or
// hold its opens until the test lets them go (a sound server that stopped).
// The device manager it belongs to is handed to the editor through the standalone hook, with the
// processor playing on it as in the standalone program; work off the message thread makes its
// devices from drivers of its own (FreshAudioDrivers), which the state counts.

#include "editor/StandaloneHooks.h"
#include "engine/FreshAudioDrivers.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace harmolux::test
{
struct ScriptedOutputState
{
    std::mutex lock;
    double speed = 1.0;        // share of real time the device delivers
    bool stopped = false;      // delivers nothing
    int backAfterOpens = 0;    // a stopped device runs again once opened this many times in all (0: never)
    int blocksAfterOpen = -1;  // each open plays this many blocks, then it stops (-1: no limit)
    int openDelayMs = 0, closeDelayMs = 0;
    bool openHeld = false;              // making a device and opening it wait (on whichever thread) until this is cleared
    std::condition_variable openReleased; // notify after clearing openHeld
    juce::String openError;                // opens fail with this while it is set (a server that is gone)
    bool closeHeld = false;                // closes wait (on whichever thread) until this is cleared
    std::condition_variable closeReleased; // notify after clearing closeHeld
    int opens = 0, closes = 0;
    bool openedOffTheMessageThread = false, closedOffTheMessageThread = false;
    bool startedOnTheMessageThread = false; // the last start (where the callbacks are told to prepare)
    bool managersDriverUsedOffTheMessageThread = false; // the device manager frees its driver at quit
    int ownDriversAlive = 0;                            // drivers made apart from the device manager's
    bool deviceOutlivedItsDriver = false;               // a device was freed after the driver that made it
    juce::AudioIODeviceCallback* callback = nullptr;
    juce::AudioIODevice* started = nullptr;
    double pendingFrames = 0.0;
    int blocksSinceOpen = 0;
};

class ScriptedOutputDevice final : public juce::AudioIODevice
{
public:
    static constexpr double rate = 48000.0;
    static constexpr int blockSize = 480; // 10 ms

    ScriptedOutputDevice (const juce::String& deviceName, std::shared_ptr<ScriptedOutputState> s, std::weak_ptr<void> driverAlive)
        : AudioIODevice (deviceName, "Scripted"), state (std::move (s)), driver (std::move (driverAlive))
    {
    }
    ~ScriptedOutputDevice() override
    {
        close();
        const std::lock_guard<std::mutex> hold (state->lock);
        state->deviceOutlivedItsDriver |= driver.expired();
    }

    juce::StringArray getOutputChannelNames() override { return { "Left", "Right" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { rate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { blockSize }; }
    int getDefaultBufferSize() override { return blockSize; }

    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (state->openDelayMs));
        std::unique_lock<std::mutex> hold (state->lock);
        state->openReleased.wait (hold, [this] { return ! state->openHeld; });
        if (state->openError.isNotEmpty())
            return state->openError;
        ++state->opens;
        state->openedOffTheMessageThread = ! juce::MessageManager::getInstance()->isThisTheMessageThread();
        if ((state->stopped && state->backAfterOpens > 0 && state->opens >= state->backAfterOpens) || state->blocksAfterOpen >= 0)
            state->stopped = false;
        state->blocksSinceOpen = 0;
        isOpenNow = true;
        return {};
    }
    void close() override
    {
        if (! isOpenNow)
            return;
        stop();
        std::this_thread::sleep_for (std::chrono::milliseconds (state->closeDelayMs));
        std::unique_lock<std::mutex> hold (state->lock);
        state->closeReleased.wait (hold, [this] { return ! state->closeHeld; });
        ++state->closes;
        state->closedOffTheMessageThread = ! juce::MessageManager::getInstance()->isThisTheMessageThread();
        isOpenNow = false;
    }
    bool isOpen() override { return isOpenNow; }
    void start (juce::AudioIODeviceCallback* cb) override
    {
        if (cb == nullptr)
            return;
        cb->audioDeviceAboutToStart (this);
        const std::lock_guard<std::mutex> hold (state->lock);
        state->startedOnTheMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        state->callback = cb;
        state->started = this;
        state->pendingFrames = 0.0;
    }
    void stop() override
    {
        juce::AudioIODeviceCallback* cb = nullptr;
        {
            const std::lock_guard<std::mutex> hold (state->lock);
            if (state->started != this)
                return;
            cb = std::exchange (state->callback, nullptr);
            state->started = nullptr;
        }
        if (cb != nullptr)
            cb->audioDeviceStopped();
    }
    bool isPlaying() override
    {
        const std::lock_guard<std::mutex> hold (state->lock);
        return state->started == this;
    }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return 3; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    std::shared_ptr<ScriptedOutputState> state;
    std::weak_ptr<void> driver; // expires when the driver that made this device is freed
    bool isOpenNow = false;
};

class ScriptedOutputDriver final : public juce::AudioIODeviceType
{
public:
    enum class Owner
    {
        deviceManager,
        itself
    };

    ScriptedOutputDriver (std::shared_ptr<ScriptedOutputState> s, Owner o) : AudioIODeviceType ("Scripted"), state (std::move (s)), owner (o)
    {
        if (owner == Owner::itself)
        {
            const std::lock_guard<std::mutex> hold (state->lock);
            ++state->ownDriversAlive;
        }
    }
    ~ScriptedOutputDriver() override
    {
        alive.reset();
        if (owner == Owner::itself)
        {
            const std::lock_guard<std::mutex> hold (state->lock);
            --state->ownDriversAlive;
        }
    }
    void scanForDevices() override { noteUse(); }
    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        return wantInputNames ? juce::StringArray() : juce::StringArray { "Scripted Out" };
    }
    int getDefaultDeviceIndex (bool forInput) const override { return forInput ? -1 : 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
    {
        return device == nullptr || asInput ? -1 : 0;
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    /** Waits while opens are held: a real driver opens the device to learn what it can do. */
    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String&) override
    {
        noteUse();
        {
            std::unique_lock<std::mutex> hold (state->lock);
            state->openReleased.wait (hold, [this] { return ! state->openHeld; });
        }
        return outputName == "Scripted Out" ? new ScriptedOutputDevice (outputName, state, alive) : nullptr;
    }

private:
    void noteUse()
    {
        if (owner != Owner::deviceManager || juce::MessageManager::getInstance()->isThisTheMessageThread())
            return;
        const std::lock_guard<std::mutex> hold (state->lock);
        state->managersDriverUsedOffTheMessageThread = true;
    }

    std::shared_ptr<ScriptedOutputState> state;
    const Owner owner;
    std::shared_ptr<void> alive = std::make_shared<char>();
};

/** A device manager with the scripted output open and the processor playing on it, reachable
    through the standalone hook for the lifetime of this object. */
class ScriptedAudioSystem
{
public:
    explicit ScriptedAudioSystem (juce::AudioProcessor& processor)
    {
        manager.addAudioDeviceType (std::make_unique<ScriptedOutputDriver> (state, ScriptedOutputDriver::Owner::deviceManager));
        previousMaker = FreshAudioDrivers::makerFor ("Scripted");
        FreshAudioDrivers::setMaker ("Scripted", [s = state] { return std::make_unique<ScriptedOutputDriver> (s, ScriptedOutputDriver::Owner::itself); });
        manager.setCurrentAudioDeviceType ("Scripted", true);
        auto setup = manager.getAudioDeviceSetup();
        setup.outputDeviceName = "Scripted Out";
        setup.inputDeviceName = {};
        setup.useDefaultOutputChannels = true;
        setup.sampleRate = ScriptedOutputDevice::rate;
        setup.bufferSize = ScriptedOutputDevice::blockSize;
        manager.setAudioDeviceSetup (setup, true);
        player.setProcessor (&processor);
        manager.addAudioCallback (&player);
        current() = &manager;
        previousHook = standaloneDeviceManagerHook;
        standaloneDeviceManagerHook = [] { return current(); };
    }
    ~ScriptedAudioSystem()
    {
        standaloneDeviceManagerHook = previousHook;
        FreshAudioDrivers::setMaker ("Scripted", previousMaker);
        current() = nullptr;
        manager.removeAudioCallback (&player);
        player.setProcessor (nullptr);
        manager.closeAudioDevice();
    }

    /** Delivers the blocks the device owes for `ms` of time at its speed (none while stopped). */
    void pump (double ms)
    {
        const std::lock_guard<std::mutex> hold (state->lock);
        if (state->callback == nullptr || state->started == nullptr || state->stopped)
            return;
        state->pendingFrames += ms / 1000.0 * ScriptedOutputDevice::rate * state->speed;
        while (state->pendingFrames >= ScriptedOutputDevice::blockSize && ! state->stopped)
        {
            state->pendingFrames -= ScriptedOutputDevice::blockSize;
            float* outs[2] = { left.data(), right.data() };
            state->callback->audioDeviceIOCallbackWithContext (nullptr, 0, outs, 2, ScriptedOutputDevice::blockSize, {});
            if (state->blocksAfterOpen >= 0 && ++state->blocksSinceOpen >= state->blocksAfterOpen)
                state->stopped = true;
        }
    }
    template <typename Change>
    void change (Change&& c)
    {
        const std::lock_guard<std::mutex> hold (state->lock);
        c (*state);
    }
    int opens()
    {
        const std::lock_guard<std::mutex> hold (state->lock);
        return state->opens;
    }

    std::shared_ptr<ScriptedOutputState> state = std::make_shared<ScriptedOutputState>();
    juce::AudioDeviceManager manager;
    juce::AudioProcessorPlayer player;

private:
    static juce::AudioDeviceManager*& current()
    {
        static juce::AudioDeviceManager* m = nullptr;
        return m;
    }
    StandaloneDeviceManagerHook previousHook = nullptr;
    FreshAudioDrivers::Make previousMaker;
    std::array<float, ScriptedOutputDevice::blockSize> left {}, right {};
};
} // namespace harmolux::test

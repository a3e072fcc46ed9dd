#include "engine/InputMeterTap.h"

#include "engine/Log.h"
#include "engine/ParkedAudioDevices.h"
#include "engine/SourceHub.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace
{
/** A device silent this long has stopped answering (a block every 186 ms at 8192 frames and
    44.1 kHz is still answering). */
constexpr juce::uint32 silentMs = 1000;

juce::String shownName (const juce::String& name)
{
    return "\"" + (name.isNotEmpty() ? name : juce::String ("system default")) + "\"";
}
} // namespace

/** The device manager and everything the device's thread touches. Shared by the tap, the jobs of
    its device thread and (as the device's callback) the device itself, so a job or a device left
    behind at quit never reaches the tap. Requests are numbered: the slot is fed only while the
    device that runs was opened for the current request (`running == current`), and a request
    waits for a block being pushed to end (`pushing`), so once it is made nothing reaches the slot
    until the next open runs. */
struct InputMeterTap::DeviceSide final : juce::AudioIODeviceCallback
{
    DeviceSide (SourceHub& h, int s) : hub (&h), slot (s) {}

    ~DeviceSide() override
    {
        // Only when a device opened after the tap stopped waiting for it at quit: set it aside
        // rather than close it here, which a stopped server would hold.
        if (devices != nullptr && devices->getCurrentAudioDevice() != nullptr)
        {
            devices->removeAudioCallback (this);
            ParkedAudioDevices::park (std::move (devices));
        }
    }

    //==============================================================================
    // Device thread (the tap's worker)

    /** Opens the input asked for by `request`, after closing the one open before. */
    Opened open (std::uint64_t request, const juce::String& name, const std::function<void (juce::AudioDeviceManager&)>& addTypes)
    {
        closeDevice();
        Opened outcome;
        outcome.requested = name;
        if (current.load() != request)
            return outcome; // overtaken meanwhile: nobody waits for this one
        if (devices == nullptr)
        {
            devices = std::make_unique<juce::AudioDeviceManager>();
            if (addTypes)
                addTypes (*devices);
        }
        outcome.notListed = name.isNotEmpty() && ! lists (name);
        if (outcome.notListed && openDevice ({}, outcome.error))
        {
            outcome.opened = true;
        }
        else if (openDevice (name, outcome.error))
        {
            outcome.opened = true;
            outcome.name = name;
        }
        if (outcome.opened)
        {
            if (leftBehind.load())
                closeDevice(); // the program quit while this open waited
            else
                running.store (request);
        }
        return outcome;
    }

    /** Closes the open device; one that stopped answering is parked instead. */
    void closeDevice()
    {
        if (devices == nullptr || devices->getCurrentAudioDevice() == nullptr)
            return;
        // Waiting here harms no one: a block after the request tells the device answers, a second
        // of silence that it does not (closing it would wait on its driver).
        const auto blocksBefore = blocks.load();
        bool answering = false;
        for (;;)
        {
            if (blocks.load() != blocksBefore)
            {
                answering = true;
                break;
            }
            const auto now = juce::Time::getMillisecondCounter();
            if (now - lastBlockMs.load() >= silentMs && now - openedMs >= silentMs)
                break;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        devices->removeAudioCallback (this);
        if (answering)
        {
            devices->closeAudioDevice();
        }
        else
        {
            logMessage ("Audio input: " + shownName (openName)
                        + " stopped answering; it is set aside instead of closed (closing would wait on it)");
            ParkedAudioDevices::park (std::move (devices));
        }
        ParkedAudioDevices::sweep();
    }

    bool lists (const juce::String& name)
    {
        for (auto* type : devices->getAvailableDeviceTypes())
            if (type->getDeviceNames (true).contains (name))
                return true;
        return false;
    }

    bool openDevice (const juce::String& name, juce::String& error)
    {
        ParkedAudioDevices::sweep();
        auto& manager = *devices;
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.inputDeviceName = name;
        setup.outputDeviceName = {};
        setup.sampleRate = 0;
        setup.bufferSize = 0;
        setup.useDefaultInputChannels = true;
        setup.useDefaultOutputChannels = false;

        if (name.isNotEmpty())
        {
            for (auto* type : manager.getAvailableDeviceTypes())
                if (type->getDeviceNames (true).contains (name))
                {
                    manager.setCurrentAudioDeviceType (type->getTypeName(), false);
                    break;
                }
            error = manager.initialise (2, 0, nullptr, true, name, &setup);
        }
        else
        {
            error = manager.initialiseWithDefaultDevices (2, 0);
        }

        auto* device = manager.getCurrentAudioDevice();
        if (error.isNotEmpty() || device == nullptr)
        {
            if (error.isEmpty())
                error = "the device opened but reported no audio device";
            manager.closeAudioDevice();
            return false;
        }
        error = {};
        openName = name;
        openedMs = juce::Time::getMillisecondCounter();
        lastBlockMs = openedMs;
        sampleRate = device->getCurrentSampleRate();
        inputLatency = device->getInputLatencyInSamples();
        manager.addAudioCallback (this);
        return true;
    }

    //==============================================================================
    // The device's thread

    void audioDeviceIOCallbackWithContext (const float* const* input, int numInputs, float* const* output, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override
    {
        for (int ch = 0; ch < numOutputs; ++ch)
            if (output != nullptr && output[ch] != nullptr)
                juce::FloatVectorOperations::clear (output[ch], numSamples);
        lastBlockMs.store (juce::Time::getMillisecondCounter(), std::memory_order_relaxed);
        blocks.fetch_add (1, std::memory_order_relaxed);
        // Sequentially consistent with newRequest: either the request sees this push under way
        // and waits for it, or this sees the new request and pushes nothing.
        pushing.fetch_add (1);
        if (running.load() == current.load() && numInputs > 0 && input != nullptr)
            hub->push (slot, input, mono.load (std::memory_order_relaxed) ? 1 : numInputs, numSamples,
                       sampleRate.load (std::memory_order_relaxed));
        pushing.fetch_sub (1);
    }

    void audioDeviceAboutToStart (juce::AudioIODevice* device) override
    {
        if (device == nullptr)
            return;
        sampleRate = device->getCurrentSampleRate();
        inputLatency = device->getInputLatencyInSamples();
    }

    void audioDeviceStopped() override {}

    //==============================================================================
    SourceHub* const hub; // never reached once the tap has made its last request
    const int slot;

    std::atomic<std::uint64_t> current { 1 }, running { 0 };
    std::atomic<int> pushing { 0 };
    std::atomic<bool> mono { true }, leftBehind { false };
    std::atomic<double> sampleRate { 44100.0 };
    std::atomic<int> inputLatency { 0 };
    std::atomic<juce::uint32> lastBlockMs { 0 };
    std::atomic<std::uint64_t> blocks { 0 };

    // Device thread only.
    std::unique_ptr<juce::AudioDeviceManager> devices;
    juce::String openName;
    juce::uint32 openedMs = 0;

    // The close at quit tells the waiting message thread it is done.
    std::mutex quitLock;
    std::condition_variable quitClosed;
    bool closedAtQuit = false;
};

InputMeterTap::InputMeterTap (SourceHub& h)
    : hub (&h), slot (SourceHub::inputSlot), side (std::make_shared<DeviceSide> (h, SourceHub::inputSlot)),
      settledRequest (side->current.load()), mono (side->mono)
{
}

InputMeterTap::~InputMeterTap()
{
    shutdown();
}

std::uint64_t InputMeterTap::newRequest()
{
    const auto request = side->current.fetch_add (1) + 1;
    while (side->pushing.load() != 0) // a push takes microseconds and never waits
        std::this_thread::yield();
    return request;
}

bool InputMeterTap::isSettled() const
{
    return settledRequest == side->current.load();
}

bool InputMeterTap::isRunning() const
{
    return side->running.load() == side->current.load();
}

double InputMeterTap::getSampleRate() const
{
    return side->sampleRate.load();
}

int InputMeterTap::getInputLatencySamples() const
{
    return side->inputLatency.load();
}

void InputMeterTap::settled (std::uint64_t request, const Opened* outcome)
{
    settledRequest = std::max (settledRequest, request);
    if (request != side->current.load() || outcome == nullptr)
        return;
    deviceName = outcome->opened ? outcome->name : juce::String();
    lastError = outcome->error;
    if (! outcome->opened)
        on = false;
    if (onOpened)
        onOpened (*outcome);
}

void InputMeterTap::open (const juce::String& name)
{
    if (shutDown || (on && name == requestedName))
        return;
    on = true;
    mayHaveDevice = workerUsed = true;
    requestedName = name;
    const auto request = newRequest();
    hub->reset (slot); // nothing pushes now, and the new device starts on an empty slot
    worker.post ([side = side, request, name, addTypes = addDeviceTypes, token = std::weak_ptr<bool> (alive), tap = this]
                 {
                     auto outcome = side->open (request, name, addTypes);
                     juce::MessageManager::callAsync ([token, tap, request, outcome]
                                                      {
                                                          if (! token.expired())
                                                              tap->settled (request, &outcome);
                                                      });
                 });
}

void InputMeterTap::close()
{
    on = false;
    requestedName = {};
    if (shutDown || ! mayHaveDevice)
        return;
    mayHaveDevice = false;
    const auto request = newRequest();
    worker.post ([side = side, request, token = std::weak_ptr<bool> (alive), tap = this]
                 {
                     side->closeDevice();
                     juce::MessageManager::callAsync ([token, tap, request]
                                                      {
                                                          if (! token.expired())
                                                              tap->settled (request, nullptr);
                                                      });
                 });
}

void InputMeterTap::shutdown (int waitMs)
{
    if (shutDown)
        return;
    ShutdownStepTimer timer ("inputMeterTap");
    on = false;
    shutDown = true;
    alive.reset();
    newRequest(); // from here on nothing reaches the slot, whatever the device does
    if (! workerUsed)
        return;
    worker.post ([side = side]
                 {
                     side->closeDevice();
                     const std::lock_guard<std::mutex> hold (side->quitLock);
                     side->closedAtQuit = true;
                     side->quitClosed.notify_all();
                 });
    bool closed = false;
    {
        std::unique_lock<std::mutex> hold (side->quitLock);
        closed = side->quitClosed.wait_for (hold, std::chrono::milliseconds (juce::jmax (0, waitMs)),
                                            [this] { return side->closedAtQuit; });
    }
    if (! closed)
    {
        side->leftBehind = true;
        logMessage ("Audio input: its device still waits on the driver at quit; it is left to end alone");
    }
    worker.stop (closed ? harmolux::LeavableWorker::defaultWaitMs : 0);
}

#include "engine/InputMeterTap.h"

#include "engine/Log.h"
#include "engine/ParkedAudioDevices.h"
#include "engine/SourceHub.h"

InputMeterTap::InputMeterTap (SourceHub& h) : hub (&h), slot (SourceHub::inputSlot)
{
}

InputMeterTap::~InputMeterTap()
{
    ShutdownStepTimer timer ("inputMeterTap");
    close();
}

namespace
{
/** A device silent this long has stopped answering (a block every 186 ms at 8192 frames and
    44.1 kHz is still answering). */
constexpr juce::uint32 silentMs = 1000;
} // namespace

juce::AudioDeviceManager& InputMeterTap::devices()
{
    if (! typesAdded && addDeviceTypes)
        addDeviceTypes (*deviceManager);
    typesAdded = true;
    return *deviceManager;
}

bool InputMeterTap::open (const juce::String& name)
{
    ParkedAudioDevices::sweep();
    if (running.load())
    {
        if (name == deviceName && deviceManager->getCurrentAudioDevice() != nullptr)
            return true;
        close();
    }
    auto& manager = devices();

    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.inputDeviceName = name;
    setup.outputDeviceName = {};
    setup.sampleRate = 0;
    setup.bufferSize = 0;
    setup.useDefaultInputChannels = true;
    setup.useDefaultOutputChannels = false;

    juce::String error;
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
        lastError = error.isNotEmpty() ? error : juce::String ("the device opened but reported no audio device");
        manager.closeAudioDevice();
        return false;
    }

    lastError = {};
    openedMs = juce::Time::getMillisecondCounter();
    lastBlockMs = openedMs;
    sampleRate = device->getCurrentSampleRate();
    inputLatency = device->getInputLatencyInSamples();
    openManager = &manager;
    deviceName = name;
    hub->reset (slot);
    manager.addAudioCallback (this);
    running = true;
    return true;
}

void InputMeterTap::close()
{
    if (openManager != nullptr)
    {
        openManager->removeAudioCallback (this);
        const auto now = juce::Time::getMillisecondCounter();
        const bool answering = now - lastBlockMs.load() < silentMs || now - openedMs < silentMs;
        if (answering)
        {
            openManager->closeAudioDevice();
        }
        else
        {
            logMessage ("Audio input: \"" + (deviceName.isNotEmpty() ? deviceName : juce::String ("system default"))
                        + "\" stopped answering; it is set aside instead of closed (closing would wait on it)");
            ParkedAudioDevices::park (std::exchange (deviceManager, std::make_unique<juce::AudioDeviceManager>()));
            typesAdded = false;
        }
    }
    openManager = nullptr;
    deviceName = {};
    running = false;
    ParkedAudioDevices::sweep();
}

bool InputMeterTap::hasInputDevice (const juce::String& name)
{
    if (name.isEmpty())
        return true;
    for (auto* type : devices().getAvailableDeviceTypes())
        if (type->getDeviceNames (true).contains (name))
            return true;
    return false;
}

void InputMeterTap::audioDeviceIOCallbackWithContext (const float* const* input, int numInputs, float* const* output,
                                                      int numOutputs, int numSamples,
                                                      const juce::AudioIODeviceCallbackContext&)
{
    for (int ch = 0; ch < numOutputs; ++ch)
        if (output != nullptr && output[ch] != nullptr)
            juce::FloatVectorOperations::clear (output[ch], numSamples);
    lastBlockMs.store (juce::Time::getMillisecondCounter(), std::memory_order_relaxed);
    if (numInputs > 0 && input != nullptr)
        hub->push (slot, input, mono.load (std::memory_order_relaxed) ? 1 : numInputs, numSamples,
                   sampleRate.load (std::memory_order_relaxed));
}

void InputMeterTap::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    if (device == nullptr)
        return;
    sampleRate = device->getCurrentSampleRate();
    inputLatency = device->getInputLatencyInSamples();
}

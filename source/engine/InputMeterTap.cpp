#include "engine/InputMeterTap.h"

#include "engine/Log.h"
#include "engine/SourceHub.h"

InputMeterTap::InputMeterTap (SourceHub& h) : hub (&h), slot (SourceHub::inputSlot)
{
}

InputMeterTap::~InputMeterTap()
{
    ShutdownStepTimer timer ("inputMeterTap");
    close();
}

bool InputMeterTap::open (const juce::String& name)
{
    if (running.load())
    {
        if (name == deviceName && deviceManager.getCurrentAudioDevice() != nullptr)
            return true;
        close();
    }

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
        for (auto* type : deviceManager.getAvailableDeviceTypes())
            if (type->getDeviceNames (true).contains (name))
            {
                deviceManager.setCurrentAudioDeviceType (type->getTypeName(), false);
                break;
            }
        error = deviceManager.initialise (2, 0, nullptr, true, name, &setup);
    }
    else
    {
        error = deviceManager.initialiseWithDefaultDevices (2, 0);
    }

    auto* device = deviceManager.getCurrentAudioDevice();
    if (error.isNotEmpty() || device == nullptr)
    {
        lastError = error.isNotEmpty() ? error : juce::String ("the device opened but reported no audio device");
        deviceManager.closeAudioDevice();
        return false;
    }

    lastError = {};
    sampleRate = device->getCurrentSampleRate();
    inputLatency = device->getInputLatencyInSamples();
    openManager = &deviceManager;
    deviceName = name;
    hub->reset (slot);
    deviceManager.addAudioCallback (this);
    running = true;
    return true;
}

void InputMeterTap::close()
{
    if (openManager != nullptr)
    {
        openManager->removeAudioCallback (this);
        openManager->closeAudioDevice();
    }
    openManager = nullptr;
    deviceName = {};
    running = false;
}

bool InputMeterTap::hasInputDevice (const juce::String& name)
{
    if (name.isEmpty())
        return true;
    for (auto* type : deviceManager.getAvailableDeviceTypes())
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

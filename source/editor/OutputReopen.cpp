// The standalone program's reopen of an audio output that stopped (the watchdog's attempts, see
// EditorTick.cpp). A stopped output is never closed: its driver thread is stuck in the sound
// server, and closing it waits on that thread and, in JUCE's ALSA close, ends with the PCM closed
// under it and the thread killed, which takes the program down when the server comes back. It is
// taken out of the device manager unclosed and parked (ParkedAudioDevices: closed on a thread of
// its own once it answers again). Only the device work of the fresh open (making the device and
// opening it, which waits as long as the server does) runs on the worker; the open device is
// started here, on the message thread, so the processor prepares here as on any other open and
// nothing the user changes meanwhile races it. The worker makes the device from a driver of its
// own, never from the device manager's: the manager scans its driver on this thread (the device
// choices) and frees it at quit, when a worker still waiting is left behind. That driver lives as
// long as the device (DeviceWithOwnDriver), in the device manager or parked.

#include "editor/PluginEditor.h"

#include "editor/RecordingState.h"
#include "editor/StandaloneHooks.h"
#include "engine/DeviceWithOwnDriver.h"
#include "engine/Log.h"
#include "engine/ParkedAudioDevices.h"
#include "engine/PluginProcessor.h"

namespace
{
/** Makes and opens the device the setup names, as the device manager would, on the worker. */
OutputReopenWorker::Result openOutputDevice (const FreshAudioDrivers::Make& makeDriver, const juce::AudioDeviceManager::AudioDeviceSetup& setup)
{
    OutputReopenWorker::Result result;
    result.device = DeviceWithOwnDriver::make (makeDriver, setup.outputDeviceName, setup.inputDeviceName, result.error);
    if (result.device == nullptr)
        return result;
    result.error = result.device->getLastError();
    if (result.error.isEmpty())
        result.error = result.device->open (setup.inputChannels, setup.outputChannels, setup.sampleRate, setup.bufferSize);
    if (result.error.isNotEmpty())
        result.device.reset();
    return result;
}
} // namespace

void AudioPluginAudioProcessorEditor::reopenAudioOutput (juce::AudioDeviceManager* devices)
{
    const auto attempt = "(attempt " + juce::String (outputWatchdog.attempts()) + "/" + juce::String (OutputWatchdog::maxAttempts) + ")";
    outputReopenStartedMs = watchdogClock();
    if (outputReopen.busy())
    {
        logMessage ("Audio: callback is not advancing -- the open of \"" + reopeningOutputName
                    + "\" still waits on the driver; waiting on it again " + attempt);
        return;
    }
    auto* driver = devices != nullptr ? devices->getCurrentDeviceTypeObject() : nullptr;
    const auto setup = devices != nullptr ? devices->getAudioDeviceSetup() : juce::AudioDeviceManager::AudioDeviceSetup();
    if (driver == nullptr || setup.outputDeviceName.isEmpty())
    {
        outputWatchdog.reopenFinished (outputReopenStartedMs);
        return;
    }
    auto makeDriver = FreshAudioDrivers::makerFor (driver->getTypeName());
    if (! makeDriver)
    {
        logMessage ("Audio: callback is not advancing -- \"" + setup.outputDeviceName + "\" cannot be reopened off the message thread (no "
                    + driver->getTypeName() + " driver of its own can be made) " + attempt);
        outputWatchdog.reopenFinished (outputReopenStartedMs);
        return;
    }
    reopeningOutputName = setup.outputDeviceName;
    logMessage ("Audio: callback is not advancing -- reopening \"" + reopeningOutputName + "\" off the message thread " + attempt);
    if (auto stalled = devices->releaseCurrentAudioDevice()) // the processor is released here, on this thread
    {
        logMessage ("Audio: \"" + reopeningOutputName + "\" is set aside unclosed (closing it would wait on its driver)");
        ParkedAudioDevices::park (std::move (stalled));
        outputsParked = true;
    }
    outputSetAside = true;
    standaloneOutputReopening.store (true, std::memory_order_release);
    outputReopen.start ([makeDriver, setup] { return openOutputDevice (makeDriver, setup); });
}

bool AudioPluginAudioProcessorEditor::tickOutputReopen()
{
    if (! outputReopen.busy())
    {
        if (outputsParked) // closed on threads of their own once they answer again
            outputsParked = ParkedAudioDevices::sweep() > 0;
        return false;
    }
    const double now = watchdogClock();
    if (! outputReopen.finished())
    {
        if (outputWatchdog.isReopening() && now - outputReopenStartedMs >= outputReopenTimeoutMs)
        {
            logMessage ("Audio: the open of \"" + reopeningOutputName + "\" has not finished after "
                        + juce::String (juce::roundToInt (outputReopenTimeoutMs / 1000.0))
                        + " s (the driver is not answering): a failed attempt");
            outputWatchdog.reopenFinished (now);
        }
        return true;
    }

    auto result = outputReopen.collect();
    standaloneOutputReopening.store (false, std::memory_order_release);
    if (outputWatchdog.isReopening())
        outputWatchdog.reopenFinished (now);
    auto* devices = standaloneDevicesForEditor();
    auto error = result.error;
    if (result.device != nullptr)
    {
        if (devices != nullptr && devices->getCurrentAudioDevice() == nullptr)
            error = devices->adoptOpenedAudioDevice (std::move (result.device)); // starts it: the processor prepares here
        else
            error = "another device is open";
    }
    if (error.isEmpty())
        outputSetAside = false;
    auto* open = devices != nullptr ? devices->getCurrentAudioDevice() : nullptr;
    logMessage ("Audio: reopen of \"" + reopeningOutputName + "\" done: "
                + (open != nullptr ? "\"" + open->getName() + "\" is open" : "no device opened (" + error + ")"));
    refreshSourceControls();
    return false;
}

void AudioPluginAudioProcessorEditor::leaveStalledOutputBehind()
{
    if (outputReopen.busy())
    {
        logMessage ("Audio: the open of \"" + reopeningOutputName + "\" still waits on the driver; it is left behind");
        outputReopen.abandon();
        standaloneOutputReopening.store (false, std::memory_order_release);
    }
    auto* devices = standaloneDevicesForEditor();
    auto* open = devices != nullptr ? devices->getCurrentAudioDevice() : nullptr;
    if (open == nullptr)
        return;
    // Silent for a few blocks' time: stuck, or about to be. Closing it would wait on the server.
    const double blockMs = open->getCurrentSampleRate() > 0.0
                               ? 1000.0 * open->getCurrentBufferSizeSamples() / open->getCurrentSampleRate()
                               : 0.0;
    if (! outputWatchdog.silentFor (processor.noteSummary.blockCounter.load(), watchdogClock(), juce::jmax (250.0, 3.0 * blockMs)))
        return;
    logMessage ("Audio: \"" + open->getName() + "\" has stopped answering; it is set aside at quit instead of closed");
    ParkedAudioDevices::park (devices->releaseCurrentAudioDevice());
}

bool AudioPluginAudioProcessorEditor::refuseTakeDuringOutputReopen()
{
    if (! outputSetAside || anyRecordingActive (processor))
        return false;
    const juce::String text ("The audio output is being reopened: start the take once it plays again.");
    logMessage ("Take not started: " + text);
    showProblem (text, 4000);
    return true;
}

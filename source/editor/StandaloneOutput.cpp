// The standalone program's audio output over its life (see StandaloneOutput.h). A stopped output
// is never closed: its driver thread is stuck in the sound server, and closing it waits on that
// thread and, in JUCE's ALSA close, ends with the PCM closed under it and the thread killed,
// which takes the program down when the server comes back. It is taken out of the device manager
// unclosed and parked (ParkedAudioDevices: closed on a thread of its own once it answers again or
// its driver thread has ended). Only the device work of the fresh open (making the device and
// opening it, which waits as long as the server does) runs on the worker; the open device is
// started here, on the message thread, so the processor prepares here as on any other open and
// nothing the user changes meanwhile races it. The worker makes the device from a driver of its
// own, never from the device manager's: the manager scans its driver on this thread (the device
// choices) and frees it at quit, when a worker still waiting is left behind. That driver lives as
// long as the device (DeviceWithOwnDriver), in the device manager or parked.

#include "editor/StandaloneOutput.h"

#include "editor/StandaloneHooks.h"
#include "engine/DeviceWithOwnDriver.h"
#include "engine/Log.h"
#include "engine/ParkedAudioDevices.h"

#include <condition_variable>
#include <mutex>
#include <thread>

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

/** Closes (and frees) a device on a thread of its own, where waiting on its server harms no
    one. */
void closeElsewhere (std::unique_ptr<juce::AudioIODevice> device)
{
    if (device != nullptr)
        std::thread ([d = std::move (device)]() mutable { d.reset(); }).detach();
}

/** At quit: closes a device on a thread of its own and waits at most `ms` for it; true when it
    closed. A close still waiting on its server goes on alone, and the device it closes is then
    never freed: the driver that made it may be gone by then (the device manager's, freed at quit),
    and the program is ending. */
bool closeWithin (std::unique_ptr<juce::AudioIODevice> device, double ms)
{
    struct Closing
    {
        std::mutex lock;
        std::condition_variable done;
        bool closed = false, leftBehind = false;
    };
    if (device == nullptr)
        return true;
    auto closing = std::make_shared<Closing>();
    std::thread ([closing, d = std::move (device)]() mutable
                 {
                     d->close();
                     const std::lock_guard<std::mutex> hold (closing->lock);
                     if (closing->leftBehind)
                         (void) d.release();
                     else
                         d.reset();
                     closing->closed = true;
                     closing->done.notify_all();
                 })
        .detach();
    std::unique_lock<std::mutex> hold (closing->lock);
    const bool closed = closing->done.wait_for (hold, std::chrono::duration<double, std::milli> (ms), [&] { return closing->closed; });
    closing->leftBehind = ! closed;
    return closed;
}
} // namespace

void StandaloneOutput::setCurrentAside (juce::AudioDeviceManager& devices)
{
    const int driverThread = host.audioThreadId ? host.audioThreadId() : 0;
    if (auto stalled = devices.releaseCurrentAudioDevice()) // the processor is released here, on this thread
    {
        logMessage ("Audio: \"" + stalled->getName() + "\" is set aside unclosed (closing it would wait on its driver)");
        ParkedAudioDevices::park (std::move (stalled), driverThread);
        parked = true;
    }
    setAside = true;
}

void StandaloneOutput::startReopen (juce::AudioDeviceManager* devices, Why why)
{
    const auto attempt = why == Why::attempt
                             ? "(attempt " + juce::String (watchdog.attempts()) + "/" + juce::String (OutputWatchdog::maxAttempts) + ")"
                             : juce::String (why == Why::serverBack ? "(a device set aside answers again: the server is back)"
                                                                    : "(tried again after giving up)");
    reopenStartedMs = lastTryMs = clock();
    const bool counted = why == Why::attempt;
    if (reopen.busy())
    {
        logMessage ("Audio: callback is not advancing -- the open of \"" + reopeningName
                    + "\" still waits on the driver; waiting on it again " + attempt);
        return;
    }
    auto* driver = devices != nullptr ? devices->getCurrentDeviceTypeObject() : nullptr;
    const auto setup = devices != nullptr ? devices->getAudioDeviceSetup() : juce::AudioDeviceManager::AudioDeviceSetup();
    if (driver == nullptr || setup.outputDeviceName.isEmpty())
    {
        if (counted)
            watchdog.reopenFinished (reopenStartedMs);
        return;
    }
    auto makeDriver = FreshAudioDrivers::makerFor (driver->getTypeName());
    if (! makeDriver && ! counted)
        return; // left in place by the attempts already, and told so
    if (! makeDriver)
    {
        logMessage ("Audio: callback is not advancing -- \"" + setup.outputDeviceName + "\" cannot be reopened off the message thread (no "
                    + driver->getTypeName() + " driver of its own can be made) " + attempt);
        if (counted)
            watchdog.reopenFinished (reopenStartedMs);
        return;
    }
    reopeningName = setup.outputDeviceName;
    logMessage (juce::String (counted ? "Audio: callback is not advancing -- reopening \"" : "Audio: reopening \"") + reopeningName
                + "\" off the message thread " + attempt);
    setCurrentAside (*devices);
    reopen.start ([makeDriver, setup] { return openOutputDevice (makeDriver, setup); });
    standaloneOutputReopening.store (reopen.busy(), std::memory_order_release);
}

bool StandaloneOutput::poll (juce::AudioDeviceManager* devices)
{
    if (! reopen.busy())
    {
        int outputsBack = 0;
        if (parked) // closed on threads of their own once they answer again or their thread ended
            parked = ParkedAudioDevices::sweep (&outputsBack) > 0;
        // After the give-up the output still comes back with the server. With no device at all
        // (the last open failed), a set-aside device that answers proves the server is back: a
        // fresh open follows, at most one per stopAfterMs. Otherwise a fresh open is tried every
        // retryAfterGiveUpMs, also when a device such a try took in fell silent again (a server
        // that answers a moment and stops again gets no more than that).
        const double now = clock(), sinceTry = now - lastTryMs;
        serverBack = (serverBack || outputsBack > 0) && setAside && watchdog.hasGivenUp();
        const bool noOutput = setAside || watchdog.silentFor (host.blockCount ? host.blockCount() : 0u, now, OutputWatchdog::stopAfterMs);
        const bool due = (serverBack && sinceTry >= OutputWatchdog::stopAfterMs) || sinceTry >= retryAfterGiveUpMs;
        if (watchdog.hasGivenUp() && noOutput && due && devices != nullptr && (! host.mayReopen || host.mayReopen()))
        {
            const auto why = serverBack ? Why::serverBack : Why::retry;
            serverBack = false;
            startReopen (devices, why);
        }
        return reopen.busy();
    }
    const double now = clock();
    if (! reopen.finished())
    {
        if (watchdog.isReopening() && now - reopenStartedMs >= openTimeoutMs)
        {
            logMessage ("Audio: the open of \"" + reopeningName + "\" has not finished after "
                        + juce::String (juce::roundToInt (openTimeoutMs / 1000.0))
                        + " s (the driver is not answering): a failed attempt");
            watchdog.reopenFinished (now);
        }
        return true;
    }
    if (watchdog.isReopening())
        watchdog.reopenFinished (now);
    takeIn (devices);
    return false;
}

void StandaloneOutput::takeIn (juce::AudioDeviceManager* devices)
{
    auto result = reopen.collect();
    standaloneOutputReopening.store (false, std::memory_order_release);
    lastTryMs = clock();
    auto error = result.error;
    if (result.device != nullptr)
    {
        if (devices != nullptr && devices->getCurrentAudioDevice() == nullptr)
            error = devices->adoptOpenedAudioDevice (std::move (result.device)); // starts it: the processor prepares here
        else
            error = "another device is open";
        closeElsewhere (std::move (result.device)); // not taken in: its close may wait on the server
    }
    if (error.isEmpty())
        setAside = false;
    auto* open = devices != nullptr ? devices->getCurrentAudioDevice() : nullptr;
    logMessage ("Audio: reopen of \"" + reopeningName + "\" done: "
                + (open != nullptr ? "\"" + open->getName() + "\" is open" : "no device opened (" + error + ")"));
    if (host.reopenEnded)
        host.reopenEnded();
}

void StandaloneOutput::watch (juce::AudioDeviceManager* devices)
{
    auto* open = devices != nullptr ? devices->getCurrentAudioDevice() : nullptr;
    if (open != nullptr)
        setAside = false;
    // An output set aside by a reopen is still waited for until one opens.
    const auto action = watchdog.step (host.blockCount ? host.blockCount() : 0u, clock(), open != nullptr || setAside,
                                       ! host.mayReopen || host.mayReopen());
    if (action == OutputWatchdog::Action::reopen)
    {
        startReopen (devices, Why::attempt);
    }
    else if (action == OutputWatchdog::Action::giveUp)
    {
        lastTryMs = clock();
        logMessage ("Audio: giving up on \"" + reopeningName + "\" until it runs again");
        if (host.gaveUp)
            host.gaveUp (reopeningName);
    }
}

void StandaloneOutput::deviceChosen()
{
    if (reopen.busy())
    {
        logMessage ("Audio: the open of \"" + reopeningName + "\" still waits on the driver; the device chosen replaces it");
        reopen.abandon(); // its device, if it ever comes, is closed on the worker
        standaloneOutputReopening.store (false, std::memory_order_release);
    }
    if (watchdog.isReopening())
        watchdog.reopenFinished (clock());
    watchdog.restart();
}

void StandaloneOutput::quit (juce::AudioDeviceManager* devices)
{
    if (reopen.busy())
    {
        logMessage ("Audio: the open of \"" + reopeningName + "\" still waits on the driver; it is left behind");
        reopen.abandon();
        standaloneOutputReopening.store (false, std::memory_order_release);
    }
    auto* open = devices != nullptr ? devices->getCurrentAudioDevice() : nullptr;
    if (open == nullptr)
        return;
    const auto name = open->getName();
    // Silent for a few blocks' time: stuck, or about to be. It is never closed (see above).
    const double blockMs = open->getCurrentSampleRate() > 0.0
                               ? 1000.0 * open->getCurrentBufferSizeSamples() / open->getCurrentSampleRate()
                               : 0.0;
    if (watchdog.silentFor (host.blockCount ? host.blockCount() : 0u, clock(), juce::jmax (250.0, 3.0 * blockMs)))
    {
        logMessage ("Audio: \"" + name + "\" has stopped answering; it is set aside at quit instead of closed");
        ParkedAudioDevices::park (devices->releaseCurrentAudioDevice());
        return;
    }
    // Playing a moment ago, but its server may have stopped since (a close of a PulseAudio or
    // JACK client waits on the server whatever the driver's thread does): closed on a thread of
    // its own, and left to it when that takes longer than the quit may.
    if (! closeWithin (devices->releaseCurrentAudioDevice(), quitCloseMs))
        logMessage ("Audio: \"" + name + "\" did not close within " + juce::String (juce::roundToInt (quitCloseMs))
                    + " ms at quit (its server is not answering); it is left to close on its own");
}

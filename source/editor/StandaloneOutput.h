#pragma once

#include "editor/OutputReopenWorker.h"
#include "editor/OutputWatchdog.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <cstdint>
#include <functional>

/** The standalone program's audio output from its watch to its end: it watches the output's
    blocks, sets a device that stopped aside unclosed, opens a fresh one off the message thread
    and takes it into the device manager, tries again whenever the sound server is back (however
    long it was away), and at quit leaves nothing the program waits on. The first open and the
    player's choices stay the editor's (AudioOutputControls), which tells this owner of a choice
    (`deviceChosen`) and asks it whether the device lists may be scanned now.

    Thread rule: every member is called on the message thread. Work on a device that may wait on
    a sound server (making, opening, closing) runs on threads of their own, whose results the
    owner polls from `poll`; nothing here waits on such a thread, except `quit`, which waits at
    most `quitCloseMs` for a close and then leaves the device to its thread. */
class StandaloneOutput
{
public:
    struct Host
    {
        std::function<uint32_t()> blockCount;                // blocks the output has delivered
        std::function<int()> audioThreadId;                  // the thread that delivered the last one
        std::function<bool()> mayReopen;                     // false while a take runs
        std::function<void (const juce::String&)> gaveUp;    // the output's name: tell the user once
        std::function<void()> reopenEnded;                   // a reopen's open came back, with a device or not
    };

    /** An open that has not finished after this long is a failed attempt. */
    static constexpr double openTimeoutMs = 3000.0;
    /** After the give-up, a fresh open is tried this often (one at a time) until one plays. */
    static constexpr double retryAfterGiveUpMs = 10000.0;
    /** The longest a quit waits for the output to close. */
    static constexpr double quitCloseMs = 500.0;

    explicit StandaloneOutput (Host hostToUse) : host (std::move (hostToUse)) {}
    ~StandaloneOutput() = default;

    /** Takes a finished open's device in and sweeps the set-aside devices; after the give-up it
        starts a fresh open when one of them answers again (the server is back) or every
        retryAfterGiveUpMs. True while an open runs: the editor then leaves the device manager's
        output alone. */
    bool poll (juce::AudioDeviceManager* devices);
    /** One look at the output's blocks: starts a reopen or gives up (see OutputWatchdog). */
    void watch (juce::AudioDeviceManager* devices);
    /** The player chose a device or driver: the episode is forgotten and an open still waiting
        loses (its device is closed on its own thread when it arrives). */
    void deviceChosen();
    /** After a sleep or a stall of the whole program: the episode is forgotten. */
    void restart() { watchdog.restart(); }
    /** At quit: an open still running is left behind, an output silent for a few blocks' time is
        set aside, any other is closed on a thread of its own and left to it after quitCloseMs.
        The device manager holds no device afterwards. */
    void quit (juce::AudioDeviceManager* devices);

    /** A reopen took the output away and no device has opened since. */
    bool isSetAside() const { return setAside; }
    bool isOpenPending() const { return reopen.busy(); }
    bool isOpenFinished() const { return reopen.finished(); }
    /** Scanning a driver opens devices to learn what they can do, which waits on a stopped
        server: not while the output is set aside. The last scan's lists stay usable. */
    bool mayScanDevices() const { return ! setAside; }
    /** An open to poll on every frame (the editor does not rest meanwhile: an open that hangs
        counts as a failed attempt after openTimeoutMs). The rest is polled by the slow tick. */
    bool needsTicks() const { return reopen.busy(); }
    int attempts() const { return watchdog.attempts(); }
    bool hasGivenUp() const { return watchdog.hasGivenUp(); }

    /** The clock the watch runs on; the millisecond counter unless a test sets another. */
    std::function<double()> clock = [] { return juce::Time::getMillisecondCounterHiRes(); };

private:
    enum class Why
    {
        attempt,    // one of the episode's counted attempts
        serverBack, // after the give-up: a set-aside device answered
        retry       // after the give-up: the periodic try
    };
    void startReopen (juce::AudioDeviceManager* devices, Why why);
    void takeIn (juce::AudioDeviceManager* devices);
    void setCurrentAside (juce::AudioDeviceManager& devices);

    Host host;
    OutputWatchdog watchdog;
    OutputReopenWorker reopen;
    juce::String reopeningName;
    double reopenStartedMs = 0.0, lastTryMs = 0.0;
    bool setAside = false, parked = false;
    bool serverBack = false; // after the give-up, with no device: a set-aside device answered

    JUCE_DECLARE_NON_COPYABLE (StandaloneOutput)
};

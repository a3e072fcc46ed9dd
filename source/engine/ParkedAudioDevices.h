#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

/** Where a device that stopped answering goes instead of being closed. Closing a device whose
    driver thread is stuck (a sound server that stopped feeding it) waits on that thread, and the
    class library ends such a wait by killing the thread, which takes the program down. A parked
    device is only watched: once it delivers a block again it is closed on a thread of its own, and
    so is one whose driver thread has ended (a server killed: the thread ended on its write
    failure and never answers; its close does not wait on it); one that never does either is left
    alone for the rest of the run. Thread-safe. */
namespace ParkedAudioDevices
{
/** Takes over `devices` (its callbacks already removed) until its device answers again. */
void park (std::unique_ptr<juce::AudioDeviceManager> devices);
/** Takes over a device taken out of its manager unclosed (already stopped) until it answers again.
    `driverThreadId` is the system's number of the thread that delivered its blocks (ThreadIds),
    0 when unknown. */
void park (std::unique_ptr<juce::AudioIODevice> device, int driverThreadId = 0);
/** Closes, each on its own thread, the parked devices that delivered a block since they were
    parked or whose driver thread has ended; returns how many are still parked. `outputsBack`, when
    given, gets how many of the closed were outputs that answered again (their server is back).
    Cheap; called on every frame while something is parked. */
int sweep (int* outputsBack = nullptr);
} // namespace ParkedAudioDevices

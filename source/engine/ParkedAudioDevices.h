#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

/** Where a device that stopped answering goes instead of being closed. Closing a device whose
    driver thread is stuck (a sound server that stopped feeding it) waits on that thread, and the
    class library ends such a wait by killing the thread, which takes the program down. A parked
    device is only watched: once it delivers a block again it is closed on a thread of its own;
    one that never does is left alone for the rest of the run. Thread-safe. */
namespace ParkedAudioDevices
{
/** Takes over `devices` (its callbacks already removed) until its device answers again. */
void park (std::unique_ptr<juce::AudioDeviceManager> devices);
/** Takes over a device taken out of its manager unclosed (already stopped) until it answers again. */
void park (std::unique_ptr<juce::AudioIODevice> device);
/** Closes, each on its own thread, the parked devices that delivered a block since they were
    parked; returns how many are still parked. Cheap; called whenever a device is opened or closed. */
int sweep();
} // namespace ParkedAudioDevices

#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>

/** Makers of audio drivers (device types) that belong to nobody else. A device manager's driver
    is the manager's: it scans it on the message thread and frees it when it goes, so work on
    another thread that needs a driver makes one of the same kind through the maker for its name.
    ALSA's and JACK's are known; a test adds the maker of its own driver kind. */
namespace FreshAudioDrivers
{
/** Makes a new driver; callable on any thread, and as long as its copy lives. */
using Make = std::function<std::unique_ptr<juce::AudioIODeviceType>()>;

/** The maker of drivers named `typeName`; empty when no maker of that kind is known. */
Make makerFor (const juce::String& typeName);

/** Sets the maker of drivers named `typeName` (an empty one removes it). Its owner sets it back
    to what makerFor gave before once its drivers may no longer be made. */
void setMaker (const juce::String& typeName, Make make);
} // namespace FreshAudioDrivers

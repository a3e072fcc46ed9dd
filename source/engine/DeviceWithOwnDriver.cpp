/*
 * Makes an audio device from a new driver and binds their lifetimes. The factory makes the driver,
 * scans it, asks it for the device and moves both into the wrapper; if either is missing it
 * returns null with a reason.
 */
#include "engine/DeviceWithOwnDriver.h"

std::unique_ptr<juce::AudioIODevice> DeviceWithOwnDriver::make (const FreshAudioDrivers::Make& makeDriver, const juce::String& outputName,
                                                                const juce::String& inputName, juce::String& error)
{
    auto driver = makeDriver ? makeDriver() : nullptr;
    if (driver == nullptr)
    {
        error = "no driver to make the device with";
        return nullptr;
    }
    driver->scanForDevices();
    std::unique_ptr<juce::AudioIODevice> device (driver->createDevice (outputName, inputName));
    if (device == nullptr)
    {
        error = "the driver has no device \"" + outputName + "\"";
        return nullptr;
    }
    return std::make_unique<DeviceWithOwnDriver> (std::move (driver), std::move (device));
}

// The base class is initialised before the members, so dev is still valid when its names are read;
// it must not be null.
DeviceWithOwnDriver::DeviceWithOwnDriver (std::unique_ptr<juce::AudioIODeviceType> d, std::unique_ptr<juce::AudioIODevice> dev)
    : AudioIODevice (dev->getName(), dev->getTypeName()), driver (std::move (d)), device (std::move (dev))
{
}

DeviceWithOwnDriver::~DeviceWithOwnDriver()
{
    device.reset(); // closes it, and it may still call its driver meanwhile
    driver.reset();
}

/*
 * Finds a function that makes audio drivers by the driver's name. Makers set at run time live in
 * one mutex-guarded map and take precedence over the built-in ones. A lookup returns a copy, so
 * making a driver happens outside the lock.
 */
#include "engine/FreshAudioDrivers.h"

#include <map>
#include <mutex>

namespace
{
struct Makers
{
    std::mutex lock;
    std::map<juce::String, FreshAudioDrivers::Make> byName;
};

Makers& makers()
{
    static Makers m;
    return m;
}

/** The kinds the class library makes on this platform, by the names its drivers carry. */
FreshAudioDrivers::Make builtInMaker (const juce::String& typeName)
{
    using Create = juce::AudioIODeviceType* (*) ();
    Create create = nullptr;
    if (typeName == "ALSA")
        create = &juce::AudioIODeviceType::createAudioIODeviceType_ALSA;
    else if (typeName == "JACK")
        create = &juce::AudioIODeviceType::createAudioIODeviceType_JACK;
    if (create == nullptr)
        return {};
    // Wraps the raw pointer so the caller owns the new driver; a null from the library stays null.
    return [create] { return std::unique_ptr<juce::AudioIODeviceType> (create()); };
}
} // namespace

FreshAudioDrivers::Make FreshAudioDrivers::makerFor (const juce::String& typeName)
{
    {
        const std::lock_guard<std::mutex> hold (makers().lock);
        const auto added = makers().byName.find (typeName);
        if (added != makers().byName.end())
            return added->second;
    }
    return builtInMaker (typeName);
}

void FreshAudioDrivers::setMaker (const juce::String& typeName, Make make)
{
    const std::lock_guard<std::mutex> hold (makers().lock);
    // Removing an entry uncovers the built-in maker again: after an empty one for "ALSA", makerFor
    // gives the library's.
    if (make)
        makers().byName[typeName] = std::move (make);
    else
        makers().byName.erase (typeName);
}

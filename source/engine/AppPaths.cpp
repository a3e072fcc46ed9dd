/*
 * Locates the per-user data folder; ensureAppDataFolder builds on the plain lookup and requests
 * the directory's creation.
 */
#include "engine/AppPaths.h"

namespace harmolux
{
juce::File appDataFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Harmolux");
}

juce::File ensureAppDataFolder()
{
    auto folder = appDataFolder();
    folder.createDirectory();
    return folder;
}
} // namespace harmolux

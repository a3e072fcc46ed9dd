/*
 * Opens files and folders with the desktop's own programs through xdg-open. The reveal functions
 * choose which path to open and hand it to openWithDesktop, which looks the opener up and starts
 * it; a false result comes with a reason in `problem`.
 */
#include "services/DesktopOpen.h"

#include "services/ProgramLauncher.h"

namespace harmolux
{
namespace
{
constexpr const char* opener = "xdg-open";
}

bool openWithDesktop (const juce::File& target, juce::String& problem, const juce::String& searchPath)
{
    const auto path = target.getFullPathName();
    if (path.isEmpty() || ! target.exists())
    {
        problem = path.isEmpty() ? juce::String ("no file was named") : "\"" + path + "\" does not exist";
        return false;
    }
    const auto folders = searchPath.isNotEmpty() ? searchPath
                                                 : juce::SystemStats::getEnvironmentVariable ("PATH", {});
    const auto program = findProgramOnPath (opener, folders);
    if (program == juce::File())
    {
        problem = "xdg-open was not found (install xdg-utils)";
        return false;
    }
    juce::String why;
    // The path is its own argument and no shell is involved, so spaces need no quoting. True means
    // the opener started, not that it showed anything.
    if (! startProgram ({ program.getFullPathName(), path }, why))
    {
        problem = "xdg-open could not be started: " + why;
        return false;
    }
    return true;
}

bool revealInFileManager (const juce::File& target, juce::String& problem, const juce::String& searchPath)
{
    // Passed on only to get the matching problem text.
    if (target.getFullPathName().isEmpty() || ! target.exists())
        return openWithDesktop (target, problem, searchPath);
    return openWithDesktop (target.isDirectory() ? target : target.getParentDirectory(), problem, searchPath);
}

bool revealFileOrFolder (const juce::File& target, juce::String& problem, const juce::String& searchPath)
{
    if (target.getFullPathName().isEmpty())
    {
        problem = "no file was named";
        return false;
    }
    if (target.exists())
        return revealInFileManager (target, problem, searchPath);
    // The target does not exist, so its folder is opened; if that is missing too, openWithDesktop
    // fails with the reason.
    return openWithDesktop (target.getParentDirectory(), problem, searchPath);
}
} // namespace harmolux

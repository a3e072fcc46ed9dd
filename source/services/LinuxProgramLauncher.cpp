#include "services/ProgramLauncher.h"

#include "engine/CrashHandler.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <vector>

extern char** environ;

namespace harmolux
{
juce::File findProgramOnPath (const juce::String& name, const juce::String& searchPath)
{
    if (name.isEmpty() || name.containsChar ('/'))
        return {};
    for (const auto& folder : juce::StringArray::fromTokens (searchPath, ":", {}))
    {
        if (! juce::File::isAbsolutePath (folder))
            continue;
        const auto candidate = juce::File (folder).getChildFile (name);
        if (candidate.existsAsFile() && ::access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate;
    }
    return {};
}

bool startProgram (const juce::StringArray& argv, juce::String& problem)
{
    if (argv.isEmpty() || argv[0].isEmpty())
    {
        problem = "no program named";
        return false;
    }
    std::vector<std::string> strings;
    for (const auto& a : argv)
        strings.push_back (a.toStdString());
    std::vector<char*> pointers;
    for (auto& s : strings)
        pointers.push_back (s.data());
    pointers.push_back (nullptr);

    pid_t child = 0;
    const int result = ::posix_spawnp (&child, pointers[0], nullptr, nullptr, pointers.data(), environ);
    if (result != 0)
    {
        problem = juce::String (std::strerror (result));
        return false;
    }
    // Reaped when it ends, so no zombie stays behind.
    std::thread ([child]
    {
        harmolux::prepareThreadForCrashes();
        ::waitpid (child, nullptr, 0);
    }).detach();
    return true;
}
} // namespace harmolux

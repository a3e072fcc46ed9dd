#include "services/ProgramLauncher.h"

#include "engine/CrashHandler.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace harmolux
{
namespace
{
/** Spawns strings[0] (searched on PATH when asked) with the rest as its arguments and leaves a
    thread that reaps it when it ends, so no zombie stays behind; that thread first records the
    end in `exit` when one is asked for. glibc's posix_spawn reports a failed exec as its own
    result. */
bool spawnAndReapProgram (std::vector<std::string> strings, bool searchPath, const posix_spawn_file_actions_t* actions,
                          juce::String& problem, std::shared_ptr<HelperExit>* exit = nullptr)
{
    std::vector<char*> pointers;
    for (auto& s : strings)
        pointers.push_back (s.data());
    pointers.push_back (nullptr);

    pid_t child = 0;
    const int result = searchPath ? ::posix_spawnp (&child, pointers[0], actions, nullptr, pointers.data(), environ)
                                  : ::posix_spawn (&child, pointers[0], actions, nullptr, pointers.data(), environ);
    if (result != 0)
    {
        problem = juce::String (std::strerror (result));
        return false;
    }
    std::shared_ptr<HelperExit> record;
    if (exit != nullptr)
        *exit = record = std::make_shared<HelperExit> (child);
    std::thread ([child, record]
    {
        harmolux::prepareThreadForCrashes();
        if (record != nullptr)
        {
            // Seen without reaping, so the id is not free for another process until it is recorded.
            siginfo_t info {};
            while (::waitid (P_PID, (id_t) child, &info, WEXITED | WNOWAIT) < 0 && errno == EINTR)
            {
            }
            record->markEnded();
        }
        while (::waitpid (child, nullptr, 0) < 0 && errno == EINTR)
        {
        }
    }).detach();
    return true;
}
} // namespace

bool HelperExit::hasEnded() const
{
    if (ended.load())
        return true;
    // Not recorded yet, so not reaped yet: the id is still the helper's.
    siginfo_t info {};
    if (::waitid (P_PID, (id_t) pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
        return true;
    return ended.load();
}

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
    return spawnAndReapProgram (strings, true, nullptr, problem);
}

bool startHelperProgram (const juce::File& executable, const juce::StringArray& arguments, juce::String& problem,
                         std::shared_ptr<HelperExit>* exit)
{
    if (executable == juce::File())
    {
        problem = "no program named";
        return false;
    }
    std::vector<std::string> strings { executable.getFullPathName().toStdString() };
    for (const auto& a : arguments)
        strings.push_back (a.toStdString());

    posix_spawn_file_actions_t actions;
    if (const int failed = ::posix_spawn_file_actions_init (&actions); failed != 0)
    {
        problem = juce::String (std::strerror (failed));
        return false;
    }
    int failed = ::posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (failed == 0)
        failed = ::posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);
    const bool started = failed == 0 && spawnAndReapProgram (strings, false, &actions, problem, exit);
    if (failed != 0)
        problem = juce::String (std::strerror (failed));
    ::posix_spawn_file_actions_destroy (&actions);
    return started;
}
} // namespace harmolux

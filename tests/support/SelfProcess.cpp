/*
 * Starts this test executable again as a child process for a chosen gtest filter, collects what it
 * prints and turns the way it ended into one number. The child's environment is a copy of this
 * process's with the caller's variables laid over it, plus the HOME in use here. Standard output
 * and standard error share one pipe, read while the child runs so that a full pipe cannot block
 * it. In the child, adoptParentHomeIfChild() reads the variable that runTestInChild() added and
 * points HOME and three XDG folders at the parent's.
 */
#include "support/SelfProcess.h"

#include "support/TestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

extern char** environ;

namespace harmolux::test
{
namespace
{
/** Our environment with these variables set (replacing any of the same name). */
std::vector<std::string> childEnvironment (const std::vector<std::pair<juce::String, juce::String>>& extra)
{
    std::vector<std::string> entries;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e)
    {
        const std::string entry (*e);
        bool replaced = false;
        // The "=" belongs to the prefix: an extra HOME drops "HOME=/root" but keeps "HOMEPATH=x".
        for (const auto& [name, value] : extra)
            replaced = replaced || entry.rfind (name.toStdString() + "=", 0) == 0;
        if (! replaced)
            entries.push_back (entry);
    }
    for (const auto& [name, value] : extra)
        entries.push_back (name.toStdString() + "=" + value.toStdString());
    return entries;
}

// The pointers lead into the strings, so the vector passed in must outlive them and stay
// unchanged. The null at the end is how posix_spawn finds the end of both lists.
std::vector<char*> pointersTo (std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (auto& s : strings)
        pointers.push_back (s.data());
    pointers.push_back (nullptr);
    return pointers;
}

// An exit with 3 gives 3; an end by signal 11 gives 128 + 11 = 139.
int exitCodeOf (int status)
{
    if (WIFEXITED (status))
        return WEXITSTATUS (status);
    return WIFSIGNALED (status) ? 128 + WTERMSIG (status) : -1;
}
} // namespace

int runTestInChild (const juce::String& gtestFilter, const std::vector<std::pair<juce::String, juce::String>>& environment,
                    int timeoutMs, juce::String* output)
{
    // posix_spawn, not fork: a forked child of this busy, many-threaded process could hang
    // before exec on a lock another thread held at the fork (under AddressSanitizer the
    // allocator's).
    auto extra = environment;
    extra.emplace_back ("HARMOLUX_TEST_PARENT_HOME", testHome().getFullPathName());
    auto envStrings = childEnvironment (extra);
    std::vector<std::string> argStrings { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString(),
                                          ("--gtest_filter=" + gtestFilter).toStdString() };
    auto env = pointersTo (envStrings);
    auto args = pointersTo (argStrings);

    int fds[2];
    // The close-on-exec flag is not copied by dup2, so the child keeps the write end only as its
    // descriptors 1 and 2.
    if (::pipe2 (fds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init (&actions);
    ::posix_spawn_file_actions_adddup2 (&actions, fds[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2 (&actions, fds[1], STDERR_FILENO);
    pid_t child = 0;
    const int spawned = ::posix_spawn (&child, args[0], &actions, nullptr, args.data(), env.data());
    ::posix_spawn_file_actions_destroy (&actions);
    ::close (fds[1]);
    if (spawned != 0)
    {
        ::close (fds[0]);
        return -1;
    }

    // Read until the child has ended, then what is left in the pipe (something it started may
    // keep the pipe open after it ends), or until the time is up.
    ::fcntl (fds[0], F_SETFL, ::fcntl (fds[0], F_GETFL) | O_NONBLOCK);
    std::string text;
    const auto drain = [&]
    {
        char chunk[4096];
        ssize_t n = 0;
        while ((n = ::read (fds[0], chunk, sizeof (chunk))) > 0)
            text.append (chunk, (size_t) n);
        // Zero means end of file, which can come only because the parent closed its own write end
        // above. An empty pipe that is still open gives -1 instead.
        return n == 0; // every writer has closed it
    };
    int status = 0;
    bool ended = false;
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! ended && juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        pollfd ready { fds[0], POLLIN, 0 };
        ::poll (&ready, 1, 20);
        const bool closed = drain();
        // Output written between the drain above and this check is picked up by the second drain.
        // When the pipe closes before the child ends, poll returns at once, and the short sleep
        // keeps the loop from spinning.
        ended = ::waitpid (child, &status, WNOHANG) == child;
        if (ended)
            drain();
        else if (closed)
            juce::Thread::sleep (5);
    }
    ::close (fds[0]);
    // Filled on a timeout too, with what had arrived by then.
    if (output != nullptr)
        *output = juce::String::fromUTF8 (text.data(), (int) text.size());
    if (! ended)
    {
        ::kill (child, SIGKILL);
        ::waitpid (child, nullptr, 0);
        return -1;
    }
    return exitCodeOf (status);
}

bool adoptParentHomeIfChild()
{
    const char* home = std::getenv ("HARMOLUX_TEST_PARENT_HOME");
    if (home == nullptr || *home == 0)
        return false;
    const std::string h (home);
    setenv ("HOME", h.c_str(), 1);
    setenv ("XDG_CONFIG_HOME", (h + "/.config").c_str(), 1);
    setenv ("XDG_DATA_HOME", (h + "/.local/share").c_str(), 1);
    setenv ("XDG_CACHE_HOME", (h + "/.cache").c_str(), 1);
    return true;
}
} // namespace harmolux::test

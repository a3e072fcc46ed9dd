#include "support/SelfProcess.h"

#include "support/TestSupport.h"

#include <cstdlib>

namespace harmolux::test
{
int runTestInChild (const juce::String& gtestFilter, const std::vector<std::pair<juce::String, juce::String>>& environment,
                    int timeoutMs, juce::String* output)
{
    // juce::ChildProcess passes our environment on; set the extra variables around the start only.
    std::vector<std::pair<juce::String, juce::String>> all (environment);
    all.emplace_back ("HARMOLUX_TEST_PARENT_HOME", testHome().getFullPathName());
    for (const auto& [name, value] : all)
        setenv (name.toRawUTF8(), value.toRawUTF8(), 1);

    juce::ChildProcess child;
    const bool started = child.start (juce::StringArray { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                                          "--gtest_filter=" + gtestFilter },
                                      juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    for (const auto& entry : all)
        unsetenv (entry.first.toRawUTF8());
    if (! started)
        return -1;

    juce::String text;
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    char chunk[4096];
    while (juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        const int n = child.readProcessOutput (chunk, sizeof (chunk));
        if (n > 0)
            text += juce::String::fromUTF8 (chunk, n);
        else if (! child.isRunning())
            break;
        else
            juce::Thread::sleep (5);
    }
    if (output != nullptr)
        *output = text;
    if (child.isRunning())
    {
        child.kill();
        return -1;
    }
    return (int) child.getExitCode();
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

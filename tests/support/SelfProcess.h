#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace harmolux::test
{
/** Runs one test of this test program in a child process, with extra environment variables set
    for the child only; returns its exit code (-1 when it did not end within the time, 128 + the
    signal's number when a signal ended it). The child
    sees HARMOLUX_TEST_PARENT_HOME, the parent's temporary HOME, so it can share its files. */
int runTestInChild (const juce::String& gtestFilter, const std::vector<std::pair<juce::String, juce::String>>& environment,
                    int timeoutMs, juce::String* output = nullptr);

/** True in a child started by runTestInChild; such a child moves into the parent's HOME. */
bool adoptParentHomeIfChild();
} // namespace harmolux::test

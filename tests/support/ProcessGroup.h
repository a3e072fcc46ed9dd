#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <utility>
#include <vector>

namespace harmolux::test
{
struct GroupMember
{
    int pid = 0;
    juce::String name; // the kernel's short name of the process (at most 15 characters)
};

/** The processes of a process group that have not ended (zombies waiting for a parent that
    collects them count as ended), read from /proc. */
std::vector<GroupMember> liveMembersOfGroup (int group);

/** True while a live process of the group has this short name. */
bool groupHasMember (int group, const juce::String& name);

/** What runChildAndKillIt saw. */
struct ChildKilledMidWay
{
    bool reported = false;   // the child wrote its marker
    bool memberSeen = false; // a process of the given name lived in the child's group
    int exitCode = 0;        // the child's, 128 + SIGKILL when the kill ended it
    juce::StringArray lines; // the marker's lines: the child's process id first
};

/** Runs one test of this program in a child process (runTestInChild with these variables), which
    makes itself a process group and writes its process id as the first line of `marker`; waits
    for that and for a process named `member` in its group (each up to hangGuardMs), then kills
    the child with SIGKILL and waits for it. */
ChildKilledMidWay runChildAndKillIt (const juce::String& gtestFilter,
                                     const std::vector<std::pair<juce::String, juce::String>>& environment,
                                     const juce::File& marker, const juce::String& member);

/** Waits up to hangGuardMs until the condition holds, without running the message loop. */
bool waitWithoutMessages (const std::function<bool()>& condition);
} // namespace harmolux::test

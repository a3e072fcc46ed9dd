#pragma once

#include <juce_core/juce_core.h>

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
} // namespace harmolux::test

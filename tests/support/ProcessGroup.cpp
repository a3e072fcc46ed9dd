/*
 * Looks up the processes of a group in /proc, and builds on that a run in which a child test is
 * killed midway. That run waits for the child's marker file, then for a named process in the
 * child's group, and sends the kill in either case once the process id is known. The waits sleep
 * between checks and give up at the hang guard.
 */
#include "support/ProcessGroup.h"

#include "support/HangGuard.h"
#include "support/SelfProcess.h"

#include <csignal>
#include <thread>

namespace harmolux::test
{
std::vector<GroupMember> liveMembersOfGroup (int group)
{
    std::vector<GroupMember> found;
    for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        const auto pid = entry.getFileName().getIntValue();
        // Entries of /proc that are not processes, such as "meminfo" or "self", read as 0.
        if (pid <= 0)
            continue;
        // A process may end between the listing and this read; the text is then empty, gives fewer
        // than three fields and is passed over.
        const auto stat = entry.getChildFile ("stat").loadFileAsString();
        // A name may itself hold spaces and brackets, hence the first "(" and the last ")": "42 (a
        // b) c) S 1 40" gives the name "a b) c" and group 40.
        const auto name = stat.fromFirstOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false);
        juce::StringArray fields;
        fields.addTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", "");
        // After the name: state, parent, process group.
        if (fields.size() >= 3 && fields[2].getIntValue() == group && fields[0] != "Z" && fields[0] != "X")
            found.push_back ({ pid, name });
    }
    return found;
}

bool groupHasMember (int group, const juce::String& name)
{
    for (const auto& m : liveMembersOfGroup (group))
        if (m.name == name)
            return true;
    return false;
}

bool waitWithoutMessages (const std::function<bool()>& condition)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + hangGuardMs;
    while (! condition() && juce::Time::getMillisecondCounterHiRes() < end)
        juce::Thread::sleep (10);
    // Asked once more, so a condition that comes true right at the deadline still counts; it must
    // bear being called again after it held.
    return condition();
}

ChildKilledMidWay runChildAndKillIt (const juce::String& gtestFilter,
                                     const std::vector<std::pair<juce::String, juce::String>>& environment,
                                     const juce::File& marker, const juce::String& member)
{
    ChildKilledMidWay seen;
    // Running the child blocks until it ends, so it gets a thread of its own. That thread writes
    // exitCode, which may be read only after the join.
    std::thread child ([&] { seen.exitCode = runTestInChild (gtestFilter, environment, 3 * hangGuardMs); });
    seen.reported = waitWithoutMessages ([&] { return marker.existsAsFile() && marker.getSize() > 0; });
    seen.lines.addLines (marker.loadFileAsString());
    const int program = seen.lines[0].getIntValue();
    seen.memberSeen = seen.reported && program > 0 && waitWithoutMessages ([&] { return groupHasMember (program, member); });
    // An empty marker gives 0, and kill() with 0 would signal this program's own process group.
    if (program > 0)
        kill (program, SIGKILL);
    child.join();
    return seen;
}
} // namespace harmolux::test

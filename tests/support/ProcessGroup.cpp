#include "support/ProcessGroup.h"

namespace harmolux::test
{
std::vector<GroupMember> liveMembersOfGroup (int group)
{
    std::vector<GroupMember> found;
    for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        const auto pid = entry.getFileName().getIntValue();
        if (pid <= 0)
            continue;
        const auto stat = entry.getChildFile ("stat").loadFileAsString();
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
} // namespace harmolux::test

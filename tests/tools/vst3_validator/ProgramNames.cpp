// Program names as a host's preset menu reads them: through the component's IUnitInfo, every
// program list and every program in it. JUCE's own hosting lists programs only when a plug-in
// has more than one, so the interface is asked directly, as the format vendor's validator does.

#include "Validator.h"

#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>

namespace validator
{
void programNameCheck (Subject& subject, Report& report)
{
    using namespace Steinberg;
    const juce::String name = "program names";
    juce::String error;
    auto plugin = subject.create (48000.0, 512, error);
    if (plugin == nullptr)
    {
        report.fail (name, error);
        return;
    }
    struct ComponentOf : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = static_cast<FUnknown*> (client.getIComponentPtr()); }
        FUnknown* component = nullptr;
    } visitor;
    plugin->getExtensions (visitor);
    Vst::IUnitInfo* units = nullptr;
    if (visitor.component == nullptr
        || visitor.component->queryInterface (Vst::IUnitInfo_iid, reinterpret_cast<void**> (&units)) != kResultOk
        || units == nullptr)
    {
        report.skip (name, "the component has no IUnitInfo");
        return;
    }

    juce::StringArray names, unnamed;
    int programs = 0;
    for (int32 list = 0; list < units->getProgramListCount(); ++list)
    {
        Vst::ProgramListInfo info {};
        if (units->getProgramListInfo (list, info) != kResultOk)
        {
            unnamed.add ("list " + juce::String (list) + " (no info)");
            continue;
        }
        for (int32 k = 0; k < info.programCount; ++k)
        {
            ++programs;
            Vst::String128 text {};
            const auto programName = units->getProgramName (info.id, k, text) == kResultOk
                                       ? juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (text)))
                                       : juce::String();
            names.add ("\"" + programName + "\"");
            if (programName.trim().isEmpty())
                unnamed.add (juce::String (list) + "/" + juce::String (k));
        }
    }
    units->release();
    report.check (unnamed.isEmpty(), name,
                  juce::String (programs) + " program(s): " + names.joinIntoString (", ")
                      + (unnamed.isEmpty() ? juce::String() : "; without a name: " + unnamed.joinIntoString (", ")));
}
} // namespace validator

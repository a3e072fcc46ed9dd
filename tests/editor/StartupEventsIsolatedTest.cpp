// The start-up usage events: once per process whatever the number of editors, with the host in a
// plug-in, one crash event per crash of the previous run, and nothing while sharing is off.
// Each suite runs in a process of its own: the events and the crash check are once per process.

#include "editor/AnalyticsCapture.h"
#include "editor/EditorRig.h"
#include "editor/StartupEvents.h"

#include <gtest/gtest.h>

namespace startupeventstest
{
using namespace editortest;

class StartupEventsIsolated : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        // The tests of this suite share a process, so without the reset the first one to tick
        // would use up the events for the rest.
        harmolux::resetStartupEventsClaim();
    }
    // A member, so it is in place before SetUp runs and outlives the editors made in the test
    // bodies.
    AnalyticsCapture analytics;
};

TEST_F (StartupEventsIsolated, TwoPluginEditorsSendOneAppOpenedWithTheHost)
{
    EditorRig first (juce::AudioProcessor::wrapperType_VST3);
    EditorRig second (juce::AudioProcessor::wrapperType_VST3);
    analytics.registerProcessor (&first.processor(), "vst3");
    analytics.registerProcessor (&second.processor(), "vst3");
    // Three rounds over two editors give six chances to send, and one event is expected.
    for (int i = 0; i < 3; ++i)
    {
        first.editor->tick();
        second.editor->tick();
    }
    const auto opened = analytics.named ("app_opened");
    ASSERT_EQ (opened.size(), 1u);
    EXPECT_EQ (opened[0].properties["host"].toString(), juce::String (juce::PluginHostType().getHostDescription()));
    EXPECT_TRUE (analytics.named ("crash_detected").empty()) << "a clean previous run";
}

TEST_F (StartupEventsIsolated, TheStandaloneProgramNamesNoHost)
{
    EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    analytics.registerProcessor (&rig.processor());
    rig.editor->tick();
    const auto opened = analytics.named ("app_opened");
    ASSERT_EQ (opened.size(), 1u);
    // Checked first because getDynamicObject returns null for a value that is no object, and the
    // next line dereferences it.
    ASSERT_TRUE (opened[0].properties.isObject());
    EXPECT_FALSE (opened[0].properties.getDynamicObject()->hasProperty ("host"));
}

TEST_F (StartupEventsIsolated, NothingWhileSharingIsOffAndNotLaterEither)
{
    EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    analytics.registerProcessor (&rig.processor());
    // The first tick passes with sharing off and still uses up the start-up events, so switching
    // sharing on before the second tick sends nothing late.
    HarmoluxAnalytics::setUsageSharing (false);
    rig.editor->tick();
    HarmoluxAnalytics::setUsageSharing (true);
    rig.editor->tick();
    EXPECT_TRUE (analytics.events().empty());
}

TEST_F (StartupEventsIsolated, ACrashRecordWithEmptyFieldsStillGivesOneEvent)
{
    EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    analytics.registerProcessor (&rig.processor());
    CrashRecord empty;
    empty.version = {};
    empty.exception = {};
    // Hands the record over directly, so no marker file is needed.
    harmolux::sendStartupEventsNow ({}, { empty });
    const auto crashes = analytics.named ("crash_detected");
    ASSERT_EQ (crashes.size(), 1u);
    EXPECT_EQ (crashes[0].properties["crash_type"].toString(), "");
    EXPECT_EQ (crashes[0].properties["crashed_version"].toString(), "");
    // A missing property would also convert to false, so the type is checked before the value.
    EXPECT_TRUE (crashes[0].properties["in_host"].isBool());
    EXPECT_FALSE ((bool) crashes[0].properties["in_host"]);
}

// Kept apart from the suite above because the marker has to be on disk before the first crash
// check of the process, and the tests above tick without one.
class CrashedRunStartupIsolated : public EditorTest
{
};

TEST_F (CrashedRunStartupIsolated, AMarkerLeftBehindGivesOneCrashEventAfterAppOpened)
{
    // The previous run died and left its marker in the application-data folder.
    const auto marker = crashMarkerFile();
    marker.getParentDirectory().createDirectory();
    // The signal name and the version are separated by a space and come back as crash_type and
    // crashed_version.
    ASSERT_TRUE (marker.replaceWithText ("SIGSEGV 0.9.3\n"));

    AnalyticsCapture analytics;
    harmolux::resetStartupEventsClaim();
    EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    analytics.registerProcessor (&rig.processor());
    rig.editor->tick();
    // The second tick shows that neither event is repeated.
    rig.editor->tick();

    const auto events = analytics.events();
    ASSERT_EQ (events.size(), 2u);
    EXPECT_EQ (events[0].name, "app_opened");
    EXPECT_EQ (events[1].name, "crash_detected");
    EXPECT_EQ (events[1].properties["crashed_version"].toString(), "0.9.3");
    EXPECT_EQ (events[1].properties["crash_type"].toString(), "SIGSEGV");
    EXPECT_FALSE ((bool) events[1].properties["in_host"]);
}
} // namespace startupeventstest

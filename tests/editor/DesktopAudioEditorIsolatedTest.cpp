// As a user meets it: the standalone editor opens a layout whose desktop audio is on, the capture
// starts against the computer's sound server, and what the computer plays reaches the analysers.

#include "canvas/LayoutFormat.h"
#include "canvas/LayoutStore.h"
#include "canvas/LayoutStoreTestSupport.h"
#include "editor/EditorRig.h"
#include "engine/PulseServerFixture.h"
#include "support/HangGuard.h"

using namespace editortest;
using Pulse = harmolux::test::PrivatePulseServer;

namespace
{
class DesktopAudioEditorIsolated : public EditorTest
{
protected:
    void SetUp() override
    {
        if (! harmolux::test::hasDisplay())
            GTEST_SKIP() << "needs a display";
        if (! Pulse::installed())
            GTEST_SKIP() << "pulseaudio is not installed (scripts/setup.sh)";
        EditorTest::SetUp();
        harmolux::test::clearLayoutStore();
        factorySeededMarkerFile().replaceWithText ("1");
    }

    Pulse pulse;
    harmolux::test::LogCapture log;
};
} // namespace

TEST_F (DesktopAudioEditorIsolated, LayoutWithDesktopAudioOnStartsTheCaptureAndTheToneReachesTheAnalysers)
{
    ASSERT_TRUE (pulse.startServer());

    // The layout the user saved last time: the default one, with desktop audio switched on.
    {
        EditorRig first (juce::AudioProcessor::wrapperType_Standalone);
        auto document = first.canvas().writeLayout (true);
        auto* audio = document->getChildByName ("Audio");
        ASSERT_NE (audio, nullptr);
        audio->setAttribute ("desktopOn", "1");
        ASSERT_TRUE (writeLayoutStoreText (layoutFile(), layout::layoutText (*document)));
        EXPECT_FALSE (first.processor().desktopCaptureOn.load());
    }

    // The next start reads it.
    EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    auto& p = rig.processor();
    ASSERT_TRUE (Pulse::waitForLog (log, "Desktop capture: started (48000 Hz, 2 ch)", harmolux::test::hangGuardMs)) << log.text();
    EXPECT_TRUE (p.desktopCaptureOn.load());
    EXPECT_TRUE (p.sourceHub.isSourceActive (SourceHub::desktopSlot));

    pulse.play (pulse.writeTone (1000.0, 0.5f, 10.0));
    const auto heard = Pulse::runUntilSteadyTone (rig.harness, 0.5 / std::sqrt (2.0), 6000);
    harmolux::test::pumpMessages (20);
    EXPECT_NEAR (heard.frequency, 1000.0, 20.0);
    EXPECT_NEAR (heard.rms, 0.5 / std::sqrt (2.0), 0.03);

    // Switched off with the layout, the capture stops.
    auto document = rig.canvas().writeLayout (true);
    document->getChildByName ("Audio")->setAttribute ("desktopOn", "0");
    rig.canvas().readLayout (*document, false);
    EXPECT_FALSE (p.desktopCaptureOn.load());
    EXPECT_FALSE (p.desktopCapture->isRunning());
    EXPECT_TRUE (log.contains ("Desktop capture: stopped"));
}

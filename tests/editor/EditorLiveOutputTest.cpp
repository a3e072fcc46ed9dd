// Tick step 5: the editor starts, restarts and stops the live output as the processor asks, and
// gives up after three failed starts.

#include "capture/LiveOutput.h"
#include "editor/EditorRig.h"

#include "../engine/LogCapture.h"

using namespace editortest;

namespace
{
struct RefusingLiveOutput : LiveOutput
{
    bool start (juce::ComponentPeer*, int, const juce::String&, int, juce::String&) override
    {
        ++starts;
        return false; // and no sentence: the editor makes one
    }
    bool stop() override { return false; }
    bool isRunning() const override { return false; }
    int starts = 0;
};

struct LiveOutputEditor
{
    LiveOutputEditor()
    {
        rig.editor->setSize (480, 320);
        rig.editor->addToDesktop (0);
        rig.editor->windowConfigured = true; // as if the standalone window held the editor
    }
    ~LiveOutputEditor()
    {
        rig.editor->removeFromDesktop();
    }
    EditorRig rig { juce::AudioProcessor::wrapperType_Standalone };
};
} // namespace

TEST_F (EditorTest, TheTickFollowsTheLiveOutputOptionAndItsAlphaMode)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "no X display";
    harmolux::test::LogCapture log;
    LiveOutputEditor le;
    auto& e = *le.rig.editor;
    auto& p = le.rig.processor();

    e.tick();
    EXPECT_FALSE (p.isLiveOutputRunning()) << "off until asked for";

    p.syphonEnabled = true;
    p.syphonAlphaMode = 2;
    e.tick();
    ASSERT_TRUE (p.isLiveOutputRunning()) << e.liveOutputError;
    EXPECT_EQ (e.liveOutputAlphaMode, 2);
    EXPECT_TRUE (juce::File ("/dev/shm/Harmolux_Premultiplied").exists());

    p.syphonAlphaMode = 0;
    e.tick();
    EXPECT_FALSE (p.isLiveOutputRunning()) << "stopped for one tick";
    EXPECT_TRUE (log.contains ("Shared memory: restarting for an alpha-mode change."));
    e.tick();
    ASSERT_TRUE (p.isLiveOutputRunning());
    EXPECT_EQ (e.liveOutputAlphaMode, 0);
    EXPECT_FALSE (juce::File ("/dev/shm/Harmolux_Premultiplied").exists());

    p.syphonEnabled = false;
    e.tick();
    EXPECT_FALSE (p.isLiveOutputRunning());
    EXPECT_EQ (e.liveOutputAlphaMode, -1);
    EXPECT_FALSE (juce::File ("/dev/shm/Harmolux").exists());
}

TEST_F (EditorTest, AFailingLiveOutputIsTriedThreeTimesWithGrowingWaits)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "no X display";
    harmolux::test::LogCapture log;
    LiveOutputEditor le;
    auto& e = *le.rig.editor;
    auto& p = le.rig.processor();
    RefusingLiveOutput* refusing = nullptr;
    p.videoServices.captureSupported = [] { return true; };
    p.videoServices.makeLiveOutput = [&refusing]() -> std::unique_ptr<LiveOutput>
    {
        auto o = std::make_unique<RefusingLiveOutput>();
        refusing = o.get();
        return o;
    };
    p.syphonEnabled = true;

    for (int attempt = 1; attempt <= 3; ++attempt)
    {
        SCOPED_TRACE (attempt);
        const auto before = juce::Time::getMillisecondCounter();
        e.tick();
        ASSERT_NE (refusing, nullptr);
        EXPECT_EQ (refusing->starts, attempt);
        EXPECT_EQ (e.liveOutputFailures, attempt);
        EXPECT_EQ (e.liveOutputError, "Could not start Shared memory.");
        const auto wait = (juce::int32) (e.liveOutputRetryAtMs - before);
        EXPECT_GE (wait, attempt * 2000);
        EXPECT_LE (wait, attempt * 2000 + 1000);
        e.tick();
        EXPECT_EQ (refusing->starts, attempt) << "not again before the wait is over";
        e.liveOutputRetryAtMs = juce::Time::getMillisecondCounter(); // the wait is over
    }
    EXPECT_EQ (log.count ("Shared memory: Could not start Shared memory."), 3);
    e.tick();
    e.tick();
    EXPECT_EQ (refusing->starts, 3) << "no fourth try until the option is switched again";
}

// Tick step 5: the editor starts, restarts and stops the live output as the processor asks, and
// gives up after three failed starts.

#include "capture/LiveOutput.h"
#include "capture/SharedFrameLayout.h"
#include "editor/EditorRig.h"

#include "../engine/LogCapture.h"

#include <unistd.h>

using namespace editortest;

namespace
{
// Refuses every start and counts the calls, so a test can tell a real attempt from a tick that
// held back. It leaves the error text untouched, which makes the editor supply its own sentence.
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

/** This platform's live output under a sender name of this test process's own, so test programs
    running side by side never meet in the machine's shared-memory names; it keeps the name the
    processor asked for. */
struct PrivatelyNamedLiveOutput : LiveOutput
{
    bool start (juce::ComponentPeer* peer, int cropTop, const juce::String& senderName, int alphaMode, juce::String& error) override
    {
        askedName = senderName;
        return real->start (peer, cropTop, privateName, alphaMode, error);
    }
    bool stop() override { return real->stop(); }
    bool isRunning() const override { return real->isRunning(); }
    bool hasPublished() const override { return real->hasPublished(); }
    void setCropTop (int cropTop) override { real->setCropTop (cropTop); }

    // Linux shows POSIX shared memory objects as files under /dev/shm, so exists() on the result
    // tells whether the output has created the object with that suffix.
    juce::File object (const juce::String& suffix) const
    {
        return juce::File ("/dev/shm" + juce::String (sharedframe::objectName ((privateName + suffix).toStdString())));
    }

    std::unique_ptr<LiveOutput> real = createLiveOutput();
    // The process id differs between test programs running at the same time, which keeps their
    // names apart.
    const juce::String privateName = "Harmolux Editor Test " + juce::String ((int) getpid());
    juce::String askedName;
};

// Gives a standalone editor a desktop window of its own for as long as the object lives, since
// starting a live output takes a window peer.
struct LiveOutputEditor
{
    LiveOutputEditor()
    {
        rig.editor->setSize (480, 320);
        rig.editor->addToDesktop (0);
        rig.editor->windowConfigured = true; // as if the standalone window held the editor
    }
    // The destructor's body runs before the rig member is destroyed, so the window is taken down
    // while the editor still exists.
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

    // Filled in by the factory below whenever it runs, because the processor takes ownership and
    // the test needs its own way to the output.
    PrivatelyNamedLiveOutput* output = nullptr;
    p.videoServices.makeLiveOutput = [&output]() -> std::unique_ptr<LiveOutput>
    {
        auto o = std::make_unique<PrivatelyNamedLiveOutput>();
        output = o.get();
        return o;
    };

    // Setting the options starts nothing by itself; the next tick compares them with the running
    // state and acts.
    p.syphonEnabled = true;
    p.syphonAlphaMode = 2;
    e.tick();
    ASSERT_TRUE (p.isLiveOutputRunning()) << e.liveOutputError;
    ASSERT_NE (output, nullptr);
    EXPECT_EQ (output->askedName, "Harmolux");
    EXPECT_EQ (e.liveOutputAlphaMode, 2);
    // Alpha mode 2 publishes under a name with this suffix, while mode 0 below uses the plain
    // name, so the object present shows which mode really reached the output.
    EXPECT_TRUE (output->object (" Premultiplied").exists());

    // A mode change takes two ticks: the first stops the output and logs the restart, the second
    // starts it with the new mode.
    p.syphonAlphaMode = 0;
    e.tick();
    EXPECT_FALSE (p.isLiveOutputRunning()) << "stopped for one tick";
    EXPECT_TRUE (log.contains ("Shared memory: restarting for an alpha-mode change."));
    e.tick();
    ASSERT_TRUE (p.isLiveOutputRunning());
    EXPECT_EQ (e.liveOutputAlphaMode, 0);
    EXPECT_FALSE (output->object (" Premultiplied").exists());
    EXPECT_TRUE (output->object ("").exists());

    p.syphonEnabled = false;
    e.tick();
    EXPECT_FALSE (p.isLiveOutputRunning());
    // -1 means no mode is in use; 0 would not do, as it is a real mode.
    EXPECT_EQ (e.liveOutputAlphaMode, -1);
    EXPECT_FALSE (output->object ("").exists());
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
    // Reports capture as supported whatever the machine offers, so the outcome depends only on the
    // refusing output.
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
        // Read before the tick, so the wait measured from here cannot come out shorter than the
        // one the editor set.
        const auto before = juce::Time::getMillisecondCounter();
        e.tick();
        ASSERT_NE (refusing, nullptr);
        EXPECT_EQ (refusing->starts, attempt);
        EXPECT_EQ (e.liveOutputFailures, attempt);
        EXPECT_EQ (e.liveOutputError, "Could not start Shared memory.");
        // The millisecond counter is an unsigned 32-bit value that wraps around; subtracting first
        // and then casting still gives the right distance across the wrap.
        const auto wait = (juce::int32) (e.liveOutputRetryAtMs - before);
        // The waits grow by two seconds per failure: 2000, 4000 and 6000 ms. The extra 1000 ms
        // allows for a slow tick.
        EXPECT_GE (wait, attempt * 2000);
        EXPECT_LE (wait, attempt * 2000 + 1000);
        e.tick();
        EXPECT_EQ (refusing->starts, attempt) << "not again before the wait is over";
        // Moves the deadline to the present instead of sleeping through it, which would take 12
        // seconds over the three rounds.
        e.liveOutputRetryAtMs = juce::Time::getMillisecondCounter(); // the wait is over
    }
    EXPECT_EQ (log.count ("Shared memory: Could not start Shared memory."), 3);
    // The last round has already ended the wait, so it is the count of three failures that holds
    // these ticks back, not the clock.
    e.tick();
    e.tick();
    EXPECT_EQ (refusing->starts, 3) << "no fourth try until the option is switched again";
}

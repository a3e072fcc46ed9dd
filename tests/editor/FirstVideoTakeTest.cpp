// The first video take of a session on the real editor and the real window recorder, with a probe
// of ffmpeg that the test holds: the slow preparation begins when video is the saved or the chosen
// record format (standalone only), the Record click never waits for it, a click while it still
// runs starts the take, which learns the answer on its own thread, and every one of them shares
// the probe's one run.

#include "capture/LinuxVideoRecorder.h"
#include "editor/EditorRig.h"
#include "editor/RecordingState.h"
#include "support/GatedFfmpegProbe.h"
#include "support/HangGuard.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace firstvideotaketest
{
using namespace editortest;

using HeldProbe = harmolux::test::GatedFfmpegProbe;

class FirstVideoTake : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        if (! harmolux::test::hasDisplay())
            GTEST_SKIP() << "needs a display";
        folder.createDirectory();
    }

    void TearDown() override
    {
        if (harness != nullptr)
        {
            // The format chosen here is saved in the preferences, which the next processor reads.
            harness->processor->recordFormat = 0;
            harness->processor->savePreferences();
        }
        close();
        folder.deleteRecursively();
        EditorTest::TearDown();
    }

    /** A processor whose video services use the held probe, with its editor on the desktop. */
    AudioPluginAudioProcessorEditor& open (juce::AudioProcessor::WrapperType type, int savedFormat)
    {
        harness = std::make_unique<harmolux::test::ProcessorHarness> (type);
        auto& p = *harness->processor;
        p.videoServices.makeRecorder = [this] { return createVideoRecorder (probe); };
        p.videoServices.prepareRecorder = [this] (const std::atomic<bool>& stop) { probe.prepare (stop); };
        p.videoServices.freeBytes = [] (const juce::File&) { return (int64_t) 50000000000LL; };
        p.videoServices.alphaCodecs = [] { return std::vector<AlphaVideoCodec>(); };
        p.videoSaveDir.set (folder.getFullPathName());
        p.copyRecordingToClipboard = false;
        p.recordFormat = savedFormat;
        editor = std::make_unique<AudioPluginAudioProcessorEditor> (p);
        editor->setSize (640, 480);
        editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        editor->setVisible (true);
        harmolux::test::pumpMessages (50);
        return *editor;
    }

    void close()
    {
        if (editor != nullptr)
            editor->removeFromDesktop();
        editor.reset();
        harness.reset();
    }

    AudioPluginAudioProcessor& processor() { return *harness->processor; }

    juce::String toast() { return editor->recordOverlay.getToast().getText(); }

    // The probe outlives the processor and the editor that use it.
    HeldProbe held;
    FfmpegProbeCache probe { [this] (const std::atomic<bool>& stop) { return held (stop); } };
    juce::File folder = harmolux::test::testHome().getChildFile ("first-video-take").getNonexistentSibling();
    std::unique_ptr<harmolux::test::ProcessorHarness> harness;
    std::unique_ptr<AudioPluginAudioProcessorEditor> editor;
};
} // namespace firstvideotaketest

using firstvideotaketest::FirstVideoTake;

TEST_F (FirstVideoTake, AClickWhileTheProbeRunsStartsTheTakeWhichThenFindsFfmpegMissing)
{
    held.answer.error = "ffmpeg was not found in the ffmpeg folder beside Harmolux, next to Harmolux, or on PATH.";
    auto& e = open (juce::AudioProcessor::wrapperType_Standalone, 1);
    ASSERT_TRUE (held.waitForRuns (1)) << "video is the saved format: the editor's start prepares the first take";
    {
        const juce::ScopedLock sl (processor().preparedVideoRing->lock);
        EXPECT_NE (processor().preparedVideoRing->storage.data, nullptr) << "the take's sound ring is made before the probe";
    }
    EXPECT_FALSE (processor().videoRing.holds (48000.0, 8));

    e.statusBar.onRecordClicked();
    EXPECT_EQ (probe.known(), nullptr) << "the click returned while the probe still ran";
    EXPECT_TRUE (processor().videoRing.holds (48000.0, 8));
    EXPECT_EQ (processor().preparedVideoRing->storage.data, nullptr) << "the click took the prepared ring";
    EXPECT_TRUE (videoTakeRunning (processor()));
    EXPECT_TRUE (e.statusBar.getRecordControl().isRecording());

    held.openGate();
    ASSERT_TRUE (harmolux::test::pumpUntil ([this] { return ! processor().videoAudioActive.load(); }, harmolux::test::hangGuardMs));
    e.tick();
    EXPECT_EQ (toast(), "Video recording isn't available on this system.");
    EXPECT_TRUE (harmolux::test::pumpUntil ([this] { return folder.getNumberOfChildFiles (juce::File::findFiles) == 0; },
                                            harmolux::test::hangGuardMs))
        << "the take's empty file is not left behind";

    // With the answer known, the next click is refused at once, with the same sentence.
    e.showMessage ("before", 3000);
    e.statusBar.onRecordClicked();
    EXPECT_FALSE (processor().videoAudioActive.load());
    harmolux::test::pumpMessages (50);
    e.tick();
    EXPECT_EQ (toast(), "Video recording isn't available on this system.");
    EXPECT_EQ (held.runCount(), 1) << "the preparation, both clicks and the take shared one probe";
}

TEST_F (FirstVideoTake, ThePreparationBeginsWhenVideoIsSavedOrChosenInTheStandaloneProgramOnly)
{
    struct Case
    {
        const char* what;
        juce::AudioProcessor::WrapperType type;
        int savedFormat;
        bool beganAtStart, beganWhenChosen;
    };
    const Case cases[] = {
        { "standalone, video saved", juce::AudioProcessor::wrapperType_Standalone, 1, true, true },
        { "standalone, audio saved", juce::AudioProcessor::wrapperType_Standalone, 0, false, true },
        { "standalone, MIDI saved", juce::AudioProcessor::wrapperType_Standalone, 2, false, true },
        { "plug-in, video saved", juce::AudioProcessor::wrapperType_VST3, 1, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto& e = open (c.type, c.savedFormat);
        EXPECT_EQ (processor().videoPreparation.begun(), c.beganAtStart);
        e.statusBar.onRecordFormatChosen (0);
        EXPECT_EQ (processor().videoPreparation.begun(), c.beganAtStart) << "audio takes need nothing of it";
        e.statusBar.onRecordFormatChosen (1);
        EXPECT_EQ (processor().videoPreparation.begun(), c.beganWhenChosen);
        if (c.beganWhenChosen)
            EXPECT_TRUE (held.waitForRuns (1));
        processor().recordFormat = 0;
        processor().savePreferences();
        // The probe is still held: the processor's end stops its preparation and waits for it.
        close();
        EXPECT_EQ (probe.known(), nullptr) << "the preparation was stopped, not left to answer";
    }
    EXPECT_EQ (held.runCount(), 3);
}

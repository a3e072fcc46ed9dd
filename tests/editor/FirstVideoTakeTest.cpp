// The first video take of a session on the real editor and the real window recorder, with a probe
// of ffmpeg that the test holds: the slow preparation begins when video is the saved or the chosen
// record format (standalone only), the Record click never waits for it, a click while it still
// runs starts the take, which learns the answer on its own thread, and every one of them shares
// the probe's one run.

#include "capture/LinuxVideoRecorder.h"
#include "capture/WindowCapture.h"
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
        p.videoServices.alphaCodecsKnown = [] { return true; };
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
    int probesRun = 0; // by the cases before: each waits for its own to begin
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
        {
            EXPECT_TRUE (held.waitForRuns (++probesRun)) << "the preparation's probe began";
        }
        processor().recordFormat = 0;
        processor().savePreferences();
        // The probe is still held: the processor's end stops its preparation and waits for it.
        close();
        EXPECT_EQ (probe.known(), nullptr) << "the preparation was stopped, not left to answer";
    }
    EXPECT_EQ (held.runCount(), 3);
}

// The buffer of the first take's first picture is made off the message thread at the size a take
// of the window copies, while video is the record format, and the Record click hands it to the
// take; one made for a size the window no longer has is let go.
TEST_F (FirstVideoTake, TheFirstPictureIsDrawnIntoABufferMadeAheadAtTheWindowsSize)
{
    struct Case
    {
        const char* what;
        int savedFormat;
        int resizedWidth;   // 0: the window keeps its size
        bool tickAfterResize;
        bool used;
    };
    const Case cases[] = {
        { "video saved", 1, 0, false, true },
        { "video chosen", 0, 0, false, true },
        { "resized, then a frame", 1, 600, true, true },
        { "resized right before the click", 1, 600, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The preparation's probe stays held; each take's writer runs a probe of its own, which
        // finds no ffmpeg and ends the take.
        FfmpegProbeCache missing ([] (const std::atomic<bool>&)
        {
            FfmpegProbeResult r;
            r.error = "ffmpeg was not found.";
            return std::optional<FfmpegProbeResult> (r);
        });
        auto& e = open (juce::AudioProcessor::wrapperType_Standalone, c.savedFormat);
        processor().videoServices.makeRecorder = [&missing] { return createVideoRecorder (missing); };
        auto& slot = *processor().preparedVideoPicture;
        auto madeAhead = [&slot] (int width) -> juce::Image
        {
            const juce::ScopedLock sl (slot.lock);
            return slot.image.isValid() && slot.image.getWidth() == width ? slot.image : juce::Image();
        };
        e.tick();
        {
            const juce::ScopedLock sl (slot.lock);
            EXPECT_EQ (slot.width > 0, c.savedFormat == 1) << "asked for only while video is the format";
        }
        if (c.savedFormat != 1)
        {
            e.statusBar.onRecordFormatChosen (1);
            e.tick();
        }

        const auto size = windowCaptureGeometry (e, 0, 0);
        juce::Image ahead;
        ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return (ahead = madeAhead (size.width)).isValid(); },
                                                harmolux::test::hangGuardMs));
        EXPECT_EQ (ahead.getHeight(), size.height);
        if (c.resizedWidth > 0)
        {
            e.setSize (c.resizedWidth, e.getHeight());
            if (c.tickAfterResize)
            {
                e.tick();
                ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return (ahead = madeAhead (c.resizedWidth)).isValid(); },
                                                        harmolux::test::hangGuardMs));
            }
        }

        e.statusBar.onRecordClicked();
        EXPECT_TRUE (videoTakeRunning (processor()));
        EXPECT_EQ (ahead.getReferenceCount() > 1, c.used) << "the take holds the buffer made ahead";
        {
            const juce::ScopedLock sl (slot.lock);
            EXPECT_TRUE (slot.image.isNull()) << "the click took it from the slot";
        }

        ASSERT_TRUE (harmolux::test::pumpUntil ([this] { return ! processor().videoAudioActive.load(); },
                                                harmolux::test::hangGuardMs));
        processor().recordFormat = 0;
        processor().savePreferences();
        close();
    }
    EXPECT_EQ (probe.known(), nullptr) << "no click waited for the preparation's probe";
}

// Opening the options never waits for the probe of ffmpeg that lists the alpha codecs: it begins
// the shared probe, shows the page without them, and fills them in once the answer comes, as an
// options window opened after the answer shows them.
TEST_F (FirstVideoTake, TheOptionsOpenWhileTheProbeRunsAndShowTheAlphaCodecsOnceItAnswers)
{
    held.answer.path = "/opt/stand-in/ffmpeg";
    held.answer.hasQtrle = held.answer.hasProres = true;
    auto& e = open (juce::AudioProcessor::wrapperType_Standalone, 0);
    auto& p = processor();
    p.videoServices.alphaCodecs = [this] { return alphaVideoCodecs (probe.get()); };
    p.videoServices.alphaCodecsKnown = [this] { return probe.known() != nullptr; };
    p.videoServices.captureSupported = [] { return true; };
    p.videoAlpha = true;
    p.videoAlphaCodec = 3;

    e.openOptions();
    ASSERT_NE (e.optionsPanel, nullptr);
    auto& panel = *e.optionsPanel;
    EXPECT_EQ (probe.known(), nullptr) << "the options opened without waiting for the probe";
    EXPECT_TRUE (held.waitForRuns (1)) << "opening them began the shared probe";
    EXPECT_EQ (panel.alphaCodecChoice.getNumItems(), 0);
    EXPECT_FALSE (panel.videoAlphaSwitch.isOn()) << "no codec known yet";

    auto shown = [&panel]
    {
        juce::StringArray names;
        for (int i = 0; i < panel.alphaCodecChoice.getNumItems(); ++i)
            names.add (panel.alphaCodecChoice.getItemText (i));
        return names.joinIntoString ("|") + " / " + panel.alphaCodecChoice.getText() + " / "
             + (panel.videoAlphaSwitch.isOn() ? "alpha on" : "alpha off");
    };
    const juce::String expected ("QuickTime Animation (lossless)|Apple ProRes 4444 / Apple ProRes 4444 / alpha on");
    held.openGate();
    EXPECT_TRUE (harmolux::test::pumpUntil ([&]
    {
        e.tick();
        return panel.alphaCodecChoice.getNumItems() > 0;
    }, harmolux::test::hangGuardMs));
    EXPECT_EQ (shown(), expected);

    // Opened again with the answer known, the page shows the same at once.
    e.closeOptions();
    harmolux::test::pumpUntil ([&e] { return e.optionsWindow == nullptr; }, harmolux::test::hangGuardMs);
    panel.setAlphaCodecs (false, 0, {});
    e.openOptions();
    EXPECT_EQ (shown(), expected);
    EXPECT_EQ (held.runCount(), 1);
    e.closeOptions();
    harmolux::test::pumpUntil ([&e] { return e.optionsWindow == nullptr; }, harmolux::test::hangGuardMs);
}

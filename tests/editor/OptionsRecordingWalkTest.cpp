// The options walk over the Audio recording and Video & streaming rows: a real processor and
// editor over a fresh HOME, with stand-ins for the folder chooser (zenity) and the desktop opener
// (xdg-open) first on PATH, a stand-in window recorder and the clipboard copy of takes caught.
// Each row works its control on the real panel, checks the real setting or effect, and after a
// restart from the same HOME and state block checks that the setting held and is shown.

#include "editor/EditorRig.h"
#include "editor/OptionsWalkRig.h"
#include "editor/StandInVideoRecorder.h"
#include "support/DesktopStandIns.h"
#include "engine/RecordingSettingLimits.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

using namespace editortest;

namespace
{
using RecordingWalkStandIns = harmolux::test::DesktopStandIns;

// A fixed offer of two codecs, so the choice does not depend on what the machine can encode. The
// alpha codec row picks the second by its name and then expects its id, 3, in the processor.
std::vector<AlphaVideoCodec> recordingWalkCodecs()
{
    return { { 2, "QuickTime Animation (lossless)", "" }, { 3, "Apple ProRes 4444", "" } };
}

struct RecordingWalkContext
{
    OptionsWalkRig& rig;
    RecordingWalkStandIns& standIns;
    std::shared_ptr<StandInVideo> video;
    juce::File audioFolder, videoFolder;
    juce::StringArray copied;
    // Asks the rig each time and keeps no pointer, so that a row running after the restart reaches
    // the processor the rig holds by then. panel() does the same.
    AudioPluginAudioProcessor& p() { return rig.processor(); }
    OptionsPanel& panel() { return rig.panel(); }

    /** What the program runs with: the services a test can't use for real replaced. */
    void installServices()
    {
        auto& processor = rig.processor();
        // The lambda holds its own copy of the shared pointer. Whatever recorder the processor
        // makes later writes into the same StandInVideo the rows read, and that record outlives
        // the recorder.
        processor.videoServices.makeRecorder = [v = video] { return std::make_unique<StandInVideoRecorder> (v); };
        processor.videoServices.captureSupported = [] { return true; };
        processor.videoServices.alphaCodecs = [] { return recordingWalkCodecs(); };
        processor.videoServices.alphaCodecsKnown = [] { return true; };
        // Always reports 50 GB free, so that the outcome of a video take does not depend on the
        // disk of the test machine.
        processor.videoServices.freeBytes = [] (const juce::File&) { return (int64_t) 50000000000LL; };
        // Captures this, so the hook may be called only while the context still exists at the same
        // address. It notes the file names and answers true without touching the system clipboard.
        rig.editor().copyTakeToClipboard = [this] (const juce::StringArray& files)
        {
            copied = files;
            return true;
        };
    }

    /** Blocks of the audio callback, so the record ring holds something to grab. */
    void play (int blocks)
    {
        // At least two channels, even if the processor has fewer outputs, and 512 frames a block.
        juce::AudioBuffer<float> buffer (juce::jmax (2, p().getTotalNumOutputChannels()), 512);
        juce::MidiBuffer midi;
        for (int i = 0; i < blocks; ++i)
        {
            // Refilled for each block, because processBlock works in place and leaves its own
            // output in the buffer. The wave restarts at every block; it only has to be something
            // other than silence.
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                for (int s = 0; s < buffer.getNumSamples(); ++s)
                    buffer.setSample (ch, s, 0.25f * std::sin ((float) s * 0.05f));
            // The processor may add events to this buffer, and they must not come back as input in
            // the next block.
            midi.clear();
            p().processBlock (buffer, midi);
        }
    }
};

// One control of the walk. The two texts only label failures, while page says where the control is
// found. The walk runs work and then setting; after the restart, rows that have a shown step run
// setting and shown.
struct RecordingWalkRow
{
    const char* control;
    const char* keptIn;
    int page;
    std::function<void (RecordingWalkContext&)> work;
    std::function<void (RecordingWalkContext&)> setting; // after the work; again after the restart unless acting
    std::function<void (RecordingWalkContext&)> shown;   // the reopened window; empty for controls that act
};

// Finds the item by the text the user sees, so the walk also fails when an item is renamed or
// missing, not just when the wrong value is stored.
void chooseText (juce::ComboBox& box, const juce::String& text)
{
    for (int i = 0; i < box.getNumItems(); ++i)
        if (box.getItemText (i) == text)
        {
            // The synchronous notification runs the box's change handler before this call returns,
            // so the setting is already changed when the helper ends.
            box.setSelectedId (box.getItemId (i), juce::sendNotificationSync); // what the drop-down hands its box
            return;
        }
    // Not fatal: the helper returns, and the checks of the row then fail as well under the same
    // trace.
    ADD_FAILURE() << "no item '" << text << "' in the choice";
}

/** Types into the label's own editor and ends with Return. */
void typeInto (juce::Label& label, const juce::String& text)
{
    // The label has a text editor only while it is being edited, so it must be opened before
    // getCurrentTextEditor can return one.
    label.showEditor();
    auto* editor = label.getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    editor->setText (text, true);
    editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
}

/** A click on the clip button: press and release in place. */
void clickClipButton (ClipDragButton& button)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const juce::Point<float> at (10.0f, 10.0f);
    // Both positions are the same point and the last two arguments say one click and not dragged,
    // so the button cannot take the gesture for a drag of the clip.
    const juce::MouseEvent e (source, at, {}, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &button,
                              &button, juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), 1, false);
    // The handlers are called directly and not through the message loop, so the work they do
    // themselves is finished when this helper returns.
    button.mouseDown (e);
    button.mouseUp (e);
}

juce::Array<juce::File> filesIn (const juce::File& folder, const juce::String& pattern)
{
    // The false keeps the search to the folder itself; files in folders below it are not counted.
    return folder.findChildFiles (juce::File::findFiles, false, pattern);
}

juce::String recordingWalkToast (AudioPluginAudioProcessorEditor& editor)
{
    return editor.recordOverlay.getToast().getText();
}

struct RecordingWalkScratch
{
    // A random 64-bit name in hexadecimal keeps tests that run side by side, or a leftover of a
    // broken run, from sharing a folder.
    juce::File folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                            .getChildFile ("walk-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    RecordingWalkScratch() { folder.createDirectory(); }
    // Runs even when a fatal check ends the test early, so the files written do not stay behind.
    ~RecordingWalkScratch() { folder.deleteRecursively(); }
};

/** The log lines written since this was made. */
struct RecordingWalkLog
{
    // Remembers the length of the log at the moment of construction. Create the object right
    // before the step to be watched: lines written earlier are then left out of the count.
    int start = logText().length();
    int count (const juce::String& text) const
    {
        const auto since = logText().substring (start);
        int n = 0;
        // Searches on from one character after the last hit, so overlapping matches count
        // separately: "aa" is found twice in "aaa", at 0 and 1. A result of -1 ends the loop.
        for (int at = since.indexOf (text); at >= 0; at = since.indexOf (at + 1, text))
            ++n;
        return n;
    }
};

class OptionsRecordingWalkIsolated : public EditorTest
{
protected:
    // zenity answers with $HARMOLUX_TEST_CHOOSER_RESULT (or cancels); xdg-open logs every path it is given.
    RecordingWalkStandIns standIns { RecordingWalkStandIns::OpenedLog::appendsEveryCall };
    // GoogleTest builds a new fixture object for each test, so no test sees the takes or folders
    // of another.
    RecordingWalkScratch scratch;
};
} // namespace

TEST_F (OptionsRecordingWalkIsolated, EveryRecordingAndVideoControlChangesItsSettingAndKeepsItAcrossARestart)
{
    // The test puts real windows on a desktop, so without a display it is skipped and does not
    // fail.
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "no display";

    OptionsWalkRig rig;
    RecordingWalkContext ctx { rig, standIns, std::make_shared<StandInVideo>(), {}, {}, {} };
    ctx.audioFolder = scratch.folder.getChildFile ("takes");
    ctx.videoFolder = scratch.folder.getChildFile ("videos");
    ctx.audioFolder.createDirectory();
    ctx.installServices();
    rig.editor().addToDesktop (0); // a video take records the editor's own window
    rig.editor().setVisible (true);

    // The order matters. The clip length is chosen before the grab that must use it, the clipboard
    // switch goes off before the take that must not be copied, and both folders are chosen before
    // anything is written to them. Moving a row can break the ones after it.
    const std::vector<RecordingWalkRow> rows {
        { "Clip length", "state recClipSeconds", 2, [] (RecordingWalkContext& c) { chooseText (c.panel().clipLengthChoice, "30 s"); },
          [] (RecordingWalkContext& c) { EXPECT_EQ (c.p().recClipSeconds, 30.0); },
          [] (RecordingWalkContext& c)
          {
              EXPECT_EQ (c.panel().clipLengthChoice.getText(), "30 s");
              // The button's text follows the chosen length, so this also shows that the stored
              // value reached more than the choice box.
              EXPECT_EQ (c.panel().clipButton->text, "Grab last 30s");
          } },
        { "Format (bit depth)", "state recBitDepth", 2, [] (RecordingWalkContext& c) { chooseText (c.panel().bitDepthChoice, "16-bit"); },
          [] (RecordingWalkContext& c) { EXPECT_EQ (c.p().recBitDepth, 16); },
          [] (RecordingWalkContext& c) { EXPECT_EQ (c.panel().bitDepthChoice.getText(), "16-bit"); } },
        { "Copy to clipboard when finished", "state copyRecordingToClipboard", 2,
          [] (RecordingWalkContext& c)
          {
              // Makes sure the switch starts on. Otherwise turning it off would change nothing and
              // the row would prove nothing.
              ASSERT_TRUE (c.panel().clipboardSwitch.isOn());
              c.panel().clipboardSwitch.setOn (false, true);
          },
          [] (RecordingWalkContext& c) { EXPECT_FALSE (c.p().copyRecordingToClipboard); },
          [] (RecordingWalkContext& c) { EXPECT_FALSE (c.panel().clipboardSwitch.isOn()); } },
        { "Capture sync (typed)", "state captureSyncMs", 2, [] (RecordingWalkContext& c) { typeInto (c.panel().captureSyncValue, "45"); },
          [] (RecordingWalkContext& c) { EXPECT_EQ (c.p().captureSyncMs.load(), 45); },
          [] (RecordingWalkContext& c)
          {
              // The typed number must come back in both controls: the slider stands at 45 and the
              // label shows it with its unit.
              EXPECT_EQ ((int) c.panel().captureSyncSlider.getValue(), 45);
              EXPECT_EQ (c.panel().captureSyncValue.getText(), "45 ms");
          } },
        { "Recordings folder: Change...", "state recSaveDir", 2,
          [] (RecordingWalkContext& c)
          {
              RecordingWalkStandIns::answerChooserWith (c.audioFolder);
              c.panel().audioChangeButton.triggerClick();
              // The chooser is a separate program, so its answer arrives at some later time. The
              // loop gives up after 150 rounds without failing; the setting check that follows
              // reports a folder that never came.
              for (int i = 0; i < 150 && c.p().recSaveDir.get() != c.audioFolder.getFullPathName(); ++i)
                  c.rig.pump (20);
          },
          [] (RecordingWalkContext& c) { EXPECT_EQ (c.p().recSaveDir.get(), c.audioFolder.getFullPathName()); },
          [] (RecordingWalkContext& c) { EXPECT_EQ (c.panel().audioFolderLabel.getText(), c.audioFolder.getFullPathName()); } },
        { "Recordings folder: Reveal", "acts: the opener shows the folder", 2,
          [] (RecordingWalkContext& c) { c.panel().audioRevealButton.triggerClick(); },
          [] (RecordingWalkContext& c) { EXPECT_TRUE (c.standIns.opened (c.audioFolder.getFullPathName())); }, {} },
        { "Record / Stop", "acts: a WAV take written", 2,
          [] (RecordingWalkContext& c)
          {
              c.panel().recordAudioButton.triggerClick();
              // The click was only posted, so the take starts during this pump and not before.
              c.rig.pump (30);
              EXPECT_EQ (c.panel().recordAudioButton.getButtonText(), "Stop");
              EXPECT_TRUE (c.p().takeRecorder.isRunning());
              // 20 blocks of 512 frames put 10240 frames into the running take, so the file has
              // audio to hold.
              c.play (20);
              // This click is still waiting when the step ends. The pump the walk makes between
              // work and setting delivers it and so stops the take.
              c.panel().recordAudioButton.triggerClick();
          },
          [] (RecordingWalkContext& c)
          {
              EXPECT_FALSE (c.p().takeRecorder.isRunning());
              EXPECT_EQ (c.panel().recordAudioButton.getButtonText(), "Record");
              const auto takes = filesIn (c.audioFolder, "Harmolux Recording*.wav");
              ASSERT_EQ (takes.size(), 1) << "one record track: one file";
              EXPECT_FALSE (takes[0].getFileName().contains ("_T"));
              // A plain PCM WAV header takes 44 bytes, so a file no larger than that could not
              // contain any audio.
              EXPECT_GT (takes[0].getSize(), 44);
              EXPECT_TRUE (c.panel().lastTakeLabel.getText().startsWith ("Saved to"));
              EXPECT_TRUE (c.copied.isEmpty()) << "the clipboard switch is off";
          },
          {} },
        { "Grab last 30s", "acts: clip files written and revealed", 2,
          [] (RecordingWalkContext& c)
          {
              // 40 blocks are 20480 frames, far less than the 30 s chosen earlier at usual sample
              // rates. A grab with a mostly empty history must still write a file.
              c.play (40);
              clickClipButton (*c.panel().clipButton);
          },
          [] (RecordingWalkContext& c)
          {
              const auto clips = filesIn (c.audioFolder, "Harmolux Clip*.wav");
              ASSERT_FALSE (clips.isEmpty());
              EXPECT_EQ (clips.size(), 1);
              EXPECT_TRUE (c.standIns.opened (c.audioFolder.getFullPathName()));
              EXPECT_TRUE (c.panel().lastTakeLabel.getText().contains ("Harmolux Clip"));
          },
          {} },
        { "Video resolution", "state videoRes", 3, [] (RecordingWalkContext& c) { chooseText (c.panel().resolutionChoice, "1080p"); },
          [] (RecordingWalkContext& c) { EXPECT_EQ (c.p().videoRes, 1); },
          [] (RecordingWalkContext& c) { EXPECT_EQ (c.panel().resolutionChoice.getText(), "1080p"); } },
        { "Video frame rate", "state videoFps", 3, [] (RecordingWalkContext& c) { chooseText (c.panel().frameRateChoice, "30 fps"); },
          [] (RecordingWalkContext& c) { EXPECT_EQ (c.p().videoFps, 30); },
          [] (RecordingWalkContext& c) { EXPECT_EQ (c.panel().frameRateChoice.getText(), "30 fps"); } },
        { "Video format", "state videoFormat", 3, [] (RecordingWalkContext& c) { chooseText (c.panel().videoFormatChoice, ".mp4 (H.264)"); },
          [] (RecordingWalkContext& c) { EXPECT_EQ (c.p().videoFormat, 1); },
          [] (RecordingWalkContext& c)
          {
              // The alpha switch turned on later shows ".mov (alpha)" in the disabled choice; the
              // choice keeps .mp4 for when alpha is off again.
              EXPECT_TRUE (c.panel().videoMp4);
          } },
        { "Alpha video switch", "state videoAlpha", 3, [] (RecordingWalkContext& c) { c.panel().videoAlphaSwitch.setOn (true, true); },
          [] (RecordingWalkContext& c) { EXPECT_TRUE (c.p().videoAlpha); },
          [] (RecordingWalkContext& c) { EXPECT_TRUE (c.panel().videoAlphaSwitch.isOn()); } },
        { "Alpha codec", "state videoAlphaCodec", 3, [] (RecordingWalkContext& c) { chooseText (c.panel().alphaCodecChoice, "Apple ProRes 4444"); },
          [] (RecordingWalkContext& c) { EXPECT_EQ (c.p().videoAlphaCodec, 3); },
          [] (RecordingWalkContext& c) { EXPECT_EQ (c.panel().alphaCodecChoice.getText(), "Apple ProRes 4444"); } },
        { "Max size", "state videoMaxSizeMB", 3, [] (RecordingWalkContext& c) { chooseText (c.panel().maxSizeChoice, "25 MB"); },
          [] (RecordingWalkContext& c) { EXPECT_EQ (c.p().videoMaxSizeMB, 25); },
          [] (RecordingWalkContext& c) { EXPECT_EQ (c.panel().maxSizeChoice.getSelectedId(), 25); } },
        { "Target length", "state videoTargetSeconds", 3, [] (RecordingWalkContext& c) { chooseText (c.panel().targetLengthChoice, "2 minutes"); },
          [] (RecordingWalkContext& c) { EXPECT_EQ (c.p().videoTargetSeconds, 120); },
          [] (RecordingWalkContext& c) { EXPECT_EQ (c.panel().targetLengthChoice.getSelectedId(), 120); } },
        { "Video folder: Change...", "state videoSaveDir", 3,
          [] (RecordingWalkContext& c)
          {
              RecordingWalkStandIns::answerChooserWith (c.videoFolder); // not there yet: made when chosen
              c.panel().videoChangeButton.triggerClick();
              for (int i = 0; i < 150 && c.p().videoSaveDir.get() != c.videoFolder.getFullPathName(); ++i)
                  c.rig.pump (20);
          },
          [] (RecordingWalkContext& c)
          {
              EXPECT_EQ (c.p().videoSaveDir.get(), c.videoFolder.getFullPathName());
              EXPECT_TRUE (c.videoFolder.isDirectory());
          },
          [] (RecordingWalkContext& c) { EXPECT_EQ (c.panel().videoFolderLabel.getText(), c.videoFolder.getFullPathName()); } },
        { "Video folder: Reveal", "acts: the opener shows the folder", 3,
          [] (RecordingWalkContext& c) { c.panel().videoRevealButton.triggerClick(); },
          [] (RecordingWalkContext& c) { EXPECT_TRUE (c.standIns.opened (c.videoFolder.getFullPathName())); }, {} },
        { "Record video / Stop video", "acts: a video take written", 3,
          [] (RecordingWalkContext& c)
          {
              c.panel().recordVideoButton.triggerClick();
              c.rig.pump (30);
              // The counter is in the shared StandInVideo, so it shows that the button reached a
              // recorder made by the replaced service and started it once.
              EXPECT_EQ (c.video->starts, 1);
              EXPECT_EQ (c.panel().recordVideoButton.getButtonText(), "Stop video");
              c.panel().recordVideoButton.triggerClick();
              c.rig.pump (60);
              // Runs one editor tick by hand, so the checks do not depend on a tick having
              // happened during the pumped time.
              c.rig.editor().tick();
          },
          [] (RecordingWalkContext& c)
          {
              EXPECT_FALSE (c.video->recording);
              EXPECT_EQ (c.panel().recordVideoButton.getButtonText(), "Record video");
              EXPECT_TRUE (juce::File (c.video->path).existsAsFile());
              // Ties this row to the folder row before it: the take must lie in the folder picked
              // there.
              EXPECT_TRUE (juce::File (c.video->path).isAChildOf (c.videoFolder));
          },
          {} },
    };

    rig.openOptions();
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.control) + " (" + row.keptIn + ")");
        // Brings up the page that holds the control before working it, as a user would have to.
        rig.panel().showPage (row.page);
        rig.pump (30);
        row.work (ctx);
        // Lets posted clicks and late notifications arrive before the setting is checked. Several
        // rows end with a click that has not been handled yet.
        rig.pump (40);
        row.setting (ctx);
    }

    // Undoes the addToDesktop from the start of the test before the rig replaces the editor.
    rig.editor().removeFromDesktop();
    rig.restart();
    // The replaced services belong to the processor and editor and not to the saved state, so they
    // are put in again. This has to come before the options open, because the panel is then filled
    // with the codecs these services offer.
    ctx.installServices();
    rig.openOptions();
    for (const auto& row : rows)
    {
        // Rows without this step perform an action and have no control state to show again. An
        // empty std::function converts to false, and calling it would throw.
        if (! row.shown)
            continue;
        SCOPED_TRACE (juce::String ("after the restart: ") + row.control);
        rig.panel().showPage (row.page);
        rig.pump (30);
        row.setting (ctx);
        row.shown (ctx);
    }
}

TEST_F (OptionsRecordingWalkIsolated, AFolderThatCannotBeWrittenKeepsTheOldOneWithAToast)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "no display";
    OptionsWalkRig rig;
    auto& panel = rig.openOptions();
    const auto before = rig.processor().recSaveDir.get();
    const auto videoBefore = rig.processor().getVideoSaveDir().getFullPathName();
    const auto blocker = scratch.folder.getChildFile ("a file");
    blocker.replaceWithText ("not a folder");
    // The parent of this path is an ordinary file, so the folder cannot be created under any
    // user's rights. Taking away write permission would not stop a test that runs as root.
    const auto impossible = blocker.getChildFile ("takes");

    for (bool video : { false, true })
    {
        SCOPED_TRACE (video ? "video" : "audio");
        RecordingWalkStandIns::answerChooserWith (impossible);
        // Replaces the toast with a known text. On the second pass the message of the first would
        // still match, and the wait below would end before the new answer had come.
        rig.editor().recordOverlay.showMessage ("before", 3000);
        (video ? panel.videoChangeButton : panel.audioChangeButton).triggerClick();
        for (int i = 0; i < 150 && ! recordingWalkToast (rig.editor()).startsWith ("Can't save to"); ++i)
            rig.pump (20);
        EXPECT_TRUE (recordingWalkToast (rig.editor()).startsWith ("Can't save to " + impossible.getFullPathName()));
        // Both folders are checked on both passes, so a refused audio folder that changed the
        // video folder, or the reverse, would be noticed.
        EXPECT_EQ (rig.processor().recSaveDir.get(), before);
        EXPECT_EQ (rig.processor().getVideoSaveDir().getFullPathName(), videoBefore);
        EXPECT_FALSE (impossible.exists());
    }

    // A cancelled chooser changes nothing and says nothing.
    unsetenv ("HARMOLUX_TEST_CHOOSER_RESULT");
    rig.editor().recordOverlay.showMessage ("before", 3000);
    panel.audioChangeButton.triggerClick();
    // Nothing is expected to happen, so there is no condition to wait for. The pump has to be long
    // enough for the chooser to run and return.
    rig.pump (600);
    EXPECT_EQ (rig.processor().recSaveDir.get(), before);
    EXPECT_EQ (recordingWalkToast (rig.editor()), "before");
}

TEST_F (OptionsRecordingWalkIsolated, AClipThatSavesNothingSaysWhyAndLogsIt)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "no display";
    OptionsWalkRig rig;
    auto& panel = rig.openOptions();
    const auto blocker = scratch.folder.getChildFile ("a file");
    blocker.replaceWithText ("not a folder");
    // Written straight into the setting, because choosing this folder through the panel would be
    // refused, as the test above shows.
    rig.processor().recSaveDir.set (blocker.getChildFile ("takes").getFullPathName());
    RecordingWalkContext ctx { rig, standIns, std::make_shared<StandInVideo>(), {}, {}, {} };
    // Gives the history some audio first, so that the write is what fails and not an empty
    // history.
    ctx.play (40);

    // Made after the playing and just before the click, so only lines from this grab are counted.
    RecordingWalkLog log;
    clickClipButton (*panel.clipButton);
    // Can be read without pumping, because clickClipButton runs the button's handlers directly.
    EXPECT_EQ (recordingWalkToast (rig.editor()),
               "No clip saved - the clip could not be written to " + blocker.getChildFile ("takes").getFullPathName());
    EXPECT_EQ (log.count ("Grab clip from the options: nothing saved - the clip could not be written to"), 1);
    EXPECT_TRUE (filesIn (scratch.folder, "*.wav").isEmpty());
}

// A grab at once after a longer clip length is chosen, before any tick of the editor: the
// history grows first, so the clip is the whole of what it held and the notice says so, not
// that the history holds no more.
TEST_F (OptionsRecordingWalkIsolated, AGrabRightAfterALongerClipLengthSavesAllTheHistoryHeld)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "no display";
    OptionsWalkRig rig;
    auto& panel = rig.openOptions();
    auto& p = rig.processor();
    p.recSaveDir.set (scratch.folder.getFullPathName());
    RecordingWalkContext ctx { rig, standIns, std::make_shared<StandInVideo>(), {}, {}, {} };
    ctx.installServices();
    // Calls the handler directly, as one second is shorter than the walk's choice and makes the
    // history quick to fill.
    panel.onClipLengthChanged (1);
    // A sample rate need not be a whole number, so one second of history is rounded up to whole
    // frames.
    ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return p.recordRing.getReadableFrames() == (int) std::ceil (p.getSampleRate()); },
                                            harmolux::test::hangGuardMs))
        << "the editor's ticks size the history";
    // One and a half times the history. At 48000 Hz that is 72000 / 512, cut down to 140 blocks or
    // 71680 frames, more than the 48000 the ring can give back.
    ctx.play ((int) (1.5 * p.getSampleRate() / 512)); // the one-second history is full

    RecordingWalkLog log;
    // No messages are pumped between this line and the click, so no tick can enlarge the history
    // in between. A pump added here would take away the case being tested.
    panel.onClipLengthChanged (10);
    clickClipButton (*panel.clipButton);
    EXPECT_EQ (log.count ("Grab clip: Saved the last"), 1) << logText().substring (log.start);
    EXPECT_EQ (log.count (", not 10 s: no more audio had been kept yet."), 1);
    EXPECT_EQ (log.count ("holds no more"), 0);
    EXPECT_EQ (filesIn (scratch.folder, "*.wav").size(), 1);
}

// No memory for a longer clip length (the allocation fails with std::bad_alloc or gives
// nothing): the history keeps what it held, the user is told once in a whole sentence with what
// to do, and the length chosen again once memory is there makes the longer history after all.
TEST_F (OptionsRecordingWalkIsolated, NoMemoryForALongerClipKeepsTheHistoryAndSaysSo)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "no display";
    OptionsWalkRig rig;
    auto& panel = rig.openOptions();
    auto& p = rig.processor();
    RecordingWalkContext ctx { rig, standIns, std::make_shared<StandInVideo>(), {}, {}, {} };
    ctx.installServices();
    const int rate = juce::roundToInt (p.getSampleRate());
    panel.onClipLengthChanged (5);
    ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return p.recordRing.getReadableFrames() == 5 * rate; }, harmolux::test::hangGuardMs));
    // The five-second history filled with numbered frames, as the audio callback would fill it.
    const int channels = p.recordRing.getChannels();
    juce::AudioBuffer<float> block (channels, 512);
    // Writes six seconds into a history of five, so the ring is full and its oldest frames have
    // been overwritten.
    for (int f = 0; f < 6 * rate; f += block.getNumSamples())
    {
        // The value is the frame's running number, negated on odd channels, so lost, shifted or
        // swapped audio would show. A float holds whole numbers exactly up to 16777216; six
        // seconds at 48000 Hz reach just 288000.
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < block.getNumSamples(); ++i)
                block.setSample (c, i, (float) (f + i) * (c % 2 == 0 ? 1.0f : -1.0f));
        // Goes straight to the ring and past processBlock, so the contents are known to the last
        // bit.
        p.recordRing.write (block.getArrayOfReadPointers(), channels, block.getNumSamples());
    }

    const int held = p.recordRing.getReadableFrames();
    juce::AudioBuffer<float> before (channels, held);
    // Takes a copy of all the ring holds, to be compared with the ring after the failed change.
    ASSERT_EQ (p.recordRing.readLatest (before.getArrayOfWritePointers(), channels, held), held);
    const auto totalBefore = p.recordRing.getTotalFrames();

    // Memory can run out in two ways: by an exception or by storage that is empty. The first
    // lambda has to name its return type, because a body that only throws would be deduced as
    // void.
    const std::pair<const char*, ClipHistoryPreparation::Allocator> failures[] = {
        { "std::bad_alloc", [] (int, int) -> AudioRing::Storage { throw std::bad_alloc(); } },
        { "no storage", [] (int, int) { return AudioRing::Storage {}; } },
    };
    for (const auto& [name, allocator] : failures)
    {
        SCOPED_TRACE (name);
        p.clipHistoryPreparation.allocator = allocator;
        // A known text to wait against. In the second pass the notice from the first would
        // otherwise end the wait at once.
        rig.editor().showNote ("before the change", 100);
        RecordingWalkLog log;
        panel.onClipLengthChanged (60);
        ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return recordingWalkToast (rig.editor()) != "before the change"; },
                                                harmolux::test::hangGuardMs))
            << "no notice";
        const auto toast = recordingWalkToast (rig.editor());
        // The notice is checked in two halves, so the amount between the parentheses is left open;
        // the text around it must match word for word.
        EXPECT_TRUE (toast.startsWith ("There is not enough free memory to keep 60 s of audio for clips (")) << toast;
        EXPECT_TRUE (toast.endsWith ("), so a grab still saves up to the last 5.0 s. Close other programs and choose the clip length "
                                     "again, or choose a shorter one."))
            << toast;
        rig.pump (200); // further ticks neither try again nor tell again
        EXPECT_EQ (log.count ("Clip history: could not allocate "), 1) << logText().substring (log.start);
        EXPECT_EQ (log.count (" for 60.0 s of " + juce::String (channels) + " ch at " + juce::String (rate) + " Hz; it keeps its 5.0 s"), 1);

        EXPECT_EQ (p.recordRing.getReadableFrames(), held);
        EXPECT_EQ (p.recordRing.getTotalFrames(), totalBefore);
        juce::AudioBuffer<float> after (channels, held);
        // Nothing has been written since the copy was taken, so the latest frames must be the very
        // same ones.
        ASSERT_EQ (p.recordRing.readLatest (after.getArrayOfWritePointers(), channels, held), held);
        // Compares raw bytes and not rounded values, so a single changed bit in the kept audio
        // fails the test.
        for (int c = 0; c < channels; ++c)
            EXPECT_EQ (std::memcmp (after.getReadPointer (c), before.getReadPointer (c), sizeof (float) * (size_t) held), 0) << "channel " << c;
    }

    // Puts a working allocator back. The same 60 s is then chosen again, which must start a new
    // attempt although the number has not changed since the failure.
    p.clipHistoryPreparation.allocator = [] (int frames, int numChannels) { return AudioRing::allocateFrames (frames, numChannels); };
    panel.onClipLengthChanged (60);
    ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return p.recordRing.getReadableFrames() == 60 * rate; }, harmolux::test::hangGuardMs));
    EXPECT_GE (p.recordRing.getTotalFrames(), held) << "what the short history held comes along";
}

TEST_F (OptionsRecordingWalkIsolated, TheHandlersBringEveryValueIntoRange)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "no display";
    OptionsWalkRig rig;
    auto& panel = rig.openOptions();
    auto& p = rig.processor();
    // Offers codec 3 alone, so that id 2, a codec the walk above can offer, counts as unavailable
    // here and must be replaced by 3.
    p.videoServices.alphaCodecs = [] { return std::vector<AlphaVideoCodec> { { 3, "Apple ProRes 4444", "" } }; };
    p.videoServices.alphaCodecsKnown = [] { return true; };

    struct Case
    {
        const char* what;
        std::function<void()> call;
        // Returns double, so that the clip length, a double, and the integer settings fit into one
        // table.
        std::function<double()> stored;
        double expected;
    };
    // The handlers are called directly with values the controls may not offer. Ranges are held at
    // their ends: 600 s becomes 300, and a sync of -500 becomes -100. Settings with a few allowed
    // values use a fallback and not the nearest one: a bit depth of 20 becomes 32, not 24, and 45
    // fps becomes 60. Values that are allowed, such as 24 bits or 30 fps, must pass unchanged.
    const std::vector<Case> cases {
        { "clip 0 s", [&] { panel.onClipLengthChanged (0); }, [&] { return p.recClipSeconds; }, 1 },
        { "clip 600 s", [&] { panel.onClipLengthChanged (600); }, [&] { return p.recClipSeconds; }, 300 },
        { "bit depth 24", [&] { panel.onBitDepthChanged (24); }, [&] { return (double) p.recBitDepth; }, 24 },
        { "bit depth 20", [&] { panel.onBitDepthChanged (20); }, [&] { return (double) p.recBitDepth; }, 32 },
        { "resolution 7", [&] { panel.onVideoResolutionChanged (7); }, [&] { return (double) p.videoRes; }, 2 },
        { "resolution -1", [&] { panel.onVideoResolutionChanged (-1); }, [&] { return (double) p.videoRes; }, 0 },
        { "45 fps", [&] { panel.onVideoFpsChanged (45); }, [&] { return (double) p.videoFps; }, 60 },
        { "30 fps", [&] { panel.onVideoFpsChanged (30); }, [&] { return (double) p.videoFps; }, 30 },
        { "format 9", [&] { panel.onVideoFormatChanged (9); }, [&] { return (double) p.videoFormat; }, 2 },
        { "format -3", [&] { panel.onVideoFormatChanged (-3); }, [&] { return (double) p.videoFormat; }, 0 },
        { "codec 2 not offered here", [&] { panel.onVideoAlphaCodecChanged (2); }, [&] { return (double) p.videoAlphaCodec; }, 3 },
        { "codec 7", [&] { panel.onVideoAlphaCodecChanged (7); }, [&] { return (double) p.videoAlphaCodec; }, 3 },
        { "max size -5 MB", [&] { panel.onVideoMaxSizeChanged (-5); }, [&] { return (double) p.videoMaxSizeMB; }, 0 },
        { "target 0 s", [&] { panel.onVideoTargetLengthChanged (0); }, [&] { return (double) p.videoTargetSeconds; }, 1 },
        { "target 1 s", [&] { panel.onVideoTargetLengthChanged (1); }, [&] { return (double) p.videoTargetSeconds; }, 1 },
        { "target 2 s", [&] { panel.onVideoTargetLengthChanged (2); }, [&] { return (double) p.videoTargetSeconds; }, 2 },
        { "sync 500 ms", [&] { panel.onCaptureSyncChanged (500); }, [&] { return (double) p.captureSyncMs.load(); }, 200 },
        { "sync -500 ms", [&] { panel.onCaptureSyncChanged (-500); }, [&] { return (double) p.captureSyncMs.load(); }, -100 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.call();
        EXPECT_EQ (c.stored(), c.expected);
    }
}

TEST_F (OptionsRecordingWalkIsolated, AStateWithValuesNoControlOffersIsBroughtIntoRangeWhenRead)
{
    // The state of a fresh processor serves as a valid template, so a case differs from a real
    // saved state only in the edited attributes. No editor is involved, so this test needs no
    // display.
    AudioPluginAudioProcessor source;
    juce::MemoryBlock block;
    source.getStateInformation (block);
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);

    struct Case
    {
        const char* attribute;
        int written;
        std::function<int (const AudioPluginAudioProcessor&)> read;
        int expected;
    };
    // The same limits as in the handlers, now applied to saved data. An id of 9 is no codec and
    // becomes 2, while 3 is kept; here the codec services are not replaced.
    const std::vector<Case> cases {
        { "recBitDepth", 20, [] (const AudioPluginAudioProcessor& p) { return p.recBitDepth; }, 32 },
        { "videoRes", 9, [] (const AudioPluginAudioProcessor& p) { return p.videoRes; }, 2 },
        { "videoFps", 45, [] (const AudioPluginAudioProcessor& p) { return p.videoFps; }, 60 },
        { "videoFormat", -4, [] (const AudioPluginAudioProcessor& p) { return p.videoFormat; }, 0 },
        { "videoAlphaCodec", 9, [] (const AudioPluginAudioProcessor& p) { return p.videoAlphaCodec; }, 2 },
        { "videoAlphaCodec", 3, [] (const AudioPluginAudioProcessor& p) { return p.videoAlphaCodec; }, 3 },
        { "captureSyncMs", 9000, [] (const AudioPluginAudioProcessor& p) { return p.captureSyncMs.load(); }, 200 },
        { "captureSyncMs", -9000, [] (const AudioPluginAudioProcessor& p) { return p.captureSyncMs.load(); }, -100 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.attribute) + " " + juce::String (c.written));
        // Overwrites the attribute in the one shared document, so changes from earlier cases stay
        // in it. That does no harm, because a case reads back just the attribute it has set.
        xml->setAttribute (c.attribute, c.written);
        juce::MemoryBlock edited;
        juce::AudioProcessor::copyXmlToBinary (*xml, edited);
        // A new processor for each case, so the expected value cannot be left over from the case
        // before.
        AudioPluginAudioProcessor target;
        target.setStateInformation (edited.getData(), (int) edited.getSize());
        EXPECT_EQ (c.read (target), c.expected);
    }
}

TEST_F (OptionsRecordingWalkIsolated, TheRecordButtonStopsAndShowsTheTakeThenStartsANewOneAndSaysWhyWithoutARate)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "no display";
    OptionsWalkRig rig;
    auto& panel = rig.openOptions();
    auto& p = rig.processor();
    p.recSaveDir.set (scratch.folder.getFullPathName());
    // Keeps the two takes off the clipboard; this test does not replace the copy function.
    p.copyRecordingToClipboard = false;
    panel.showPage (2);

    // Goes round twice, because the button must be able to start again after a stop.
    for (int take = 1; take <= 2; ++take)
    {
        SCOPED_TRACE (take);
        panel.recordAudioButton.triggerClick();
        rig.pump (30);
        // Fatal, because if no take is running, the next click would start one and not stop it.
        ASSERT_TRUE (p.takeRecorder.isRunning());
        EXPECT_EQ (panel.recordAudioButton.getButtonText(), "Stop");
        panel.recordAudioButton.triggerClick();
        rig.pump (30);
        EXPECT_FALSE (p.takeRecorder.isRunning());
        // The number of files must equal the number of the take, so the second take has to get a
        // file of its own and not overwrite the first.
        EXPECT_EQ (filesIn (scratch.folder, "Harmolux Recording*.wav").size(), take);
        EXPECT_TRUE (rig.editor().statusBar.getMessage().startsWith ("Saved to " + scratch.folder.getFullPathName()));
    }

    // No device running: nothing is written and the button stays idle.
    p.currentSampleRate = 0.0;
    panel.recordAudioButton.triggerClick();
    rig.pump (30);
    EXPECT_FALSE (p.takeRecorder.isRunning());
    EXPECT_EQ (panel.recordAudioButton.getButtonText(), "Record");
    EXPECT_TRUE (recordingWalkToast (rig.editor()).startsWith ("Could not start recording"));
    // Still the two files from the loop, so the refused start has not left an empty file behind.
    EXPECT_EQ (filesIn (scratch.folder, "Harmolux Recording*.wav").size(), 2);
}

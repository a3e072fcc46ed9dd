// Takes started and stopped from the real editor over the real processor: MIDI takes through
// Ctrl+R written to the temporary recordings folder and read back, WAV takes (also for the video
// format in the plug-in), video takes through a recorder that stands in for the window capture,
// the notices of empty, failed and refused takes, the take result with its clipboard copy, and
// the status bar's callbacks.

#include "editor/AnalyticsCapture.h"
#include "editor/EditorRig.h"
#include "editor/StandInVideoRecorder.h"
#include "midi/MidiFixtures.h"

#include <gtest/gtest.h>

namespace takecontroltest
{
using namespace editortest;

juce::String toastText (AudioPluginAudioProcessorEditor& editor)
{
    return editor.recordOverlay.getToast().getText();
}

// Runs the JUCE message loop for about `ms` milliseconds. The test body occupies the message
// thread, so posted messages and timers get their turn while this runs. It also serves as a real
// wait where a test depends on elapsed time.
void pumpMessages (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// Marks the current end of the log when it is constructed, so `text()` returns just what was added
// since. Create it right before the action under test; lines from earlier loop passes would
// otherwise satisfy a `contains` check.
struct LogSince
{
    int start = logText().length();
    juce::String text() const { return logText().substring (start); }
};

/** Ctrl+R as the key handler gets it, past the key-repeat guard. */
void pressCtrlR (AudioPluginAudioProcessorEditor& editor)
{
    // Two presses in a test are far closer together than a person's, so the last press is dated
    // one second back. Without this the second Ctrl+R could be taken for key repeat and the take
    // would not stop.
    editor.lastRecordKeyMs = juce::Time::getMillisecondCounter() - 1000;
    editor.keyPressed (juce::KeyPress ('r', juce::ModifierKeys::ctrlModifier, 0));
}

juce::Array<juce::File> midiFilesIn (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFiles, false, "*.mid");
}

// Counts the note-ons over all tracks, or returns -1 if the file can't be opened or parsed, which
// keeps a broken file apart from a valid one without notes. Note numbers are appended to `notes`
// without clearing it, track by track, so they are in playing order only within a track.
int noteOnsIn (const juce::File& file, std::vector<int>* notes = nullptr)
{
    juce::FileInputStream in (file);
    juce::MidiFile midi;
    if (! in.openedOk() || ! midi.readFrom (in))
        return -1;
    int count = 0;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* e : *midi.getTrack (t))
            if (e->message.isNoteOn())
            {
                ++count;
                if (notes != nullptr)
                    notes->push_back (e->message.getNoteNumber());
            }
    return count;
}

// GoogleTest builds a new fixture for each test, so the scratch folder is not shared between
// tests. Within one test it is shared by all loop passes, which matters wherever files are
// counted.
class TakeControl : public EditorTest
{
protected:
    harmolux::test::MidiScratch scratch;
};

/** Video takes in the program through this recorder (none for an empty function), with room on
    the disk, no alpha codecs, the scratch folder and no copy to the clipboard. */
void useVideoRecorder (AudioPluginAudioProcessor& processor, std::function<std::unique_ptr<VideoRecorder>()> make,
                       const juce::File& folder)
{
    processor.videoServices.makeRecorder = std::move (make);
    // A fixed 50 GB keeps the disk space check independent of the machine the test runs on.
    processor.videoServices.freeBytes = [] (const juce::File&) { return (int64_t) 50000000000LL; };
    processor.videoServices.alphaCodecs = [] { return std::vector<AlphaVideoCodec>(); };
    processor.videoServices.alphaCodecsKnown = [] { return true; };
    processor.videoSaveDir.set (folder.getFullPathName());
    processor.copyRecordingToClipboard = false;
    // Format 1 is video; the tests below use 0 for audio and 2 for MIDI.
    processor.recordFormat = 1;
}

//==============================================================================
TEST_F (TakeControl, CtrlRRecordsAMidiTakeThatReadsBack)
{
    AnalyticsCapture analytics;
    EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    auto& editor = *rig.editor;
    auto& processor = rig.processor();
    analytics.registerProcessor (&processor);
    processor.recordFormat = 2;
    // The folder is taken as the rig left it, not replaced by the scratch folder. The count of
    // exactly one file further down therefore needs it to hold no .mid file beforehand.
    const auto folder = juce::File (processor.recSaveDir.get());
    EXPECT_TRUE (folder.isAChildOf (juce::File::getSpecialLocation (juce::File::userHomeDirectory)));

    pressCtrlR (editor);
    ASSERT_TRUE (processor.performanceRecorder.isRecording());
    EXPECT_TRUE (editor.statusBar.getRecordControl().isRecording());
    ASSERT_EQ (analytics.named ("recording_started").size(), 1u);
    EXPECT_EQ (analytics.named ("recording_started")[0].properties["format"].toString(), "midi");

    // Each note gets three blocks: one with the note-on, one without events, one with the
    // note-off. The file must then hold three note-ons in the order 60, 64, 67.
    for (int note : { 60, 64, 67 })
    {
        rig.harness.run ({ rig.harness.on (note) });
        rig.harness.run();
        rig.harness.run ({ rig.harness.off (note) });
    }
    pressCtrlR (editor);
    EXPECT_FALSE (processor.performanceRecorder.isRecording());
    EXPECT_FALSE (editor.statusBar.getRecordControl().isRecording());

    const auto files = midiFilesIn (folder);
    // Asserted rather than expected, because `files[0]` is used from here on.
    ASSERT_EQ (files.size(), 1);
    std::vector<int> notes;
    EXPECT_EQ (noteOnsIn (files[0], &notes), 3);
    EXPECT_EQ (notes, (std::vector<int> { 60, 64, 67 }));
    EXPECT_EQ (editor.statusBar.getMessage(), "Saved to " + files[0].getFullPathName());
    EXPECT_TRUE (logText().contains ("MIDI take saved: " + files[0].getFileName()));
}

TEST_F (TakeControl, AnEmptyMidiTakeSaysWhyNothingWasRecorded)
{
    // The player notice is due when the file player is running and its notes are kept out of
    // takes. If it is running but included in takes (second case), the take is empty for the
    // ordinary reason and the plain notice applies. `focus` decides whether the notice also
    // appears as a toast.
    struct Case
    {
        bool playerPlaying, playerInTakes, focus;
        juce::String notice, logLine;
    };
    const juce::String played = "Nothing recorded - no MIDI notes were played during the take";
    const juce::String player = "Nothing recorded - MIDI file playback isn't recorded, only what you play";
    for (const auto& c : std::vector<Case> {
             { false, false, false, played, "MIDI take empty -- nothing saved" },
             { true, true, false, played, "MIDI take empty -- nothing saved" },
             { true, false, false, player, "MIDI take empty -- nothing saved (MIDI file playback is not recorded)" },
             { true, false, true, player, "MIDI take empty -- nothing saved (MIDI file playback is not recorded)" } })
    {
        // A new rig for each case, so that no message, player flag or recorder state carries over
        // from the case before.
        EditorRig rig (juce::AudioProcessor::wrapperType_VST3);
        auto& editor = *rig.editor;
        auto& processor = rig.processor();
        processor.recordFormat = 2;
        processor.recSaveDir.set (scratch.folder.getFullPathName());
        pressCtrlR (editor);
        // The flags are set between the two presses, so the notice has to come from the state at
        // the stop, not at the start.
        processor.midiFilePlayer.playing = c.playerPlaying;
        processor.playerInMidiTakes = c.playerInTakes;
        editor.focusApplied = c.focus;
        // A marker toast: without focus it must survive the stop, which shows that the notice went
        // to the status bar alone.
        editor.showMessage ("before", 3000);
        LogSince log;
        pressCtrlR (editor);
        // Focus was forced by setting the flag directly, so it is put back by hand before the
        // editor is destroyed.
        editor.focusApplied = false;
        EXPECT_EQ (editor.statusBar.getMessage(), c.notice);
        EXPECT_EQ (toastText (editor), c.focus ? c.notice : juce::String ("before"));
        EXPECT_TRUE (log.text().contains (c.logLine));
        EXPECT_TRUE (midiFilesIn (scratch.folder).isEmpty());
    }
}

TEST_F (TakeControl, AMidiTakeThatCannotBeWrittenIsKeptAndWrittenByTheNextStop)
{
    EditorRig rig (juce::AudioProcessor::wrapperType_VST3);
    auto& editor = *rig.editor;
    auto& processor = rig.processor();
    processor.recordFormat = 2;
    // An ordinary file stands where a parent folder is needed. The save folder "takes" below it
    // can't be created, so writing fails without depending on permissions or a full disk.
    const auto blocker = scratch.file ("not-a-folder");
    blocker.replaceWithText ("x");
    processor.recSaveDir.set (blocker.getChildFile ("takes").getFullPathName());

    pressCtrlR (editor);
    rig.harness.run ({ rig.harness.on (62) });
    rig.harness.run ({ rig.harness.off (62) });
    pressCtrlR (editor);
    const auto message = editor.statusBar.getMessage();
    EXPECT_TRUE (message.startsWith ("Could not save the MIDI take - ")) << message;
    EXPECT_TRUE (message.endsWith (". Check the save folder in Settings.")) << message;
    // The take did contain a note, so a failed write must not be reported as an empty take.
    EXPECT_FALSE (message.contains ("Nothing recorded"));
    EXPECT_EQ (toastText (editor), message);
    EXPECT_TRUE (logText().contains (message));
    // The recorder still holds the take after the failed write; the next stop below relies on
    // that.
    EXPECT_EQ (processor.performanceRecorder.getUnsavedTakeCount(), 1);

    const auto good = scratch.file ("takes");
    processor.recSaveDir.set (good.getFullPathName());
    // The second take has its own note (65). Its stop writes both the kept take with 62 and this
    // one, which makes two files and brings the unsaved count back to 0.
    pressCtrlR (editor);
    rig.harness.run ({ rig.harness.on (65) });
    rig.harness.run ({ rig.harness.off (65) });
    pressCtrlR (editor);
    EXPECT_EQ (midiFilesIn (good).size(), 2);
    EXPECT_EQ (processor.performanceRecorder.getUnsavedTakeCount(), 0);
    EXPECT_TRUE (editor.statusBar.getMessage().startsWith ("Saved to " + good.getFullPathName()));
}

//==============================================================================
TEST_F (TakeControl, TheVideoFormatInThePluginRecordsAWavTake)
{
    AnalyticsCapture analytics;
    // Format 1 is video, which the plug-in replaces with audio; 7 and -3 lie outside the known
    // formats and also end up as 0. Plain 0 is there as the reference case.
    for (int format : { 1, 0, 7, -3 })
    {
        EditorRig rig (juce::AudioProcessor::wrapperType_VST3);
        auto& editor = *rig.editor;
        auto& processor = rig.processor();
        analytics.registerProcessor (&processor, "vst3");
        processor.recordFormat = format;
        processor.copyRecordingToClipboard = false;
        EXPECT_EQ (editor.takeFormat(), 0) << format;
        // The analytics capture lives across all four passes, so each pass compares against the
        // count before its own start instead of expecting 1.
        const auto startedBefore = analytics.named ("recording_started").size();

        editor.toggleRecording();
        ASSERT_TRUE (processor.takeRecorder.isRunning()) << format;
        EXPECT_EQ (editor.optionsRecording.audioRecording, 1);
        // Eight blocks run through the processor while the take is open, so the recorder has audio
        // to work with before the stop.
        for (int i = 0; i < 8; ++i)
            rig.harness.run();
        editor.toggleRecording();
        EXPECT_FALSE (processor.takeRecorder.isRunning());
        EXPECT_EQ (editor.optionsRecording.audioRecording, 0);
        const auto files = processor.takeRecorder.lastTakeFiles();
        ASSERT_EQ (files.size(), 1);
        EXPECT_TRUE (files[0].hasFileExtension ("wav"));
        EXPECT_EQ (editor.statusBar.getMessage(), "Saved to " + files[0].getFullPathName());
        // The options panel's state gets the same path as the status bar, as a list, because a
        // take can consist of several files.
        EXPECT_EQ (editor.optionsRecording.lastTake, juce::StringArray (files[0].getFullPathName()));
        const auto started = analytics.named ("recording_started");
        ASSERT_EQ (started.size(), startedBefore + 1);
        EXPECT_EQ (started.back().properties["format"].toString(), "audio");
    }
}

TEST_F (TakeControl, ARefusedWavTakeNamesTheFolderItReallyUses)
{
    EditorRig rig (juce::AudioProcessor::wrapperType_VST3);
    auto& editor = *rig.editor;
    auto& processor = rig.processor();
    juce::File measured;
    juce::int64 freeBytes = 0;
    // Replaces the disk query: it returns the amount chosen by the case and notes which folder was
    // asked about, so the test can check that the folder measured is the one named in the message.
    editor.freeBytesOnVolume = [&] (const juce::File& folder)
    {
        measured = folder;
        return freeBytes;
    };

    struct Case
    {
        juce::int64 free;
        juce::String toast, logEnd;
    };
    // Shown when space is not the cause, so the user is sent to the folder setting instead.
    const juce::String folderText = "Could not start recording - the audio file could not be created. Check the save folder in Settings.";
    // 400000000 bytes reads as 0.4 GB in the toast and 0.40 GB in the log, so a GB here is 10^9
    // bytes. 999999999 still counts as too little although it rounds to 1.0. A reading of 0 gives
    // the folder message, not the low-disk one.
    for (const auto& c : std::vector<Case> {
             { 400000000, "Not enough disk space to record: only 0.4 GB free. Free up space to start recording.", "(0.40 GB free)." },
             { 5000000000LL, folderText, "(5.00 GB free)." },
             { 0, folderText, "(0.00 GB free)." },
             { 999999999, "Not enough disk space to record: only 1.0 GB free. Free up space to start recording.", "(1.00 GB free)." } })
    {
        freeBytes = c.free;
        processor.recSaveDir.set (scratch.folder.getFullPathName());
        LogSince log;
        // Called directly, without trying to start a take, so the text depends just on the faked
        // free space and the folder setting.
        editor.reportTakeStartFailure();
        EXPECT_EQ (toastText (editor), c.toast);
        EXPECT_EQ (measured, scratch.folder);
        EXPECT_TRUE (log.text().contains ("Audio take refused: could not open the recording files in "
                                          + scratch.folder.getFullPathName() + " " + c.logEnd))
            << log.text();
    }

    // With the default (empty) setting the default folder is measured, so the low-disk message shows.
    processor.recSaveDir.set ({});
    freeBytes = 400000000;
    editor.reportTakeStartFailure();
    // An empty setting must be resolved to the default folder before measuring; `measured` still
    // held the scratch folder from the loop, so a match here comes from this call.
    EXPECT_EQ (measured, recordingsFolder());
    EXPECT_TRUE (toastText (editor).startsWith ("Not enough disk space"));

    // A take that really cannot start: the recorder refuses a rate of 0.
    processor.currentSampleRate = 0.0;
    // Plenty of space is reported, so the failed start has to end in the folder message. The
    // checks after it make sure neither the options nor the record button is left showing a take.
    freeBytes = 5000000000LL;
    editor.toggleRecording();
    EXPECT_FALSE (processor.takeRecorder.isRunning());
    EXPECT_EQ (toastText (editor), folderText);
    EXPECT_EQ (editor.optionsRecording.audioRecording, 0);
    EXPECT_FALSE (editor.statusBar.getRecordControl().isRecording());
}

TEST_F (TakeControl, ASlowToggleIsLoggedAsBlocked)
{
    EditorRig rig (juce::AudioProcessor::wrapperType_VST3);
    auto& editor = *rig.editor;
    rig.processor().currentSampleRate = 0.0; // refused at once: nothing to clean up
    editor.freeBytesOnVolume = [] (const juce::File&) { return (juce::int64) 0; };
    // The limit is exclusive: 60 ms is logged, exactly 50 ms is not. The logged time has one
    // decimal, so the first case reads "60.0 ms".
    for (const auto& [took, logged] : std::vector<std::pair<double, bool>> { { 60.0, true }, { 50.0, false }, { 12.5, false } })
    {
        double clock = 1000.0;
        // A clock that moves on by `took` at each reading: the first gives 1000, the second 1060
        // in the first case, a difference of 60. The result holds as long as the toggle reads it
        // exactly twice. `took = took` makes a copy, since a structured binding can't be captured
        // by name in C++17.
        editor.recordingClockMs = [&clock, took = took]
        {
            const double now = clock;
            clock += took;
            return now;
        };
        LogSince log;
        editor.toggleRecording();
        EXPECT_EQ (log.text().contains ("toggleRecording BLOCKED the message thread for " + juce::String (took, 1) + " ms (format 0)"),
                   logged)
            << took;
    }
}

//==============================================================================
TEST_F (TakeControl, TheTakeResultNamesTheFilesAndCopiesThemWhenAsked)
{
    EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    auto& editor = *rig.editor;
    auto& processor = rig.processor();
    juce::StringArray three;
    for (auto name : { "take T1.wav", "take T2.wav", "take T3.wav" })
    {
        // The content doesn't matter here, but the files must exist, because `showTakeResult`
        // leaves out paths that are not existing files.
        scratch.file (name).replaceWithText ("RIFF");
        three.add (scratch.file (name).getFullPathName());
    }
    const auto one = three[0];

    bool copyWorks = true;
    juce::StringArray copied;
    // Stands in for the system clipboard: it records what it was given and succeeds or fails as
    // the case asks. `copied` staying empty shows that it was not called.
    editor.copyTakeToClipboard = [&] (const juce::StringArray& files)
    {
        copied = files;
        return copyWorks;
    };

    struct Case
    {
        juce::StringArray files;
        int kind;
        bool clipboard, copyOk;
        juce::String status, toast;
    };
    const auto saved1 = "Saved to " + one;
    // The status bar names the first file and counts the others, so three files give "+2 stems",
    // while the toast counts all of them as "3 stems". Kinds 0, 1 and 2 are audio, video and MIDI;
    // the unknown kind 9 is worded as audio. With copying off or failed there is no toast.
    for (const auto& c : std::vector<Case> {
             { three, 0, true, true, saved1 + " +2 stems", "Audio copied to clipboard (3 stems)" },
             { juce::StringArray (one), 1, true, true, saved1, "Video copied to clipboard" },
             { juce::StringArray (one), 2, true, true, saved1, "MIDI copied to clipboard" },
             { juce::StringArray (one), 9, true, true, saved1, "Audio copied to clipboard" },
             { three, 0, false, true, saved1 + " +2 stems", "unchanged" },
             { juce::StringArray (one), 0, true, false, saved1, "unchanged" } })
    {
        processor.copyRecordingToClipboard = c.clipboard;
        copyWorks = c.copyOk;
        copied.clear();
        // Both places get a marker first, so a message left over from the previous case can't pass
        // for a new one.
        editor.statusBar.showMessage ("unchanged");
        editor.showMessage ("unchanged", 3000);
        LogSince log;
        editor.showTakeResult (c.files, c.kind);
        EXPECT_EQ (editor.statusBar.getMessage(), c.status);
        EXPECT_EQ (editor.statusBar.getSavedPath(), one);
        EXPECT_EQ (toastText (editor), c.toast);
        EXPECT_EQ (copied, c.clipboard ? c.files : juce::StringArray());
        EXPECT_EQ (log.text().contains ("Clipboard: failed to copy " + one), c.clipboard && ! c.copyOk);
        // Video is remembered apart from the other kinds: `lastVideo` is a single path, `lastTake`
        // the whole list of files.
        if (c.kind == 1)
            EXPECT_EQ (editor.optionsRecording.lastVideo, one);
        else
            EXPECT_EQ (editor.optionsRecording.lastTake, c.files);
    }

    // Files that vanished, folders and empty paths show nothing.
    editor.statusBar.showMessage ("unchanged");
    // One path was never created, one is a folder and one is empty. With nothing left to report,
    // the status bar must keep its marker.
    editor.showTakeResult ({ scratch.file ("gone.wav").getFullPathName(), scratch.folder.getFullPathName(), "" }, 0);
    EXPECT_EQ (editor.statusBar.getMessage(), "unchanged");
    // Only the files still there are reported, in order.
    scratch.file ("take T2.wav").deleteFile();
    // With T2 deleted, T1 and T3 remain: the first is named and one is counted, hence "+1 stems".
    editor.showTakeResult (three, 0);
    EXPECT_EQ (editor.statusBar.getMessage(), saved1 + " +1 stems");
}

// Unlike the test above, `copyTakeToClipboard` is left as it is, so this goes through to the
// system clipboard and replaces whatever it held.
TEST_F (TakeControl, TheRealClipboardTakesAFinishedTake)
{
    EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    auto& editor = *rig.editor;
    rig.processor().copyRecordingToClipboard = true;
    const auto file = scratch.file ("clip.wav");
    file.replaceWithText ("RIFF");
    editor.showTakeResultForFile (file.getFullPathName(), 0);
    EXPECT_EQ (toastText (editor), "Audio copied to clipboard");
    EXPECT_TRUE (juce::SystemClipboard::getTextFromClipboard().contains (file.getFullPathName()));
}

//==============================================================================
TEST_F (TakeControl, StatusBarCallbacks)
{
    EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    auto& editor = *rig.editor;
    auto& processor = rig.processor();
    auto& bar = editor.statusBar;
    processor.recSaveDir.set (scratch.folder.getFullPathName());

    // The record button is toggleRecording.
    processor.recordFormat = 2;
    bar.onRecordClicked();
    ASSERT_TRUE (processor.performanceRecorder.isRecording());

    // No format change during a take.
    bar.onRecordFormatChosen (0);
    // The choice of 0 was ignored because a take is running; the same choice succeeds below once
    // it has stopped.
    EXPECT_EQ (processor.recordFormat, 2);
    bar.onRecordClicked();
    bar.onRecordFormatChosen (7);
    EXPECT_EQ (processor.recordFormat, 2) << "clamped to 0..2";
    bar.onRecordFormatChosen (0);
    EXPECT_EQ (processor.recordFormat, 0);

    // Sustain is mirrored into the processor and the bar.
    bar.onSustainToggled (true);
    EXPECT_TRUE (processor.sustainEnabled.load());
    // The sustain button shows its state through its variant: 2 when on, 3 when off.
    EXPECT_EQ (bar.getSustainButton().getVariant(), 2);
    bar.onSustainToggled (false);
    EXPECT_FALSE (processor.sustainEnabled.load());
    EXPECT_EQ (bar.getSustainButton().getVariant(), 3);
    // The options panel, once open, follows the bar.
    editor.showOptions();
    ASSERT_NE (editor.optionsPanel, nullptr);
    EXPECT_FALSE (editor.optionsPanel->sustainSwitch.isOn());
    bar.onSustainToggled (true);
    EXPECT_TRUE (editor.optionsPanel->sustainSwitch.isOn());
    bar.onSustainToggled (false);
    EXPECT_FALSE (editor.optionsPanel->sustainSwitch.isOn());

    // A grabbed clip is the last seconds of the record ring, reported like a take and copied only
    // when copying is chosen.
    processor.copyRecordingToClipboard = false;
    // The grabbed clip comes from audio already played, so an instrument is chosen and a note held
    // for some blocks before the grab.
    processor.setInternalInstrument ("synth");
    rig.harness.run ({ rig.harness.on (60) });
    for (int i = 0; i < 40; ++i)
        rig.harness.run();
    editor.showMessage ("unchanged", 3000);
    bar.grabClicked();
    EXPECT_TRUE (bar.getMessage().startsWith ("Saved to ")) << bar.getMessage();
    EXPECT_TRUE (juce::File (bar.getSavedPath()).existsAsFile());
    // Not copied; shorter than the clip length (under half a second has played), which it says.
    EXPECT_TRUE (toastText (editor).startsWith ("Saved the last 0.")) << toastText (editor);
    EXPECT_TRUE (toastText (editor).endsWith (", not 15 s: no more audio had been kept yet.")) << toastText (editor);
    // A clip that is shorter than asked for is still a success, so it carries the mark of a note
    // and not of a problem.
    EXPECT_EQ (editor.recordOverlay.getToast().getKind(), ToastKind::note);
    EXPECT_EQ (editor.optionsRecording.lastTake, juce::StringArray (bar.getSavedPath()));
}

//==============================================================================
TEST_F (TakeControl, VideoTakesStartAgainAfterTheFirstAndReportTheirFile)
{
    AnalyticsCapture analytics;
    EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    auto& editor = *rig.editor;
    auto& processor = rig.processor();
    analytics.registerProcessor (&processor);
    // The test and the recorder share this object, so the test can set up the next take and read
    // the counters while the processor owns the recorder.
    auto video = std::make_shared<StandInVideo>();
    useVideoRecorder (processor, [video] { return std::make_unique<StandInVideoRecorder> (video); }, scratch.folder);
    editor.addToDesktop (0);
    editor.setVisible (true);

    for (int take = 1; take <= 2; ++take)
    {
        SCOPED_TRACE (take);
        // The second take alone ends as if at the size limit. Its notice must appear as a toast
        // without replacing "Saved to" in the status bar.
        video->stopAtSizeLimit = take == 2;
        processor.videoMaxSizeMB = 50;
        pressCtrlR (editor);
        ASSERT_EQ (video->starts, take) << "the recorder kept from the first take starts the second";
        EXPECT_TRUE (editor.statusBar.getRecordControl().isRecording());
        EXPECT_EQ (editor.optionsRecording.videoRecording, 1);
        editor.tick();

        pressCtrlR (editor);
        EXPECT_FALSE (video->recording);
        // The result is not expected straight after the stop: pending messages are run first, then
        // a tick, and after that the state and notices are checked.
        pumpMessages (50);
        editor.tick();
        EXPECT_EQ (editor.optionsRecording.videoRecording, 0);
        EXPECT_EQ (editor.statusBar.getMessage(), "Saved to " + video->path);
        EXPECT_EQ (editor.optionsRecording.lastVideo, video->path);
        if (take == 2)
        {
            EXPECT_EQ (toastText (editor), "Stopped at the 50 MB size limit");
            EXPECT_EQ (editor.optionsRecording.note, "Stopped at the 50 MB size limit");
            EXPECT_FALSE (editor.optionsRecording.noteIsError);
        }
    }
    EXPECT_EQ (analytics.named ("video_recording_started").size(), 2u);
    // The editor's native window is taken down while the rig still exists.
    editor.removeFromDesktop();
}

TEST_F (TakeControl, EachVideoTakeNoticeShowsTheMarkOfItsKind)
{
    // A take that lost frames and a refused take are problems (the amber mark, highlighted in the
    // options); a stop at the size limit is news.
    struct Case
    {
        const char* name;
        juce::String takeNote;
        bool stopAtSizeLimit;
        bool recorderMissing;
        juce::String toast;
        ToastKind kind;
        bool noteIsError;
    };
    const juce::String shorter = "The video is 12.0 s long but the take ran 15.0 s: the window was captured too slowly.";
    const Case cases[] = {
        { "shorter than it ran", shorter, false, false, shorter, ToastKind::problem, true },
        { "stopped at the size limit", {}, true, false, "Stopped at the 50 MB size limit", ToastKind::note, false },
        { "refused", {}, false, true, "Video recording isn't available on this system.", ToastKind::problem, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
        auto& editor = *rig.editor;
        auto& processor = rig.processor();
        auto video = std::make_shared<StandInVideo>();
        video->takeNote = c.takeNote;
        video->stopAtSizeLimit = c.stopAtSizeLimit;
        // An empty pointer from the factory means there is no recorder, which is how the refused
        // case comes about. `missing` is copied because the function is kept by the processor.
        useVideoRecorder (processor, [video, missing = c.recorderMissing]
        { return missing ? std::unique_ptr<VideoRecorder>() : std::make_unique<StandInVideoRecorder> (video); }, scratch.folder);
        processor.videoMaxSizeMB = 50;
        editor.addToDesktop (0);
        editor.setVisible (true);

        pressCtrlR (editor);
        editor.tick();
        // A refused take never started, so there is nothing to stop; another Ctrl+R would be a new
        // attempt to record.
        if (! c.recorderMissing)
        {
            ASSERT_EQ (video->starts, 1);
            pressCtrlR (editor);
            pumpMessages (50);
            editor.tick();
        }
        EXPECT_TRUE (toastText (editor).startsWith (c.toast)) << toastText (editor);
        EXPECT_EQ (editor.recordOverlay.getToast().getKind(), c.kind);
        EXPECT_EQ (editor.optionsRecording.noteIsError, c.noteIsError);
        editor.removeFromDesktop();
    }
}

// A stopped take's file is made whole after the take: a finish that lasts over a second says how far
// it has come in the status bar, a short one says nothing, and the take's notice waits for the
// file.
TEST_F (TakeControl, AVideoTakeThatTakesLongToFinishShowsItsProgressAndItsNoticeOnlyOnceReady)
{
    EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    auto& editor = *rig.editor;
    auto& processor = rig.processor();
    auto video = std::make_shared<StandInVideo>();
    video->holdFinish = true;
    useVideoRecorder (processor, [video] { return std::make_unique<StandInVideoRecorder> (video); }, scratch.folder);
    editor.addToDesktop (0);
    editor.setVisible (true);

    pressCtrlR (editor);
    editor.tick();
    ASSERT_EQ (video->starts, 1);
    pressCtrlR (editor);
    // `finishing` is the share done from 0 to 1, so 0.25 is shown as 25 %; a negative value means
    // that nothing is being finished.
    video->finishing = 0.0f;
    editor.tick();
    video->finishing = 0.25f;
    editor.tick();
    EXPECT_FALSE (editor.statusBar.getMessage().startsWith ("Finishing")) << "a short finish shows nothing";
    // A real wait, just past the one second after which progress is shown. The tick that follows
    // has the same 0.25 as before, so elapsed time alone makes the message appear.
    pumpMessages (1100);
    editor.tick();
    EXPECT_EQ (editor.statusBar.getMessage(), "Finishing the video file: 25 %");
    video->finishing = 0.6f;
    editor.tick();
    EXPECT_EQ (editor.statusBar.getMessage(), "Finishing the video file: 60 %");
    EXPECT_FALSE (editor.statusBar.getMessage().startsWith ("Saved to")) << "no notice before the file is ready";

    // Progress is cleared before the end is reported, so the next tick has no percentage to show
    // and can put up the take's notice.
    video->finishing = -1.0f;
    video->finished (video->path, true, false);
    editor.tick();
    EXPECT_TRUE (editor.statusBar.getMessage().startsWith ("Saved to ")) << editor.statusBar.getMessage();
    editor.removeFromDesktop();
}

TEST_F (TakeControl, AVideoTakeThatCannotStartIsToldOnceAsAToast)
{
    EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    auto& editor = *rig.editor;
    auto& processor = rig.processor();
    processor.videoServices.makeRecorder = [] { return std::unique_ptr<VideoRecorder>(); };
    processor.recordFormat = 1;
    editor.addToDesktop (0);
    pressCtrlR (editor);
    EXPECT_FALSE (editor.statusBar.getRecordControl().isRecording());
    // Put up after the refused start, so the notice found after the tick must have been shown by
    // that tick and not by the key press.
    editor.showMessage ("before", 3000);
    editor.tick();
    EXPECT_EQ (toastText (editor), "Video recording isn't available on this system.");
    EXPECT_EQ (editor.optionsRecording.note, "Video recording isn't available on this system.");
    EXPECT_TRUE (editor.optionsRecording.noteIsError);
    // A second marker: if the refusal were still pending after it was shown, the next tick would
    // overwrite this text.
    editor.showMessage ("after", 3000);
    editor.tick();
    EXPECT_EQ (toastText (editor), "after") << "shown once";
    editor.removeFromDesktop();
}

TEST_F (TakeControl, PendingRecordTracksApplyWhenTheLastTakeEnds)
{
    EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    auto& editor = *rig.editor;
    auto& processor = rig.processor();
    processor.copyRecordingToClipboard = false;
    processor.recordFormat = 0;
    editor.toggleRecording();
    ASSERT_TRUE (processor.takeRecorder.isRunning());
    // Lets the editor see the running take once, so that the tick after the stop can notice the
    // change from running to ended.
    editor.tick();
    // Set while the take runs, as when the track choice changes during recording: it has to wait
    // until no take is using the tracks.
    processor.recordTracksPending = true;
    processor.takeRecorder.stop(); // ended elsewhere (a limit): only the tick sees it
    editor.tick();
    EXPECT_FALSE (processor.recordTracksPending);
}
} // namespace takecontroltest

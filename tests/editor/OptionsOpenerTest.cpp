// Opening the options through a real editor: filling the panel never reports a change back (the
// one exception being an unsaved solid accent joining the saved colours), the window's limits on
// small displays, the particle, live output, video limit, lesson, UI size and update rows' edge
// cases, and the window's open-close cycle.

#include "capture/LiveOutput.h"
#include "editor/EditorRig.h"
#include "engine/SourceHub.h"
#include "midi/MidiPorts.h"
#include "options/OptionsWindow.h"
#include "support/FakeMidiPorts.h"
#include "support/HangGuard.h"

#include <map>
#include <string>

using namespace editortest;

namespace
{
// Adds nothing to EditorTest. GoogleTest takes the suite name from the fixture type, so this empty
// class gives the tests below a suite of their own.
class OptionsOpenerTest : public EditorTest
{
};

/** Replaces a hook with one that only counts its calls under its name. */
template <typename R, typename... Args>
void countCallsOf (std::function<R (Args...)>& hook, std::map<std::string, int>& calls, const char* name)
{
    // The lambda keeps a reference to the map and the bare name pointer, so both must stay alive
    // for as long as the hook can be called. The macro below passes a string literal, which lives
    // for the whole program.
    hook = [&calls, name] (Args...) -> R
    {
        // operator[] creates a missing entry as 0, so the first call leaves 1. A hook that was
        // never called has no entry at all, which is why an empty map proves silence.
        ++calls[name];
        // R() is a valid return for a void hook as well. A hook that must answer gives the default
        // value of its type, such as false, 0 or an empty list.
        return R();
    };
}

// Expects variables called panel and calls where it is used. #hook turns the member's name into
// the map key, so the test can look for "onSavedColoursChanged" exactly as the member is spelled.
#define HARMOLUX_COUNT_HOOK(hook) countCallsOf (panel.hook, calls, #hook)

/** Every reporting hook of the panel; the two questions the MIDI list asks while it paints
    (isMidiInputActive, isMidiInputSilent) are answers, not reports, and are left to the editor. */
void countEveryReportingHook (OptionsPanel& panel, std::map<std::string, int>& calls)
{
    // The list is kept by hand. A hook left out of it keeps the handler it had, and its reports
    // would go uncounted, so a new reporting hook of the panel has to be added here. Counting also
    // replaces the handler, so what the handler did for the editor no longer happens.
    HARMOLUX_COUNT_HOOK (onLessonHostChanged);
    HARMOLUX_COUNT_HOOK (onLessonJoin);
    HARMOLUX_COUNT_HOOK (onCopyLessonLink);
    HARMOLUX_COUNT_HOOK (onLessonDelayChanged);
    HARMOLUX_COUNT_HOOK (onHearPartnerChanged);
    HARMOLUX_COUNT_HOOK (onPartnerColourChanged);
    HARMOLUX_COUNT_HOOK (onThemeModeChanged);
    HARMOLUX_COUNT_HOOK (onAccentColourChanged);
    HARMOLUX_COUNT_HOOK (onBackdropColourChanged);
    HARMOLUX_COUNT_HOOK (onTransparentBackgroundChanged);
    HARMOLUX_COUNT_HOOK (onFocusMode);
    HARMOLUX_COUNT_HOOK (onResetStuckNotes);
    HARMOLUX_COUNT_HOOK (onMidiInputEnabledChanged);
    HARMOLUX_COUNT_HOOK (onMidiInputSilentChanged);
    HARMOLUX_COUNT_HOOK (onLiveOutputChanged);
    HARMOLUX_COUNT_HOOK (onLiveOutputAlphaChanged);
    HARMOLUX_COUNT_HOOK (onBackdropImageChanged);
    HARMOLUX_COUNT_HOOK (onBackdropFitChanged);
    HARMOLUX_COUNT_HOOK (onBackdropDimChanged);
    HARMOLUX_COUNT_HOOK (onSavedColoursChanged);
    HARMOLUX_COUNT_HOOK (onAccentPaintChanged);
    HARMOLUX_COUNT_HOOK (onSavedGradientsChanged);
    HARMOLUX_COUNT_HOOK (onGlowChanged);
    HARMOLUX_COUNT_HOOK (onGlowAmountChanged);
    HARMOLUX_COUNT_HOOK (onGpuEffectsChanged);
    HARMOLUX_COUNT_HOOK (onParticlesChanged);
    HARMOLUX_COUNT_HOOK (onFrameRateChanged);
    HARMOLUX_COUNT_HOOK (onParticleStyleChanged);
    HARMOLUX_COUNT_HOOK (onMeterPaletteChanged);
    HARMOLUX_COUNT_HOOK (onInterfaceFontChanged);
    HARMOLUX_COUNT_HOOK (onMidiOutChanged);
    HARMOLUX_COUNT_HOOK (onSourceEnabledChanged);
    HARMOLUX_COUNT_HOOK (onSourceGainChanged);
    HARMOLUX_COUNT_HOOK (onSourceTracksChanged);
    HARMOLUX_COUNT_HOOK (onSourceOptionChanged);
    HARMOLUX_COUNT_HOOK (onInputDeviceChanged);
    HARMOLUX_COUNT_HOOK (onOutputDeviceChanged);
    HARMOLUX_COUNT_HOOK (onDriverChanged);
    HARMOLUX_COUNT_HOOK (onSustainPedalChanged);
    HARMOLUX_COUNT_HOOK (onHoldLastChordChanged);
    HARMOLUX_COUNT_HOOK (onHoldLabelOnlyChanged);
    HARMOLUX_COUNT_HOOK (onFadeHeldNotesChanged);
    HARMOLUX_COUNT_HOOK (onKeepBassNoteChanged);
    HARMOLUX_COUNT_HOOK (onChordDefinitionsChanged);
    HARMOLUX_COUNT_HOOK (onChordCaptureChanged);
    HARMOLUX_COUNT_HOOK (onStatusBarVisibleChanged);
    HARMOLUX_COUNT_HOOK (onStatusBarItemChanged);
    HARMOLUX_COUNT_HOOK (onWidgetFontChanged);
    HARMOLUX_COUNT_HOOK (onFollowMidiFileChanged);
    HARMOLUX_COUNT_HOOK (onNoteNamesChanged);
    HARMOLUX_COUNT_HOOK (onUiSizeChanged);
    HARMOLUX_COUNT_HOOK (onGutterChanged);
    HARMOLUX_COUNT_HOOK (onRecordAudio);
    // Returns something to its caller rather than reporting a change, but it is counted too. While
    // the counter is in place the caller gets a default-constructed value.
    HARMOLUX_COUNT_HOOK (getClipFiles);
    HARMOLUX_COUNT_HOOK (onClipSaved);
    HARMOLUX_COUNT_HOOK (onClipLengthChanged);
    HARMOLUX_COUNT_HOOK (onBitDepthChanged);
    HARMOLUX_COUNT_HOOK (onCopyToClipboardChanged);
    HARMOLUX_COUNT_HOOK (onChooseAudioFolder);
    HARMOLUX_COUNT_HOOK (onRevealAudioFolder);
    HARMOLUX_COUNT_HOOK (onRecordVideo);
    HARMOLUX_COUNT_HOOK (onVideoResolutionChanged);
    HARMOLUX_COUNT_HOOK (onVideoFpsChanged);
    HARMOLUX_COUNT_HOOK (onVideoFormatChanged);
    HARMOLUX_COUNT_HOOK (onVideoAlphaChanged);
    HARMOLUX_COUNT_HOOK (onVideoAlphaCodecChanged);
    HARMOLUX_COUNT_HOOK (onVideoMaxSizeChanged);
    HARMOLUX_COUNT_HOOK (onVideoTargetLengthChanged);
    HARMOLUX_COUNT_HOOK (onChooseVideoFolder);
    HARMOLUX_COUNT_HOOK (onRevealVideoFolder);
    HARMOLUX_COUNT_HOOK (onCaptureSyncChanged);
    HARMOLUX_COUNT_HOOK (onCheckForUpdates);
    HARMOLUX_COUNT_HOOK (onReportBug);
    HARMOLUX_COUNT_HOOK (onShareUsageChanged);
    HARMOLUX_COUNT_HOOK (onDismiss);
}

/** Every setter of the panel once, with values unlike the ones it shows. */
void runEverySetter (OptionsPanel& panel, juce::AudioProcessor& processor)
{
    juce::ignoreUnused (processor);
    panel.setDetectionSwitches (true, true, true, true, true);
    panel.setSustainPedal (false);
    panel.setHoldOptions (false, true, false);
    panel.setKeepBassNote (false);
    panel.setChordDefinitions ({});
    panel.setChordSpelling (2, 5);
    panel.updateChordCapture ({ 60, 64, 67 });
    panel.showChordDefinitionsPage();
    panel.setUpdateStatus (true, true);
    panel.finishUpdateCheck();
    panel.setGpuState (false, true, true, false);
    panel.setParticleStyle (8);
    panel.setStatusBar (false, { true, false, true, false, true, false, true });
    panel.styleLessonCodeField();
    panel.setImageBrowsePath ("/tmp");
    panel.setCurrentOutputDevice ("Somewhere");
    panel.setAudioInputs ({ "In A", "In B" }, "In B");
    // The last argument, "gone", matches none of the identifiers passed before it, so this call
    // also covers a chosen device that is not in the list.
    panel.setMidiOutputs ({ "Out" }, { "out-1" }, "gone");
    panel.setAudioSources ({ AudioSourceRow {}, AudioSourceRow {} });
    panel.setLessonState (true, true, "Code ABCD", 300);
    panel.setFollowMidiFile (false);
    panel.setAudioRecording (true);
    panel.setClipSettings (30, 24, "/tmp");
    panel.setCopyToClipboard (false);
    panel.setRecordTracks ({ 0, 2 });
    // The path needs nothing behind it: a juce::File only names a place and creating one does not
    // touch the disk. The same goes for the video and the picture further down.
    panel.setLastTake (juce::File ("/nowhere/take.wav"), 2);
    panel.setCaptureSync (120);
    panel.setVideoAvailable (false);
    panel.setVideoRecording (true);
    panel.setRecordingNote ("note", true);
    panel.setVideoSettings (2, 30, 1, "/tmp");
    panel.setVideoLimits (250, 300);
    panel.setAlphaCodecs (true, 3, { { 2, "Animation", {} }, { 3, "ProRes", {} } });
    panel.setLastVideo (juce::File ("/nowhere/video.mov"));
    panel.setLiveOutput (true, true, 2, "Publishing");
    panel.setTransparency (true, false);
    panel.setAppearance (1, 0xFFFFFFFF, AccentPaint::solid (0xFFFFFFFF));
    panel.setCustomColours ({ 0xFF010203 });
    panel.setSavedGradients ({});
    panel.setBackdropColour (0xFF000000);
    panel.setBackdropPicture ("/nowhere.png", 3, 0.5f);
    panel.setGlow (false, 0.4f);
    panel.setLessonPartnerColour (OptionsPanel::accentPresetString (3));
    panel.setInterfaceCapture (false, true);
    panel.setLessonColourShown (true);
    panel.setFrameRateMode (1);
    panel.setMeterColourMap (2);
    panel.setInterfaceFont ("IBM Plex Mono");
    panel.setWidgetFont ("IBM Plex Sans");
    panel.setUiSize (2);
    panel.setNoteNaming (1);
    panel.setGutter (12);
    panel.setShareUsageData (true);
    panel.showPage (3);
}
} // namespace

TEST_F (OptionsOpenerTest, OpeningAndEverySetterReportNothingButAnUnsavedAccent)
{
    EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    auto& editor = *rig.editor;
    auto& p = rig.processor();
    // A solid accent that is no preset and not saved yet: the one change opening may report.
    p.accentColour = 0xFF123456;
    // The paint is reset and the saved list emptied, so that the accent above is the colour in
    // force and cannot already be found among the saved ones.
    p.accentPaint = {};
    p.savedAccents.clear();
    p.particleStyle = 7;
    p.sustainEnabled = true;
    p.statusBarVisible = false;

    std::map<std::string, int> calls;
    // The panel exists before its window does, so the counters can go in first and catch whatever
    // openOptions sets off while it fills the controls.
    countEveryReportingHook (*editor.optionsPanel, calls);
    editor.openOptions();
    // Some JUCE notifications are delivered later through the message loop. Without this pump a
    // late report would arrive after the comparison and be missed.
    harmolux::test::pumpMessages (30);
    // Comparing the whole map checks three things at once: the hook was called, it was called
    // once, and no other counted hook was called.
    EXPECT_EQ (calls, (std::map<std::string, int> { { "onSavedColoursChanged", 1 } }));
    // Has to be a fatal check, because front() on an empty list is undefined behaviour.
    ASSERT_FALSE (editor.optionsPanel->savedColours.empty());
    EXPECT_EQ (editor.optionsPanel->savedColours.front(), 0xFF123456u);

    // Opening again, and every setter of the panel, report nothing at all (the counter stood in
    // for the hook that keeps the list, so keep it here).
    p.savedAccents.clear();
    for (auto c : editor.optionsPanel->savedColours)
        p.savedAccents.add (c);
    calls.clear();
    editor.openOptions();
    runEverySetter (*editor.optionsPanel, p);
    harmolux::test::pumpMessages (30);
    // GoogleTest evaluates the streamed text only when the check fails, and then the map has at
    // least one entry, so begin() can be dereferenced. It names the alphabetically first hook that
    // reported.
    EXPECT_TRUE (calls.empty()) << calls.begin()->first;

    editor.closeOptions();
    harmolux::test::pumpMessages (20);
}

TEST_F (OptionsOpenerTest, WindowMinimumHeightFollowsTheMainDisplay)
{
    struct Case
    {
        int usableHeight, minimum;
    };
    // The expected values fit a rule of 48 less than the usable height, held between 480 and 700.
    // 1040 gives 992 and is cut to 700, 600 gives 552, and 500 gives 452 and is raised to 480. A
    // negative height is not treated as a tiny screen but gets the full 700.
    for (const auto c : { Case { 1040, 700 }, Case { 600, 552 }, Case { 500, 480 }, Case { 100, 480 },
                          Case { -1, 700 } })
        EXPECT_EQ (OptionsWindow::minimumHeightFor (c.usableHeight), c.minimum) << c.usableHeight;

    // The real window on the test display takes those limits and the fixed ones.
    EditorRig rig;
    rig.editor->openOptions();
    harmolux::test::pumpMessages (30);
    ASSERT_NE (rig.editor->optionsWindow, nullptr);
    auto* limits = rig.editor->optionsWindow->getConstrainer();
    ASSERT_NE (limits, nullptr);
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    EXPECT_EQ (limits->getMinimumWidth(), 660);
    // Computed from the display the test runs on instead of being a fixed number, so the check
    // holds for any screen size. The user area leaves out space taken by task bars and docks.
    EXPECT_EQ (limits->getMinimumHeight(), OptionsWindow::minimumHeightFor (display->userArea.getHeight()));
    EXPECT_EQ (limits->getMaximumWidth(), 1100);
    EXPECT_EQ (limits->getMaximumHeight(), 1000);
    EXPECT_TRUE (rig.editor->optionsWindow->isAlwaysOnTop()) << "the plug-in's window stays above the host";
    rig.editor->closeOptions();
    harmolux::test::pumpMessages (20);
}

TEST_F (OptionsOpenerTest, OpeningTwiceKeepsOneWindowAndReopeningShowsTheSamePanel)
{
    EditorRig rig;
    auto& editor = *rig.editor;
    editor.openOptions();
    harmolux::test::pumpMessages (20);
    // Kept as a plain pointer just to compare identities: the second openOptions must leave this
    // same window object in place.
    auto* first = editor.optionsWindow.get();
    ASSERT_NE (first, nullptr);
    editor.openOptions();
    EXPECT_EQ (editor.optionsWindow.get(), first);
    EXPECT_EQ (first->getContentComponent(), editor.optionsPanel.get());

    // triggerClick posts the click to the message loop and returns at once, so the window can only
    // disappear while messages are being pumped.
    editor.optionsPanel->doneButton.triggerClick();
    EXPECT_TRUE (harmolux::test::pumpUntil ([&] { return editor.optionsWindow == nullptr; }, harmolux::test::hangGuardMs));
    EXPECT_NE (editor.optionsPanel, nullptr) << "the panel outlives its window";
    editor.openOptions();
    harmolux::test::pumpMessages (20);
    ASSERT_NE (editor.optionsWindow, nullptr);
    // The reopened window is a new object around the old panel. The editor holds the panel apart
    // from the window, so controls and hooks survive a close.
    EXPECT_EQ (editor.optionsWindow->getContentComponent(), editor.optionsPanel.get());
    editor.closeOptions();
    harmolux::test::pumpMessages (20);
}

TEST_F (OptionsOpenerTest, StoredValuesShowClampedOnOpening)
{
    EditorRig rig;
    auto& editor = *rig.editor;
    auto& p = rig.processor();
    // One reference serves the whole test, because calling openOptions again refills this panel
    // and does not build another.
    auto& panel = *editor.optionsPanel;

    struct ParticleCase
    {
        int stored, first, second;
    };
    // The styles are spread over two rows of controls that share one numbering, and -1 means
    // nothing is selected in that row. Five styles in the first row fit the numbers: 7 becomes 7 -
    // 5 = 2 in the second row, 3 stays in the first, 12 is held to the last style at index 4 of
    // the second row, and -1 is raised to 0.
    for (const auto c : { ParticleCase { 7, -1, 2 }, ParticleCase { -1, 0, -1 }, ParticleCase { 12, -1, 4 },
                          ParticleCase { 3, 3, -1 } })
    {
        p.particleStyle = c.stored;
        editor.openOptions();
        EXPECT_EQ (panel.particleStylesFirst.getSelectedIndex(), c.first) << c.stored;
        EXPECT_EQ (panel.particleStylesSecond.getSelectedIndex(), c.second) << c.stored;
        EXPECT_EQ (p.particleStyle, c.stored) << "opening writes nothing back";
    }

    struct SizeCase
    {
        int stored, shown;
    };
    // Sizes are held to 0..2 for display: 5 shows as 2, -1 shows as 0, and 1 is in range and shows
    // as it is.
    for (const auto c : { SizeCase { 5, 2 }, SizeCase { -1, 0 }, SizeCase { 1, 1 } })
    {
        editor.uiSize = c.stored;
        editor.openOptions();
        EXPECT_EQ (panel.uiSizeControl.getSelectedIndex(), c.shown) << c.stored;
    }
    // Puts a valid size back before the options are opened again for the checks below.
    editor.uiSize = 1;

    // Neither 7 MB nor 45 s is an item: "Off (unlimited)" and "1 minute".
    p.videoMaxSizeMB = 7;
    p.videoTargetSeconds = 45;
    editor.openOptions();
    // A JUCE combo box uses id 0 for "nothing selected", so the entry for no limit cannot have its
    // value 0 as its id and has 1 instead.
    EXPECT_EQ (panel.maxSizeChoice.getSelectedId(), 1);
    EXPECT_EQ (panel.targetLengthChoice.getSelectedId(), 60);

    // An empty partner colour is "Same as accent"; an unknown one selects nothing.
    p.studentTrackAccent = {};
    editor.openOptions();
    EXPECT_EQ (panel.partnerColourChoice.getSelectedId(), 1);
    p.studentTrackAccent = "ff010203";
    editor.openOptions();
    // Id 0 is JUCE's answer when no item is selected.
    EXPECT_EQ (panel.partnerColourChoice.getSelectedId(), 0);

    // A stored delay above the slider's range is kept; the client waits at most 2 s.
    panel.onLessonDelayChanged (5000);
    EXPECT_EQ (p.lessonDelayMs, 5000);
    ASSERT_NE (editor.lesson, nullptr);
    EXPECT_EQ (editor.lesson->getDelayMs(), 2000);

    editor.closeOptions();
    harmolux::test::pumpMessages (20);
}

namespace
{
// A live output whose answers are plain fields, so that the test can put it into any state without
// a real server or a window being captured.
struct ScriptedLiveOutput : LiveOutput
{
    bool running = true, published = true, reports = false, connected = false;
    // Reports success but leaves running alone; that field changes when the test sets it or when
    // stop() clears it.
    bool start (juce::ComponentPeer*, int, const juce::String&, int, juce::String&) override { return true; }
    bool stop() override
    {
        running = false;
        return published;
    }
    bool isRunning() const override { return running; }
    bool isConnected() const override { return connected; }
    bool reportsConnections() const override { return reports; }
    bool hasPublished() const override { return published; }
};
} // namespace

TEST_F (OptionsOpenerTest, LiveOutputLineTellsWhatTheOutputDoes)
{
    {
        // Capture is declared supported here, so missing capture cannot be what produces this
        // text. The inner scope ends this rig before the standalone one is made.
        EditorRig plugin;
        plugin.processor().videoServices.captureSupported = [] { return true; };
        plugin.editor->liveOutputStatusText();
        EXPECT_EQ (plugin.editor->optionsPanel->liveStatusLabel.getText(), "Not available in this build.");
    }

    EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    auto& editor = *rig.editor;
    auto& p = rig.processor();
    p.videoServices.captureSupported = [] { return true; };
    // p.liveOutput takes ownership in the next line. The raw pointer is kept to change the script
    // between cases and is valid only while p.liveOutput still holds this object.
    auto* output = new ScriptedLiveOutput();
    p.liveOutput.reset (output);

    struct Case
    {
        int mode;
        bool running, published, reports, connected;
        const char* error;
        const char* line;
    };
    // The rows pin down the order of decisions. An error text wins even over a running, connected
    // output, and then a stopped output is "Off.". Running but not yet published gives the
    // "Starting" line. Once published, the mode picks the names: 0 the plain one, 1 the
    // premultiplied one, 2 both. The part about connections is added only if the output reports
    // them.
    const Case cases[] = {
        { 1, false, false, false, false, "", "Off." },
        { 1, true, false, false, false, "", "Starting - capturing, server not announced yet." },
        { 2, true, true, false, false, "", "Publishing as \"Harmolux\" + \"Harmolux Premultiplied\"." },
        { 0, true, true, true, true, "", "Publishing as \"Harmolux\" - connected." },
        { 1, true, true, true, false, "", "Publishing as \"Harmolux Premultiplied\" - waiting for an app to connect." },
        { 7, true, true, false, false, "", "Publishing as \"Harmolux\" + \"Harmolux Premultiplied\"." },
        { 1, true, true, true, true, "The live output could not start.", "The live output could not start." },
    };
    for (const auto& c : cases)
    {
        p.syphonAlphaMode = c.mode;
        output->running = c.running;
        output->published = c.published;
        output->reports = c.reports;
        output->connected = c.connected;
        editor.liveOutputError = c.error;
        // Called for its effect on the panel: it writes the status label and brings the alpha
        // choice up to date, and both are read right after.
        editor.liveOutputStatusText();
        EXPECT_EQ (editor.optionsPanel->liveStatusLabel.getText(), juce::String (c.line)) << c.line;
        // Item ids are the mode plus one, because id 0 means no selection. Mode 7 is first held to
        // 2, which gives id 3.
        EXPECT_EQ (editor.optionsPanel->liveAlphaChoice.getSelectedId(), juce::jlimit (0, 2, c.mode) + 1);
    }
    // Leaves the output stopped and the error empty, so the rig is taken down from a quiet state.
    output->running = false;
    editor.liveOutputError = {};
}

TEST_F (OptionsOpenerTest, TwoUpdateNoticesShowOneToastAndKeepTheDot)
{
    EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    auto& editor = *rig.editor;
    auto& updater = rig.processor().autoUpdater;
    // Calling an empty std::function throws, so the test stops here if the editor has not put its
    // handler in.
    ASSERT_TRUE (updater.onUpdateFound);
    editor.openOptions();
    auto& button = editor.optionsPanel->checkUpdatesButton;

    button.triggerClick();
    harmolux::test::pumpMessages (10);
    // Calls the updater's hook directly, as if a check had found something, so the outcome does
    // not depend on a network.
    updater.onUpdateFound();
    EXPECT_EQ (editor.recordOverlay.getToast().getText(), "A new version of Harmolux is available - see Settings");
    EXPECT_EQ (button.getButtonText(), "Update available");
    EXPECT_TRUE (button.isEnabled());
    // Puts another text into the toast. If the second notice were shown too, it would replace this
    // text and the check below would see it.
    editor.showMessage ("something else");
    updater.onUpdateFound();
    EXPECT_EQ (editor.recordOverlay.getToast().getText(), "something else") << "the notice shows once";
    EXPECT_EQ (editor.settingsButton.getSwatchColour(), themePalette().accent);

    // A check that cannot start (no checker in a test program) gives the button back at once.
    button.triggerClick();
    harmolux::test::pumpMessages (10);
    EXPECT_TRUE (button.isEnabled());
    EXPECT_EQ (button.getButtonText(), "Update available");
    editor.closeOptions();
    harmolux::test::pumpMessages (20);
}

TEST_F (OptionsOpenerTest, MidiOutputChoiceAndAudioSourceRowsFollowTheDevicesAndSlots)
{
    harmolux::test::FakeMidiPorts ports;
    ports.plugOutput ("Synth Out", "synth:1");
    // A device with an empty name. It must not get an item of its own, which the item count and
    // the identifier list below confirm.
    ports.plugOutput ("", "nameless:1");
    // Put in place before the rig is made, so the processor and editor see the fake ports from the
    // start. Locals are destroyed in reverse order, so the ports also outlast the rig.
    ScopedMidiPorts scoped (ports);
    EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    auto& editor = *rig.editor;
    auto& p = rig.processor();
    auto& panel = *editor.optionsPanel;

    p.hardwareMidiOutId = juce::String();
    editor.openOptions();
    EXPECT_EQ (panel.midiOutChoice.getSelectedId(), 1);
    EXPECT_EQ (panel.midiOutChoice.getText(), "None");
    EXPECT_EQ (panel.midiOutChoice.getNumItems(), 2) << "None and the one named device";
    // The identifiers cover devices only and have no entry for "None", so a device's position here
    // is one less than its position in the choice.
    EXPECT_EQ (panel.midiOutputIdentifiers, juce::StringArray ({ "synth:1" }));

    p.hardwareMidiOutId = juce::String ("synth:1");
    editor.openOptions();
    EXPECT_EQ (panel.midiOutChoice.getText(), "Synth Out");

    // Unplugged: the stored id stays, the choice names nothing.
    ports.unplug ("synth:1");
    editor.openOptions();
    EXPECT_EQ (p.hardwareMidiOutId.get(), "synth:1");
    EXPECT_EQ (panel.midiOutChoice.getSelectedId(), 0);

    // The three source rows carry the slots' settings; the input row its mono switch.
    auto& slots = p.sourceHub.slots;
    slots[(size_t) SourceHub::desktopSlot].gain = 0.5f;
    // 0x13 has bits 0, 1 and 4 set. With four record tracks only bits 0 to 3 count, so bit 4 drops
    // out and the row is expected to show 0x3.
    slots[(size_t) SourceHub::inputSlot].trackMask = 0x13u;
    p.inputMono = true;
    editor.openOptions();
    const auto& rows = panel.sourceListModel.rows;
    // Fatal, because the checks below index the rows directly.
    ASSERT_EQ (rows.size(), 3u);
    EXPECT_EQ (rows[0].name, "App audio (synth)");
    EXPECT_EQ (rows[1].name, "Desktop audio");
    EXPECT_EQ (rows[2].name, "Microphone / audio input");
    EXPECT_FLOAT_EQ (rows[1].gain, 0.5f);
    EXPECT_EQ (rows[2].tracks, 0x3u) << "four record tracks at most";
    EXPECT_TRUE (rows[2].hasOption);
    EXPECT_TRUE (rows[2].option);
    EXPECT_FALSE (rows[0].hasOption);
    editor.closeOptions();
    harmolux::test::pumpMessages (20);
}

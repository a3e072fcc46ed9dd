#pragma once

#include "canvas/CanvasPicture.h"
#include "canvas/LayoutEditorAttributes.h"
#include "canvas/LayoutPresets.h"
#include "editor/AppSettingsApplier.h"
#include "editor/BackdropImage.h"
#include "editor/CanvasBackdrop.h"
#include "editor/EditBar.h"
#include "editor/FloatingControls.h"
#include "editor/FrameClock.h"
#include "editor/FramePacer.h"
#include "editor/FrameStats.h"
#include "editor/MidiOpenFailureLog.h"
#include "editor/MusicStep.h"
#include "editor/StandaloneOutput.h"
#include "editor/PromptDialog.h"
#include "editor/RepeatedFailureGate.h"
#include "editor/RecordOverlay.h"
#include "editor/StateSaveGate.h"
#include "editor/StatusBar.h"
#include "editor/TickGapWatch.h"
#include "editor/WidgetPalette.h"
#include "editor/WidgetInspector.h"
#include "theory/ChordDefinition.h"
#include "editor/WindowGeometry.h"
#include "engine/AccentPaint.h"
#include "engine/InternalInstruments.h"
#include "fx/GpuFx.h"
#include "look/IconTextButton.h"
#include "look/SegmentedControl.h"
#include "look/VorlaLookAndFeel.h"
#include "editor/BugReportDialog.h"
#include "options/ChordLabelDialog.h"
#include "options/OptionsPanel.h"
#include "services/LessonClient.h"
#include "options/OptionsWindow.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

class AudioPluginAudioProcessor;
class HostedPluginWindow;
class WidgetCanvas;

/** True for a path ending in ".mid" or ".midi", in any case. */
bool isMidiFileName (const juce::String& path);

/** The editor window over one processor: the plug-in's view inside a host and the content of the
    standalone program's window. It holds a plain reference to the processor (which always
    outlives it), owns every UI object (toolbar, status bar, canvas, edit bar, palette, inspector,
    options window, dialogs, menus, device controls, lesson client), runs the frame-paced tick that
    carries the note state to the canvas, and on its way out clears every callback it installed
    on objects that outlive it. Message thread only. */

class AudioPluginAudioProcessorEditor : public juce::AudioProcessorEditor,
                                        public juce::FileDragAndDropTarget
{
public:
    using ContentAspectConstrainer = ::ContentAspectConstrainer;

    explicit AudioPluginAudioProcessorEditor (AudioPluginAudioProcessor& processor);
    ~AudioPluginAudioProcessorEditor() override;

    //==============================================================================
    // juce::Component
    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    // juce::FileDragAndDropTarget: ".mid" and ".midi" files.
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    //==============================================================================
    // The frame.
    /** One frame of work; run by the pacing (public so that tests can run a frame). */
    void tick();

    //==============================================================================
    // Services other parts call.
    int brandWidth() const;
    juce::Colour canvasBackgroundColour() const;
    /** The canvas's backdrop (its colour and picture, none while the window is see-through):
        what it is now, and painting it in the canvas's own coordinates. */
    CanvasBackdropLook canvasBackdropLook() const;
    void paintCanvasBackdrop (juce::Graphics& g);
    void refreshLookAndFeel();
    AccentPaint currentAccentPaint() const;
    void setGlobalKey (int key);
    /** A toast over the canvas: something done (a check mark). */
    void showMessage (const juce::String& text, int milliseconds = 3000);
    /** A toast that tells of a failure or a refusal (its own mark, never the check). */
    void showProblem (const juce::String& text, int milliseconds = 6000);
    /** A toast with news that is neither success nor failure. */
    void showNote (const juce::String& text, int milliseconds = 3000);
    void showPermissionPrompt (int code);

    //==============================================================================
    // Window size, transparency and focus mode (the window operations act on the standalone
    // program's DocumentWindow only; in a plug-in there is none).
    juce::DocumentWindow* findDocumentWindow() const;
    LayoutSizeLimits sizeLimits() const;
    void setWindowContentSize (int width, int height, bool keepCentre);
    void keepWindowOnScreen();
    void setAspectLock (double ratio, bool resizeNow);
    int windowChromeHeight() const;
    int windowChromeWidth() const;
    void windowConfigure();
    void armResizeTracker();
    /** Switches the window's transparent background; false when refused (plug-in, no window, a
        video take, or no compositing manager to show a see-through window). */
    bool setTransparentBackground (bool on);
    /** Applies a changed canvasTransparent setting, writing the window's real state back when
        the change was refused. */
    void applyTransparencyChange();
    void setFocusMode (bool on);
    void syncFocusMode();
    void setToolbarShown (bool shown);
    void toggleFullScreen();

    //==============================================================================
    // Layout persistence.
    void setPresetDirty (bool dirty);
    void scheduleLayoutSave();
    void layoutEdited();
    void setEditing (bool open);
    /** The Save button and Ctrl+S: overwrite the active preset, else ask for a name. The dirty
        mark clears only when the preset was written. */
    void saveLayoutClicked();
    /** Stores a widget type's defaults in the preferences; the toast follows a successful write. */
    void saveWidgetDefaults (const juce::String& typeId, const juce::XmlElement& settings);
    /** Aligns the selected frames: 0 left, 1 centre, 2 right (never to a negative column). */
    void alignSelection (int mode);

    // The edit tools: edit bar and palette (EditTools.cpp).
    void installEditTools();
    void releaseEditTools();
    /** Places the edit bar under the toolbar while the canvas is in edit mode; its height. */
    int layoutEditBar (int W, int H, int T);
    void layoutPalette (int top, int rest);
    void setEditSnap (bool on);
    void setEditGrid (int px);
    void addWidgetFromPalette (const juce::String& typeId);
    void resizeFromEditBar (int width, int height);
    void changeRatioFromEditBar (double ratio);

    // The widget inspector (InspectorControls.cpp).
    void installInspector();
    void releaseInspector();
    /** Shows the inspector for a widget (its settings panel, overrides and buttons). */
    void inspectWidget (VizWidget* widget, const juce::String& typeId, const juce::String& fontName);
    void closeInspector();
    /** Beside the canvas on the right, or as a bottom sheet below 620 px; while visible. */
    void layoutInspector (int W, int top, int rest);

    // The chord label dialog's operations (ChordLabelOperations.cpp); the dialog fills its
    // callbacks with them.
    /** Stores the label (for this session only, or always) among the user's definitions. */
    void saveChordLabel (ChordDefinition definition, bool thisSessionOnly);
    void cancelChordLabel();
    /** Arms the capture of the next played chord for the dialog. */
    void startChordLabelCapture();
    void applyChordDefinitions (std::vector<ChordDefinition> list);

    // The options window and the chord label dialog (OptionsControls.cpp).
    void buildOptions();
    void releaseOptions();
    /** What openOptions does: fills the panel from the current settings and shows its window,
        or brings an open one to the front. */
    void showOptions();
    /** Deletes the options window once the event that asked for it has finished. */
    void closeOptions();
    /** Opens the chord label dialog on the notes (nothing when they hold one pitch class). */
    void openChordLabelDialog (const std::vector<int>& notes, const std::optional<ChordDefinition>& existing);
    // The opener (OptionsOpener.cpp): every control filled from the current settings without
    // notification, then the window; the three rows that change while it is open; and the
    // window, lesson, live output and update hooks (OptionsWindowHooks.cpp).
    void refreshOptionsPanel();
    /** Fills the options' alpha codecs once their list is known without waiting; false before. */
    bool fillAlphaCodecsIfKnown();
    /** Fills them in once the list the open options wait for is known. */
    void tickAlphaCodecs();
    bool alphaCodecsAwaited = false;
    void updateLessonStatus();
    void liveOutputStatusText();
    void audioSourcesText();
    void installOptionsWindowHooks (OptionsPanel&);
    void clearOptionsWindowHooks (OptionsPanel&);
    // The playing, MIDI and audio hooks (OptionsDeviceHooks.cpp) and the recording and video
    // hooks (OptionsRecordingHooks.cpp) of the options panel.
    void installOptionsDeviceHooks (OptionsPanel&);
    void clearOptionsDeviceHooks (OptionsPanel&);
    void installOptionsRecordingHooks (OptionsPanel&);
    void clearOptionsRecordingHooks (OptionsPanel&);
    /** The MIDI output by identifier (empty: none); an unplugged one is kept with an empty name. */
    void chooseMidiOutput (const juce::String& identifier);
    /** The Audio recording page's Record button: a WAV take whatever the record format. */
    void toggleAudioTakeFromOptions();
    /** The clip button's files; when none, clipProblem says why. */
    juce::Array<juce::File> grabClipForOptions();
    void clipSavedFromOptions (const juce::Array<juce::File>& files);
    juce::File takeFolder (bool video) const;
    void chooseTakeFolder (bool video);
    /** A chosen folder that can't be written keeps the old one (false, with a toast). */
    bool applyChosenTakeFolder (bool video, const juce::File& folder);
    void revealTakeFolder (bool video);
    std::unique_ptr<juce::FileChooser> folderChooser;
    juce::String clipProblem;
    // The look and canvas hooks (OptionsLookHooks.cpp).
    void installOptionsLookHooks (OptionsPanel&);
    void clearOptionsLookHooks (OptionsPanel&);
    /** Saves prefs.xml for a changed setting; a failed write keeps the value for this run, is
        logged, and is told once (a toast with the reason) until a save succeeds again. */
    bool savePreferencesFromOptions();
    bool preferencesSaveFailing = false;
    std::unique_ptr<OptionsPanel> optionsPanel;
    std::unique_ptr<OptionsWindow> optionsWindow;
    std::unique_ptr<ChordLabelDialog> chordLabelDialog;

    // The lesson link (LessonControls.cpp): one client for the editor's life, driven by the
    // options panel's lesson controls; the tick hands it the player's keys while it is joined.
    void buildLesson();
    /** Empties the client's state callback, leaves the lesson and deletes the client. */
    void releaseLesson();
    void startLesson();
    /** Joins when the text holds a code of at least 4 characters; shorter input is ignored. */
    void joinLessonByCode (const juce::String& text);
    void stopLesson();
    /** The share link (or the bare code without a lesson page setting) onto the clipboard. */
    void copyLessonLink();
    /** "Code " + code + "  ·  " + the state's words; empty with no lesson. */
    juce::String lessonStatusText() const;
    void refreshLessonStatus();
    std::unique_ptr<LessonClient> lesson;
    juce::String lessonStatusLine;

    // The editor's side of the layout document.
    void writeLayoutAttributes (juce::XmlElement& root, bool forFile);
    void readLayoutAttributes (const juce::XmlElement& root);
    /** The editor's and the processor's values as the layout document stores them. */
    EditorLayoutAttributes currentLayoutAttributes() const;
    void applyLayoutSize (int width, int height);

    //==============================================================================
    // Instruments and plug-ins (InstrumentControls.cpp).
    void showInstrumentMenu();
    void showPluginMenu();
    /** The menus as they would show now; the entries are the internal instruments listed. */
    juce::PopupMenu buildInstrumentMenu (std::vector<InstrumentEntry>& entries) const;
    juce::PopupMenu buildPluginMenu() const;
    void handleInstrumentMenuResult (int id, const std::vector<InstrumentEntry>& entries);
    void handlePluginMenuResult (int id);
    void addScanItems (juce::PopupMenu& menu, int fastScanId, int thoroughScanId) const;
    void handleScanProgress (int done, int total, const juce::String& current);
    void updateInstrumentButton();
    void refreshInstrumentButtons();

    //==============================================================================
    // MIDI files (MidiFileControls.cpp).
    /** Loads a file into the player; via is "drop" or "import". False (a toast says why) when it
        could not be loaded, and then nothing else changes. */
    bool loadMidiFile (const juce::File& file, const juce::String& via);
    void importMidiFile();
    void ejectMidiFile();
    void showMidiFileMenu();
    juce::PopupMenu buildMidiFileMenu() const;
    void handleMidiFileMenuResult (int id);
    void updateMidiFileButton();
    void updateWindowTitle();
    /** Opens the loaded file's folder in the file manager. */
    void revealLoadedMidiFile();
    std::unique_ptr<juce::FileChooser> midiChooser;

    //==============================================================================
    // The standalone program's audio output (AudioOutputControls.cpp).
    bool openAudioOutput();
    void logAudioOutputStatus();
    void chooseAudioDriver (const juce::String& driverName);
    void chooseAudioDevice (const juce::String& deviceName);
    void showAudioDeviceMenu();
    juce::PopupMenu buildAudioDeviceMenu() const;
    void handleAudioDeviceMenuResult (int id);
    /** Tells the user once per streak that no output is open, and shows it on the Audio button. */
    void noteAudioOutputState();
    int outputOpenAttempts = 0, driverSwitchAttempts = 0;
    juce::String lastTriedOutputDevice;
    bool audioOutputMissingNoticed = false;

    //==============================================================================
    // MIDI inputs of the standalone program (MidiInputControls.cpp).
    void reconcileMidiInputs();
    bool isMidiInputActive (const juce::String& identifier, const juce::MidiDeviceInfo& device) const;
    int countActiveMidiInputs() const;
    void applyMidiInputEnabled (const juce::String& identifier, bool enabled);
    void applyMidiInputSilent (const juce::MidiDeviceInfo& device, bool silent);
    void resumeAfterGap (juce::int64 gapMs);
    void showMidiInputsMenu();
    juce::PopupMenu buildMidiInputsMenu (const juce::Array<juce::MidiDeviceInfo>& inputs) const;
    void handleMidiInputsMenuResult (int id, const juce::Array<juce::MidiDeviceInfo>& inputs);
    juce::StringArray handledMidiInputs, autoEnabledMidiInputs;
    MidiOpenFailureLog midiOpenFailures;

    //==============================================================================
    // The "More" menu, the stuck-note panic and the source controls (MainMenu.cpp).
    /** The menu as it would show now; ids 200 + i name the inputs of this list. */
    juce::PopupMenu buildMainMenu (const juce::Array<juce::MidiDeviceInfo>& inputs) const;
    void showMainMenu();
    /** The menu's answer, with the inputs and plug-ins it listed: a device or plug-in that is
        gone by now, or an id the menu never had, does nothing. */
    void handleMainMenuResult (int id, const juce::Array<juce::MidiDeviceInfo>& listedInputs,
                               const juce::Array<juce::PluginDescription>& listedPlugins);
    void handleMainMenuResult (int id);
    /** "Reset stuck notes": releases every note now and tells how many 150 ms later. */
    void panicReleaseNotes();
    /** Brings the source controls, the sound source and the "MIDI in" and "Audio" captions in
        line with the current state. */
    void refreshSourceControls();
    /** The settings button and the menu's "Settings...". */
    void openOptions();

    //==============================================================================
    // Recording takes (TakeControl.cpp).
    /** What the options panel is told about recording; every field is optional. */
    struct RecordingNews
    {
        int audioRecording = -1, videoRecording = -1; // -1: not part of this news
        juce::StringArray lastTake;
        int lastTakeExtraFiles = 0;
        juce::String lastVideo, note;
        bool noteIsError = false;
    };
    /** Hands the news to the options panel; until there is one, the latest of each kind is kept
        in optionsRecording. */
    void tellOptionsAboutRecording (const RecordingNews& news);
    RecordingNews optionsRecording;
    /** The record format the takes use: 0 audio (also for any unknown value, and video in the
        plug-in), 1 video, 2 MIDI. */
    int takeFormat() const;
    void showTakeResult (const juce::StringArray& files, int kind);
    void showTakeResultForFile (const juce::String& file, int kind);
    void reportTakeStartFailure();
    /** Starts a video take of this editor's window; false when it did not start (the processor
        leaves the reason as its video notice). */
    bool startVideoTake();
    /** While video is the record format and no take runs, has the processor make the next take's
        first picture buffer ahead at the size a take of this window would copy now; otherwise
        lets it go. Cheap when nothing changed: every tick. Not at the choice of the format itself:
        a click right after it finds the buffer unmade anyway, while the job would write its
        megabytes at the same time as the click writes its own. */
    void prepareFirstVideoPicture();
    /** The folder a WAV take is written to: recSaveDir, else the default recordings folder. */
    juce::File audioTakeFolder() const;
    // Replaceable for tests: the clock toggleRecording measures itself on (ms), the free space
    // of a folder's volume and the clipboard copy of finished takes.
    std::function<double()> recordingClockMs = [] { return juce::Time::getMillisecondCounterHiRes(); };
    std::function<juce::int64 (const juce::File&)> freeBytesOnVolume = [] (const juce::File& f)
    { return f.getBytesFreeOnVolume(); };
    std::function<bool (const juce::StringArray&)> copyTakeToClipboard;
    /** The status bar's record state and the applied record tracks after a take (tick). */
    void tickTakeRouting();
    bool routingRecordingSeen = false;
    /** The last video file when the running take started: its result is a different file. */
    juce::String videoFileBeforeTake;
    void tickVideoTake();

    //==============================================================================
    // Start-up events (once per process, from the tick).
    void sendStartupEvents();

    //==============================================================================
    // Diagnostics for a bug report (DiagnosticsSnapshot.cpp).
    juce::DynamicObject::Ptr diagnosticsSnapshot();
    void showBugReportDialog (const juce::String& prefill);

    // The bug report form and the update check (BugReportControls.cpp).
    /** Shows the form over the editor with that description to start from (a typed one stays). */
    void openBugReport (const juce::String& initialDescription);
    /** The crash prompt's "Report it". */
    void reportCrash();
    /** The options panel's update button: a check whose answer the user sees as a toast. */
    void checkForUpdates();
    /** Called with whether an update is reported once a check has answered (found, none or
        failed), so the update button can come back; filled by the options panel's owner. */
    std::function<void (bool updateReported)> onUpdateCheckAnswered;
    /** Made when the form is first opened and kept from then on (a report in flight and a typed
        description outlive a close): its text fields, even hidden, would have JUCE ask the window
        system for the mouse ten times a second. */
    std::unique_ptr<BugReportDialog> bugReportDialog;
    juce::String bugReportEmail;

    WidgetCanvas* getCanvas() const noexcept { return canvas.get(); }
    AudioPluginAudioProcessor& getProcessor() const noexcept { return processor; }

    //==============================================================================
    // The processor-side callbacks this editor installs (and clears when it goes): each one's
    // name and whether it is set now. Slots that the processor's members do not offer yet are
    // left out; they are wired as soon as the members exist.
    static std::vector<std::pair<juce::String, bool>> processorCallbackStates (AudioPluginAudioProcessor&);

    /** Called by the processor when it is destroyed before this editor (a host may tear down in
        that order): everything that reaches the processor ends now, while it still exists, and
        the editor stays hidden and idle until its owner deletes it. */
    void processorGoing();
    bool hasLetGoOfProcessor() const noexcept { return processorReleased; }

    //==============================================================================
    // State. Public so that tests and the parts of the editor in other files can read it.
    FramePacer pacer;
    /** Drives the pacer; declared after it. Tests that run the frames themselves reset it. */
    std::unique_ptr<FrameClock> frameClock;
    /** Rest of the frames (FrameRest.cpp): paints of the window so far and at the last tick's
        end, the music step's runs then, and the note wake's generation when the tick began. */
    int paintsCounted = 0, paintsAtLastSettle = 0, musicRunsAtLastSettle = 0;
    uint32_t noteWakeGenerationSeen = 0;
    /** Wakes the resting frames: a note from the audio side, input in the window. */
    std::unique_ptr<MessageLoopWatch> noteWakeWatch;
    std::unique_ptr<juce::MouseListener> inputWake;
    FrameStats frameStats;
    juce::String liveOutputError;
    int liveOutputFailures = 0;
    juce::uint32 liveOutputRetryAtMs = 0; // on the millisecond counter; 0: no wait
    int liveOutputAlphaMode = -1;          // the mode the running output was started with
    int uiSize = 1;
    float uiScale = 1.0f;

private:
    // Holds the effect device while this editor lives. Declared before the canvas, so the last
    // editor's widgets let go of their device bitmaps before the device lets go of its context
    // (a bitmap that outlives the context lapses with it).
    GpuFxUser gpuFxUser;
    AppSettingsApplier settingsApplier;
    VorlaLookAndFeel lookAndFeel;

public:
    AudioPluginAudioProcessor& processor;

    SegmentedControl sourceModeControl, instrumentModeControl;
    juce::Slider volumeSlider;
    IconTextButton internalInstrumentButton { "CP80 El. Grand" }, externalInstrumentButton { "Vital" },
        openPluginButton { "Open" }, scanButton { "Scan" }, midiInButton { "MIDI in" }, audioButton { "Audio" },
        midiFileButton { "No file" }, ejectButton { juce::String (juce::CharPointer_UTF8 ("\xc3\x97")) },
        moreButton { "PLUG" };
    int scanDone = 0, scanTotal = 0;
    juce::String scanName;
    int knownPluginCount = -1;
    /** The instrument plug-ins the plug-in menu offers, copied by refreshInstrumentButtons. */
    juce::Array<juce::PluginDescription> cachedInstrumentPlugins;
    /** The hosted plug-in's own editor, while its window is open. */
    std::unique_ptr<HostedPluginWindow> pluginWindow;
    /** The "Open" button: shows the hosted plug-in's editor, or brings its window to the front. */
    void openPluginEditor();
    /** Deletes the hosted plug-in's editor window now (the plug-in is about to go). */
    void closePluginWindow();
    int sourceMode = 2, lastSourceMode = 2, pluginMode = 1;
    IconTextButton layoutButton { "Layout" }, saveButton { "Save" }, editButton { "EDIT" }, settingsButton,
        fullScreenButton, focusButton;
    // Mirrors of the preset state kept by `presets`.
    bool presetDirty = false;
    juce::String activePresetName;

    PromptDialog promptDialog;
    RecordOverlay recordOverlay;
    StatusBar statusBar;
    /** The status bar's record click (and the recording entry point of the editor). */
    void toggleRecording();
    /** The status bar's grab: the clip files written, or none with the bar told why. */
    juce::Array<juce::File> grabClipFiles();
    // Status bar feed state.
    int lastClipSeconds = -1;
    juce::uint32 lastNoteMessageCount = 0;
    double midiLightFrames = 0.0, recordStartMs = 0.0, lastMetroBpm = 0.0;
    std::unique_ptr<FloatingControls> floatingControls;

    // Tick state.
    TickGapWatch gapWatch;
    bool videoTakeSeen = false;
    int videoFinishPercentShown = -1; // the stopped take's file being finished: the percentage shown
    double videoFinishSeenAt = 0.0;   // when the finishing was first seen (ms counter); 0: not finishing
    bool windowConfigured = false, windowConfigureDone = false, resizeTrackerArmed = false;
    double configureFrames = 0.0;
    int armedWidth = 0, armedHeight = 0;
    bool suppressResizePersist = false;
    bool transparentApplied = false, transparencyApplyPosted = false;
    bool standaloneTicked = false;
    double outputCheckFrames = 30.0;
    // The standalone program's audio output after its first open: watched, set aside, reopened
    // off the message thread and let go of at quit (StandaloneOutput); the editor shows its state
    // and tells it of the player's choices.
    StandaloneOutput audioOutput { standaloneOutputHost() };
    // Failed opens of the audio output: the first logged, then one line a minute with a count.
    RepeatedFailureGate outputOpenFailures;
    juce::uint32 layoutSaveDue = 0;
    double autosaveFrames = 0.0, midiCheckFrames = 0.0, statsFrames = 0.0, barPollFrames = 0.0;
    bool optionsButtonHidden = false;
    bool recordingSeen = false;
    juce::MemoryBlock lastSavedState;
    juce::String lastSavedDeviceState;
    StateSaveGate stateSaveGate;
    /** How often the periodic save serialised the state (for tests). */
    int stateSerialisations = 0;
    bool updateNoticeShown = false, updateAvailable = false;
    bool paletteOpen = false;
    EditBar editBar;
    WidgetPalette widgetPalette;
    WidgetInspector inspector;
    bool midiDropHint = false;
    juce::uint32 lastRecordKeyMs = 0;
    bool toolbarCompact = false;

    // Window.
    int desiredWidth = 1100, desiredHeight = 740;
    double aspectRatio = 0.0;
    ContentAspectConstrainer contentConstrainer;
    bool constrainerInstalled = false;
    juce::ComponentBoundsConstrainer* previousConstrainer = nullptr;
    bool focusRequested = false, focusApplied = false, wasKiosk = false;
    juce::Rectangle<int> toolbarBounds, editBarBounds, statusBarBounds;
    std::unique_ptr<CanvasBackdrop> backdrop;

    std::unique_ptr<WidgetCanvas> canvas;
    /** The named layouts (active preset, dirty mark, the layout menu); goes before the canvas. */
    std::unique_ptr<LayoutPresets> presets;

    BackdropImage backdropImage;
    MusicStep music;
    int64_t notesChangeSeen = -1; // the note summary's change time the last tick passed on
    bool capturingChord = false;
    juce::String noteFontSetting;
    bool isPlugin = false, sizeTrackingReady = false;
    bool processorReleased = false; // letGoOfProcessor ran
    /** The teardown that reaches the processor: run once, by the destructor or processorGoing. */
    void letGoOfProcessor();

    /** Opens the settings address of a permission prompt (empty: the system's handler). */
    std::function<void (const juce::StringArray&)> launchSettings;

private:
    // Construction steps.
    void buildCanvas();
    void runLayoutStartUp();
    void buildToolbar();
    void buildStatusBar();
    void releaseStatusBar();
    void tickStatusBar();
    void configureToolbarButton (IconTextButton& button, int variant, bool mono, bool chevron, juce::uint32 swatch,
                                 int icon, const juce::String& tooltip);
    void installProcessorCallbacks();
    void installBugReportDialog();
    void installUpdaterCallbacks();
    void clearUpdaterCallbacks();
    void layoutBugReportDialog();
    void clearProcessorCallbacks();

    // Steps of the tick.
    void tickWindowConfigure();
    void tickTransparency();
    void tickLiveOutput();
    void tickStandaloneDevices();
    /** What the audio output's owner reads of the processor and tells the editor. */
    StandaloneOutput::Host standaloneOutputHost();
    /** True (and the user told why) when a take would start while the output is being reopened. */
    bool refuseTakeDuringOutputReopen();
    /** Where the user chooses another audio output, in words naming a control shown now. */
    juce::String outputChoiceHint() const;
    void tickDueLayoutSave();
    void tickPeriodicStateSave();
    void tickKeyboardFocus();
    void tickCanvas();
    void tickRecordingAndNotices();
    void tickMusic();
    /** Whether the frame just ticked left everything as it was (FrameRest.cpp). */
    bool frameWasStill();
    bool otherWindowShowing() const;
    /** This editor's own window or one it opened (the overlay, the floating controls, a popped-out
        widget, the options, a plug-in's window, the backdrop). */
    bool ownsWindow (const juce::Component& window) const;
    void wireFrameRest();
    void unwireFrameRest();
    void saveStandaloneStateIfChanged();
    void tickCaptureStatistics();
    void updateLayoutButton();
    void layoutToolbar (int width, int toolbarHeight);

    juce::Font wordmarkFont() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioPluginAudioProcessorEditor)
};

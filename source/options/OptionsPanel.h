#pragma once

#include "engine/AccentPaint.h"
#include "engine/SavedGradients.h"
#include "look/IconTextButton.h"
#include "look/MiniKeyboard.h"
#include "look/OnDemandTextEditor.h"
#include "look/SegmentedControl.h"
#include "look/ToggleSwitch.h"
#include "capture/VideoRecorder.h"
#include "options/AudioSourceList.h"
#include "options/ChordDefinitionList.h"
#include "options/ChordLabelEditor.h"
#include "options/ClipDragButton.h"
#include "options/GradientEditor.h"
#include "options/OptionsPageTable.h"
#include "options/OptionsRows.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <vector>

/** The options: one component drawn as a 760 x 560 card (smaller in a small window) with a title strip, a searchable
    sidebar of twelve pages, a scrolling page area and a footer. Every control reports its change
    at once through a hook (a std::function the editor fills once, right after building the
    panel); the panel keeps no setting of its own beyond what it shows, and the editor pushes
    current values back through the setters when it opens the window. Message thread only. */
class MetronomeEngine;

class OptionsPanel : public juce::Component,
                     public juce::ChangeListener,
                     private juce::ListBoxModel
{
public:
    using PageLayout = OptionsPageLayout;
    enum ChordCaptureState
    {
        captureIdle = 0,
        captureListening = 1,
        captureCaptured = 2,
        captureEditing = 3
    };

    OptionsPanel();
    ~OptionsPanel() override;

    //==============================================================================
    // The hooks, filled and cleared by the editor. A control whose hook is empty still updates
    // the panel's own display.
    std::function<void (bool)> onLessonHostChanged;
    std::function<void (const juce::String&)> onLessonJoin;
    std::function<void()> onCopyLessonLink;
    std::function<void (int)> onLessonDelayChanged;
    std::function<void (bool)> onHearPartnerChanged;
    std::function<void (const juce::String&)> onPartnerColourChanged;
    std::function<void (int)> onThemeModeChanged;
    std::function<void (juce::uint32)> onAccentColourChanged;
    std::function<void (juce::uint32)> onBackdropColourChanged;
    std::function<void (bool)> onTransparentBackgroundChanged;
    std::function<void()> onFocusMode;
    std::function<void()> onResetStuckNotes;
    std::function<void (const juce::String&, bool)> onMidiInputEnabledChanged;
    std::function<bool (const juce::String&, const juce::String&)> isMidiInputActive;
    std::function<bool (const juce::String&, const juce::String&)> isMidiInputSilent;
    std::function<void (const juce::MidiDeviceInfo&, bool)> onMidiInputSilentChanged;
    std::function<void (bool)> onLiveOutputChanged;
    std::function<void (int)> onLiveOutputAlphaChanged;
    std::function<void (juce::String)> onBackdropImageChanged;
    std::function<void (int)> onBackdropFitChanged;
    std::function<void (float)> onBackdropDimChanged;
    std::function<void (const std::vector<juce::uint32>&)> onSavedColoursChanged;
    std::function<void (const AccentPaint&, bool)> onAccentPaintChanged;
    std::function<void (const std::vector<SavedGradient>&)> onSavedGradientsChanged;
    std::function<void (bool)> onGlowChanged;
    std::function<void (float)> onGlowAmountChanged;
    std::function<void (bool)> onGpuEffectsChanged;
    std::function<void (bool)> onParticlesChanged;
    std::function<void (int)> onFrameRateChanged;
    std::function<void (int)> onParticleStyleChanged;
    std::function<void (int)> onMeterPaletteChanged;
    std::function<void (const juce::String&)> onInterfaceFontChanged;
    std::function<void (const juce::String&)> onMidiOutChanged;
    std::function<void (int, bool)> onSourceEnabledChanged;
    std::function<void (int, float)> onSourceGainChanged;
    std::function<void (int, juce::uint32)> onSourceTracksChanged;
    std::function<void (int, bool)> onSourceOptionChanged;
    std::function<void (const juce::String&)> onInputDeviceChanged;
    std::function<void (const juce::String&)> onOutputDeviceChanged;
    std::function<void (const juce::String&)> onDriverChanged;
    std::function<void (bool)> onSustainPedalChanged;
    std::function<void (bool)> onHoldLastChordChanged;
    std::function<void (bool)> onHoldLabelOnlyChanged;
    std::function<void (bool)> onFadeHeldNotesChanged;
    std::function<void (bool)> onKeepBassNoteChanged;
    std::function<void (const std::vector<ChordDefinition>&)> onChordDefinitionsChanged;
    std::function<void (bool)> onChordCaptureChanged;
    std::function<void (bool)> onStatusBarVisibleChanged;
    std::function<void (int, bool)> onStatusBarItemChanged;
    std::function<void (const juce::String&)> onWidgetFontChanged;
    std::function<void (bool)> onFollowMidiFileChanged;
    std::function<void (int)> onNoteNamesChanged;
    std::function<void (int)> onUiSizeChanged;
    std::function<void (int)> onGutterChanged;
    std::function<void()> onRecordAudio;
    std::function<juce::Array<juce::File>()> getClipFiles;
    std::function<void (juce::Array<juce::File>)> onClipSaved;
    std::function<void (int)> onClipLengthChanged;
    std::function<void (int)> onBitDepthChanged;
    std::function<void (bool)> onCopyToClipboardChanged;
    std::function<void()> onChooseAudioFolder;
    std::function<void()> onRevealAudioFolder;
    std::function<void()> onRecordVideo;
    std::function<void (int)> onVideoResolutionChanged;
    std::function<void (int)> onVideoFpsChanged;
    std::function<void (int)> onVideoFormatChanged;
    std::function<void (bool)> onVideoAlphaChanged;
    std::function<void (int)> onVideoAlphaCodecChanged;
    std::function<void (int)> onVideoMaxSizeChanged;
    std::function<void (int)> onVideoTargetLengthChanged;
    std::function<void()> onChooseVideoFolder;
    std::function<void()> onRevealVideoFolder;
    std::function<void (int)> onCaptureSyncChanged;
    std::function<void()> onCheckForUpdates;
    std::function<void()> onReportBug;
    std::function<void (bool)> onShareUsageChanged;
    std::function<void()> onDismiss;

    //==============================================================================
    // juce::Component
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void lookAndFeelChanged() override;
    void visibilityChanged() override;

    //==============================================================================
    // Frame.
    std::vector<OptionsSidebarItem> search();
    void buildPage (int contentWidth);
    void refreshPage();
    void showPage (int pageId);
    void applyThemeColours();
    /** The card's top-left corner for the panel's size (negative when the panel is smaller). */
    juce::Point<int> cardOrigin() const;
    /** The card: 760 x 560, or smaller (down to 600 x 400) to fit a smaller panel. */
    juce::Rectangle<int> cardBounds() const;
    juce::Rectangle<int> sidebarBounds() const;
    /** Shows the "Check for updates" button (the standalone program with an update feed). */
    void setUpdateRowEnabled (bool enabled);
    void finishUpdateCheck (bool updateAvailable);
    void setImageBrowsePath (const juce::String& folder);
    juce::String getImageBrowsePath() const;
    /** "Reveal log": the log file in the file manager, its folder when the file is missing. */
    void revealLog();

    //==============================================================================
    // Setters the editor fills the panel through.
    void setDetectionSwitches (bool sustain, bool holdLast, bool holdLabelOnly, bool fadeHeld, bool keepBass);
    void setChordDefinitions (const std::vector<ChordDefinition>& list);
    /** Spelling context of the Chord definitions page. */
    void setChordSpelling (int namingScheme, int key);
    void updateChordCapture (const std::vector<int>& notes);
    void setSustainPedal (bool on);
    void setHoldOptions (bool holdLastChord, bool holdLabelOnly, bool fadeHeldNotes);
    void setKeepBassNote (bool on);
    /** Makes "Chord definitions" current (no scrolling) unless it is already. */
    void showChordDefinitionsPage();
    /** Shows or hides "Check for updates"; its caption and look follow updateAvailable. */
    void setUpdateStatus (bool visible, bool updateAvailable);
    /** A check has answered: the update button comes back with the last stored availability. */
    void finishUpdateCheck();
    void setGpuState (bool gpuOn, bool gpuAvailable, bool gpuFailed, bool particlesOn);
    /** 0..9 (clamped): styles 0-4 in the first row, 5-9 in the second; the other row shows none. */
    void setParticleStyle (int style);
    void setStatusBar (bool shown, const std::array<bool, 7>& items);
    void styleLessonCodeField();
    void setUpSearchBox (juce::TextEditor&);
    void styleSearchBox();
    void setUpLessonCodeBox (juce::TextEditor&);
    bool updateAvailableShown = false;
    // The particle rows and switch: built and reported like any control, placed on no page.
    SegmentedControl particleStylesFirst, particleStylesSecond;
    ToggleSwitch particlesSwitch;

    //==============================================================================
    // The Chord definitions page's actions (public so that tests drive them as a click would).
    void startChordCapture();
    void cancelChordCapture();
    void recaptureChord();
    void addLabelForCapture();
    void editDefinition (int row);
    void paintChordCaptureCard (juce::Graphics&);
    /** What the capture card says the program calls the captured notes ("--" for no chord). */
    juce::String capturedReadingName() const;

    /** The scrolling page: paints the page and takes presses inside it. */
    class Content : public juce::Component
    {
    public:
        explicit Content (OptionsPanel& owner) : panel (owner) {}
        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;

    private:
        OptionsPanel& panel;
    };

    //==============================================================================
    // State (public for the editor's handlers and for tests).
    int currentPage = 0;
    juce::String searchQuery;
    int sidebarScroll = 0;
    juce::String pageTitle, pageBlurb;
    OptionsPageParts page;
    /** Where the opener is looked for ("Reveal log"); empty: the process PATH. */
    juce::String openerSearchPath;

    /** The search field and (below) the lesson code field exist only while the panel is shown
        (see OnDemandTextEditor): the editor keeps its panel hidden while the options are closed. */
    OnDemandTextEditor<> searchBox { *this, true, 0, [this] (juce::TextEditor& box) { setUpSearchBox (box); } };
    Content content { *this };
    juce::Viewport viewport;
    IconTextButton checkUpdatesButton { "Check for updates" }, revealLogButton { "Reveal log" },
        reportBugButton { "Report a bug..." }, cancelButton { "Cancel" }, doneButton { "Done" };
    bool updateRowEnabled = false;

    // Detection page.
    ToggleSwitch sustainSwitch, holdLastChordSwitch, holdLabelOnlySwitch, fadeHeldSwitch, keepBassSwitch;

    // Chord definitions page.
    int chordCaptureState = captureIdle;
    std::vector<int> capturedNotes;
    juce::String editingDefinitionId;
    std::vector<ChordDefinition> chordDefinitions;
    int noteNaming = 0;
    int keyIndex = 0;
    juce::Rectangle<int> captureCardArea;
    IconTextButton addDefinitionButton { "Add definition" }, captureCancelButton { "Cancel" },
        recaptureButton { "Recapture" }, addLabelButton { "Add label" };
    MiniKeyboard captureKeyboard;
    ChordLabelEditor labelEditor;
    juce::Label emptyListLabel;
    juce::ListBox definitionList;
    ChordDefListModel definitionListModel;

    //==============================================================================
    // Devices, Metronome, Audio recording and Video & streaming pages (their own files).
    void setDeviceManager (juce::AudioDeviceManager* manager);
    void setCurrentOutputDevice (const juce::String& name);
    void setAudioInputs (const juce::StringArray& names, const juce::String& current);
    void setMidiOutputs (const juce::StringArray& names, const juce::StringArray& identifiers, const juce::String& current);
    void setAudioSources (const std::vector<AudioSourceRow>& rows);
    void setLessonState (bool available, bool hosting, const juce::String& statusText, int syncDelayMs);
    void refreshAudioOutputs();
    void refreshMidiInputs();
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    /** The Rate (rate true) or Buffer choice's action for an item id. */
    void applyAudioSetupChoice (bool rate, int id);
    void joinLesson();

    void setMetronome (MetronomeEngine* engine, bool hostTempoAvailable);
    void setFollowMidiFile (bool on);

    void setAudioRecording (bool recording);
    void setClipSettings (int seconds, int bits, const juce::String& folderText);
    void setCopyToClipboard (bool on);
    void setRecordTracks (const std::vector<int>& tracks);
    void setLastTake (const juce::File& take, int stems);
    void setCaptureSync (int ms);
    /** The capture sync value label's edit ended with this text. */
    void typedCaptureSync (const juce::String& text);

    void setVideoAvailable (bool available);
    void setVideoRecording (bool recording);
    void setRecordingNote (const juce::String& text, bool highlight);
    void setVideoSettings (int resolution, int fps, int format, const juce::String& folderText);
    void setVideoLimits (int maxMegabytes, int targetSeconds);
    void setAlphaCodecs (bool alphaOn, int codecId, const std::vector<AlphaVideoCodec>& codecs);
    void setLastVideo (const juce::File& video);
    void setLiveOutput (bool on, bool available, int alphaMode, const juce::String& statusText);
    void setTransparency (bool transparent, bool isStandalone);
    void updateVideoHints();
    void updateLiveOutputHint();

    // Devices page.
    juce::AudioDeviceManager* deviceManager = nullptr;
    juce::String pinnedOutputDevice;
    juce::StringArray inputDeviceNames, outputDeviceNames, midiInputNames, midiInputIdentifiers, midiOutputIdentifiers;
    bool lessonStateSet = false, lessonAvailable = false;
    juce::String audioSetupError;
    juce::Label inputLabel, driverLabel, outputLabel, rateLabel, bufferLabel, audioErrorLabel, midiOutLabel,
        stuckNotesLabel, midiBlurbLabel, lessonLinkLabel, joinCodeLabel, syncDelayLabel, sourceHintLabel;
    juce::ComboBox inputChoice, driverChoice, outputChoice, rateChoice, bufferChoice, midiOutChoice;
    IconTextButton resetStuckNotesButton { "Reset stuck notes" }, copyLinkButton { "Copy link" }, joinButton { "Join" };
    ToggleSwitch lessonSwitch, hearPartnerSwitch;
    OnDemandTextEditor<> lessonCodeBox { content, false, -1, [this] (juce::TextEditor& box) { setUpLessonCodeBox (box); } };
    juce::Slider lessonDelaySlider;
    juce::ListBox midiInputList, sourceList;
    AudioSourceListModel sourceListModel;

    // Metronome page.
    MetronomeEngine* metronome = nullptr;
    std::unique_ptr<juce::Component> tempoBar;
    bool hostTempoAvailable = false; // the plug-in: the host has a tempo to follow
    juce::Label metroSoundLabel, metroVolumeLabel, metroSubdivLabel;
    juce::ComboBox metroSoundChoice, metroSubdivChoice;
    juce::Slider metroVolumeSlider;
    ToggleSwitch metroAccentSwitch, metroAudibleSwitch, metroInCaptureSwitch, metroHostSyncSwitch, followMidiFileSwitch;

    // Audio recording page.
    IconTextButton recordAudioButton { "Record" }, audioChangeButton { "Change..." }, audioRevealButton { "Reveal" };
    juce::Label recordStatusLabel, lastTakeLabel, recordTrackLabel, clipLengthLabel, bitDepthLabel, audioSaveLabel,
        audioFolderLabel, captureSyncLabel, captureSyncValue, syncNoteLabel;
    std::unique_ptr<ClipDragButton> clipButton;
    ToggleSwitch clipboardSwitch;
    juce::ComboBox clipLengthChoice, bitDepthChoice;
    juce::Slider captureSyncSlider;

    // Video & streaming page.
    bool standalone = true, videoAvailable = true, videoBackdropTransparent = false, videoMp4 = false,
         videoAlphaOn = false, lastAlphaOn = false, liveOutputAvailable = false;
    int recordTrackCount = 1;
    std::vector<AlphaVideoCodec> alphaCodecs;
    IconTextButton recordVideoButton { "Record video" }, videoChangeButton { "Change..." }, videoRevealButton { "Reveal" };
    juce::Label videoStatusLabel, resolutionLabel, frameRateLabel, videoFormatLabel, alphaCodecLabel, alphaNoteLabel,
        maxSizeLabel, targetLengthLabel, sizeNoteLabel, videoSaveLabel, videoFolderLabel, videoRecordsLabel,
        liveAlphaLabel, senderLabel, liveStatusLabel, liveBlurbLabel, liveCreditLabel;
    juce::ComboBox resolutionChoice, frameRateChoice, videoFormatChoice, alphaCodecChoice, maxSizeChoice,
        targetLengthChoice, liveAlphaChoice;
    ToggleSwitch videoAlphaSwitch, liveOutputSwitch;

    //==============================================================================
    // Interface, Meter gradient, Text & notes, Layout, Status bar and About pages (their own files).
    static juce::String accentPresetString (int preset);
    /** Where the notices file is looked for: beside the program, its Resources folder, its
        share/doc folder. `programFile` empty: the running program (the plug-in's own library). */
    static juce::File locateThirdPartyNotices (const juce::File& programFile = {});
    /** Columns and rectangles of the tile and swatch grids. */
    static std::vector<juce::Rectangle<int>> tileGrid (int count, juce::Rectangle<int> area, int tileHeight);
    static std::vector<juce::Rectangle<int>> swatchGrid (int count, juce::Rectangle<int> area);
    void setAppearance (int themeMode, juce::uint32 accentColour, const AccentPaint& paint);
    void setCustomColours (const std::vector<juce::uint32>& colours);
    void setSavedGradients (const std::vector<SavedGradient>& gradients);
    void setBackdropColour (juce::uint32 argb);
    void setBackdropPicture (const juce::String& path, int fit, float dim);
    void setGlow (bool on, float amount);
    void setLessonPartnerColour (const juce::String& accentText);
    /** The Capture card's state: shown in the standalone program only, its note while transparent. */
    void setInterfaceCapture (bool transparent, bool isStandalone);
    /** The Lesson partner card shows once the lesson feature is there. */
    void setLessonColourShown (bool shown);
    void setFrameRateMode (int mode);
    void setGpuState (bool gpuOn, bool gpuAvailable, bool gpuFailed);
    void setMeterColourMap (int index);
    void setInterfaceFont (const juce::String& family);
    void setWidgetFont (const juce::String& family);
    void setUiSize (int size);
    void setNoteNaming (int scheme);
    void setGutter (int px);
    void setStatusBarOptions (bool shown, const std::array<bool, 7>& items);
    /** The switch shows `on` when usage reporting can run in this build; without a configured
        service it shows off, takes no clicks and its text says why. */
    void setShareUsageData (bool on, bool serviceAvailable = true);
    /** The About page's line on update checks: what they do, or why there are none. */
    void setUpdateNote (const juce::String& text);
    /** The "+" swatch's colour picker, and what its changes and its closing do. */
    void openCustomColourPicker();
    void customColourPicked (juce::Colour colour);
    void customColourPickerClosed();
    void applyGradient (const SavedGradient& gradient);
    void accentStyleChosen (int index);
    void gradientMenuChosen (int result, int savedIndex);
    void savedColourMenuChosen (int result, int savedIndex);
    /** What the picture chooser's answer does (empty: cancelled). */
    void backdropPictureChosen (const juce::File& file);
    void openThirdPartyNotices();
    /** The status bar preview's text while shown, as it is painted (before any ellipsis). */
    juce::String statusPreviewText() const;

    // Interface page.
    SegmentedControl themeModeControl, accentStyleControl, backdropFitControl, fpsModeControl;
    juce::Label modeLabel, styleLabel, accentLabel, savedLabel, swatchHintLabel, backdropLabel, pictureLabel,
        pictureProblemLabel, fitLabel, dimLabel, glowAmountLabel, partnerColourLabel, fpsModeLabel;
    IconTextButton chooseImageButton { "Choose..." }, removeImageButton { "Remove" }, focusModeButton { "Focus mode" };
    juce::Slider backdropDimSlider, glowAmountSlider;
    ToggleSwitch glowSwitch, gpuSwitch, transparentSwitch;
    juce::ComboBox partnerColourChoice;
    GradientEditor gradientEditor;
    bool gradientEditorOpen = false, gpuAvailable = false, gpuFailed = false, interfaceStandalone = true,
         transparentBackgroundOn = false, lessonColourShown = false;
    std::vector<juce::uint32> accentPresets, savedColours, backdropColours;
    juce::uint32 customColour = AccentPaint::defaultColour;
    AccentPaint accentPaint;
    std::vector<SavedGradient> userGradients;
    int backdropIndex = -1;
    juce::String backdropImagePath;
    std::vector<juce::Rectangle<int>> accentSwatchRects, savedSwatchRects, gradientTileRects, backdropSwatchRects,
        meterTileRects, namingTileRects;
    juce::Rectangle<int> plusSwatchRect;
    std::unique_ptr<juce::FileChooser> imageChooser;
    ColourCallout accentCallout;

    // Meter gradient and Text & notes pages.
    int meterTile = 0; // 0 "Per widget", k: colour map k - 1
    int namingTile = 0;
    juce::StringArray fontFamilies;
    juce::String interfaceFontName, widgetFontName;
    juce::Label interfaceFontLabel, widgetFontLabel, uiSizeLabel;
    juce::ComboBox interfaceFontChoice, widgetFontChoice;
    SegmentedControl uiSizeControl;

    // Layout page.
    juce::Label gutterLabel, gutterReadout, gutterNoteLabel;
    juce::Slider gutterSlider;

    // Status bar page.
    ToggleSwitch statusBarSwitch;
    bool statusBarShown = true;
    std::array<ToggleSwitch, 7> statusItemSwitches;
    std::array<juce::Label, 7> statusItemLabels;
    std::array<juce::Rectangle<int>, 7> statusItemRows;
    juce::Rectangle<int> statusPreviewArea;

    // About page.
    juce::Label supportLabel, acknowledgementsLabel, updatesLabel;
    bool usageServiceAvailable = true;
    IconTextButton aboutBugButton { "Report a bug..." }, noticesButton { "Third-party notices" };
    ToggleSwitch shareUsageSwitch;
    /** The program file the notices are looked for beside; empty: the running program. */
    juce::File noticesProgramFile;
    /** Closes the "+" picker's bookkeeping when its selector goes (declared after the call-out,
        so it stops listening before the call-out is dismissed with the panel). */
    std::unique_ptr<juce::ComponentListener> customPickerWatch;

private:
    void buildDevicesPage (PageLayout& layout);
    void buildMetronomePage (PageLayout& layout, juce::Rectangle<int>& area);
    void buildRecordingPage (PageLayout& layout);
    void buildVideoPage (PageLayout& layout, juce::Rectangle<int>& area);
    void buildDevicesControls();
    void buildMetronomeControls();
    void buildRecordingControls();
    void buildVideoControls();
    void styleOwnPageLabels();
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void buildDetectionPage (PageLayout& layout, juce::Rectangle<int>& area);
    void buildChordDefinitionsPage (PageLayout& layout, juce::Rectangle<int>& area);
    void paintPage (juce::Graphics&);
    void pagePressed (juce::Point<int> position);
    void searchTextChanged();
    void searchReturnPressed();
    void buildDetectionControls();
    void buildParticleControls();
    void buildChordDefinitionControls();
    void saveLabelFromEditor();

    void buildAppearanceControls();
    void buildStatusAboutControls();
    void buildInterfacePage (PageLayout& layout, juce::Rectangle<int>& area);
    void buildMeterGradientPage (PageLayout& layout, juce::Rectangle<int>& area);
    void buildTextPage (PageLayout& layout, juce::Rectangle<int>& area);
    void buildLayoutPage (PageLayout& layout, juce::Rectangle<int>& area);
    void buildStatusBarPage (PageLayout& layout, juce::Rectangle<int>& area);
    void buildAboutPage (PageLayout& layout, juce::Rectangle<int>& area);
    void paintSwatchPages (juce::Graphics&);
    void paintStatusBarPreview (juce::Graphics&);
    /** A press on the painted tiles and swatches of pages 6 to 8; true when it hit one. */
    bool swatchPagePressed (const juce::MouseEvent&);

    std::shared_ptr<const juce::String> imageBrowsePath;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OptionsPanel)
};

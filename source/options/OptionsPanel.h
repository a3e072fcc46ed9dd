#pragma once

#include "engine/AccentPaint.h"
#include "engine/SavedGradients.h"
#include "look/IconTextButton.h"
#include "look/MiniKeyboard.h"
#include "look/ToggleSwitch.h"
#include "options/ChordDefinitionList.h"
#include "options/ChordLabelEditor.h"
#include "options/OptionsPageTable.h"
#include "options/OptionsRows.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/** The options: one component drawn as a fixed 760 x 560 card with a title strip, a searchable
    sidebar of twelve pages, a scrolling page area and a footer. Every control reports its change
    at once through a hook (a std::function the editor fills once, right after building the
    panel); the panel keeps no setting of its own beyond what it shows, and the editor pushes
    current values back through the setters when it opens the window. Message thread only. */
class OptionsPanel : public juce::Component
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

    //==============================================================================
    // Frame.
    std::vector<OptionsSidebarItem> search();
    void buildPage (int contentWidth);
    void refreshPage();
    void showPage (int pageId);
    void applyThemeColours();
    /** The card's top-left corner for the panel's size (negative when the panel is smaller). */
    juce::Point<int> cardOrigin() const;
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

    juce::TextEditor searchBox;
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

private:
    void buildDetectionPage (PageLayout& layout, juce::Rectangle<int>& area);
    void buildChordDefinitionsPage (PageLayout& layout, juce::Rectangle<int>& area);
    void paintPage (juce::Graphics&);
    void pagePressed (juce::Point<int> position);
    void searchTextChanged();
    void searchReturnPressed();
    void buildDetectionControls();
    void buildChordDefinitionControls();
    void saveLabelFromEditor();

    std::shared_ptr<const juce::String> imageBrowsePath;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OptionsPanel)
};

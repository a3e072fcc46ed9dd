// The editor's construction, the callbacks it installs and its teardown. Painting and layout are
// in EditorLayout.cpp, the window operations in EditorWindow.cpp, the tick in EditorTick.cpp and
// the editor's side of the layout document in EditorLayoutDocument.cpp.

#include "editor/PluginEditor.h"
#include "look/ClickFocus.h"

#include "canvas/WidgetCanvas.h"
#include "widgets/WidgetFactory.h"
#include "engine/UserNotices.h"
#include "engine/WidgetTypes.h"
#include "look/FramePacing.h"
#include "editor/HostedPluginWindow.h"
#include "editor/OptionalCallbacks.h"
#include "editor/PermissionPrompts.h"
#include "editor/ShutdownScreen.h"
#include "editor/StandaloneHooks.h"
#include "editor/X11ErrorGuard.h"
#include "engine/Log.h"
#include "engine/PluginProcessor.h"
#include "midi/MidiPorts.h"
#include "look/ThemePalette.h"
#include "services/HarmoluxAnalytics.h"
#include "theory/ChordDefinition.h"
#include "theory/ChordShapeTable.h"

namespace
{
/** Only JUCE's standalone application (not a plug-in, not a test program) has the shell. */
bool runsInStandaloneShell (const AudioPluginAudioProcessor& processor)
{
    return processor.isStandalone() && juce::JUCEApplicationBase::isStandaloneApp()
           && juce::PluginHostType::getPluginLoadedAs() == juce::AudioProcessor::wrapperType_Standalone;
}

/** The processor's chord definitions with every enabled one of that mask switched off. */
std::vector<ChordDefinition> withMaskDisabled (std::vector<ChordDefinition> list, int mask)
{
    // Matching entries are switched off, not erased, so the list keeps its length and order. It
    // came in by value, so the processor's own definitions stay as they are until the result is
    // applied.
    for (auto& d : list)
        if (d.mask == mask)
            d.on = false;
    return list;
}
} // namespace

//==============================================================================
AudioPluginAudioProcessorEditor::AudioPluginAudioProcessorEditor (AudioPluginAudioProcessor& p)
    : AudioProcessorEditor (p),
      settingsApplier (p),
      processor (p),
      recordOverlay (p.isStandalone())
{
    processor.startClipHistory(); // a clip can be grabbed here: keep what plays from now on
    // Without JUCE's application (in a host) nothing makes JUCE's X errors harmless but this.
    if (! juce::JUCEApplicationBase::isStandaloneApp())
        harmolux::guardOwnDisplayConnection();
    // The hooks are process-wide pointers. They are registered only while the save hook is unset,
    // so an editor opened later in the same process leaves the existing ones in place.
    if (runsInStandaloneShell (processor) && standaloneSaveHook == nullptr)
        registerStandaloneHooks();

    // The pacer gets its clock, tick, painting and display query as functions. They must be set
    // before readDisplayRefreshRate and the FrameClock further down make use of the pacer.
    pacer.now = [] { return juce::Time::getMillisecondCounterHiRes(); };
    pacer.tick = [this] { tick(); };
    pacer.presentFrame = [] { flushWindowPaints(); };
    pacer.displayReportsRefreshRate = [this]
    {
        const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds());
        // A missing rate becomes 0.0 through value_or, so one comparison covers both a display
        // that gives no rate and one that gives 0 Hz.
        return display != nullptr && display->verticalFrequencyHz.value_or (0.0) > 0.0;
    };

    // The destructor sets this back to null, because JUCE requires that no component still uses a
    // look-and-feel when it is destroyed.
    setLookAndFeel (&lookAndFeel);
    // The canvas has to exist first: the layout start-up, the key lookup and the callback
    // assignments below use it without a null check.
    buildCanvas();

    music.broadcast = [this] (const MusicSnapshot& live, const MusicSnapshot& held)
    {
        // The canvas can be gone while the editor still exists, since processorGoing deletes it
        // early.
        if (canvas != nullptr)
            canvas->broadcastSnapshot (live, held);
    };
    music.onChordWithKeysDown = [this]
    {
        // Once per installation: the mark is kept in the preferences.
        if (HarmoluxAnalytics::chordFirstDetected())
            return;
        HarmoluxAnalytics::trackProperty ("chord_first_detected", "device_count", countActiveMidiInputs());
        HarmoluxAnalytics::setChordFirstDetected (true);
        processor.savePreferences();
    };

    // Only a stored 1 selects EXT; any other value falls back to INT. Both modes get a starting
    // value before buildToolbar, which sets the selected buttons from them. Source mode 2 is PLUG.
    pluginMode = processor.soundSource.load() == 1 ? 1 : 0;
    sourceMode = 2;
    // Runs before onLayoutChanged is installed below, so whatever the canvas reports while the
    // layout loads cannot mark the preset as edited through that callback.
    runLayoutStartUp();

    canvas->colourMap = processor.vizColorMap;
    canvas->onSetGlobalKey = [this] (int key) { setGlobalKey (key); };
    // The action number selects the work: 0 opens the dialog for a new label, 1 opens it on an
    // existing definition and does nothing when there is none, 2 adds or replaces a definition, 3
    // switches it off, and 4 leads to the options page for it. Other numbers are ignored.
    canvas->onChordLabelRequest = [this] (const VizWidget::ChordLabelRequest& request)
    {
        auto applyList = [this] (std::vector<ChordDefinition> list) { applyChordDefinitions (std::move (list)); };
        switch (request.action)
        {
            case 0: openChordLabelDialog (request.notes, std::nullopt); break;
            case 1:
                if (auto existing = findChordDefinition (request.notes))
                    openChordLabelDialog (request.notes, existing);
                break;
            case 2:
            {
                // The change is made on a copy, and applyChordDefinitions receives the complete
                // new list, so the processor's list is never seen half edited here.
                auto list = processor.chordDefinitions;
                upsertChordDefinition (list, request.definition);
                applyList (std::move (list));
                break;
            }
            case 3: applyList (withMaskDisabled (processor.chordDefinitions, (int) request.definition.mask)); break;
            case 4:
                showOptions();
                // The panel is checked after showOptions and not taken for granted. One that is
                // already on page 5 is left alone.
                if (optionsPanel != nullptr && optionsPanel->currentPage != 5)
                    optionsPanel->showPage (5);
                break;
            default: break;
        }
    };
    canvas->onSaveWidgetDefaults = [this] (const juce::String& typeId, const juce::XmlElement& settings)
    { saveWidgetDefaults (typeId, settings); };
    canvas->widgetDefaults = [this] (const juce::String& typeId) { return processor.getWidgetDefaults (typeId); };

    {
        // A negative index means the processor holds no key. The canvas is asked next, and if it
        // has none either the key becomes 0: with -1 from both, jmax (0, -1) gives 0. The result
        // goes through setGlobalKey so that processor, canvas and status bar start out equal.
        int key = processor.globalKeyIndex.load();
        if (key < 0)
            key = canvas->findStoredKey();
        setGlobalKey (juce::jmax (0, key));
    }

    canvas->onEditModeChanged = [this] (bool editing)
    {
        if (editButton.getButtonText() != (editing ? "DONE" : "EDIT"))
        {
            editButton.setButtonText (editing ? "DONE" : "EDIT");
            editButton.repaint();
        }
        editButton.setVariant (editing ? 0 : 3);
        // Leaving edit mode also closes the palette. Entering it does not open the palette, which
        // waits for a request of its own.
        if (! editing)
            setEditing (false);
        resized();
    };
    canvas->onLayoutChanged = [this] { setPresetDirty (true); };
    // Selecting a widget only retargets an open inspector; the gear opens and closes it.
    canvas->onWidgetSelected = [this] (VizWidget* widget, const juce::String& typeId, const juce::String& fontName)
    {
        if (inspector.isVisible())
            inspectWidget (widget, typeId, fontName);
    };
    canvas->onOpenSettings = [this] (VizWidget* widget, const juce::String& typeId, const juce::String& fontName)
    {
        if (inspector.isVisible())
            closeInspector();
        else
            inspectWidget (widget, typeId, fontName);
    };
    canvas->onSelectionCleared = [this] { closeInspector(); };

    buildToolbar();
    buildStatusBar();
    installEditTools();
    buildOptions();
    buildLesson();
    installInspector();

    setWantsKeyboardFocus (true);
    setOpaque (true);

    canvas->snapToGrid = processor.editSnap;
    canvas->setGridPx (processor.editGridPx);

    addChildComponent (promptDialog);

    if (processor.isStandalone())
    {
        floatingControls = std::make_unique<FloatingControls>();
        floatingControls->onLeave = [this]
        {
            focusRequested = false;
            syncFocusMode();
            // JUCE expects a component to be showing when it grabs the keyboard focus, and the
            // editor may be hidden at this moment.
            if (isShowing())
                grabKeyboardFocus();
        };
    }
    // The standalone program's overlay is a window of its own; the plug-in's is a child.
    if (! recordOverlay.isOnDesktopOverlay())
        addChildComponent (recordOverlay);

    volumeSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    volumeSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    volumeSlider.setRange (0.0, 1.0, 0.01);
    // The starting value is set without a notification and before onValueChange exists, so opening
    // the editor neither writes the volume back nor schedules a layout save.
    volumeSlider.setValue (processor.getSynthVolume(), juce::dontSendNotification);
    volumeSlider.onValueChange = [this]
    {
        processor.setSynthVolume ((float) volumeSlider.getValue());
        scheduleLayoutSave();
    };
    addAndMakeVisible (volumeSlider);
    configureToolbarButton (internalInstrumentButton, 3, true, true, 0, 0, {});
    internalInstrumentButton.onClick = [this] { showInstrumentMenu(); };
    addChildComponent (internalInstrumentButton);
    updateInstrumentButton();

    // The callbacks have to be in place before the scan below starts, or its first progress
    // reports and list changes would not reach the editor.
    installProcessorCallbacks();
    refreshInstrumentButtons();
    refreshSourceControls();
    // A first start, or a last scan that never ended normally: look for plug-ins now, in helper
    // processes (without the helper a scan runs in this process, which only the user may start).
    if (auto& external = processor.externalInstrument; external.isHelperPresent() && ! external.isScanCompleted())
        external.startScan (0);

    // Toolbar, status bar and dialogs: a click there leaves the focus on the canvas widget that
    // has it, so playing from the computer keys goes on after a click on Record or the metronome.
    for (auto* child : getChildren())
        if (child != canvas.get())
            keepFocusOnClicks (*child);

    // Before the window is sized to the editor: that resize makes it read the pinned rate.
    pacer.readDisplayRefreshRate();
    // The second argument leaves out JUCE's resize grip in the bottom right corner.
    setResizable (true, false);
    setSize (desiredWidth, desiredHeight);
    setResizeLimits (460, 300, 100000, 100000);

    isPlugin = ! processor.isStandalone();
    if (isPlugin)
        armResizeTracker(); // no window to configure: sizes are the host's and the user's from the start

    // Created near the end, when the canvas, the toolbar and the callbacks exist, because from
    // here on frames can call tick(). The teardown goes the other way round and drops the clock
    // early.
    frameClock = std::make_unique<FrameClock> (*this, pacer);
    wireFrameRest();
    sizeTrackingReady = true;
    // Lets a processor that is destroyed first make the editor drop its references.
    // letGoOfProcessor clears it again, so a processor that lives longer cannot call into a
    // deleted editor.
    processor.detachEditor = [this] { processorGoing(); };
}

AudioPluginAudioProcessorEditor::~AudioPluginAudioProcessorEditor()
{
    logMessage ("shutdown: editor teardown begin");
    // Before anything stops or closes a device, which may wait on a sound server that stalled.
    if (runsInStandaloneShell (processor))
        saveStandaloneStateForQuit();
    letGoOfProcessor();
    setLookAndFeel (nullptr);
    logMessage ("shutdown: editor teardown done");
}

void AudioPluginAudioProcessorEditor::processorGoing()
{
    logMessage ("shutdown: the processor goes before its editor; the editor lets go of it");
    letGoOfProcessor();
    // The widgets read the processor when they paint and when they go: they go now.
    presets.reset();
    // Deleted after the presets, which were constructed with a reference to this canvas.
    canvas.reset();
    setVisible (false);
}

void AudioPluginAudioProcessorEditor::letGoOfProcessor()
{
    // Both processorGoing and the destructor come through here. The flag turns the second call
    // into a no-op, and it is set before the work begins so that a nested call returns as well.
    if (processorReleased)
        return;
    processorReleased = true;
    processor.detachEditor = nullptr;
    // Quitting never waits on a sound server that stopped answering.
    if (processor.isStandalone())
        audioOutput.quit (standaloneDevicesForEditor());

    if (processor.isStandalone())
        if (auto* window = findDocumentWindow())
            ShutdownScreen::show (window->getScreenBounds());

    // Frames stop before anything is taken apart. A tick that came later would run on an editor
    // whose panels and callbacks are partly released.
    unwireFrameRest();
    frameClock.reset();

    // A recent edit may still be waiting for its delayed save, with 0 meaning that none is due. It
    // is written now, while writeLayoutAttributes is still connected; once that is cleared below,
    // the editor could no longer add its part to the file.
    if (layoutSaveDue != 0 && canvas != nullptr)
    {
        layoutSaveDue = 0;
        canvas->saveLayoutFile();
    }

    // These callbacks capture the editor, so they are cut before its parts are released. The
    // plug-in window is closed by a direct call below and does not need the engine's callback.
    clearProcessorCallbacks();
    releaseStatusBar();
    releaseEditTools();
    releaseLesson();
    releaseOptions();
    releaseInspector();
    closePluginWindow();
    if (standaloneDeviceManagerHook != nullptr)
        MidiPorts::current().setDeviceManager (nullptr); // attached by the MIDI input upkeep

    floatingControls.reset();

    // For the plug-in only: the standalone program's output was already handled by
    // audioOutput.quit above.
    if (isPlugin && processor.liveOutput != nullptr)
        processor.liveOutput->stop();

    // A JUCE window keeps a plain pointer to its constrainer and does not own it. The earlier one
    // is put back while the window can still be found, and the flag is cleared only when that
    // happened.
    if (constrainerInstalled)
        if (auto* window = findDocumentWindow())
        {
            window->setConstrainer (previousConstrainer);
            constrainerInstalled = false;
        }

    // The canvas reports selection changes while it deletes its frames; nothing may reach this
    // half-destroyed editor then.
    if (canvas != nullptr)
    {
        canvas->onEditModeChanged = nullptr;
        canvas->onLayoutChanged = nullptr;
        canvas->onWidgetSelected = nullptr;
        canvas->onSelectionCleared = nullptr;
        canvas->onOpenSettings = nullptr;
        canvas->writeLayoutAttributes = nullptr;
        canvas->readLayoutAttributes = nullptr;
        canvas->onLayoutSize = nullptr;
        canvas->onSetGlobalKey = nullptr;
        canvas->onChordLabelRequest = nullptr;
        canvas->onSaveWidgetDefaults = nullptr;
        canvas->widgetDefaults = nullptr;
        canvas->onUserMessage = nullptr;
        canvas->backdropLook = nullptr;
        canvas->paintBackdrop = nullptr;
    }
    // The presets still exist at this point on both ways in; processorGoing deletes them only
    // after this method returns. Their callbacks capture the editor too, so they are cleared like
    // the canvas's.
    if (presets != nullptr)
    {
        presets->showPrompt = nullptr;
        presets->showMessage = nullptr;
        presets->onStateChanged = nullptr;
        presets->captureEvent = nullptr;
    }
    // Released after backdropLook and paintBackdrop were cleared, so the canvas can no longer ask
    // the editor for a backdrop that is going away.
    backdrop.reset();
}

//==============================================================================
void AudioPluginAudioProcessorEditor::buildCanvas()
{
    // The repaint callback is handed to the widget factory, and its lifetime is not tied to the
    // editor's. A SafePointer turns null when the editor is deleted, where a captured this would
    // dangle. The canvas is checked as well, because it is missing during its own construction and
    // after processorGoing.
    juce::Component::SafePointer<AudioPluginAudioProcessorEditor> safe (this);
    canvas = std::make_unique<WidgetCanvas> (makeWidgetFactory (processor, [safe]
                                                                 {
                                                                     if (safe != nullptr && safe->canvas != nullptr)
                                                                         safe->canvas->repaint();
                                                                 }));
    addAndMakeVisible (*canvas);
    // These are installed here, apart from the other canvas callbacks, because the layout start-up
    // follows soon and reads the editor's attributes, applies a size or reports a problem through
    // them.
    canvas->onLayoutSize = [this] (int w, int h) { applyLayoutSize (w, h); };
    canvas->writeLayoutAttributes = [this] (juce::XmlElement& root, bool forFile) { writeLayoutAttributes (root, forFile); };
    canvas->readLayoutAttributes = [this] (const juce::XmlElement& root) { readLayoutAttributes (root); };
    canvas->onUserMessage = [this] (const juce::String& text) { showProblem (text); };
    canvas->backdropLook = [this] { return canvasBackdropLook(); };
    canvas->paintBackdrop = [this] (juce::Graphics& g) { paintCanvasBackdrop (g); };
}

void AudioPluginAudioProcessorEditor::runLayoutStartUp()
{
    presets = std::make_unique<LayoutPresets> (*canvas);
    presets->showPrompt = [this] (const juce::String& title, const juce::String& message, const juce::String& initial,
                                  const juce::String& confirm, std::function<void (const juce::String&)> onConfirm)
    {
        // The dialog is shared with other prompts, so a cancel handler left by an earlier one is
        // dropped before this prompt is shown.
        promptDialog.onCancel = nullptr;
        promptDialog.onSubmit = std::move (onConfirm);
        promptDialog.show (title, message, initial, confirm);
        promptDialog.setBounds (getLocalBounds());
        promptDialog.toFront (true);
    };
    presets->showMessage = [this] (const juce::String& text) { showProblem (text); };
    presets->onStateChanged = [this]
    {
        activePresetName = presets->activePresetName;
        // The comparison must come before the copy on the next line, or it would always find both
        // flags equal. A first edit takes the flag from false to true and lays the toolbar out
        // again; a second one, true to true, only refreshes the layout button.
        const bool dirtyChanged = presetDirty != presets->presetDirty;
        presetDirty = presets->presetDirty;
        updateLayoutButton();
        if (dirtyChanged)
            resized(); // the Save button shows only while the preset is dirty
    };
    presets->captureEvent = [] (const juce::String& event) { HarmoluxAnalytics::track (event); };

    // layout.xml, else the default preset, else the built-in layout; then the active preset.
    presets->startUp();

    // What the readers could not read at start-up, and where the copies went.
    for (const auto& notice : harmolux::takeUserNotices())
        showProblem (notice, 8000);
}

// A swatch or icon of 0 and an empty tooltip mean "leave as it is". The mono and chevron flags can
// only switch a feature on, so a later call with false does not take it away.
void AudioPluginAudioProcessorEditor::configureToolbarButton (IconTextButton& button, int variant, bool mono,
                                                             bool chevron, juce::uint32 swatch, int icon,
                                                             const juce::String& tooltip)
{
    button.setVariant (variant);
    if (mono)
        button.setMonoLabel();
    if (chevron)
        button.setChevron();
    if (swatch != 0)
        button.setSwatchColour (swatch);
    if (icon != 0)
        button.setIcon (icon);
    if (tooltip.isNotEmpty())
        button.setTooltip (tooltip);
    // Keeps key presses away from the toolbar, so they go on reaching the canvas widget that is
    // being played.
    button.setWantsKeyboardFocus (false);
}

// Buttons that are wanted from the start are added visible. Those that depend on the source, the
// edit state or the available width are added hidden, so adding a button here does not yet make it
// appear.
void AudioPluginAudioProcessorEditor::buildToolbar()
{
    sourceModeControl.setMonospaceLabels (true);
    sourceModeControl.setCompact();
    sourceModeControl.setAccentSelection();
    for (auto* item : { "MIDI", "AUD", "PLUG", "FILE" })
        sourceModeControl.addItem (item);
    // Selected before onChange is assigned, so setting up the control cannot reach layoutEdited.
    sourceModeControl.setSelectedIndex (sourceMode, false);
    sourceModeControl.onChange = [this] (int index)
    {
        sourceMode = index;
        // FILE is a passing choice: it is not kept in lastSourceMode and does not mark the layout
        // as edited. With lastSourceMode at 2, going to FILE and back to PLUG compares 2 with 2
        // and saves nothing, while going on to MIDI compares 0 with 2 and schedules a save.
        if (index == 3)
        {
            refreshSourceControls();
            return;
        }
        // The old mode is set aside because lastSourceMode has to hold the new one before the
        // controls are refreshed, and the comparison comes after that.
        const int previous = lastSourceMode;
        lastSourceMode = index;
        refreshSourceControls();
        if (index != previous)
            layoutEdited();
    };
    addAndMakeVisible (sourceModeControl);

    instrumentModeControl.setMonospaceLabels (true);
    instrumentModeControl.setCompact();
    instrumentModeControl.addItem ("INT");
    instrumentModeControl.addItem ("EXT");
    instrumentModeControl.setSelectedIndex (pluginMode, false);
    instrumentModeControl.onChange = [this] (int index)
    {
        pluginMode = index;
        refreshSourceControls();
        layoutEdited();
    };
    addAndMakeVisible (instrumentModeControl);

    configureToolbarButton (externalInstrumentButton, 3, true, true, 0, 0, {});
    externalInstrumentButton.onClick = [this] { showPluginMenu(); };
    addAndMakeVisible (externalInstrumentButton);

    configureToolbarButton (openPluginButton, 3, true, false, 0, 0, {});
    openPluginButton.onClick = [this] { openPluginEditor(); };
    addChildComponent (openPluginButton);

    configureToolbarButton (scanButton, 3, true, false, 0, 12, "Rescan plugin folders");
    scanButton.onClick = [this] { processor.externalInstrument.startScan (0); };
    addChildComponent (scanButton);

    configureToolbarButton (midiInButton, 3, true, true, 0xFF3DDC8A, 0, {});
    midiInButton.onClick = [this] { showMidiInputsMenu(); };
    addAndMakeVisible (midiInButton);

    configureToolbarButton (audioButton, 3, true, true, 0xFF3DDC8A, 0, {});
    audioButton.onClick = [this] { showAudioDeviceMenu(); };
    addAndMakeVisible (audioButton);

    configureToolbarButton (midiFileButton, 3, true, true, themePalette().textSecondary, 0, {});
    midiFileButton.onClick = [this] { showMidiFileMenu(); };
    addChildComponent (midiFileButton);

    configureToolbarButton (ejectButton, 3, false, false, 0, 0, "Remove the loaded MIDI file");
    ejectButton.onClick = [this] { ejectMidiFile(); };
    addChildComponent (ejectButton);
    updateMidiFileButton();

    configureToolbarButton (moreButton, 3, false, false, 0, 16, "More");
    moreButton.setIconOnly (true);
    moreButton.onClick = [this] { showMainMenu(); };
    addChildComponent (moreButton);

    configureToolbarButton (layoutButton, 3, true, true, 0, 0, {});
    layoutButton.onClick = [this]
    {
        // The toolbar outlives the presets when the processor goes before its editor.
        if (presets != nullptr)
            presets->showMenu (layoutButton);
    };
    addAndMakeVisible (layoutButton);
    updateLayoutButton();

    configureToolbarButton (saveButton, 0, false, false, 0, 0, "Save layout  (Ctrl-S)");
    saveButton.onClick = [this] { saveLayoutClicked(); };
    addChildComponent (saveButton);

    configureToolbarButton (editButton, 3, true, false, 0, 0, {});
    editButton.onClick = [this]
    {
        // The click only switches the canvas. The button's text and variant follow in
        // onEditModeChanged, so they are also right when edit mode changes in some other way.
        if (canvas != nullptr)
            canvas->setEditMode (! canvas->editMode);
    };
    addAndMakeVisible (editButton);

    configureToolbarButton (settingsButton, 3, false, false, 0, 2, {});
    settingsButton.setIconOnly (true);
    settingsButton.onClick = [this] { openOptions(); };
    addAndMakeVisible (settingsButton);

    configureToolbarButton (fullScreenButton, 3, false, false, 0, 10, {});
    fullScreenButton.setIconOnly (true);
    // In a plug-in this button gets no click handler and is never added to the editor, as the
    // window there belongs to the host.
    if (processor.isStandalone())
    {
        fullScreenButton.onClick = [this] { toggleFullScreen(); };
        addAndMakeVisible (fullScreenButton);
    }

    configureToolbarButton (focusButton, 3, false, false, 0, 11, {});
    focusButton.setIconOnly (true);
    focusButton.onClick = [this] { setFocusMode (! focusRequested); };
    addAndMakeVisible (focusButton);
}

//==============================================================================
void AudioPluginAudioProcessorEditor::installProcessorCallbacks()
{
    installUpdaterCallbacks();
    // The engine names the shell's output device in its audio input messages but cannot reach the
    // shell itself.
    processor.outputDeviceName = &standaloneOutputDeviceName;

    processor.sampledInstrument.onLoaded = [this] (const juce::String& id, bool success, const juce::String& reason)
    {
        // A failure without a reason produces no message. The button is updated in either case, so
        // it does not go on showing an instrument that failed to load.
        if (! success && reason.isNotEmpty())
        {
            logMessage ("Sampled instrument: " + id + " did not load: " + reason);
            showProblem (reason);
        }
        updateInstrumentButton();
    };

    auto& external = processor.externalInstrument;
    external.onPluginListChanged = [this] { refreshInstrumentButtons(); };
    // Loading a plug-in counts as an edit, since the layout carries the plug-in and its state. The
    // status message callback below refreshes the same button but leaves the preset's edited mark
    // alone.
    external.onPluginLoaded = [this]
    {
        refreshInstrumentButtons();
        updateInstrumentButton();
        resized();
        layoutEdited();
    };
    // A hosted plug-in's editor has to be deleted before the plug-in itself. This gives the engine
    // a way to have the window closed first.
    external.onCloseEditorWindow = [this] { closePluginWindow(); };
    external.onStatusMessage = [this] (const juce::String& text)
    {
        logMessage ("External instrument: " + text);
        showProblem (text);
        updateInstrumentButton();
        resized();
    };
    // The engine reports the total before the number done, and handleScanProgress takes them the
    // other way round. Both are plain ints, so the compiler would not notice a mix-up.
    external.onScanProgress = [this] (int total, int done, const juce::String& inFlight)
    { handleScanProgress (done, total, inFlight); };
}

// The counterpart of installProcessorCallbacks. A callback that is set there but not cleared here
// would keep a bare this and could call into a deleted editor.
void AudioPluginAudioProcessorEditor::clearProcessorCallbacks()
{
    clearUpdaterCallbacks();
    processor.outputDeviceName = nullptr;
    processor.sampledInstrument.onLoaded = nullptr;
    auto& external = processor.externalInstrument;
    external.onPluginListChanged = nullptr;
    external.onPluginLoaded = nullptr;
    external.onStatusMessage = nullptr;
    external.onCloseEditorWindow = nullptr;
    external.onScanProgress = nullptr;
}

// Tells for each callback, by name, whether it is set. It reads nothing but the processor passed
// in. A callback added to the install and clear methods needs an entry here too, or its state goes
// unreported.
std::vector<std::pair<juce::String, bool>> AudioPluginAudioProcessorEditor::processorCallbackStates (AudioPluginAudioProcessor& p)
{
    std::vector<std::pair<juce::String, bool>> states;
    states.emplace_back ("AutoUpdater::onUpdateFound", static_cast<bool> (p.autoUpdater.onUpdateFound));
    states.emplace_back ("AutoUpdater::onNoUpdate", static_cast<bool> (p.autoUpdater.onNoUpdate));
    states.emplace_back ("AutoUpdater::onError", static_cast<bool> (p.autoUpdater.onError));
    states.emplace_back ("AudioPluginAudioProcessor::outputDeviceName", static_cast<bool> (p.outputDeviceName));
    const auto& sampled = p.sampledInstrument;
    const auto& external = p.externalInstrument;
    states.emplace_back ("SampledInstrument::onLoaded", static_cast<bool> (sampled.onLoaded));
    states.emplace_back ("ExternalInstrument::onPluginListChanged", static_cast<bool> (external.onPluginListChanged));
    states.emplace_back ("ExternalInstrument::onPluginLoaded", static_cast<bool> (external.onPluginLoaded));
    states.emplace_back ("ExternalInstrument::onStatusMessage", static_cast<bool> (external.onStatusMessage));
    states.emplace_back ("ExternalInstrument::onCloseEditorWindow", static_cast<bool> (external.onCloseEditorWindow));
    states.emplace_back ("ExternalInstrument::onScanProgress", static_cast<bool> (external.onScanProgress));
    return states;
}

//==============================================================================
void AudioPluginAudioProcessorEditor::openPluginEditor()
{
    // There is one window per editor: a second request raises the open one and does not build
    // another.
    if (pluginWindow != nullptr)
    {
        pluginWindow->toFront (true);
        return;
    }
    if (! openHostedPluginWindow (processor.externalInstrument, pluginWindow))
        return;
    // The window's own close button: the deletion waits for a later turn of the message loop.
    pluginWindow->onClose = [this] { closeHostedPluginWindowAsync (pluginWindow); };
    layoutEdited(); // the layout carries the plug-in's state, which its editor is about to change
}

void AudioPluginAudioProcessorEditor::closePluginWindow()
{
    // Pointer cleared first, then the window (and the plug-in's editor in it) deleted.
    auto window = std::move (pluginWindow);
    // With the member already null, code that runs during the deletion finds no window open and
    // cannot close it twice.
    window.reset();
}

//==============================================================================
void AudioPluginAudioProcessorEditor::showMessage (const juce::String& text, int milliseconds)
{
    recordOverlay.showMessage (text, milliseconds);
}

void AudioPluginAudioProcessorEditor::showProblem (const juce::String& text, int milliseconds)
{
    recordOverlay.showMessage (text, milliseconds, ToastKind::problem);
}

void AudioPluginAudioProcessorEditor::showNote (const juce::String& text, int milliseconds)
{
    recordOverlay.showMessage (text, milliseconds, ToastKind::note);
}

void AudioPluginAudioProcessorEditor::showPermissionPrompt (int code)
{
    // The leading :: picks the free function, which this member of the same name would otherwise
    // hide. It returns false for an unknown code, and the dialog is then neither stretched nor
    // raised.
    if (! ::showPermissionPrompt (promptDialog, code, launchSettings))
        return;
    promptDialog.setBounds (getLocalBounds());
    promptDialog.toFront (true);
}

void AudioPluginAudioProcessorEditor::setGlobalKey (int key)
{
    // The key is held in three places: the processor, the canvas and the status bar. Changing it
    // through this method keeps them equal; storing it in the processor alone would leave the
    // display behind.
    processor.globalKeyIndex.store (key);
    if (canvas != nullptr)
        canvas->setGlobalKey (key);
    statusBar.setKeyIndex (key);
}

AccentPaint AudioPluginAudioProcessorEditor::currentAccentPaint() const
{
    return storedAccentPaint (processor);
}

//==============================================================================
void AudioPluginAudioProcessorEditor::setPresetDirty (bool dirty)
{
    if (presets != nullptr)
        presets->setPresetDirty (dirty); // mirrored back through onStateChanged
}

void AudioPluginAudioProcessorEditor::scheduleLayoutSave()
{
    // Every call moves the due time to 500 ms from now, so a quick series of changes, such as a
    // drag of the volume slider, ends in one save and not in dozens.
    layoutSaveDue = juce::Time::getMillisecondCounter() + 500;
    // The millisecond counter has 32 bits and wraps, so the sum can land on 0: 4294966796 + 500 is
    // exactly 2^32. As 0 means that no save is due, the save would be lost; 1 only delays it by a
    // millisecond.
    if (layoutSaveDue == 0)
        layoutSaveDue = 1;
}

void AudioPluginAudioProcessorEditor::layoutEdited()
{
    // Does both halves of an edit: the layout file is saved soon, and the preset counts as
    // changed. The volume slider calls scheduleLayoutSave alone and so leaves the preset unmarked.
    scheduleLayoutSave();
    setPresetDirty (true);
}

void AudioPluginAudioProcessorEditor::setEditing (bool open)
{
    // A request to open outside edit mode, or without a canvas, ends with the palette closed.
    paletteOpen = open && canvas != nullptr && canvas->editMode;
    editBar.setAddActive (paletteOpen);
    resized();
}

void AudioPluginAudioProcessorEditor::saveLayoutClicked()
{
    if (presets != nullptr)
        presets->saveAction();
}

void AudioPluginAudioProcessorEditor::saveWidgetDefaults (const juce::String& typeId, const juce::XmlElement& settings)
{
    const auto* type = findWidgetType (typeId);
    // A type that is not registered is shown by its raw id, which also keeps its upper and lower
    // case in the message below.
    const juce::String name = type != nullptr ? type->displayName : typeId;
    // The defaults are handed to the processor first and then written with the preferences. The &&
    // skips the write when the processor did not take them, and success is shown only when both
    // steps worked.
    if (processor.setWidgetDefaults (typeId, settings) && processor.savePreferences())
    {
        showMessage ("Saved as the default " + (type != nullptr ? name.toLowerCase() : name));
        return;
    }
    logMessage ("Editor: the default settings of " + name + " were not saved (the preferences could not be written).");
    showProblem ("Could not save the default " + name + " - the preferences file could not be written.", 6000);
}

void AudioPluginAudioProcessorEditor::alignSelection (int mode)
{
    if (canvas != nullptr)
        canvas->alignSelected (mode);
}

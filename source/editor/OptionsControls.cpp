// The options window and the chord label dialog, as the editor builds, fills, opens and closes them.

#include "canvas/WidgetCanvas.h"
#include "editor/PluginEditor.h"
#include "engine/Log.h"
#include "engine/PluginProcessor.h"
#include "options/OptionsInk.h"
#include "theory/ChordShapeTable.h"
#include "theory/MusicSnapshot.h"
#include "theory/NoteNames.h"

// Connects one options panel and one chord label dialog to the processor, the music object and the
// canvas through callbacks that capture the editor's this. buildOptions creates both once;
// showOptions then lends the panel to a window, and closeOptions hides that window at once and
// destroys it on a later message, so the panel lives on for the next opening. Captured chords come
// back through music, and their target number decides whether the panel or the dialog receives
// them. releaseOptions empties the callbacks again, so that none is left holding the editor's
// pointer.
void AudioPluginAudioProcessorEditor::buildOptions()
{
    optionsPanel = std::make_unique<OptionsPanel>();
    auto& panel = *optionsPanel;

    panel.onSustainPedalChanged = [this] (bool on)
    {
        // exchange returns the previous value, so the status bar repaints only on a real change:
        // switching on while already on skips it. The canvas repaints either way.
        if (processor.sustainEnabled.exchange (on) != on)
        {
            statusBar.setSustain (on);
            statusBar.repaint();
        }
        if (canvas != nullptr)
            canvas->repaint();
    };
    panel.onHoldLastChordChanged = [this] (bool on)
    {
        // The save is passed no value and goes through the processor, so both copies are set
        // before it. If the write fails, they keep the new value for this run.
        processor.holdLastChord = on;
        setHoldLastChord (on);
        savePreferencesFromOptions();
    };
    panel.onHoldLabelOnlyChanged = [this] (bool on)
    {
        processor.holdLabelOnly = on;
        setHoldLabelOnly (on);
        savePreferencesFromOptions();
    };
    panel.onFadeHeldNotesChanged = [this] (bool on)
    {
        processor.holdFadeHeld = on;
        setHoldFadeHeld (on);
        savePreferencesFromOptions();
    };
    panel.onKeepBassNoteChanged = [this] (bool on)
    {
        processor.keepBassNote = on;
        setKeepBassNote (on);
        savePreferencesFromOptions();
    };
    panel.onChordDefinitionsChanged = [this] (const std::vector<ChordDefinition>& list)
    {
        processor.chordDefinitions = list;
        setChordDefinitions (list);
        savePreferencesFromOptions();
        if (canvas != nullptr)
            canvas->repaintAll();
    };
    panel.onChordCaptureChanged = [this] (bool listening)
    {
        // Armed with 0 here; onChordCaptured below sends every target except 1 to the panel.
        capturingChord = listening;
        if (listening)
            music.armCapture (0);
        else
            music.disarmCapture();
    };
    // Each installer has a matching clear function that releaseOptions calls, so a hook added to
    // one must also be emptied in the other.
    installOptionsWindowHooks (panel);
    installOptionsLookHooks (panel);
    installOptionsDeviceHooks (panel);
    installOptionsRecordingHooks (panel);

    chordLabelDialog = std::make_unique<ChordLabelDialog>();
    chordLabelDialog->onSave = [this] (const ChordDefinition& definition, bool session) { saveChordLabel (definition, session); };
    chordLabelDialog->onCancel = [this] { cancelChordLabel(); };
    chordLabelDialog->onRecapture = [this]
    {
        startChordLabelCapture();
        // Only hidden, not destroyed: a capture arriving with target 1 reopens this same dialog
        // through openChordLabelDialog.
        chordLabelDialog->setVisible (false);
    };
    // Adds the dialog as a child without making it visible.
    addChildComponent (*chordLabelDialog);

    music.isChordLabelDialogShowing = [this] { return chordLabelDialog != nullptr && chordLabelDialog->isVisible(); };
    music.onChordCaptured = [this] (const std::vector<int>& notes, int target)
    {
        capturingChord = false;
        if (target == 1)
            openChordLabelDialog (notes, std::nullopt);
        else if (optionsPanel != nullptr)
            optionsPanel->updateChordCapture (notes);
    };
    music.onCaptureFrame = [this]
    {
        if (optionsWindow != nullptr && optionsPanel != nullptr)
            optionsPanel->repaint();
    };
    // Hidden until the options open: a hidden panel keeps no text fields (see OptionsPanel.h).
    panel.setVisible (false);
}

void AudioPluginAudioProcessorEditor::releaseOptions()
{
    music.isChordLabelDialogShowing = nullptr;
    music.onChordCaptured = nullptr;
    music.onCaptureFrame = nullptr;
    // The window shows the panel without owning it, so it goes while the panel still exists. A
    // close still queued by closeOptions then finds no window and does nothing.
    optionsWindow.reset();
    if (chordLabelDialog != nullptr)
    {
        chordLabelDialog->onSave = nullptr;
        chordLabelDialog->onCancel = nullptr;
        chordLabelDialog->onRecapture = nullptr;
    }
    if (optionsPanel != nullptr)
    {
        optionsPanel->onSustainPedalChanged = nullptr;
        optionsPanel->onHoldLastChordChanged = nullptr;
        optionsPanel->onHoldLabelOnlyChanged = nullptr;
        optionsPanel->onFadeHeldNotesChanged = nullptr;
        optionsPanel->onKeepBassNoteChanged = nullptr;
        optionsPanel->onChordDefinitionsChanged = nullptr;
        optionsPanel->onChordCaptureChanged = nullptr;
        clearOptionsWindowHooks (*optionsPanel);
        clearOptionsLookHooks (*optionsPanel);
        clearOptionsDeviceHooks (*optionsPanel);
        clearOptionsRecordingHooks (*optionsPanel);
    }
}

void AudioPluginAudioProcessorEditor::showOptions()
{
    if (optionsPanel == nullptr)
        return;
    // Runs before the check for an existing window, so a window that is already open gets current
    // values too.
    refreshOptionsPanel();

    if (optionsWindow != nullptr)
    {
        // Showing it again also cancels a pending close, because the queued callback deletes only
        // a window that is still hidden.
        optionsWindow->setVisible (true); // it may be waiting to be deleted
        optionsWindow->toFront (true);
        return;
    }

    auto& panel = *optionsPanel;
    panel.setVisible (true);
    optionsWindow = std::make_unique<OptionsWindow> (optionsInk::slot (11), lookAndFeel);
    // The editor keeps ownership of the panel; false means the window does not resize itself to
    // fit its content.
    optionsWindow->setContentNonOwned (&panel, false);
    optionsWindow->setResizable (true, false);
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    // Without a primary display there is no height to measure, and -1 is passed instead.
    const int minHeight = OptionsWindow::minimumHeightFor (display != nullptr ? display->userArea.getHeight() : -1);
    optionsWindow->setResizeLimits (OptionsWindow::minimumWidth, minHeight, OptionsWindow::maximumWidth,
                                    OptionsWindow::maximumHeight);
    optionsWindow->centreWithSize (820, 640);
    if (isPlugin)
        optionsWindow->setAlwaysOnTop (true);
    optionsWindow->onClose = [this] { closeOptions(); };
    optionsWindow->setVisible (true);
    optionsWindow->toFront (true);
}

void AudioPluginAudioProcessorEditor::closeOptions()
{
    if (optionsWindow == nullptr)
        return;
    // Called from inside an event of the window's own content (a button, a press outside the
    // card) or its close button: the window goes once that event has returned.
    optionsWindow->setVisible (false);
    juce::Component::SafePointer<AudioPluginAudioProcessorEditor> self (this);
    juce::MessageManager::callAsync ([self]
    {
        // By the time this runs the editor may be gone, an earlier queued close may have removed
        // the window, or showOptions may have shown it again; each case leaves everything alone.
        if (self != nullptr && self->optionsWindow != nullptr && ! self->optionsWindow->isVisible())
        {
            self->optionsWindow.reset();
            if (self->optionsPanel != nullptr)
                self->optionsPanel->setVisible (false);
        }
    });
}

void AudioPluginAudioProcessorEditor::openChordLabelDialog (const std::vector<int>& notes,
                                                           const std::optional<ChordDefinition>& existing)
{
    // Notes that give an empty chord mask open nothing, and return before an armed capture is
    // disarmed.
    if (chordLabelDialog == nullptr || chordMask (notes) == 0)
        return;
    music.disarmCapture();
    // While prefs.xml cannot be written a saved label lasts only until Harmolux closes: the
    // dialog says so instead of promising a lasting definition.
    chordLabelDialog->editor.kept = ! preferencesSaveFailing;
    chordLabelDialog->open (notes, existing, noteNamingScheme(), processor.globalKeyIndex.load());
    // Set at each opening, so the dialog covers the editor at its present size.
    chordLabelDialog->setBounds (getLocalBounds());
    chordLabelDialog->toFront (true);
}

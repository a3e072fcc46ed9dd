// What the chord label dialog's buttons do, as editor operations.

#include "canvas/WidgetCanvas.h"
#include "editor/PluginEditor.h"
#include "engine/PluginProcessor.h"
#include "theory/ChordShapeTable.h"

void AudioPluginAudioProcessorEditor::applyChordDefinitions (std::vector<ChordDefinition> list)
{
    processor.chordDefinitions = list;
    savePreferencesFromOptions();
    setChordDefinitions (list);
    if (optionsPanel != nullptr)
        optionsPanel->setChordDefinitions (list);
    if (canvas != nullptr)
        canvas->repaintAll();
}

void AudioPluginAudioProcessorEditor::saveChordLabel (ChordDefinition definition, bool thisSessionOnly)
{
    definition.session = thisSessionOnly;
    auto list = processor.chordDefinitions;
    upsertChordDefinition (list, definition);
    applyChordDefinitions (std::move (list));
    music.captureArmed = false;
}

void AudioPluginAudioProcessorEditor::cancelChordLabel()
{
    music.captureArmed = false;
}

void AudioPluginAudioProcessorEditor::startChordLabelCapture()
{
    // A fresh hold that takes the next notes at once; the tick reopens the dialog with the chord.
    music.armCapture (1);
}

#pragma once

#include "look/IconTextButton.h"
#include "look/MiniKeyboard.h"
#include "look/SegmentedControl.h"
#include "theory/ChordDefinition.h"

#include <functional>
#include <optional>
#include <vector>

/** The editor of one chord label: loaded with the played notes (and the stored definition when
    the shape already has one), it shows the built-in reading next to the label being made and
    lets the user choose, cell by cell, the root the label is written on, the core quality, the
    added, omitted and altered tones with their spelling, the slash bass and the scope. It stores
    nothing: its owner reads `definition` and `session` after onSave. Message thread only. */
class ChordLabelEditor : public juce::Component
{
public:
    enum Mode
    {
        rootMode = 0,
        qualityMode = 1,
        tonesMode = 2
    };
    enum CellKind
    {
        rootCell = 0,
        qualityCell = 1,
        toneCell = 2,
        spellingCell = 3
    };

    struct Cell
    {
        juce::Rectangle<int> bounds;
        juce::String label;
        int kind = rootCell;
        int value = 0;
        bool active = false, sounding = false, absorbed = false;
    };
    struct Chip
    {
        juce::Rectangle<int> bounds;
        juce::String caption, value;
        int kind = rootMode;
        int index = -1; // the interval it selects; -1 none, -2 the bass chip
        bool active = false, off = false;
    };
    struct Section
    {
        juce::Rectangle<int> bounds;
        juce::String title;
        int count = 0;
    };

    ChordLabelEditor();
    ~ChordLabelEditor() override;

    // Filled and cleared by the owner.
    std::function<void()> onLayoutChange; // after every rebuild: the height may have changed
    std::function<void()> onChange;       // after every edit of the definition
    std::function<void()> onSave, onCancel, onRecapture;

    void load (const std::vector<int>& playedNotes, const std::optional<ChordDefinition>& existing);
    void setSpelling (int scheme, int key);
    void setSession (bool thisSessionOnly);
    void setRoundedCorners (bool rounded);
    /** The footer's line on what Save does with the label. */
    juce::String footerNote() const;
    void refresh();
    /** Lays the content out for a width (applied only when `apply`) and returns its height. */
    int layout (int width, bool apply);
    int getPreferredHeight (int width) { return layout (width, false); }

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void lookAndFeelChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // State, readable by owners and tests.
    std::vector<int> notes;
    ChordResult reading;
    ChordDefinition definition;
    int mode = rootMode;
    int selectedTone = -1;
    bool session = false;
    /** False while the settings file cannot be written: a saved label then lasts this run only. */
    bool kept = true;
    bool roundedCorners = false;
    int namingScheme = 0;
    int keyIndex = 0;
    int hoverCell = -1, hoverChip = -1;
    std::vector<Cell> cells;
    std::vector<Chip> chips;
    std::vector<Section> sections;
    juce::Rectangle<int> headerArea, keyboardArea, recaptureArea, addChip, panelArea, panelHeader, helpArea, footerArea;
    juce::String panelTitle, helpText;

    MiniKeyboard keyboard;
    SegmentedControl scope;
    IconTextButton cancelButton { "Cancel" }, saveButton { "Save" };

    /** The position of each quality in the quality cells. */
    static const int qualityOrder[15];
    /** The label of a quality cell: its suffix over its own tones, "maj" when that is empty. */
    static juce::String qualityLabel (int quality);

    juce::String readingName() const;
    juce::String definitionName() const;
    int lowestPitchClass() const;
    /** Applies a panel cell; false when the action was refused (nothing fires then). */
    bool applyCell (const Cell& cell);
    bool spellingChangesSuffix (int interval, const juce::String& name) const;

private:
    void rebuildGrid();
    juce::String pitchClassName (int pitchClass) const;
    void updateSaveEnabled();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChordLabelEditor)
};

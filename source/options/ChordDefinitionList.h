#pragma once

#include "look/MiniKeyboard.h"
#include "theory/ChordDefinition.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/** One row of "Your definitions": enable switch, a small keyboard of the shape, the label and
    its degrees, the scope pill, "Edit" and "Delete". Clicks on the keyboard reach the row. */
class ChordDefRowComponent : public juce::Component
{
public:
    ChordDefRowComponent();

    std::function<void()> onToggle, onScope, onEdit, onDelete;
    ChordDefinition definition;
    MiniKeyboard keyboard;
    juce::Rectangle<int> toggleArea, textArea, scopeArea, editArea, deleteArea;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent&) override;

    /** The row's label: the suffix, plus "/" and the bass degree for a slash chord. */
    juce::String nameText() const;
    /** The degrees of the intervals joined by " · ". */
    juce::String degreesText() const;
};

/** The list box model over the panel's definitions. The row actions check their index against
    the list as it is when they run. */
class ChordDefListModel : public juce::ListBoxModel
{
public:
    std::vector<ChordDefinition>* definitions = nullptr;
    int noteNaming = 0;
    int keyIndex = 0;
    juce::ListBox* listBox = nullptr;
    std::function<void (const std::vector<ChordDefinition>&)> onDefinitionsChanged;
    std::function<void (int row)> onEditRow;

    int getNumRows() override;
    void paintListBoxItem (int, juce::Graphics&, int, int, bool) override {}
    juce::Component* refreshComponentForRow (int row, bool selected, juce::Component* existing) override;

    // The row actions (public for tests).
    void toggleRow (int row);
    void flipScope (int row);
    void deleteRow (int row);

private:
    bool validRow (int row) const;
    void changed();
};

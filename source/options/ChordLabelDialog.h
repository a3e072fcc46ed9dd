#pragma once

#include "options/ChordLabelEditor.h"

#include <functional>
#include <optional>

/** The modal card over the editor window in which a played chord gets a label of the user's
    own: it dims the window, frames a ChordLabelEditor under a "NEW LABEL" / "EDITING YOURS"
    header, grows with the editor's content, and closes on Escape, a click outside the card or
    when the editor finishes. Storing the label is the owner's business (onSave). */
class ChordLabelDialog : public juce::Component
{
public:
    ChordLabelDialog();
    ~ChordLabelDialog() override;

    std::function<void (const ChordDefinition&, bool thisSessionOnly)> onSave;
    std::function<void()> onCancel;
    std::function<void()> onRecapture;

    /** Loads the notes (and the definition to edit, if any) and shows the dialog. */
    void open (const std::vector<int>& notes, const std::optional<ChordDefinition>& existing, int namingScheme, int key);

    /** The card for the dialog's current size. */
    juce::Rectangle<int> cardBounds() const;
    int headerHeight() const;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    ChordLabelEditor editor;
    bool editing = false;
    int cardHeight = 420;

private:
    void finishWithSave();
    void finishWithCancel();

    JUCE_DECLARE_WEAK_REFERENCEABLE (ChordLabelDialog)
    JUCE_DECLARE_NON_COPYABLE (ChordLabelDialog)
};

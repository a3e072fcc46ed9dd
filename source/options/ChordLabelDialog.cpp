/*
 * Hosts the label editor on a centred card and turns keys, outside clicks and the editor's buttons
 * into one save or cancel. open() loads the editor, and each change of its content comes back
 * through onLayoutChange to resized(), which measures the editor and sizes the card. Both ways out
 * hide the dialog before they call the owner.
 */
#include "options/ChordLabelDialog.h"

#include "look/Fonts.h"
#include "options/OptionsInk.h"

namespace
{
// Leaves 32 px on each side, within 320 to 620: a width of 1000 gives 620, 500 gives 436, and 300
// still gives 320, wider than the window.
int dialogCardWidth (int width)
{
    return juce::jmax (juce::jmin (width - 64, 620), 320);
}
} // namespace

ChordLabelDialog::ChordLabelDialog()
{
    setInterceptsMouseClicks (true, true);
    setWantsKeyboardFocus (true);
    editor.onSave = [this] { finishWithSave(); };
    editor.onCancel = [this] { finishWithCancel(); };
    editor.onRecapture = [this]
    {
        if (onRecapture)
            onRecapture();
    };
    editor.onLayoutChange = [this]
    {
        resized();
        repaint();
    };
    addAndMakeVisible (editor);
}

// The editor is a member and outlives this body, so the callbacks that capture this are cleared
// before it is destroyed.
ChordLabelDialog::~ChordLabelDialog()
{
    editor.onSave = nullptr;
    editor.onCancel = nullptr;
    editor.onRecapture = nullptr;
    editor.onLayoutChange = nullptr;
}

void ChordLabelDialog::open (const std::vector<int>& notes, const std::optional<ChordDefinition>& existing,
                             int namingScheme, int key)
{
    editing = existing.has_value();
    if (namingScheme != editor.namingScheme || key != editor.keyIndex)
        editor.setSpelling (namingScheme, key);
    // Comes after setSpelling, so the names built for the new notes already use the right scheme
    // and key.
    editor.load (notes, existing);
    setVisible (true);
    toFront (true);
    resized();
    grabKeyboardFocus();
    // The focus is asked for again from the message loop, once open() has returned. By then the
    // dialog may be deleted or hidden, hence the SafePointer and the isShowing() test.
    juce::Component::SafePointer<ChordLabelDialog> self (this);
    juce::MessageManager::callAsync ([self]
    {
        if (self != nullptr && self->isShowing())
            self->grabKeyboardFocus();
    });
}

juce::Rectangle<int> ChordLabelDialog::cardBounds() const
{
    const int cw = dialogCardWidth (getWidth());
    const int ch = juce::jmin (juce::jmax (getHeight() - 48, 220), cardHeight);
    return { (getWidth() - cw) / 2, (getHeight() - ch) / 2, cw, ch };
}

int ChordLabelDialog::headerHeight() const
{
    return juce::jmin (cardBounds().getHeight(), 38);
}

void ChordLabelDialog::resized()
{
    const int cw = dialogCardWidth (getWidth());
    // Only measures (false); the setBounds below makes the editor apply the layout when its size
    // changes. cardHeight must be set before cardBounds() reads it. The 38 is the header's height.
    cardHeight = editor.layout (cw - 8, false) + 38;
    const auto card = cardBounds();
    const int hh = headerHeight();
    editor.setBounds (card.getX() + 4, card.getY() + hh, juce::jmax (cw - 8, 0), juce::jmax (card.getHeight() - hh, 0));
}

void ChordLabelDialog::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xC8000000));
    const auto card = cardBounds();
    const int hh = headerHeight();
    g.setColour (optionsInk::slot (11));
    g.fillRoundedRectangle (card.toFloat(), 10.0f);
    g.setColour (optionsInk::accent().withAlpha ((juce::uint8) 115));
    g.drawRoundedRectangle ((float) card.getX() + 0.5f, (float) card.getY() + 0.5f, juce::jmax (0.0f, (float) card.getWidth() - 1.0f),
                            juce::jmax (0.0f, (float) card.getHeight() - 1.0f), 10.0f, 1.0f);
    g.setColour (optionsInk::accent());
    g.fillRect (card.getX() + 14, card.getY() + (hh - 7) / 2, 7, 7);
    const juce::Rectangle<int> textBox (card.getX() + 31, card.getY(), card.getWidth() - 45, hh);
    g.setColour (optionsInk::slot (3));
    g.setFont (uiMonoFont (11.5f, 600).withExtraKerningFactor (0.05f));
    g.drawText (editing ? "EDITING YOURS" : "NEW LABEL", textBox, juce::Justification::centredLeft, false);
    g.setColour (optionsInk::slot (19));
    g.setFont (uiMonoFont (10.0f, 400));
    g.drawText ("ESC", textBox, juce::Justification::centredRight, false);
    g.setColour (optionsInk::slot (2));
    g.fillRect (card.getX(), card.getY() + hh, card.getWidth(), 1);
}

void ChordLabelDialog::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent != this)
        return;
    if (! cardBounds().contains (e.getPosition()))
        finishWithCancel();
}

bool ChordLabelDialog::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        finishWithCancel();
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::returnKey)
    {
        // Return is the Save button's shortcut, so it saves only what that button would.
        if (editor.saveButton.isEnabled())
            finishWithSave();
        return true;
    }
    return false;
}

// The values are copied before anything else runs, so the owner gets them unchanged even if its
// handler loads the editor again.
void ChordLabelDialog::finishWithSave()
{
    const auto definition = editor.definition;
    const bool session = editor.session;
    setVisible (false);
    if (onSave)
        onSave (definition, session);
}

void ChordLabelDialog::finishWithCancel()
{
    setVisible (false);
    if (onCancel)
        onCancel();
}

/*
 * Runs an in-editor panel in two forms, a text prompt and a notice, which share one set of labels
 * and buttons. show() and showNotice() set the mode and contents first and then go through
 * present(), since the layout depends on both. The buttons, bare Return or Escape and a press on
 * the backdrop lead to submit() or cancel(). Those two take what they need from the members, hide
 * the dialog, which destroys the field through visibilityChanged(), and only then call out.
 */
#include "editor/PromptDialog.h"

#include "look/Fonts.h"
#include "look/ThemePalette.h"

namespace
{
// paint() draws the border with a literal 199, this height less one, and resized() ends the
// buttons at 142 + 34 = 176, so these numbers change together.
constexpr int panelHeight = 200;
constexpr juce::uint32 backdropColour = 0xC8000000;

// Return and Escape count only when bare; a combination such as Ctrl+Return is left for the parent
// components.
bool noModifiers (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    return ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isCommandDown() && ! mods.isAltDown();
}
} // namespace

PromptDialog::PromptDialog()
{
    title.setFont (uiFont (17.0f, 600));
    message.setFont (uiFont (13.0f, 400));
    message.setMinimumHorizontalScale (1.0f);
    addAndMakeVisible (title);
    addAndMakeVisible (message);

    cancelButton.setVariant (3);
    cancelButton.onClick = [this] { cancel(); };
    addAndMakeVisible (cancelButton);
    confirmButton.setVariant (0);
    confirmButton.onClick = [this] { submit(); };
    addAndMakeVisible (confirmButton);

    applyColours();
    setInterceptsMouseClicks (true, true);
    setWantsKeyboardFocus (true);
    setVisible (false);
}

PromptDialog::~PromptDialog() = default;

// Keeps a field that is already there, so show() over an open prompt reuses it. A new one has no
// theme colours until applyColours() runs.
juce::TextEditor& PromptDialog::makeField()
{
    if (field == nullptr)
    {
        field = std::make_unique<juce::TextEditor>();
        field->setMultiLine (false);
        field->setJustification (juce::Justification::centredLeft);
        field->setFont (uiFont (14.0f, 400));
        field->setIndents (10, 8);
        field->onReturnKey = [this] { submit(); };
        field->onEscapeKey = [this] { cancel(); };
        addAndMakeVisible (*field);
    }
    return *field;
}

void PromptDialog::visibilityChanged()
{
    // Deleted from within its own Return or Escape callback too, as juce::Label does with its
    // editor: nothing of the field is touched after those callbacks.
    if (! isVisible())
        field.reset();
}

void PromptDialog::applyColours()
{
    const auto& palette = themePalette();
    title.setColour (juce::Label::textColourId, juce::Colour (palette.text));
    message.setColour (juce::Label::textColourId, juce::Colour (palette.textSecondary));
    if (field == nullptr)
        return;
    field->setColour (juce::TextEditor::backgroundColourId, juce::Colour (palette.inputBackground));
    field->setColour (juce::TextEditor::outlineColourId, juce::Colour (palette.inputBorder));
    field->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (palette.accent));
    field->setColour (juce::TextEditor::textColourId, juce::Colour (palette.text));
    // setColour() does not reach text already in the field, which keeps the colour it was inserted
    // with.
    field->applyColourToAllText (juce::Colour (palette.text));
}

void PromptDialog::lookAndFeelChanged()
{
    applyColours();
}

void PromptDialog::setCancelCaption (const juce::String& caption)
{
    if (cancelButton.getButtonText() != caption)
    {
        cancelButton.setButtonText (caption);
        cancelButton.repaint();
    }
}

void PromptDialog::show (const juce::String& titleText, const juce::String& messageText,
                         const juce::String& initialText, const juce::String& confirmCaption)
{
    noticeMode = false;
    confirmAction = nullptr;
    title.setText (titleText, juce::dontSendNotification);
    message.setText (messageText, juce::dontSendNotification);
    message.setJustificationType (juce::Justification::centred);
    confirmButton.setButtonText (confirmCaption);
    confirmButton.setVisible (true);
    setCancelCaption ("Cancel");
    makeField().setText (initialText, false);
    applyColours();
    present();
    focusField();

    // The window may become active only after this call; ask again once the message loop runs.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<PromptDialog> (this)]
                                     {
                                         // By now the dialog may be deleted, hidden or turned into
                                         // a notice, which has no field.
                                         if (auto* dialog = safe.getComponent())
                                             if (dialog->isVisible() && dialog->isShowing() && dialog->field != nullptr)
                                                 dialog->focusField();
                                     });
}

void PromptDialog::showNotice (const juce::String& titleText, const juce::String& messageText,
                               const juce::String& confirmCaption, const juce::String& cancelCaption,
                               std::function<void()> action)
{
    noticeMode = true;
    confirmAction = std::move (action);
    // Drops a callback left from an earlier prompt, so cancelling the notice cannot run it.
    onCancel = nullptr;
    title.setText (titleText, juce::dontSendNotification);
    message.setText (messageText, juce::dontSendNotification);
    message.setJustificationType (juce::Justification::centredTop);
    confirmButton.setButtonText (confirmCaption);
    confirmButton.setVisible (confirmCaption.isNotEmpty()); // a notice may offer nothing to do
    setCancelCaption (cancelCaption);
    // When a notice replaces a prompt that is still open, the dialog stays visible and
    // visibilityChanged() does not remove the field.
    field.reset();
    applyColours();
    present();
    if (isShowing() && confirmButton.isVisible())
        confirmButton.grabKeyboardFocus();
}

void PromptDialog::present()
{
    setVisible (true);
    toFront (true);
    // Showing the dialog does not change its size, so JUCE would not by itself place a new field
    // or adapt the message's height to the mode.
    resized();
}

void PromptDialog::focusField()
{
    if (field == nullptr)
        return;
    if (field->isShowing())
        field->grabKeyboardFocus();
    // With the initial text selected, the first typed character replaces it.
    field->selectAll();
}

void PromptDialog::submit()
{
    if (noticeMode)
    {
        // Copied, because the action may call show(), which clears confirmAction and would destroy
        // the function while it runs.
        auto action = confirmAction;
        setVisible (false);
        if (action)
            action();
        return;
    }
    // Read before hiding, as setVisible (false) destroys the field at once.
    const auto text = field != nullptr ? field->getText().trim() : juce::String();
    auto callback = onSubmit;
    setVisible (false);
    if (callback)
        callback (text);
}

void PromptDialog::cancel()
{
    auto callback = onCancel;
    setVisible (false);
    if (callback)
        callback();
}

// The panel is 420 wide where 32 pixels stay free on both sides, narrower below that, but at least
// 240. A width of 1000 gives 420 at x = 290, 400 gives 336 at x = 32, and 200 gives 240 at x =
// -20, overhanging both edges.
juce::Rectangle<int> PromptDialog::panelBounds (int width, int height)
{
    const int pw = juce::jmax (240, juce::jmin (width - 64, 420));
    return { (width - pw) / 2, (height - panelHeight) / 2, pw, panelHeight };
}

void PromptDialog::resized()
{
    const auto panel = panelBounds (getWidth(), getHeight());
    const int px = panel.getX(), py = panel.getY();
    const int x0 = px + 24;
    const int cw = juce::jmax (0, panel.getWidth() - 48);

    title.setBounds (x0, py + 22, cw, 26);
    if (noticeMode)
        message.setBounds (x0, py + 54, cw, 80); // the notice's message takes the field's room too
    else
        message.setBounds (x0, py + 54, cw, 20);
    if (field != nullptr)
        field->setBounds (x0, py + 90, cw, 38);

    // The confirm button takes its width first and cancel gets what is left after a gap of 10.
    // With cw = 372 both are 96 wide, at x0 + 276 and x0 + 170; at the narrowest panel cw = 192
    // and cancel shrinks to 86.
    const int w1 = juce::jmin (cw, 96);
    confirmButton.setBounds (x0 + cw - w1, py + 142, w1, 34);
    const int rest = cw - w1 - juce::jmin (cw - w1, 10);
    const int w2 = juce::jmin (rest, 96);
    cancelButton.setBounds (x0 + rest - w2, py + 142, w2, 34);
}

void PromptDialog::paint (juce::Graphics& g)
{
    const auto& palette = themePalette();
    g.fillAll (juce::Colour (backdropColour));
    const auto panel = panelBounds (getWidth(), getHeight()).toFloat();
    g.setColour (juce::Colour (palette.popupBackground));
    g.fillRoundedRectangle (panel, 10.0f);
    g.setColour (juce::Colour (palette.panelBorder));
    g.drawRoundedRectangle ({ panel.getX() + 0.5f, panel.getY() + 0.5f, juce::jmax (0.0f, panel.getWidth() - 1.0f), 199.0f },
                            10.0f, 1.0f);
}

bool PromptDialog::keyPressed (const juce::KeyPress& key)
{
    if (! noModifiers (key))
        return false;
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        cancel();
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::returnKey)
    {
        submit();
        return true;
    }
    return false;
}

void PromptDialog::mouseDown (const juce::MouseEvent& e)
{
    // Presses on bare parts of the panel arrive here too and must not dismiss the dialog.
    if (! panelBounds (getWidth(), getHeight()).contains (e.getPosition()))
        cancel();
}

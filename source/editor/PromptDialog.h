#pragma once

#include "look/IconTextButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** Asks for one line of text inside the editor: a dimmed backdrop over the whole editor and a
    centred panel with a title, a message, a text field and "Cancel" beside a confirm button.
    As a notice it shows a longer message instead of the field, with two captions chosen by the
    caller. The result goes to callbacks set before each show; they run after the dialog has
    hidden itself, so a callback may show it again. The text field exists only while the text
    prompt is up: a live juce::TextEditor, even hidden, has JUCE ask the window system for the
    mouse position ten times a second. Message thread only. */
class PromptDialog : public juce::Component
{
public:
    PromptDialog();
    ~PromptDialog() override;

    /** The text prompt. The caller sets onSubmit (and resets onCancel when it has no use for it)
        first, and stretches the dialog over the editor afterwards. */
    void show (const juce::String& title, const juce::String& message, const juce::String& initialText,
               const juce::String& confirmCaption);

    /** The notice: the message centred at the top, no text field. Confirm hides the dialog and
        runs confirmAction (when set); cancel only hides it. */
    void showNotice (const juce::String& title, const juce::String& message, const juce::String& confirmCaption,
                     const juce::String& cancelCaption, std::function<void()> confirmAction);

    /** Hides the dialog and hands the field's text, trimmed, to a copy of onSubmit (an empty text
        too); in the notice form runs the confirm action instead. */
    void submit();
    /** Hides the dialog and calls a copy of onCancel when set. */
    void cancel();

    /** The centred panel for a dialog of this size. */
    static juce::Rectangle<int> panelBounds (int width, int height);

    std::function<void (const juce::String& text)> onSubmit;
    std::function<void()> onCancel;

    bool isNotice() const noexcept { return noticeMode; }
    /** The text field while the text prompt is up, else nullptr. */
    juce::TextEditor* getField() noexcept { return field.get(); }
    juce::Label& getTitleLabel() noexcept { return title; }
    juce::Label& getMessageLabel() noexcept { return message; }
    IconTextButton& getConfirmButton() noexcept { return confirmButton; }
    IconTextButton& getCancelButton() noexcept { return cancelButton; }

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void lookAndFeelChanged() override;
    void visibilityChanged() override;

private:
    void applyColours();
    void focusField();
    juce::TextEditor& makeField();
    void setCancelCaption (const juce::String& caption);
    void present();

    juce::Label title, message;
    std::unique_ptr<juce::TextEditor> field;
    IconTextButton cancelButton { "Cancel" }, confirmButton { "Save" };
    bool noticeMode = false;
    std::function<void()> confirmAction;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PromptDialog)
};

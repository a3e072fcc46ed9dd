#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** A text field that exists only while its owner uses it. A live juce::TextEditor, even hidden
    or never on screen, registers a global mouse listener, and JUCE then asks the window system
    for the mouse position ten times a second for as long as any editor exists. The owner says
    where the field goes and sets each new one up; the field is made on first use (get(), ->, *)
    and released when the owner no longer shows it, keeping its text, place and visibility for
    the next one. Message thread only. */
template <typename Editor = juce::TextEditor>
class OnDemandTextEditor
{
public:
    /** The field joins `parentToUse` shown or hidden, at that place among its children (-1: in
        front of them); `setUpEach` runs on every new field before its kept text is put back
        (callbacks, font, colours). */
    OnDemandTextEditor (juce::Component& parentToUse, bool shownWhenMade, int zOrderToUse,
                        std::function<void (Editor&)> setUpEach)
        : parent (parentToUse), visible (shownWhenMade), zOrder (zOrderToUse), setUp (std::move (setUpEach))
    {
    }

    ~OnDemandTextEditor() { editor.reset(); }

    /** The field, made now if it does not exist. */
    Editor& get()
    {
        if (editor == nullptr)
        {
            editor = std::make_unique<Editor>();
            if (setUp)
                setUp (*editor);
            editor->setText (keptText, juce::dontSendNotification);
            editor->setBounds (keptBounds);
            editor->setVisible (visible);
            parent.addChildComponent (*editor, zOrder);
        }
        return *editor;
    }

    Editor* operator->() { return &get(); }
    Editor& operator*() { return get(); }

    /** The field if it exists, without making one. */
    Editor* find() const noexcept { return editor.get(); }

    /** The field's text, or the text kept for the next one. */
    juce::String getText() const { return editor != nullptr ? editor->getText() : keptText; }

    /** Sets the field's text (no change message), or the text the next one starts with. */
    void setText (const juce::String& text)
    {
        if (editor != nullptr)
            editor->setText (text, juce::dontSendNotification);
        else
            keptText = text;
    }

    /** Lets go of the field (its text, bounds and visibility are kept for the next one). Safe
        from within the field's own Return, Escape and focus-loss callbacks, as juce::Label deletes
        its editor: nothing of the field is touched after them. */
    void release()
    {
        if (editor == nullptr)
            return;
        keptText = editor->getText();
        keptBounds = editor->getBounds();
        visible = editor->isVisible();
        editor.reset();
    }

private:
    juce::Component& parent;
    bool visible;
    int zOrder;
    std::function<void (Editor&)> setUp;
    std::unique_ptr<Editor> editor;
    juce::String keptText;
    juce::Rectangle<int> keptBounds;

    JUCE_DECLARE_NON_COPYABLE (OnDemandTextEditor)
};

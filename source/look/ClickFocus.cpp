/*
 * Walks a component tree depth first, turning off focus-grabbing on clicks and not descending into
 * text editors or editable labels.
 */
#include "look/ClickFocus.h"

void keepFocusOnClicks (juce::Component& root)
{
    if (dynamic_cast<juce::TextEditor*> (&root) != nullptr)
        return;
    if (auto* label = dynamic_cast<juce::Label*> (&root); label != nullptr && label->isEditable())
        return;
    root.setMouseClickGrabsKeyboardFocus (false);
    for (auto* child : root.getChildren())
        keepFocusOnClicks (*child);
}

#pragma once

#include "look/Fonts.h"
#include "options/OptionsInk.h"

#include <juce_gui_basics/juce_gui_basics.h>

/*  Labels of the options pages keep their palette slot with them, so that a page build can
    recolour them after a theme change. Message thread only. */

inline void setUpOptionsLabel (juce::Label& label, const juce::String& text, float fontSize, int inkSlot,
                               juce::Justification justification = juce::Justification::centredLeft)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (uiFont (fontSize, 400));
    label.setJustificationType (justification);
    label.setBorderSize ({});
    label.setMinimumHorizontalScale (1.0f);
    label.getProperties().set ("inkSlot", inkSlot);
}

inline void setOptionsLabelInk (juce::Label& label, int inkSlot)
{
    label.getProperties().set ("inkSlot", inkSlot);
    label.setColour (juce::Label::textColourId, optionsInk::slot (inkSlot));
}

/** Device names from the system may hold line breaks or run very long: one line, at most 120
    characters, the rest as an ellipsis. */
inline juce::String optionsDisplayName (const juce::String& name)
{
    auto line = name.replaceCharacters ("\r\n\t", "   ").trim();
    if (line.length() > 120)
        line = line.substring (0, 119) + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
    return line;
}

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Puts finished recordings on the clipboard as files, ready to paste into a file manager or a
    DAW, and as text (one path a line). Only existing files are kept, in list order; false, with
    the clipboard as it was, when none is left or the clipboard can't be taken. */
bool copyFilesToClipboard (const juce::StringArray& paths);

/** The three texts offered for these paths: a URI list (CR LF after each), the file managers'
    "copy" list and the plain paths. */
juce::String fileUriList (const juce::StringArray& paths);

/** Whether the component is the desktop's current full-screen (kiosk) component. */
bool isKioskComponent (const juce::Component* topLevel);

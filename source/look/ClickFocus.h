#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Makes a click on `root` or any control under it that takes no typing (buttons, sliders,
    drop-downs, segmented controls, switches) leave the keyboard focus where it was, so the
    component that had it (the on-screen keyboard playing from the computer keys, say) keeps it.
    Text fields and editable labels, and what lies under them, are left alone. Controls added
    later are not touched. */
void keepFocusOnClicks (juce::Component& root);

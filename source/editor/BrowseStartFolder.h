#pragma once

#include <juce_core/juce_core.h>

/** Where a file chooser opens: the saved file itself when it still exists (the chooser then
    selects it), else its folder when that exists, else the fallback location. A saved text that
    is not an absolute path counts as none. */
juce::File browseStartFolder (const juce::String& savedPath, juce::File::SpecialLocationType fallback);

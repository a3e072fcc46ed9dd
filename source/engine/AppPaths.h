#pragma once

#include <juce_core/juce_core.h>

namespace harmolux
{
/** The product folder inside the per-user application-data folder (~/.config/Harmolux here).
    Not created by this call. */
juce::File appDataFolder();

/** appDataFolder(), created when missing. */
juce::File ensureAppDataFolder();
} // namespace harmolux

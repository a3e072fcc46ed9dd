#pragma once

// Shared set-up of the fuzz targets: a private HOME (the readers and writers touch the
// application-data folder), JUCE's message thread objects, and the seed files a target writes
// when HARMOLUX_FUZZ_SEEDS names a folder.

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <cstdint>

namespace fuzzing
{
/** Points HOME and the XDG folders at a fresh temporary folder and starts JUCE (once). */
void initialiseOnce();

/** The folder named by HARMOLUX_FUZZ_SEEDS, or an invalid File when unset. */
juce::File seedFolder();

/** Writes one seed file into the seed folder (does nothing when none is set). */
void writeSeed (const juce::String& name, const juce::String& text);
} // namespace fuzzing

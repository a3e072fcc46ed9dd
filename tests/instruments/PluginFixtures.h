#pragma once

#include <juce_core/juce_core.h>

namespace harmolux::test
{
/** A built fixture bundle ("Harmolux Test Synth", "Crash Fixture", "Hang Fixture"). */
juce::File fixtureBundle (const juce::String& name);

/** Copies a fixture bundle into ~/.vst3 of this test's HOME, under another name when given (the
    binary inside is renamed to match); returns the installed bundle. */
juce::File installFixture (const juce::String& name, const juce::String& installedName = {});

/** The line of the log file that contains the fragment, or an empty string. */
juce::String logLineWith (const juce::String& fragment);
int logCount (const juce::String& fragment);
} // namespace harmolux::test

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace harmolux::test
{
/** A built fixture bundle ("Harmolux Test Synth", "Crash Fixture", "Hang Fixture"). */
juce::File fixtureBundle (const juce::String& name);

/** Copies a fixture bundle into ~/.vst3 of this test's HOME, under another name when given (the
    binary inside is renamed to match); returns the installed bundle. */
juce::File installFixture (const juce::String& name, const juce::String& installedName = {});

/** An instance of a built fixture bundle straight from its file, without a scan (null, with the
    reason in `error`, when it cannot be made). */
std::unique_ptr<juce::AudioPluginInstance> createFixtureInstance (const juce::String& name, double sampleRate, int blockSize,
                                                                  juce::String& error);

/** The open notes the hosted test synthesiser reports in its state (-1 when it says nothing). */
int testSynthOpenNotes (juce::AudioPluginInstance& instance);

/** The line of the log file that contains the fragment, or an empty string. */
juce::String logLineWith (const juce::String& fragment);
int logCount (const juce::String& fragment);
} // namespace harmolux::test

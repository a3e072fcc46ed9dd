#pragma once

#include <juce_core/juce_core.h>

/*  Starting another program the way the user's desktop would, with an argument vector and never
    through a shell, so a name with shell characters stays a name. */
namespace harmolux
{
/** The first executable file of that name in a PATH-style list of folders; an invalid File when
    none is there. */
juce::File findProgramOnPath (const juce::String& name, const juce::String& searchPath);

/** Starts argv[0] (looked up on PATH) with the rest as its arguments and does not wait for it.
    False, with the reason in `problem`, when it could not be started. */
bool startProgram (const juce::StringArray& argv, juce::String& problem);
} // namespace harmolux

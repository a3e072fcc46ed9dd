#pragma once

#include <juce_core/juce_core.h>

/*  Starting another program the way the user's desktop would, with an argument vector and never
    through a shell, so a name with shell characters stays a name. Programs start through
    posix_spawn, never fork: after a fork the child runs this process's code until exec with only
    one thread, and a lock another thread held at that moment (the allocator's, stdio's) stays
    held for ever, so a busy program could leave a child hung before it ever started. */
namespace harmolux
{
/** The first executable file of that name in a PATH-style list of folders; an invalid File when
    none is there. */
juce::File findProgramOnPath (const juce::String& name, const juce::String& searchPath);

/** Starts argv[0] (looked up on PATH) with the rest as its arguments and does not wait for it.
    False, with the reason in `problem`, when it could not be started. */
bool startProgram (const juce::StringArray& argv, juce::String& problem);

/** Starts one of our own helper programs: the executable at this absolute path (no PATH look-up)
    with these arguments, its standard output and error going nowhere, and does not wait for it;
    it is reaped when it ends. False, with the reason in `problem`, when it could not be started
    (missing, not executable). */
bool startHelperProgram (const juce::File& executable, const juce::StringArray& arguments, juce::String& problem);
} // namespace harmolux

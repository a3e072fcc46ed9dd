#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

#include <atomic>
#include <memory>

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

/** Whether a helper program has ended, shared between its owner and the thread that reaps it. */
class HelperExit
{
public:
    explicit HelperExit (pid_t helper) : pid (helper) {}

    /** True once the helper has ended, by a signal or by exiting. Asks the system itself when the
        reaping thread has not yet seen the end, so an owner deciding what happened to a helper
        never mistakes one that has just died for one that still runs. */
    bool hasEnded() const;

    /** Called by the reaping thread when the helper has ended, before the process is reaped (so
        its id stays the helper's for as long as hasEnded may ask about it). */
    void markEnded() { ended = true; }

    const pid_t pid;

private:
    std::atomic<bool> ended { false };
};

/** Starts one of our own helper programs: the executable at this absolute path (no PATH look-up)
    with these arguments, its standard output and error going nowhere, and does not wait for it;
    it is reaped when it ends. False, with the reason in `problem`, when it could not be started
    (missing, not executable). When `exit` is given it receives the record of the helper's end. */
bool startHelperProgram (const juce::File& executable, const juce::StringArray& arguments, juce::String& problem,
                         std::shared_ptr<HelperExit>* exit = nullptr);
} // namespace harmolux

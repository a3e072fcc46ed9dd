#pragma once

#include <functional>

/** SIGTERM (a logout or a system shutdown), SIGINT (Ctrl+C) and SIGHUP (the terminal went away)
    taken as a request to quit, for the standalone program only: a plug-in lives in its host's
    process and never installs signal handlers.

    The handler only notes the signal and writes one byte to a pipe that the message loop watches;
    `onQuit` then runs on the message thread, once, with the first signal's number. A signal that
    comes while that quit is under way is logged and otherwise ignored, so it cannot cut the save
    short. One that comes 2 s or more after the first, while the message thread has not taken the
    first yet or has finished handing it to the quit, ends the process at once as the signal's
    default action does (a program whose message thread is held still ends by a second Ctrl+C). */
namespace QuitSignals
{
/** The time after the first signal from which a further one ends the process at once. */
constexpr int graceMs = 2000;

/** Installs the handlers and watches the pipe from the message loop. Call on the message thread
    once JUCE's message loop exists (JUCE takes SIGINT for itself while it starts). False when the
    pipe could not be made or a quit handler is already installed. */
bool install (std::function<void (int signalNumber)> onQuit);

/** "SIGTERM", "SIGINT" or "SIGHUP"; "a signal" for any other. */
const char* name (int signalNumber);
} // namespace QuitSignals

#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

/** The process's handler for fatal signals. On a crash it writes the crash marker first, then one
    line with the signal, the faulting place and a backtrace straight onto the log file, and then
    hands the signal to whatever handled it before (a host's own crash handler) or to the default
    action. Everything it does on a crash is async-signal-safe: paths and descriptors are prepared
    here, nothing is allocated and no lock of the logger is taken. */
namespace harmolux
{
/** Installs the handler once per process (later calls do nothing). The log file must exist; the
    marker is written at markerFile on a crash (a path too long to keep means no marker). Also gives
    the calling thread its alternate signal stack. */
void installCrashHandler (const juce::File& logFile, const juce::File& markerFile);

/** Whether the handler is installed in this process. */
bool crashHandlerInstalled();

/** Gives the calling thread an alternate signal stack, so that a stack overflow on it can still be
    reported. Every thread the program starts calls this first; after the first call on a thread
    it costs one sigaltstack query and allocates nothing. It keeps a stack the thread already has
    and does nothing before the handler is installed. The stack is released when the thread ends. */
void prepareThreadForCrashes();

/** The marker text for a signal: "0x" + the signal number as eight upper-case hexadecimal digits
    + " " + the program version. Writes at most capacity - 1 characters and a terminating zero;
    returns the length. Async-signal-safe. */
size_t formatCrashMarker (char* destination, size_t capacity, int signalNumber);

/** "SIGSEGV", "SIGBUS", "SIGFPE", "SIGILL", "SIGABRT", or "signal" for any other number. */
const char* crashSignalName (int signalNumber);
} // namespace harmolux

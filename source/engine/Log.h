#pragma once

#include <juce_core/juce_core.h>

/** Opens the process-wide log "Harmolux.log" in the application-data folder and installs the
    crash handler, which writes onto that file. The caller makes sure it runs at most once per
    process (the processor does it through a one-time initialiser). */
void initLogging();

/** Writes one timestamped line to the log. Safe from any thread except the audio thread.
    Line breaks inside the text are escaped, so a device or file name cannot forge a log line. */
void logMessage (const juce::String& text);

/** The file the logger writes, or an empty File when no logger exists. */
juce::File logFile();

/** Opens the log once per process; what the processor's constructor calls. */
void initLoggingOnce();

namespace harmolux
{
/** "yyyy-mm-dd hh:mm:ss.mmm | text" for a time given in milliseconds since 1970 (local time). */
juce::String formatLogLine (juce::int64 millisSinceEpoch, const juce::String& text);

/** The text with CR and LF replaced by the visible escapes "\r" and "\n". */
juce::String escapeLineBreaks (const juce::String& text);

/** "shutdown: <name> took <s.ss> s" */
juce::String formatShutdownStep (const char* stepName, double elapsedMs);
} // namespace harmolux

/** Scoped timer around one shutdown step: logs the step when it took 100 ms or more. */
class ShutdownStepTimer
{
public:
    explicit ShutdownStepTimer (const char* name);
    ~ShutdownStepTimer();

    /** Logs the step when it has taken at least the threshold so far; what the destructor runs. */
    void logIfSlow() const;

    /** For tests: pretend the step started this many milliseconds earlier. */
    void backdate (double milliseconds) { start -= milliseconds; }

private:
    const char* stepName;
    int thresholdMs = 100;
    double start;
};

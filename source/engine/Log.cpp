#include "engine/Log.h"

#include "engine/AppPaths.h"
#include "engine/CrashHandler.h"

#include <mutex>

namespace
{
/** Detaches the logger from JUCE before deleting it at process exit. */
struct LoggerDeleter
{
    void operator() (juce::FileLogger* logger) const
    {
        juce::Logger::setCurrentLogger (nullptr);
        delete logger;
    }
};

// Lives until the process ends: several processor instances in one host share it. It is a
// function-local static created after the first FileLogger exists, so it goes before JUCE's leak
// counter for FileLogger does and is not reported as a leak.
juce::FileLogger* processLogger = nullptr;

void keepLoggerUntilExit (juce::FileLogger* logger)
{
    static std::unique_ptr<juce::FileLogger, LoggerDeleter> owner (logger);
}
} // namespace

namespace harmolux
{
juce::String escapeLineBreaks (const juce::String& text)
{
    if (! text.containsAnyOf ("\r\n"))
        return text;
    return text.replace ("\r", "\\r").replace ("\n", "\\n");
}

juce::String formatLogLine (juce::int64 millisSinceEpoch, const juce::String& text)
{
    auto millis = millisSinceEpoch % 1000;
    if (millis < 0)
        millis += 1000;
    const juce::Time time (millisSinceEpoch);
    return time.formatted ("%Y-%m-%d %H:%M:%S") + "." + juce::String (millis).paddedLeft ('0', 3) + " | "
         + escapeLineBreaks (text);
}

juce::String formatShutdownStep (const char* stepName, double elapsedMs)
{
    return "shutdown: " + juce::String (stepName) + " took " + juce::String (elapsedMs / 1000.0, 2) + " s";
}
} // namespace harmolux

void initLogging()
{
    const auto welcome = juce::String ("Harmolux ") + HARMOLUX_VERSION_STRING + " | "
                       + juce::SystemStats::getOperatingSystemName() + " | " + "Linux (Desktop)";
    auto file = harmolux::ensureAppDataFolder().getChildFile ("Harmolux.log");
    processLogger = new juce::FileLogger (file, welcome, 262144);
    keepLoggerUntilExit (processLogger);
    juce::Logger::setCurrentLogger (processLogger);
    harmolux::installCrashHandler (file, file.getSiblingFile ("crash.marker"));
}

void initLoggingOnce()
{
    static std::once_flag once;
    std::call_once (once, [] { initLogging(); });
}

void logMessage (const juce::String& text)
{
    juce::Logger::writeToLog (harmolux::formatLogLine (juce::Time::currentTimeMillis(), text));
}

juce::File logFile()
{
    return processLogger != nullptr ? processLogger->getLogFile() : juce::File();
}

ShutdownStepTimer::ShutdownStepTimer (const char* name)
    : stepName (name), start (juce::Time::getMillisecondCounterHiRes())
{
}

ShutdownStepTimer::~ShutdownStepTimer()
{
    logIfSlow();
}

void ShutdownStepTimer::logIfSlow() const
{
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
    if (elapsed >= thresholdMs)
        logMessage (harmolux::formatShutdownStep (stepName, elapsed));
}

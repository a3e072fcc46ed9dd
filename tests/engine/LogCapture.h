#pragma once

#include "engine/Log.h"

#include <juce_core/juce_core.h>

#include <mutex>

namespace harmolux::test
{
/** Collects every log line written while it exists (and still passes them on to the log file),
    so a test can check what was logged even while files cannot be written. */
class LogCapture : public juce::Logger
{
public:
    LogCapture()
    {
        initLoggingOnce(); // opened later, the process's log would take over from this capture
        previousLogger = juce::Logger::getCurrentLogger();
        previous = dynamic_cast<juce::FileLogger*> (previousLogger);
        juce::Logger::setCurrentLogger (this);
    }
    ~LogCapture() override { juce::Logger::setCurrentLogger (previousLogger); }

    juce::String text() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return lines.joinIntoString ("\n");
    }

    int count (const juce::String& fragment) const
    {
        const std::lock_guard<std::mutex> guard (lock);
        int n = 0;
        for (const auto& line : lines)
            if (line.contains (fragment))
                ++n;
        return n;
    }

    bool contains (const juce::String& fragment) const { return count (fragment) > 0; }

protected:
    void logMessage (const juce::String& message) override
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            lines.add (message);
        }
        if (previous != nullptr)
            previous->logMessage (message); // the process's log file
    }

private:
    juce::FileLogger* previous = nullptr;
    juce::Logger* previousLogger = nullptr;
    mutable std::mutex lock;
    juce::StringArray lines;
};
} // namespace harmolux::test

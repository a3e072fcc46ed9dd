#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

/** Captures what the desktop is playing (the default output) on a thread of its own and hands
    every packet on as two float channels. When the output goes away or changes, the capture
    reopens the new default output by itself a bounded number of times. */
class DesktopAudioCapture
{
public:
    /** (channel pointers: left and right; 2; frame count; the output's sample rate) */
    using AudioCallback = std::function<void (const float* const*, int, int, double)>;
    /** (sample rate, the output's own channel count), after every (re)open */
    using FormatCallback = std::function<void (double, int)>;
    /** A failure to open at start, or the final give-up, in words. */
    using ErrorCallback = std::function<void (const juce::String&)>;

    virtual ~DesktopAudioCapture() = default;

    /** Starts the capture thread; open failures come later through the error callback. A running
        capture keeps its callbacks and returns true. False when no thread could be started. All
        three callbacks run on the capture thread. */
    virtual bool start (AudioCallback audio, FormatCallback format, ErrorCallback error) = 0;
    /** Ends the capture and waits for its thread, so no callback runs after it returns (called
        from the capture thread itself, it only asks the thread to end). Returns whether it was
        running. */
    virtual bool stop() = 0;
    virtual bool isRunning() const = 0;
};

/** The platform's capture, or null where there is none. */
std::unique_ptr<DesktopAudioCapture> createDesktopAudioCapture();

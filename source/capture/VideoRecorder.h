#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Records the program's window to a video file. One implementation per platform. */
class VideoRecorder
{
public:
    virtual ~VideoRecorder() = default;
    virtual bool isRecording() const = 0;
    virtual void stop() = 0;
};

/** Publishes the window as a shared texture for other programs. */
class LiveOutput
{
public:
    virtual ~LiveOutput() = default;
    virtual bool isRunning() const = 0;
    virtual bool stop() = 0;
};

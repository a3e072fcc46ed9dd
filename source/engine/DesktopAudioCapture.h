#pragma once

/** Captures what the desktop is playing (the default output's monitor) into a source slot. */
class DesktopAudioCapture
{
public:
    virtual ~DesktopAudioCapture() = default;
    virtual void stop() = 0;
};

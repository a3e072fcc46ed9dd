#pragma once

#include <juce_core/juce_core.h>

/** Decides whether the periodic state save (every 120 frames) serialises the processor's state
    at all. The state changes through the user's hands: after a mouse press in any of the
    program's windows the state is checked at every save point for the next 600 frames (10 s,
    long enough for a menu or a dialog the press opened); otherwise only once per 1800 frames
    (30 s) as a safety net for changes that come another way, and at the first save point. A
    still program therefore serialises nothing frame after frame. Message thread only. */
class StateSaveGate
{
public:
    static constexpr double activityFrames = 600.0;
    static constexpr double safetyFrames = 1800.0;

    /** Called at a save point `frames` 60 Hz frames after the previous one, with the time of
        the latest mouse press (any stamp that changes with each press). True: serialise now. */
    bool due (double frames, juce::int64 lastPressStamp);

    /** The latest mouse press of any of JUCE's mouse sources, in milliseconds (0 for none). */
    static juce::int64 lastMousePressMs();

private:
    juce::int64 seenPress = 0;
    double busyFramesLeft = 0.0, sinceCheck = 0.0;
    bool checkedOnce = false;
};

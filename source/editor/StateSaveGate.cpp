#include "editor/StateSaveGate.h"

#include <juce_gui_basics/juce_gui_basics.h>

bool StateSaveGate::due (double frames, juce::int64 lastPressStamp)
{
    if (! checkedOnce)
    {
        // The first save point always looks; a press from before it (another window, an
        // earlier editor) is not new activity.
        checkedOnce = true;
        seenPress = lastPressStamp;
        sinceCheck = 0.0;
        return true;
    }
    if (lastPressStamp != seenPress)
    {
        seenPress = lastPressStamp;
        busyFramesLeft = activityFrames;
    }
    const bool busy = busyFramesLeft > 0.0;
    busyFramesLeft = juce::jmax (0.0, busyFramesLeft - frames);
    sinceCheck += frames;
    if (! busy && sinceCheck < safetyFrames)
        return false;
    sinceCheck = 0.0;
    return true;
}

juce::int64 StateSaveGate::lastMousePressMs()
{
    juce::int64 latest = 0;
    for (const auto& source : juce::Desktop::getInstance().getMouseSources())
        latest = juce::jmax (latest, source.getLastMouseDownTime().toMilliseconds());
    return latest;
}

#pragma once

/** Hands JUCE the window-system events that are already read from the display connection but
    not yet dispatched.

    JUCE dispatches window events when the display connection's socket becomes readable. Any
    request that waits for a reply on the message thread (a window attribute, the pointer
    position) also reads the events that arrive meanwhile into the client's queue; the socket is
    then empty and nothing wakes the loop for them until the next event arrives. On a quiet
    desktop, a close request that lands in that gap during start-up would wait for the next
    mouse movement, or forever under a display without input. The editor calls this every tick
    (message thread only); it costs one check when nothing waits. */
void deliverQueuedWindowEvents();

/** The descriptor of the display connection JUCE reads window events from; -1 when JUCE has
    opened none. Message thread. */
int displayConnectionFd();

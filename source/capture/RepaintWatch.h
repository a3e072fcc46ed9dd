#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <memory>

/** Notes when a top-level window is asked to repaint. A picture grabbed on a busy message thread
    can come long after the change it shows was made (the window's own repaint, slow there, runs
    first); the earliest repaint asked for since the picture before is when its content changed.
    JUCE tells a component's cached-image slot of every repaint of the component and its children,
    and never asks it to paint a window that has a peer of its own: the watch sits in that slot of
    the window and paints it as usual should it ever be asked. Message thread only. */
class RepaintWatch
{
public:
    RepaintWatch() = default;
    ~RepaintWatch();

    /** False (and nothing watched) when the window keeps a cached image of its own. */
    bool attach (juce::Component& topLevel);
    void detach();

    /** The high-resolution ticks of the first repaint asked for since the last call, or -1 when
        none was; starts the next interval. */
    int64_t takeFirstRepaint();

private:
    struct Slot;
    juce::Component::SafePointer<juce::Component> window;
    Slot* slot = nullptr; // owned by the window
    std::shared_ptr<std::atomic<int64_t>> first;
};

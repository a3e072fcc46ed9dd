#pragma once

// A drop target in another program's place: a window on its own X connection that takes file
// drops through the Xdnd protocol as a desktop file manager does. Kept apart from JUCE code,
// whose names clash with Xlib's macros.

#include <string>
#include <vector>

namespace harmolux::test
{
class XdndDropTarget
{
public:
    /** Maps a window at this screen area and waits until it shows. */
    XdndDropTarget (int x, int y, int width, int height);
    ~XdndDropTarget();
    XdndDropTarget (const XdndDropTarget&) = delete;
    XdndDropTarget& operator= (const XdndDropTarget&) = delete;

    /** False without a display. */
    bool available() const noexcept { return display != nullptr; }

    /** Handles every event that has arrived; call it between the steps of a drag. Each position
        is answered at once. The action offered back is a move whenever the source's action
        list names one (a file manager moves a file dragged from the same disk), otherwise the
        action the source asked for. On a drop the text/uri-list is fetched, and once it is here
        the source is told the drop has finished. */
    void service();

    /** The Xdnd messages received, by name ("XdndEnter", "XdndPosition", "XdndDrop",
        "XdndLeave"), in order. */
    std::vector<std::string> messages;
    /** The actions offered back, by name, one per position. */
    std::vector<std::string> answeredActions;
    /** The text/uri-list that came with the drop; `dropFinished` once it has. */
    std::string droppedUriList;
    bool dropFinished = false;

private:
    void* display = nullptr; // the Xlib Display
    unsigned long window = 0, source = 0;
};
} // namespace harmolux::test

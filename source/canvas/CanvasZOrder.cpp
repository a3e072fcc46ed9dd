// The frames' z-order and the frame context menu (pop out or bring back, the four z-order moves,
// "Select behind").

#include "canvas/WidgetCanvas.h"

namespace
{
// The values are menu result ids. They start at 1 because JUCE returns 0 for a dismissed menu. The
// "Select behind" entries count up from 100, which keeps their open-ended range clear of the fixed
// items.
enum FrameMenuItem
{
    itemPopOutOrBack = 1,
    itemToFront = 2,
    itemForward = 3,
    itemBackward = 4,
    itemToBack = 5,
    firstSelectBehindItem = 100
};
} // namespace

// `frames` runs from bottom to top, so raising each one in turn reproduces the array's order on
// screen. The particle layer is raised last to stay above them all. Passing false leaves the
// keyboard focus alone.
void WidgetCanvas::restack()
{
    for (auto* frame : frames)
        frame->toFront (false);
    particleLayer.toFront (false);
}

// Changes the order in `frames`, then has `restack()` carry it over to the components. An unknown
// frame or kind does nothing.
void WidgetCanvas::moveInZOrder (WidgetFrame* frame, int kind)
{
    const int i = frames.indexOf (frame);
    if (i < 0)
        return;
    const int last = frames.size() - 1;

    int target = i;
    switch (kind)
    {
        case bringToFront: target = last; break;
        case bringForward: target = juce::jmin (i + 1, last); break;
        case sendBackward: target = juce::jmax (i - 1, 0); break;
        case sendToBack:   target = 0; break;
        default:           return;
    }
    // A frame already at its limit leaves no undo step and causes no save.
    if (target == i)
        return;

    // Must come before the move, so that the undo step holds the old order.
    pushUndo();
    frames.move (i, target);
    restack();
    saveAndAnnounceLayout();
    repaint();
}

// Collects the frames in z-order, not in the order they were selected, because the result depends
// on which one moves first. With A B C D from the bottom and A and B selected, bringing forward
// moves B, giving A C B D, then A, giving C A B D.
void WidgetCanvas::moveSelectionInZOrder (int kind)
{
    if (selection.isEmpty())
        return;

    juce::Array<WidgetFrame*> ordered; // bottom to top
    for (auto* frame : frames)
        if (selection.contains (frame))
            ordered.add (frame);
    // Towards the front the topmost goes first, so the group keeps (forward) or reverses (to
    // front) its order among itself, as each move lands on the current top.
    if (kind == bringToFront || kind == bringForward)
        std::reverse (ordered.begin(), ordered.end());

    // Each frame that moves passes through its own undo push and save.
    for (auto* frame : ordered)
        moveInZOrder (frame, kind);
}

// Lists the other frames under the point, topmost first, whether they lie below or above `frame`
// in the z-order. The point is in the canvas's coordinates, like the frames' bounds.
juce::Array<WidgetFrame*> WidgetCanvas::framesBehind (WidgetFrame* frame, juce::Point<int> point) const
{
    juce::Array<WidgetFrame*> found;
    for (int i = frames.size(); --i >= 0;)
    {
        auto* other = frames.getUnchecked (i);
        if (other != frame && other->getBounds().contains (point))
            found.add (other);
    }
    return found;
}

juce::PopupMenu WidgetCanvas::buildFrameMenu (WidgetFrame* frame, juce::Point<int> point)
{
    juce::PopupMenu menu;
    if (frame == nullptr)
        return menu;
    const int i = frames.indexOf (frame);
    const int n = frames.size();

    menu.addItem (itemPopOutOrBack, frame->poppedOut ? "Bring back to canvas" : "Pop out to window");
    if (n > 1)
    {
        menu.addSeparator();
        // The third argument enables the item: moves to the front are greyed out for the top
        // frame, moves to the back for the bottom one.
        menu.addItem (itemToFront, "Bring to Front", i + 1 != n);
        menu.addItem (itemForward, "Bring Forward", i + 1 != n);
        menu.addItem (itemBackward, "Send Backward", i != 0);
        menu.addItem (itemToBack, "Send to Back", i != 0);

        juce::PopupMenu behind;
        // Ids follow the order of `framesBehind()`, and `handleFrameMenu()` relies on that to turn
        // an id back into a frame.
        int id = firstSelectBehindItem;
        for (auto* other : framesBehind (frame, point))
            behind.addItem (id++, other->displayName);
        if (behind.getNumItems() > 0)
            menu.addSubMenu ("Select behind", behind);
    }
    return menu;
}

// The menu is asynchronous, so the canvas or the frame may be gone when the user chooses. Safe
// pointers are captured instead of raw ones.
void WidgetCanvas::showFrameMenu (WidgetFrame* frame, juce::Point<int> point)
{
    if (frame == nullptr)
        return;
    auto menu = buildFrameMenu (frame, point);
    juce::Component::SafePointer<WidgetCanvas> safeCanvas (this);
    juce::Component::SafePointer<WidgetFrame> safeFrame (frame);
    menu.showMenuAsync (juce::PopupMenu::Options(), [safeCanvas, safeFrame, point] (int result)
    {
        // A frame deleted meanwhile reads as null, which handleFrameMenu ignores.
        if (safeCanvas != nullptr)
            safeCanvas->handleFrameMenu (result, safeFrame.getComponent(), point);
    });
}

void WidgetCanvas::handleFrameMenu (int result, WidgetFrame* frame, juce::Point<int> point)
{
    // 0 means the menu was closed without a choice. The frame must still be on the canvas, as it
    // may have been removed while the menu was open.
    if (result == 0 || frames.isEmpty() || ! contains (frame))
        return;

    switch (result)
    {
        case itemPopOutOrBack:
            if (frame->poppedOut)
                bringBack (frame);
            else
                popOut (frame);
            return;
        case itemToFront:  moveInZOrder (frame, bringToFront); return;
        case itemForward:  moveInZOrder (frame, bringForward); return;
        case itemBackward: moveInZOrder (frame, sendBackward); return;
        case itemToBack:   moveInZOrder (frame, sendToBack); return;
        default: break;
    }

    if (result < firstSelectBehindItem)
        return;
    // The list is built again from the same frame and point. Id 102 gives index 2, the third
    // entry, and an index beyond the list is ignored.
    const auto behind = framesBehind (frame, point);
    const int index = result - firstSelectBehindItem;
    if (index < behind.size())
        pressFrame (behind[index], {});
}

/*
 * Sends pointer steps as XTest requests on the inherited connection, or does nothing without one.
 * Each method ends in XSync, so the server has processed the events on return, though the program
 * under the pointer may not have read them yet.
 */
#include "support/XTestPointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace harmolux::test
{
void XTestPointer::clickAt (int x, int y)
{
    if (display == nullptr)
        return;
    auto* d = static_cast<Display*> (display);
    // Screen -1 means the screen the pointer is on now.
    XTestFakeMotionEvent (d, -1, x, y, 0);
    XTestFakeButtonEvent (d, 1, True, 0);
    XTestFakeButtonEvent (d, 1, False, 0);
    XSync (d, False);
}

void XTestPointer::moveTo (int x, int y)
{
    if (display == nullptr)
        return;
    auto* d = static_cast<Display*> (display);
    XTestFakeMotionEvent (d, -1, x, y, 0);
    XSync (d, False);
}

void XTestPointer::setButtonDown (bool down)
{
    if (display == nullptr)
        return;
    auto* d = static_cast<Display*> (display);
    XTestFakeButtonEvent (d, 1, down ? True : False, 0);
    XSync (d, False);
}

void XTestPointer::turnWheel (int notches)
{
    if (display == nullptr)
        return;
    auto* d = static_cast<Display*> (display);
    const unsigned int button = notches > 0 ? 5 : 4;
    // -3 gives three press and release pairs of button 4, and 0 sends none.
    for (int i = 0; i < (notches > 0 ? notches : -notches); ++i)
    {
        XTestFakeButtonEvent (d, button, True, 0);
        XTestFakeButtonEvent (d, button, False, 0);
    }
    XSync (d, False);
}
} // namespace harmolux::test

#pragma once

// Real pointer clicks for GUI tests, through the XTest extension (see XTestConnection.h).

#include "support/XTestConnection.h"

namespace harmolux::test
{
class XTestPointer : public XTestConnection
{
public:
    /** Moves the pointer to the screen position, presses and releases the left button, and
        waits until the server has handled it. */
    void clickAt (int x, int y);

    /** Moves the pointer (the left button stays as it is) and waits until the server has
        handled it. */
    void moveTo (int x, int y);

    /** Presses or releases the left button where the pointer is, and waits for the server. */
    void setButtonDown (bool down);

    /** Turns the wheel by that many notches where the pointer is (positive: towards the user, so
        a page scrolls down), and waits for the server. X reports each notch as a press and
        release of button 5 (4 upwards). */
    void turnWheel (int notches);
};
} // namespace harmolux::test

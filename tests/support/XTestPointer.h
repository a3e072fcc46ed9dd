#pragma once

// Real pointer clicks for GUI tests, through the XTest extension on an own connection to the
// test display: the X server routes them exactly as a person's clicks, window stacking and input
// shapes included. Kept apart from JUCE code, whose names clash with Xlib's macros.

namespace harmolux::test
{
class XTestPointer
{
public:
    XTestPointer();
    ~XTestPointer();
    XTestPointer (const XTestPointer&) = delete;
    XTestPointer& operator= (const XTestPointer&) = delete;

    /** False without a display or without the XTest extension. */
    bool available() const noexcept { return display != nullptr; }

    /** Moves the pointer to the screen position, presses and releases the left button, and
        waits until the server has handled it. */
    void clickAt (int x, int y);

private:
    void* display = nullptr;
};
} // namespace harmolux::test

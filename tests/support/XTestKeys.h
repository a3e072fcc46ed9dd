#pragma once

// Real key events for GUI tests: an own connection to the X server (the DISPLAY the tests run
// on) that types through the XTest extension, so the events reach the program exactly as a
// person's typing would. Kept apart from JUCE code, whose names clash with Xlib's macros.

namespace harmolux::test
{
class XTestKeys
{
public:
    XTestKeys();
    ~XTestKeys();
    XTestKeys (const XTestKeys&) = delete;
    XTestKeys& operator= (const XTestKeys&) = delete;

    /** False without a display or without the XTest extension. */
    bool available() const noexcept { return display != nullptr; }

    /** Presses or releases the key that types this lower-case letter or ';'. */
    void press (char c);
    void release (char c);
    /** Sends everything queued to the server and waits until it has handled it. */
    void sync();

private:
    void key (char c, bool down);
    void* display = nullptr;
};
} // namespace harmolux::test

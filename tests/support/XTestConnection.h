#pragma once

// An own connection to the X server the tests run on (DISPLAY), for input sent through the XTest
// extension: the server routes it exactly as a person's typing and clicks, window stacking and
// input shapes included. Kept apart from JUCE code, whose names clash with Xlib's macros.

namespace harmolux::test
{
class XTestConnection
{
public:
    /** Connects to the display the tests run on, or to the one named (":N"). */
    explicit XTestConnection (const char* displayName = nullptr);
    ~XTestConnection();
    XTestConnection (const XTestConnection&) = delete;
    XTestConnection& operator= (const XTestConnection&) = delete;

    /** False without a display or without the XTest extension. */
    bool available() const noexcept { return display != nullptr; }

    /** The X window that owns the named selection ("XdndSelection" while a window drags), 0 for
        none. */
    unsigned long selectionOwner (const char* selection) const;

protected:
    void* display = nullptr; // the Xlib Display
};
} // namespace harmolux::test

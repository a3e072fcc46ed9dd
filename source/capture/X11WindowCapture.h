#pragma once

#include <cstdint>
#include <memory>

/** Reads a region of a window's pixels from the X server into up to twelve buffers, through shared
    memory (MIT-SHM) where the server offers it and XGetImage otherwise. Pixels are B, G, R and an
    unused byte. Cheaper than drawing the window again for a picture without transparency. Used
    on one thread (the message thread) only; the buffers stay valid until the capture is destroyed. */
class X11WindowCapture
{
public:
    X11WindowCapture();
    ~X11WindowCapture();

    /** Opens its own connection to the display for this window and the region of width x height
        pixels whose top-left corner is (0, top). False when the server can't give that region in
        32-bit pixels; the caller then draws the window itself. */
    bool open (unsigned long window, int top, int width, int height);

    /** Reads the region into buffer index (0..11, made on first use). Returns its pixels, rows of
        stride bytes, or nullptr when the server refused (the window is not on screen). */
    uint8_t* grab (int index, int& stride);

    bool usesSharedMemory() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

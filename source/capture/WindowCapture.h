#pragma once

#include "capture/CaptureGeometry.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class X11WindowCapture;

/** The scale of a top-level window: its desktop scale times the display's. */
double windowScale (juce::Component& topLevel);

/** The physical size of the window at that scale (0 x 0 when it has none). */
juce::Rectangle<int> windowPhysicalBounds (juce::Component& topLevel);

/** The region a take of this top-level window copies: its size at the component's scale, topCrop
    logical pixels off the top, scaled down to targetHeight (0: not at all) for the output. */
CaptureGeometry windowCaptureGeometry (juce::Component& topLevel, int topCrop, int targetHeight);

/** A buffer for one drawn picture of width x height physical pixels: a clear software image whose
    pages are backed and written once already. Writing its megabytes the first time costs tens of
    milliseconds on some systems, so a take's first buffer is made ahead, off the message thread
    (any thread). */
juce::Image makeCaptureBuffer (int width, int height);

/** The one way the program takes pictures of its own window, for video takes and the live output:
    a region of width x height physical pixels below the first crop rows, into a pool of reused
    buffers. With serverFirst the pixels come from the X server (shared memory, else XGetImage),
    which costs a copy instead of a repaint; a picture the server refuses, and every picture
    without serverFirst, is the top-level component drawn with its transparency (premultiplied
    B, G, R, A). The connection to the server is made on a background thread (it takes several
    round trips, which a busy server answers slowly): pictures are drawn until it is ready.
    Message thread only. */
class WindowCapture
{
public:
    WindowCapture();
    ~WindowCapture();

    /** False when the region is under 2 x 2 or buffers is outside 1..12. */
    bool open (juce::Component& topLevel, double scale, int crop, int width, int height, int buffers, bool serverFirst);
    void close();

    /** Takes a picture into buffer index; returns its rows (stride bytes apart), or nullptr when
        the window is gone. Valid until the same buffer is taken again or the capture closes. */
    const uint8_t* grab (int index, int& stride);

    /** Clears a drawn buffer for its next picture, on any thread that owns it meanwhile (the
        live output's worker, once it has copied the picture out), so that the message thread
        draws without clearing first. */
    void clearForNextPicture (int index);

    /** Takes over the drawn buffers of an earlier capture of the same size that is done with
        them (its take has finished): the next take's first pictures are then painted into memory
        already in use, instead of new pages the system must fault in and zero on the click. */
    void reuseBuffersOf (WindowCapture& earlier);

    /** Takes a buffer made ahead by makeCaptureBuffer (clear, as it was made) into the first slot
        without one, so that the picture drawn there needs no fresh pages; a buffer of another
        size than this capture's, or with no slot left for it, is let go. */
    void adoptBuffer (juce::Image buffer);

    bool isOpen() const { return width > 0; }
    /** Whether pictures come from the X server now (after its connection was made). */
    bool readsFromServer() const { return server != nullptr; }
    int getCrop() const { return crop; }
    int getWidth() const { return width; }
    int getHeight() const { return height; }

private:
    const uint8_t* draw (int index, int& stride);

    juce::Component::SafePointer<juce::Component> window;
    double scale = 1.0;
    int crop = 0, width = 0, height = 0;
    struct ServerOpening;
    /** Takes the server's connection once the background thread has made it. */
    void adoptServer();

    std::unique_ptr<X11WindowCapture> server;
    std::shared_ptr<ServerOpening> opening;
    std::vector<juce::Image> images;
    std::unique_ptr<std::atomic<bool>[]> cleared;
};

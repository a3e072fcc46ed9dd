/*
 * Opens its own connection to the display, reads a rectangle of the root window and copies it
 * pixel by pixel into a JUCE image. Without a display the result is a null image; if the read
 * returns nothing, it is a black one.
 */
#include "support/ScreenPixels.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace harmolux::test
{
juce::Image screenPixels (juce::Rectangle<int> area)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return {};
    // An image needs at least one pixel each way, so an empty area still gives a 1 x 1 picture.
    juce::Image picture (juce::Image::RGB, juce::jmax (1, area.getWidth()), juce::jmax (1, area.getHeight()), true);
    if (XImage* image = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(), (unsigned) area.getWidth(),
                                   (unsigned) area.getHeight(), AllPlanes, ZPixmap))
    {
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
            {
                // Takes red from the high byte, as on a 24-bit screen with that layout: 0x336699
                // gives 0x33, 0x66, 0x99.
                const auto pixel = XGetPixel (image, x, y);
                picture.setPixelAt (x, y, juce::Colour ((juce::uint8) ((pixel >> 16) & 0xff), (juce::uint8) ((pixel >> 8) & 0xff),
                                                        (juce::uint8) (pixel & 0xff)));
            }
        XDestroyImage (image);
    }
    XCloseDisplay (display);
    return picture;
}
} // namespace harmolux::test

#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>

/** Clear images of one size and pixel format, made ahead of need on a background thread with their memory
    already backed by the system. A large image of a new size is fresh memory that the system
    hands over a page at a time on first touch, which on some machines (virtual ones among them)
    costs tens of milliseconds for a few megabytes: a component that has just taken a new size
    asks for the images its next paints will need, and those paints take them instead of
    making their own.
    Message thread only; the images are made on the background pool. */
class ImageReserve
{
public:
    explicit ImageReserve (juce::Image::PixelFormat format = juce::Image::ARGB);
    ~ImageReserve();

    /** Asks for `count` images of w x h. A new size drops the images held or asked for at the
        size before; asking again for the size in hand asks for nothing more. */
    void ask (int width, int height, int count);

    /** A clear image of w x h: one made ahead when there is one, else a new one. */
    juce::Image take (int width, int height);

    /** Images ready now (for tests). */
    int ready() const;

private:
    struct State;
    std::shared_ptr<State> state;

    JUCE_DECLARE_NON_COPYABLE (ImageReserve)
};

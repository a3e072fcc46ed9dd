#pragma once

#include <juce_graphics/juce_graphics.h>

#include "engine/MemoryPages.h"

#include <cstring>

/** Sets the part `area` of a software image to transparent black, row by row with memset:
    Image::clear goes through a Graphics context and writes one pixel at a time. */
inline void clearImageArea (juce::Image& image, juce::Rectangle<int> area)
{
    area = area.getIntersection (image.getBounds());
    if (area.isEmpty())
        return;
    juce::Image::BitmapData data (image, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                  juce::Image::BitmapData::writeOnly);
    const auto bytes = (size_t) area.getWidth() * (size_t) data.pixelStride;
    for (int y = 0; y < area.getHeight(); ++y)
        std::memset (data.getLinePointer (y), 0, bytes);
}

/** A clear software image of width x height (both at least 1; ARGB unless asked) whose pages are backed and
    written once already, for making ahead off the thread that will draw into it. Writing fresh
    megabytes the first time costs tens of milliseconds on some systems: the pages are backed in
    one request, and as under some virtual machines a backed page's first write still traps to the
    host, this thread writes them once too. */
inline juce::Image makeBackedClearImage (int width, int height, juce::Image::PixelFormat format = juce::Image::ARGB)
{
    juce::Image image (format, width, height, true, juce::SoftwareImageType());
    const juce::Image::BitmapData fresh (image, juce::Image::BitmapData::writeOnly);
    harmolux::populatePages (fresh.data, fresh.size);
    std::memset (fresh.data, 0, fresh.size);
    return image;
}

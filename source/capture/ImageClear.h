#pragma once

#include <juce_graphics/juce_graphics.h>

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

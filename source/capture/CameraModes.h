#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <vector>

/** One native mode a camera offers: its pixel format (a V4L2 four-character code) and size. */
struct CameraMode
{
    juce::uint32 pixelFormat = 0;
    int width = 0;
    int height = 0;
};

/** The preference of a pixel format among modes of equal size: NV12 40, YUYV 30, 32-bit RGB 20,
    MJPEG 0, anything else 10. */
int cameraFormatBonus (juce::uint32 pixelFormat);

/** Modes within 1280 x 720 score above every larger one; inside that box the larger picture
    wins, above it the smaller; the format bonus decides between equal areas. */
std::int64_t scoreCameraMode (const CameraMode& mode);

/** The index of the mode to run, or -1 when no mode has a size. Among equal scores the first
    listed wins (the frame rate is not considered). */
int chooseCameraMode (const std::vector<CameraMode>& modes);

/** The picture the capture hands on: its size, the distance in bytes from one row to the next
    (negative for a picture stored bottom-up) and the bytes per pixel (3 for B, G, R; 4 for B, G,
    R and one undefined byte). */
struct CameraFormat
{
    int width = 0;
    int height = 0;
    int pitch = 0;
    int bytesPerPixel = 4;

    bool isUsable() const noexcept
    {
        return width > 0 && height > 0 && (bytesPerPixel == 3 || bytesPerPixel == 4);
    }
    /** "RGB32" or "BGR24", for the log. */
    const char* formatName() const noexcept { return bytesPerPixel == 4 ? "RGB32" : "BGR24"; }
};

/** Where the first (top) row of a frame starts in a buffer of that many bytes, or null when the
    buffer is too short for the picture or its rows are narrower than a pixel row. */
const juce::uint8* cameraFirstRow (const CameraFormat& format, const juce::uint8* buffer, size_t bytes);

/** Copies a frame into a new software ARGB image of the same size, upright, every pixel opaque.
    firstRow is the top row; each next row is pitch bytes further (negative: bottom-up storage). */
juce::Image convertCameraFrame (const CameraFormat& format, const juce::uint8* firstRow);

/** Four-character codes of the formats the mode choice tells apart. */
namespace cameraformats
{
constexpr juce::uint32 fourCC (char a, char b, char c, char d)
{
    return (juce::uint32) (unsigned char) a | ((juce::uint32) (unsigned char) b << 8)
           | ((juce::uint32) (unsigned char) c << 16) | ((juce::uint32) (unsigned char) d << 24);
}
constexpr juce::uint32 nv12 = fourCC ('N', 'V', '1', '2');
constexpr juce::uint32 yuyv = fourCC ('Y', 'U', 'Y', 'V');
constexpr juce::uint32 mjpeg = fourCC ('M', 'J', 'P', 'G');
constexpr juce::uint32 bgr24 = fourCC ('B', 'G', 'R', '3');
} // namespace cameraformats

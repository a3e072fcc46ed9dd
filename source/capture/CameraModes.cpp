/*
 * Chooses the native mode a camera should run and converts its frames to opaque ARGB images. Each
 * mode with a size gets a score and the highest wins. For a frame, cameraFirstRow checks the
 * buffer length and finds the top row; convertCameraFrame then steps from there by the signed
 * pitch without knowing the length, so it relies on that check having passed.
 */
#include "capture/CameraModes.h"

#include <cstring>

namespace
{
bool isThirtyTwoBitRgb (juce::uint32 f)
{
    using cameraformats::fourCC;
    // The 32-bit RGB layouts V4L2 names: BGR4/RGB4 (deprecated), and the X/A, B/R variants.
    for (auto code : { fourCC ('B', 'G', 'R', '4'), fourCC ('R', 'G', 'B', '4'), fourCC ('X', 'R', '2', '4'),
                       fourCC ('A', 'R', '2', '4'), fourCC ('X', 'B', '2', '4'), fourCC ('A', 'B', '2', '4'),
                       fourCC ('R', 'X', '2', '4'), fourCC ('R', 'A', '2', '4'), fourCC ('B', 'X', '2', '4'),
                       fourCC ('B', 'A', '2', '4') })
        if (f == code)
            return true;
    return false;
}
} // namespace

int cameraFormatBonus (juce::uint32 pixelFormat)
{
    if (pixelFormat == cameraformats::nv12)  return 40;
    if (pixelFormat == cameraformats::yuyv)  return 30;
    if (isThirtyTwoBitRgb (pixelFormat))     return 20;
    if (pixelFormat == cameraformats::mjpeg) return 0;
    return 10;
}

std::int64_t scoreCameraMode (const CameraMode& mode)
{
    const std::int64_t area = (std::int64_t) mode.width * (std::int64_t) mode.height;
    const std::int64_t bonus = cameraFormatBonus (mode.pixelFormat);
    // One more pixel adds 100, above the largest bonus of 40, so size decides before format. 1280
    // x 720 in NV12 scores 4,092,160,040.
    if (mode.width <= 1280 && mode.height <= 720)
        return 4000000000LL + bonus + 100 * area;
    // Area counts against the mode here: 1920 x 1080 in YUYV scores 999,979,294. A bonus gap of 40
    // equals 4,000 pixels.
    return 1000000000LL + bonus - area / 100;
}

int chooseCameraMode (const std::vector<CameraMode>& modes)
{
    int best = -1;
    std::int64_t bestScore = 0;
    for (size_t i = 0; i < modes.size(); ++i)
    {
        if (modes[i].width <= 0 || modes[i].height <= 0)
            continue;
        const auto score = scoreCameraMode (modes[i]);
        // The first mode with a size is taken whatever its score; after that the strict comparison
        // keeps the earlier of two equals.
        if (best < 0 || score > bestScore)
        {
            best = (int) i;
            bestScore = score;
        }
    }
    return best;
}

const juce::uint8* cameraFirstRow (const CameraFormat& format, const juce::uint8* buffer, size_t bytes)
{
    if (buffer == nullptr || ! format.isUsable())
        return nullptr;
    // Widened before abs, because the lowest int has no positive int counterpart.
    const std::int64_t rowBytes = std::abs ((std::int64_t) format.pitch);
    if (rowBytes < (std::int64_t) format.width * format.bytesPerPixel)
        return nullptr;
    if ((std::int64_t) bytes < rowBytes * format.height)
        return nullptr;
    // Bottom-up storage has the top row last: pitch -1920 and height 480 start at byte 919,680.
    return format.pitch < 0 ? buffer + rowBytes * (format.height - 1) : buffer;
}

juce::Image convertCameraFrame (const CameraFormat& format, const juce::uint8* firstRow)
{
    if (firstRow == nullptr || ! format.isUsable())
        return {};
    // The image isn't cleared (false), as the loops below write every pixel.
    juce::Image image (juce::Image::ARGB, format.width, format.height, false, juce::SoftwareImageType());
    const juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
    const int w = format.width;

    for (int y = 0; y < format.height; ++y)
    {
        const auto* src = firstRow + (std::ptrdiff_t) y * format.pitch;
        auto* dst = reinterpret_cast<juce::uint32*> (out.getLinePointer (y));
        if (format.bytesPerPixel == 4)
        {
            // B, G, R, undefined in memory: a little-endian word 0x??RRGGBB, made opaque.
            for (int x = 0; x < w; ++x)
            {
                juce::uint32 word;
                // memcpy because a source row need not be aligned for 32-bit reads.
                std::memcpy (&word, src + x * 4, 4);
                dst[x] = juce::ByteOrder::swapIfBigEndian (word) | 0xFF000000u;
            }
        }
        else
        {
            for (int x = 0; x < w; ++x)
            {
                const auto* p = src + x * 3;
                // Bytes 0x10, 0x20, 0x30 become 0xFF302010.
                dst[x] = 0xFF000000u | ((juce::uint32) p[2] << 16) | ((juce::uint32) p[1] << 8) | p[0];
            }
        }
    }
    return image;
}

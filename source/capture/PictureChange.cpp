/*
 * Compares two pictures of 4-byte pixels in two ways: a sparse count of clearly changed samples,
 * and an exact test that stops at the first differing row. Each picture brings its own stride, so
 * their rows may be padded differently.
 */
#include "capture/PictureChange.h"

#include <cstdlib>
#include <cstring>

int64_t pictureChange (const uint8_t* before, int strideBefore, const uint8_t* after, int strideAfter, int width, int height)
{
    if (before == nullptr || after == nullptr || width <= 0 || height <= 0)
        return 0;
    constexpr int step = 4;
    constexpr int threshold = 24; // smaller moves are gradients and dithering, not something shown
    int64_t changed = 0;
    // Samples sit at 2, 6, 10 and so on, in both directions; a picture no more than 2 pixels wide
    // or high has none and counts 0.
    for (int y = step / 2; y < height; y += step)
    {
        const uint8_t* a = before + (std::ptrdiff_t) y * strideBefore;
        const uint8_t* b = after + (std::ptrdiff_t) y * strideAfter;
        for (int x = step / 2; x < width; x += step)
        {
            const int i = x * 4;
            // A channel has to move by 25 or more, and a pixel counts once however many channels
            // did.
            if (std::abs (a[i] - b[i]) > threshold || std::abs (a[i + 1] - b[i + 1]) > threshold
                || std::abs (a[i + 2] - b[i + 2]) > threshold || std::abs (a[i + 3] - b[i + 3]) > threshold)
                ++changed;
        }
    }
    return changed;
}

bool picturesDiffer (const uint8_t* before, int strideBefore, const uint8_t* after, int strideAfter, int width, int height)
{
    if (before == nullptr || after == nullptr || width <= 0 || height <= 0)
        return false;
    // Compares the pixels alone, leaving out any padding up to the stride.
    const auto rowBytes = (size_t) width * 4;
    for (int y = 0; y < height; ++y)
        if (std::memcmp (before + (std::ptrdiff_t) y * strideBefore, after + (std::ptrdiff_t) y * strideAfter, rowBytes) != 0)
            return true;
    return false;
}

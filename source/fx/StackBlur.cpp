#include "fx/StackBlur.h"

#include <cstring>
#include <vector>

namespace
{
// Division by (r + 1)^2 as a multiply and shift. The multiplier is 2^32 / (r + 1)^2 rounded
// down, whose relative error (below 2^-12 for the largest radius) cannot move a result by a
// whole step; a sum is at most 255 (r + 1)^2, so the product fits easily in 64 bits.
struct Divider
{
    juce::uint64 multiplier;
    static constexpr int shift = 32;

    explicit Divider (int radius)
    {
        const auto divisor = (juce::uint64) (radius + 1) * (juce::uint64) (radius + 1);
        multiplier = (1ull << shift) / divisor;
    }

    juce::uint8 operator() (juce::uint32 sum) const noexcept
    {
        return (juce::uint8) ((sum * multiplier + (1ull << (shift - 1))) >> shift);
    }
};

// One row (or any strided line) of `count` pixels. `stack` holds 2r + 1 entries.
void blurLine (juce::uint8* line, int count, int step, int radius, juce::uint8* stack, const Divider& divide)
{
    const int last = count - 1;
    const int div = 2 * radius + 1;
    juce::uint32 sum = 0, sumIn = 0, sumOut = 0;

    const juce::uint8 first = line[0];
    for (int i = 0; i <= radius; ++i)
    {
        stack[i] = first;
        sum += first * (juce::uint32) (i + 1);
        sumOut += first;
    }
    for (int i = 1; i <= radius; ++i)
    {
        const juce::uint8 v = line[juce::jmin (i, last) * step];
        stack[i + radius] = v;
        sum += v * (juce::uint32) (radius + 1 - i);
        sumIn += v;
    }

    int stackPos = radius;
    int ahead = juce::jmin (radius, last);
    juce::uint8* out = line;

    for (int x = 0; x < count; ++x)
    {
        // Written before the pixel `ahead` is read, which is always further along (or the
        // last pixel, read again only after the last output).
        *out = divide (sum);
        out += step;

        sum -= sumOut;
        int start = stackPos + div - radius;
        if (start >= div)
            start -= div;
        sumOut -= stack[start];

        if (ahead < last)
            ++ahead;
        const juce::uint8 incoming = line[ahead * step];
        stack[start] = incoming;
        sumIn += incoming;
        sum += sumIn;

        if (++stackPos >= div)
            stackPos = 0;
        const juce::uint8 centre = stack[stackPos];
        sumOut += centre;
        sumIn -= centre;
    }
}

// The vertical pass runs over whole rows at once so that memory is read in order and the
// per-column arithmetic vectorises. The stack is a ring of 2r + 1 saved rows.
void blurColumns (juce::uint8* pixels, int width, int height, int lineStride, int radius, const Divider& divide)
{
    const int last = height - 1;
    const int div = 2 * radius + 1;
    const auto w = (size_t) width;

    std::vector<juce::uint32> sum (w, 0), sumIn (w, 0), sumOut (w, 0);
    std::vector<juce::uint8> ring (w * (size_t) div);
    auto row = [&] (int y) { return pixels + (size_t) y * (size_t) lineStride; };
    auto ringRow = [&] (int i) { return ring.data() + (size_t) i * w; };

    juce::uint32* s = sum.data();
    juce::uint32* sIn = sumIn.data();
    juce::uint32* sOut = sumOut.data();

    const juce::uint8* top = row (0);
    for (int i = 0; i <= radius; ++i)
    {
        std::memcpy (ringRow (i), top, w);
        const auto weight = (juce::uint32) (i + 1);
        for (size_t x = 0; x < w; ++x)
        {
            s[x] += top[x] * weight;
            sOut[x] += top[x];
        }
    }
    for (int i = 1; i <= radius; ++i)
    {
        const juce::uint8* src = row (juce::jmin (i, last));
        std::memcpy (ringRow (i + radius), src, w);
        const auto weight = (juce::uint32) (radius + 1 - i);
        for (size_t x = 0; x < w; ++x)
        {
            s[x] += src[x] * weight;
            sIn[x] += src[x];
        }
    }

    int stackPos = radius;
    int ahead = juce::jmin (radius, last);

    for (int y = 0; y < height; ++y)
    {
        juce::uint8* out = row (y);
        for (size_t x = 0; x < w; ++x)
            out[x] = divide (s[x]);

        int start = stackPos + div - radius;
        if (start >= div)
            start -= div;
        if (ahead < last)
            ++ahead;

        juce::uint8* leaving = ringRow (start);
        const juce::uint8* incoming = row (ahead);
        for (size_t x = 0; x < w; ++x)
        {
            s[x] -= sOut[x];
            sOut[x] -= leaving[x];
            leaving[x] = incoming[x];
            sIn[x] += incoming[x];
            s[x] += sIn[x];
        }

        if (++stackPos >= div)
            stackPos = 0;
        const juce::uint8* centre = ringRow (stackPos);
        for (size_t x = 0; x < w; ++x)
        {
            sOut[x] += centre[x];
            sIn[x] -= centre[x];
        }
    }
}
} // namespace

void stackBlur (juce::uint8* pixels, int width, int height, int lineStride, int radius)
{
    if (pixels == nullptr || width <= 0 || height <= 0 || radius <= 0)
        return;

    radius = juce::jmin (radius, maxStackBlurRadius);
    const Divider divide (radius);

    std::vector<juce::uint8> stack ((size_t) (2 * radius + 1));
    for (int y = 0; y < height; ++y)
        blurLine (pixels + (size_t) y * (size_t) lineStride, width, 1, radius, stack.data(), divide);

    blurColumns (pixels, width, height, lineStride, radius, divide);
}

void stackBlur (juce::Image& image, int radius)
{
    if (! image.isValid() || image.getFormat() != juce::Image::SingleChannel || radius <= 0)
        return;

    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    if (data.pixelStride != 1)
        return;
    stackBlur (data.data, data.width, data.height, data.lineStride, radius);
}

#include "fx/StackBlur.h"

#include <cstring>
#include <utility>
#include <vector>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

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

// Running sums of the vertical pass, one per column, and its ring of 2r + 1 saved rows.
struct ColumnScratch
{
    std::vector<juce::uint32> sum, sumIn, sumOut;
    std::vector<juce::uint8> ring;

    void prepare (size_t width, int div)
    {
        sum.assign (width, 0);
        sumIn.assign (width, 0);
        sumOut.assign (width, 0);
        ring.resize (width * (size_t) div);
    }
};

// The vertical pass runs over whole rows at once so that memory is read in order and the
// per-column arithmetic vectorises. The stack is a ring of 2r + 1 saved rows.
void blurColumns (juce::uint8* pixels, int width, int height, int lineStride, int radius, const Divider& divide,
                  ColumnScratch& scratch)
{
    const int last = height - 1;
    const int div = 2 * radius + 1;
    const auto w = (size_t) width;
    scratch.prepare (w, div);

    auto row = [&] (int y) { return pixels + (size_t) y * (size_t) lineStride; };
    auto ringRow = [&] (int i) { return scratch.ring.data() + (size_t) i * w; };

    juce::uint32* s = scratch.sum.data();
    juce::uint32* sIn = scratch.sumIn.data();
    juce::uint32* sOut = scratch.sumOut.data();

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

// Along a row each output depends on the one before, which leaves the processor waiting on one
// chain of additions. So rows are blurred sixteen at a time: copied transposed into a tile where
// they become sixteen columns, blurred there by the vertical pass (whose sixteen running sums
// advance side by side in vector registers), and copied back.
constexpr int rowsPerTile = 16;

#if defined(__SSE2__)
// Turns sixteen rows of sixteen bytes into sixteen columns in place: four rounds of interleaving,
// each doubling the run of bytes that belong to one column. Being its own inverse, it serves both
// ways between the image and the tile.
void transposeStackBlurBlock (__m128i (&v)[16])
{
    __m128i a[16];
    for (int k = 0; k < 8; ++k) // bytes: pairs of rows
    {
        a[2 * k] = _mm_unpacklo_epi8 (v[2 * k], v[2 * k + 1]);
        a[2 * k + 1] = _mm_unpackhi_epi8 (v[2 * k], v[2 * k + 1]);
    }
    for (int j = 0; j < 4; ++j) // 16-bit words: fours of rows, columns in fours to v[4j + q]
        for (int h = 0; h < 2; ++h)
        {
            const __m128i x = a[4 * j + h], y = a[4 * j + 2 + h];
            v[4 * j + 2 * h] = _mm_unpacklo_epi16 (x, y);
            v[4 * j + 2 * h + 1] = _mm_unpackhi_epi16 (x, y);
        }
    for (int i = 0; i < 2; ++i) // 32-bit: eights of rows, columns in pairs to a[8i + p]
        for (int q = 0; q < 4; ++q)
        {
            const __m128i x = v[8 * i + q], y = v[8 * i + 4 + q];
            a[8 * i + 2 * q] = _mm_unpacklo_epi32 (x, y);
            a[8 * i + 2 * q + 1] = _mm_unpackhi_epi32 (x, y);
        }
    for (int p = 0; p < 8; ++p) // 64-bit: all sixteen rows
    {
        v[2 * p] = _mm_unpacklo_epi64 (a[p], a[8 + p]);
        v[2 * p + 1] = _mm_unpackhi_epi64 (a[p], a[8 + p]);
    }
}
#endif

void blurRows (juce::uint8* pixels, int width, int height, int lineStride, int radius, const Divider& divide,
               ColumnScratch& scratch)
{
    std::vector<juce::uint8> tile ((size_t) width * rowsPerTile, 0);
    // Rows past the image's end read as this empty one, so a short last group needs no care.
    const std::vector<juce::uint8> emptyRow ((size_t) width, 0);
    std::vector<std::pair<int, int>> runs;
    for (int y0 = 0; y0 < height; y0 += rowsPerTile)
    {
        const int rows = juce::jmin (rowsPerTile, height - y0);
        juce::uint8* first = pixels + (size_t) y0 * (size_t) lineStride;
        const juce::uint8* source[rowsPerTile];
        for (int r = 0; r < rowsPerTile; ++r)
            source[r] = r < rows ? first + (size_t) r * (size_t) lineStride : emptyRow.data();

        juce::uint8 any = 0;
        int x = 0;
#if defined(__SSE2__)
        __m128i anyBits = _mm_setzero_si128();
        for (; x + 16 <= width; x += 16)
        {
            __m128i v[16];
            for (int r = 0; r < rowsPerTile; ++r)
            {
                v[r] = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (source[r] + x));
                anyBits = _mm_or_si128 (anyBits, v[r]);
            }
            transposeStackBlurBlock (v);
            for (int c = 0; c < 16; ++c)
                _mm_storeu_si128 (reinterpret_cast<__m128i*> (tile.data() + (size_t) (x + c) * rowsPerTile), v[c]);
        }
        if (_mm_movemask_epi8 (_mm_cmpeq_epi8 (anyBits, _mm_setzero_si128())) != 0xFFFF)
            any = 1;
#endif
        for (; x < width; ++x)
            for (int r = 0; r < rowsPerTile; ++r)
            {
                tile[(size_t) x * rowsPerTile + (size_t) r] = source[r][x];
                any |= source[r][x];
            }
        if (any == 0)
            continue; // empty rows blur to themselves

        // Only the runs of columns with content, each with r + 1 empty columns either side, and
        // runs less than 2r + 3 apart blurred together: what lies between is far from any content
        // and stays 0, and each run's repeated edge is the empty column it would see anyway.
        auto hasContent = [&tile] (int column)
        {
            juce::uint64 a, b;
            std::memcpy (&a, tile.data() + (size_t) column * rowsPerTile, 8);
            std::memcpy (&b, tile.data() + (size_t) column * rowsPerTile + 8, 8);
            return (a | b) != 0;
        };
        runs.clear();
        for (int c = 0; c < width;)
        {
            while (c < width && ! hasContent (c))
                ++c;
            if (c == width)
                break;
            int last = c;
            for (int k = c + 1; k < width && k - last <= 2 * radius + 3; ++k)
                if (hasContent (k))
                    last = k;
            const int from = juce::jmax (0, c - radius - 1), to = juce::jmin (width, last + radius + 2);
            blurColumns (tile.data() + (size_t) from * rowsPerTile, rowsPerTile, to - from, rowsPerTile, radius, divide, scratch);
            runs.emplace_back (from, to);
            c = to; // the next content lies beyond what this run's blur wrote
        }

        // Only the runs changed.
        for (const auto& run : runs)
        {
            int c = run.first;
#if defined(__SSE2__)
            for (; c + 16 <= run.second; c += 16)
            {
                __m128i v[16];
                for (int k = 0; k < 16; ++k)
                    v[k] = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (tile.data() + (size_t) (c + k) * rowsPerTile));
                transposeStackBlurBlock (v);
                for (int r = 0; r < rows; ++r)
                    _mm_storeu_si128 (reinterpret_cast<__m128i*> (first + (size_t) r * (size_t) lineStride + (size_t) c), v[r]);
            }
#endif
            for (int r = 0; r < rows; ++r)
            {
                juce::uint8* dst = first + (size_t) r * (size_t) lineStride;
                for (int k = c; k < run.second; ++k)
                    dst[k] = tile[(size_t) k * rowsPerTile + (size_t) r];
            }
        }
    }
}

// Most rows of a glow mask are empty or nearly so, so their ends are looked for sixteen bytes at
// a time. The first non-zero byte's index, or `width` when there is none.
int firstNonZeroInRow (const juce::uint8* row, int width)
{
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; x + 16 <= width; x += 16)
    {
        const int zeros = _mm_movemask_epi8 (_mm_cmpeq_epi8 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (row + x)), zero));
        if (zeros != 0xFFFF)
            return x + __builtin_ctz ((unsigned) ~zeros & 0xFFFFu);
    }
#endif
    while (x < width && row[x] == 0)
        ++x;
    return x;
}

// The last non-zero byte's index in a row known to hold one.
int lastNonZeroInRow (const juce::uint8* row, int width)
{
    int end = width; // bytes from `end` on are zero
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; end >= 16; end -= 16)
    {
        const int zeros = _mm_movemask_epi8 (_mm_cmpeq_epi8 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (row + end - 16)), zero));
        if (zeros != 0xFFFF)
            return end - 16 + (31 - __builtin_clz ((unsigned) ~zeros & 0xFFFFu));
    }
#endif
    while (row[end - 1] == 0)
        --end;
    return end - 1;
}

// The smallest rectangle holding every non-zero pixel; empty when there is none.
juce::Rectangle<int> nonZeroBounds (const juce::uint8* pixels, int width, int height, int lineStride)
{
    int top = -1, bottom = -1, left = width, right = -1;
    for (int y = 0; y < height; ++y)
    {
        const juce::uint8* row = pixels + (size_t) y * (size_t) lineStride;
        const int x = firstNonZeroInRow (row, width);
        if (x == width)
            continue;
        const int end = lastNonZeroInRow (row, width);
        if (top < 0)
            top = y;
        bottom = y;
        left = juce::jmin (left, x);
        right = juce::jmax (right, end);
    }
    if (top < 0)
        return {};
    return { left, top, right - left + 1, bottom - top + 1 };
}
} // namespace

void stackBlur (juce::uint8* pixels, int width, int height, int lineStride, int radius)
{
    if (pixels == nullptr || width <= 0 || height <= 0 || radius <= 0)
        return;

    radius = juce::jmin (radius, maxStackBlurRadius);

    // A glow mask is mostly empty. Beyond r + 1 pixels of the last non-zero one every result is
    // zero, and the pixel r + 1 away (zero, like all beyond it) stands in for them as the edge
    // that repeats, so blurring only that rectangle gives exactly the whole image's result.
    const auto content = nonZeroBounds (pixels, width, height, lineStride);
    if (content.isEmpty())
        return;
    const auto area = content.expanded (radius + 1).getIntersection ({ 0, 0, width, height });
    juce::uint8* origin = pixels + (size_t) area.getY() * (size_t) lineStride + (size_t) area.getX();

    const Divider divide (radius);
    ColumnScratch scratch;
    blurRows (origin, area.getWidth(), area.getHeight(), lineStride, radius, divide, scratch);

    // The same holds for each column on its own: a strip of columns is blurred down only between
    // r + 1 rows above and below the rows where it has content (a thin curve's strips are mostly
    // empty), which gives exactly the whole column's result.
    constexpr int stripWidth = 64;
    const int rows = area.getHeight();
    for (int x0 = 0; x0 < area.getWidth(); x0 += stripWidth)
    {
        const int w = juce::jmin (stripWidth, area.getWidth() - x0);
        juce::uint8* strip = origin + x0;
        auto rowHasContent = [&] (int y)
        {
            const juce::uint8* row = strip + (size_t) y * (size_t) lineStride;
            juce::uint8 any = 0;
            for (int x = 0; x < w; ++x)
                any |= row[x];
            return any != 0;
        };
        int top = 0;
        while (top < rows && ! rowHasContent (top))
            ++top;
        if (top == rows)
            continue;
        int bottom = rows - 1;
        while (! rowHasContent (bottom))
            --bottom;
        const int y0 = juce::jmax (0, top - radius - 1), y1 = juce::jmin (rows, bottom + radius + 2);
        blurColumns (strip + (size_t) y0 * (size_t) lineStride, w, y1 - y0, lineStride, radius, divide, scratch);
    }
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

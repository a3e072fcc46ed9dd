#include "widgets/music/PianoRollWidget.h"

#include "fx/SoftwareTargetBlit.h"
#include "fx/WideVectors.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

// The bars' glow: for each colour (and fade step) a stack of rounded rectangles grown in equal
// steps up to the glow radius, each filled faintly, so the halo darkens in steps toward the bar.
// Filling those paths one after another cost over ten times the rest of the paint. Every grown
// rectangle is the bar's own rounded rectangle pushed out by the step, so one signed distance per
// pixel tells which steps cover it and by how much; the steps' alphas combine into one level per
// distance, looked up from a small table. The halo is composed into a layer the size of the
// widget's layer over the background, in the same colour order as the steps were.
// A wide glow of many faint steps a pixel or so apart is a smooth ramp: from a radius of 6 device
// pixels on, with steps at most 1.6 pixels apart, it is measured on a grid of every other pixel
// and doubled when it is composed into the layer, a quarter of the work.

namespace
{
// Table resolution: entries per device pixel of distance.
constexpr float rollGlowTableSteps = 16.0f;
} // namespace

HARMOLUX_WIDE_VECTORS juce::Rectangle<int> PianoRollWidget::renderGlow (float radius, float s, juce::Rectangle<int> clipDevice, int f)
{
    const int n = glowPassCount (radius);
    const float x = std::pow (0.6f, 1.0f / (float) n);

    glowOrder.clear();
    for (int i = 0; i < (int) bars.size(); ++i)
    {
        const auto& bar = bars[(size_t) i];
        if ((float) (bar.colour >> 24) / 255.0f <= 0.08f)
            continue;
        glowOrder.emplace_back ((juce::uint64) (bar.colour & 0x00FFFFFFu) + ((juce::uint64) bar.fadeLevel << 24), i);
    }
    if (glowOrder.empty() || clipDevice.isEmpty())
        return {};
    std::stable_sort (glowOrder.begin(), glowOrder.end(),
                      [] (const auto& a, const auto& b) { return a.first < b.first; });

    // The glow image: one pixel per f x f device pixels; its pixel (i, j) is measured at the
    // centre of the device pixels it stands for.
    const int layerW = (rollLayer.getWidth() + f - 1) / f, layerH = (rollLayer.getHeight() + f - 1) / f;
    const auto clipGlow = juce::Rectangle<int>::leftTopRightBottom (clipDevice.getX() / f, clipDevice.getY() / f,
                                                                    (clipDevice.getRight() + f - 1) / f,
                                                                    (clipDevice.getBottom() + f - 1) / f)
                              .expanded (1)
                              .getIntersection ({ 0, 0, layerW, layerH });
    if (! glowLayer.isValid() || glowLayer.getWidth() != layerW || glowLayer.getHeight() != layerH)
    {
        glowLayer = juce::Image (juce::Image::ARGB, layerW, layerH, true, juce::SoftwareImageType());
        glowLit = {};
    }
    // The image is clear outside what the last glow touched.
    if (! glowLit.isEmpty())
        glowLayer.clear (glowLit);
    glowLit = {};
    const float fs = (float) f;
    const float half = 0.5f * fs;

    // Step p (1..n) grows the bar by p * radius / n; what all steps together leave at a distance d
    // (device pixels) from the bar comes from one table per step colour.
    const float reach = radius * s + 1.0f;
    const float tableLow = -reach - 2.0f;
    const int tableSize = (int) std::ceil ((2.0f * reach + 4.0f) * rollGlowTableSteps) + 2;
    // The tables depend on the step colour and the steps; they are kept while the steps stay.
    const auto tableKey = std::make_pair (n, juce::roundToInt (radius * s * 1024.0f));
    if (tableKey != glowTableKey || glowTables.size() > 512)
    {
        glowTables.clear();
        glowTableKey = tableKey;
    }

    juce::Image::BitmapData pixels (glowLayer, juce::Image::BitmapData::readWrite);

    struct Shape
    {
        float cx, cy, hx, hy, r;
        bool opaque;
        int x0, x1, y0, y1; // glow pixels it may touch, clipped
    };
    std::vector<Shape> shapes;
    std::vector<juce::Rectangle<int>> cutRects;
    std::vector<std::pair<int, int>> rowCuts;
    std::vector<const Shape*> active;
    int litLeft = layerW, litTop = layerH, litRight = 0, litBottom = 0;

    for (size_t start = 0; start < glowOrder.size();)
    {
        size_t end = start;
        while (end < glowOrder.size() && glowOrder[end].first == glowOrder[start].first)
            ++end;

        // The inside of a long bar stays clear so the glow does not veil it.
        cutRects.clear();
        for (size_t k = start; k < end && cutRects.size() < 24; ++k)
        {
            const auto& bar = bars[(size_t) glowOrder[k].second];
            if (bar.height < 4.0f * radius)
                continue;
            const float l = bar.x + 1.0f, t = bar.y + 1.0f + bar.cornerRadius;
            const float r = bar.x + bar.width - 1.0f, b = bar.y + bar.height - 1.0f - bar.cornerRadius;
            const int li = (int) std::ceil (l), ti = (int) std::ceil (t), ri = (int) std::floor (r), bi = (int) std::floor (b);
            if (ri > li && bi > ti)
                cutRects.push_back ({ li, ti, ri - li, bi - ti });
        }

        const auto first = juce::Colour (bars[(size_t) glowOrder[start].second].colour);
        const auto stepColour = first.withAlpha ((juce::uint8) std::min (255, juce::roundToInt ((float) first.getAlpha() * (1.0f - x))));
        auto& table = glowTables[stepColour.getARGB()];
        if (table.size() != (size_t) tableSize + 1)
        {
            // Each entry is what the steps covering that distance leave on a clear pixel, with
            // the same integer blends a path fill makes, less the rounding those blends would
            // have taken from the colour below it (it is composed in a single blend).
            const auto stepSource = stepColour.getPixelARGB();
            table.assign ((size_t) tableSize + 1, juce::PixelARGB (0, 0, 0, 0));
            for (int i = 0; i < tableSize; ++i)
            {
                const float d = tableLow + (float) i / rollGlowTableSteps;
                juce::PixelARGB out (0, 0, 0, 0);
                float lost = 0.0f;
                for (int p = n; p >= 1; --p)
                {
                    const float coverage = juce::jlimit (0.0f, 1.0f, 0.5f - d + (float) p * radius / (float) n * s);
                    const int level = juce::roundToInt (coverage * 255.0f);
                    if (level <= 0)
                        continue;
                    if (level >= 255)
                        out.blend (stepSource);
                    else
                        out.blend (stepSource, (juce::uint32) level);
                    // Each blend floors what lies below (half a level on average), and later
                    // steps scale that loss down with the rest.
                    const auto keep = (float) (256 - (level >= 255 ? (int) stepSource.getAlpha()
                                                                   : (int) ((stepSource.getAlpha() * (juce::uint32) level) >> 8)))
                                      / 256.0f;
                    lost = lost * keep + 0.5f;
                }
                // The single blend of the composed pixel floors once itself.
                const int rounding = std::max (0, juce::roundToInt (lost - 0.5f));
                out.setARGB (out.getAlpha(), (juce::uint8) std::max (0, (int) out.getRed() - rounding),
                             (juce::uint8) std::max (0, (int) out.getGreen() - rounding),
                             (juce::uint8) std::max (0, (int) out.getBlue() - rounding));
                table[(size_t) i] = out;
            }
        }

        shapes.clear();
        int groupTop = layerH, groupBottom = 0;
        for (size_t k = start; k < end; ++k)
        {
            const auto& bar = bars[(size_t) glowOrder[k].second];
            Shape sh;
            sh.hx = 0.5f * bar.width * s;
            sh.hy = 0.5f * bar.height * s;
            sh.cx = bar.x * s + sh.hx;
            sh.cy = bar.y * s + sh.hy;
            // A path's corner is held to half the shorter side; grown by d, the same corner plus
            // d: each step is still this shape pushed out by d.
            sh.r = juce::jlimit (0.0f, std::min (sh.hx, sh.hy), bar.cornerRadius * s);
            sh.opaque = (bar.colour >> 24) == 255u;
            // Glow pixels whose centres lie within reach of the shape.
            sh.x0 = std::max (clipGlow.getX(), (int) std::floor ((sh.cx - sh.hx - reach - half) / fs));
            sh.x1 = std::min (clipGlow.getRight(), (int) std::ceil ((sh.cx + sh.hx + reach - half) / fs) + 1);
            sh.y0 = std::max (clipGlow.getY(), (int) std::floor ((sh.cy - sh.hy - reach - half) / fs));
            sh.y1 = std::min (clipGlow.getBottom(), (int) std::ceil ((sh.cy + sh.hy + reach - half) / fs) + 1);
            if (sh.x0 >= sh.x1 || sh.y0 >= sh.y1)
                continue;
            shapes.push_back (sh);
            groupTop = std::min (groupTop, sh.y0);
            groupBottom = std::max (groupBottom, sh.y1);
            litLeft = std::min (litLeft, sh.x0);
            litRight = std::max (litRight, sh.x1);
        }
        litTop = std::min (litTop, groupTop);
        litBottom = std::max (litBottom, groupBottom);

        // Shapes enter the rows from the top: only those a row crosses are looked at.
        std::sort (shapes.begin(), shapes.end(), [] (const Shape& p, const Shape& q) { return p.y0 < q.y0; });
        active.clear();
        size_t entering = 0;
        for (int y = groupTop; y < groupBottom; ++y)
        {
            while (entering < shapes.size() && shapes[entering].y0 <= y)
                active.push_back (&shapes[entering++]);
            active.erase (std::remove_if (active.begin(), active.end(), [y] (const Shape* sh) { return sh->y1 <= y; }),
                          active.end());
            if (active.empty())
                continue;
            int rowLeft = layerW, rowRight = 0;
            for (const auto* sh : active)
            {
                rowLeft = std::min (rowLeft, sh->x0);
                rowRight = std::max (rowRight, sh->x1);
            }

            // The distance to the nearest bar of the colour along the row; -inf marks pixels well
            // inside an opaque bar, which covers whatever glow is under it.
            const float py = (float) y * fs + half;
            const float hidden = -std::numeric_limits<float>::infinity();
            glowRow.assign ((size_t) (rowRight - rowLeft), std::numeric_limits<float>::infinity());
            float* distance = glowRow.data() - rowLeft;
            for (const auto* shape : active)
            {
                const auto& sh = *shape;
                const float dy = std::abs (py - sh.cy);
                if (dy <= sh.hy - sh.r)
                {
                    // Along the straight sides the distance is the larger of the two edge
                    // distances; well inside an opaque bar (1.5 device pixels in) nothing
                    // needs measuring.
                    const float edgeY = dy - sh.hy;
                    int innerLeft = sh.x1, innerRight = sh.x1;
                    if (sh.opaque && edgeY <= -1.5f)
                    {
                        innerLeft = std::max (sh.x0, (int) std::ceil ((sh.cx - sh.hx + 1.5f - half) / fs));
                        innerRight = std::min (sh.x1, (int) std::floor ((sh.cx + sh.hx - 1.5f - half) / fs) + 1);
                    }
                    // Without a branch, so that the loops vectorise.
                    const bool opaque = sh.opaque;
                    auto straight = [&] (int from, int to)
                    {
                        for (int px = from; px < to; ++px)
                        {
                            const float d = std::max (std::abs ((float) px * fs + half - sh.cx) - sh.hx, edgeY);
                            distance[px] = std::min (distance[px], opaque && d <= -1.5f ? hidden : d);
                        }
                    };
                    if (innerRight > innerLeft)
                    {
                        straight (sh.x0, innerLeft);
                        std::fill (distance + innerLeft, distance + innerRight, hidden);
                        straight (innerRight, sh.x1);
                    }
                    else
                    {
                        straight (sh.x0, sh.x1);
                    }
                    continue;
                }
                // Above or below the straight sides: the rounded distance, without a branch (the
                // root of ox^2 + oy^2 is exactly ox or oy when the other is 0). Four pixels at a
                // time by hand: the compiler will not vectorise a root that may have to set errno.
                const float qy = dy - (sh.hy - sh.r);
                const float oy = std::max (qy, 0.0f);
                const bool opaque = sh.opaque;
                int px = sh.x0;
#if defined(__SSE2__)
                {
                    const __m128 step = _mm_set1_ps (fs), centre = _mm_set1_ps (half), cx = _mm_set1_ps (sh.cx);
                    const __m128 side = _mm_set1_ps (sh.hx - sh.r), oy2 = _mm_set1_ps (oy * oy), qy4 = _mm_set1_ps (qy);
                    const __m128 radius4 = _mm_set1_ps (sh.r), zero = _mm_setzero_ps(), deep = _mm_set1_ps (-1.5f);
                    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff)), hidden4 = _mm_set1_ps (hidden);
                    const __m128 hides = opaque ? _mm_castsi128_ps (_mm_set1_epi32 (-1)) : zero;
                    for (; px + 4 <= sh.x1; px += 4)
                    {
                        const __m128 fx = _mm_cvtepi32_ps (_mm_setr_epi32 (px, px + 1, px + 2, px + 3));
                        const __m128 qx = _mm_sub_ps (_mm_and_ps (_mm_sub_ps (_mm_add_ps (_mm_mul_ps (fx, step), centre), cx), magnitude), side);
                        const __m128 ox = _mm_max_ps (qx, zero);
                        const __m128 d = _mm_sub_ps (_mm_add_ps (_mm_sqrt_ps (_mm_add_ps (_mm_mul_ps (ox, ox), oy2)),
                                                                 _mm_min_ps (_mm_max_ps (qx, qy4), zero)),
                                                     radius4);
                        const __m128 hide = _mm_and_ps (hides, _mm_cmple_ps (d, deep));
                        const __m128 value = _mm_or_ps (_mm_and_ps (hide, hidden4), _mm_andnot_ps (hide, d));
                        _mm_storeu_ps (distance + px, _mm_min_ps (_mm_loadu_ps (distance + px), value));
                    }
                }
#endif
                for (; px < sh.x1; ++px)
                {
                    const float qx = std::abs ((float) px * fs + half - sh.cx) - (sh.hx - sh.r);
                    const float ox = std::max (qx, 0.0f);
                    const float d = std::sqrt (ox * ox + oy * oy) + std::min (std::max (qx, qy), 0.0f) - sh.r;
                    distance[px] = std::min (distance[px], opaque && d <= -1.5f ? hidden : d);
                }
            }

            const float logicalY = py / s;
            rowCuts.clear();
            for (const auto& c : cutRects)
                if (logicalY >= (float) c.getY() && logicalY < (float) c.getBottom())
                    rowCuts.emplace_back ((int) std::ceil (((float) c.getX() * s - half) / fs),
                                          (int) std::ceil (((float) c.getRight() * s - half) / fs));
            for (const auto& c : rowCuts)
                for (int px = std::max (c.first, rowLeft); px < std::min (c.second, rowRight); ++px)
                    distance[px] = hidden;

            // Table entries along the row; the slot past the table's end is clear and stands for
            // pixels beyond the reach or hidden. Without a branch, so that the loop vectorises.
            const int width = rowRight - rowLeft;
            glowIndex.resize ((size_t) width);
            int* index = glowIndex.data();
            const float* rowDistance = distance + rowLeft;
            for (int i = 0; i < width; ++i)
            {
                const float d = rowDistance[i];
                const float at = std::min ((float) (tableSize - 1), std::max (0.0f, (d - tableLow) * rollGlowTableSteps + 0.5f));
                index[i] = (d <= reach && d > hidden) ? (int) at : tableSize;
            }
            const auto* entries = table.data();
            glowGathered.resize ((size_t) width);
            juce::uint32* gathered = glowGathered.data();
            for (int i = 0; i < width; ++i)
                gathered[i] = entries[index[i]].getNativeARGB();
            auto* glowLine = reinterpret_cast<juce::uint32*> (pixels.getLinePointer (y)) + rowLeft;
            blendPremultipliedRow (gathered, glowLine, glowLine, width);
        }
        start = end;
    }

    if (litLeft >= litRight || litTop >= litBottom)
        return {};
    glowLit = juce::Rectangle<int>::leftTopRightBottom (litLeft, litTop, litRight, litBottom);
    return glowLit;
}

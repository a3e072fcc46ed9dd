/*
 * Draws a soft halo of a filled path by building it at half the device resolution and enlarging it
 * once. The path is filled into a padded mask, the mask is copied and blurred for each layer that
 * has a visible alpha, and the layers are merged, faded and tinted into one premultiplied image.
 * The bounds of the non-clear pixels found during that merge limit both the enlargement and the
 * final draw. Images and rows live in members and keep old pixels between draws, so each stage has
 * to write whatever the next one reads.
 */
#include "widgets/audio/WaveformGlow.h"

#include "fx/Bloom.h"
#include "fx/StackBlur.h"
#include "look/ColourOverride.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace
{
// Reallocates only when size or format differs. The pixels are not cleared in either case, so a
// caller must overwrite or clear whatever it later reads.
void waveGlowEnsure (juce::Image& image, juce::Image::PixelFormat format, int w, int h)
{
    if (! image.isValid() || image.getWidth() != w || image.getHeight() != h || image.getFormat() != format)
        image = juce::Image (format, w, h, false, juce::SoftwareImageType());
}

// One row of the half-resolution halo doubled horizontally, each channel times 4, with the
// bilinear weights 3:1 toward the nearer neighbour (edges repeated).
void waveGlowWiden (const juce::uint8* src, int width, int x0, int x1, juce::uint16* out) noexcept
{
    // Both outputs of a source pixel keep the factor 4, so values reach 1020 and need 16 bits.
    // With left 0, centre 100 and right 200 the pair is 300 and 500, meaning 75 and 125. The
    // rounding division waits until the rows are combined.
    auto one = [&] (int x)
    {
        const auto* c = src + (size_t) x * 4;
        const auto* l = src + (size_t) std::max (x - 1, 0) * 4;
        const auto* r = src + (size_t) std::min (x + 1, width - 1) * 4;
        auto* even = out + (size_t) (2 * (x - x0)) * 4;
        auto* odd = even + 4;
        for (int k = 0; k < 4; ++k)
        {
            even[k] = (juce::uint16) (3 * c[k] + l[k]);
            odd[k] = (juce::uint16) (3 * c[k] + r[k]);
        }
    };
    int x = x0;
    // Column 0 has no left neighbour in memory, so it goes through the clamping scalar path before
    // the vector loop, which reads at x - 1.
    if (x < x1 && x == 0)
        one (x++);
#if defined(__SSE2__)
    // Two pixels at a time, away from the edges: lanes 0..3 one pixel's channels, 4..7 the next's.
    const __m128i zero = _mm_setzero_si128();
    // The load at x + 1 fetches pixels x + 1 and x + 2, hence the second condition: without it the
    // last step would read past the row.
    for (; x + 2 <= x1 && x + 2 < width; x += 2)
    {
        auto load = [&] (int at) { return _mm_unpacklo_epi8 (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (src + (size_t) at * 4)), zero); };
        const __m128i c = load (x);
        const __m128i c3 = _mm_add_epi16 (c, _mm_add_epi16 (c, c));
        const __m128i even = _mm_add_epi16 (c3, load (x - 1));
        const __m128i odd = _mm_add_epi16 (c3, load (x + 1));
        auto* o = reinterpret_cast<__m128i*> (out + (size_t) (2 * (x - x0)) * 4);
        // Each register holds one kind of output for two source pixels. Pairing their low and then
        // high halves restores the order even, odd, even, odd.
        _mm_storeu_si128 (o, _mm_unpacklo_epi64 (even, odd));
        _mm_storeu_si128 (o + 1, _mm_unpackhi_epi64 (even, odd));
    }
#endif
    for (; x < x1; ++x)
        one (x);
}

} // namespace

// stackBlur at radius 1: weights 1, 2, 1 along the rows and then the columns, each pass rounding
// (sum + 2) / 4, edges repeated. The generic blur pays the same for any radius.
void WaveformGlow::blurRadiusOne (juce::Image& image, std::vector<juce::uint16>& scratch)
{
    if (! image.isValid() || image.getFormat() != juce::Image::SingleChannel)
        return;
    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    const int w = data.width, h = data.height;
    if (w < 1 || h < 1)
        return;
    scratch.resize ((size_t) w * 2);
    juce::uint16* above = scratch.data();
    juce::uint16* here = above + w;

    for (int y = 0; y < h; ++y)
    {
        juce::uint8* row = data.getLinePointer (y);
        // The row is overwritten from left to right, so the unblurred values are copied first;
        // otherwise each pixel would take in its already blurred left neighbour. A lone 100 among
        // zeros becomes 25, 50, 25.
        for (int x = 0; x < w; ++x)
            here[x] = row[x];
        // The missing left neighbour counts as the pixel itself, giving weight 3. In a one-pixel
        // row the index falls back to 0 and the value comes out unchanged.
        row[0] = (juce::uint8) ((3u * here[0] + here[std::min (1, w - 1)] + 2u) >> 2);
        for (int x = 1; x < w - 1; ++x)
            row[x] = (juce::uint8) ((here[x - 1] + 2u * here[x] + here[x + 1] + 2u) >> 2);
        if (w > 1)
            row[w - 1] = (juce::uint8) ((here[w - 2] + 3u * here[w - 1] + 2u) >> 2);
    }

    // Columns: each output row needs the input rows above and below; the one above is kept,
    // as the row is overwritten in place.
    const juce::uint8* first = data.getLinePointer (0);
    // Seeding with row 0 itself repeats the top edge. At the bottom, the clamped next pointer is
    // the current row, whose value is read before it is replaced.
    for (int x = 0; x < w; ++x)
        above[x] = first[x];
    for (int y = 0; y < h; ++y)
    {
        juce::uint8* row = data.getLinePointer (y);
        const juce::uint8* next = data.getLinePointer (std::min (y + 1, h - 1));
        for (int x = 0; x < w; ++x)
        {
            // The value before the column pass is saved because the row below needs it as its
            // upper neighbour after this pixel has been overwritten.
            const juce::uint16 centre = row[x];
            row[x] = (juce::uint8) ((above[x] + 2u * centre + next[x] + 2u) >> 2);
            above[x] = centre;
        }
    }
}

void WaveformGlow::draw (juce::Graphics& g, const juce::Path& shape, juce::Rectangle<int> area, int spread, float radius,
                         float intensity, const Colours& colours)
{
    // Reset before any early return, so a draw that produces nothing does not report the previous
    // halo's bounds. The negated comparisons also turn away NaN.
    lit = {};
    if (! glowEnabledNow() || shape.isEmpty() || area.isEmpty() || ! (radius > 0.0f) || ! (intensity > 0.0f)
        || colours.upper == nullptr || colours.lower == nullptr || colours.columns < 1)
        return;

    const float scale = std::max (g.getInternalContext().getPhysicalPixelScaleFactor(), 1.0f);
    const int deviceW = juce::roundToInt ((float) area.getWidth() * scale);
    const int deviceH = juce::roundToInt ((float) area.getHeight() * scale);
    if (deviceW < 1 || deviceH < 1 || deviceW > maxGlowImageSide || deviceH > maxGlowImageSide)
        return;
    // Rounded up so that an odd size is still covered: 301 device pixels give 151 columns, which
    // double to 302, and the surplus column is cropped near the end.
    const int hw = (deviceW + 1) / 2, hh = (deviceH + 1) / 2;

    // The preset's layers as the CPU glow renders them: 8-bit alphas, radii in device pixels,
    // halved (rounding up) for this resolution.
    const float amount = effectiveGlowAmount();
    const auto preset = bloomPreset (Bloom::Bar);
    juce::uint32 alpha[3] {};
    int layerRadius[3] {};
    int widest = 0;
    for (size_t i = 0; i < 3; ++i)
    {
        const float a = preset[i].alpha * amount * intensity;
        alpha[i] = (juce::uint32) (a <= 0.0f ? 0 : a >= 1.0f ? 255 : juce::roundToInt (255.0f * a));
        const int device = juce::roundToInt ((float) glowLayerRadius (preset[i].factor, radius) * scale);
        // A device radius of 3 becomes 2 here, and the floor of 1 keeps a blur on even the
        // tightest layer. Layers whose alpha rounds to 0 do not widen the padding.
        layerRadius[i] = std::max (1, (device + 1) / 2);
        if (alpha[i] != 0)
            widest = std::max (widest, layerRadius[i]);
    }
    if (widest == 0)
        return;

    // The envelope's mask with a margin as wide as the widest blur, so that the blur sees the
    // shape's surroundings (clear) and not its edge repeated.
    const int pad = widest + 1;
    const int mw = hw + 2 * pad, mh = hh + 2 * pad;
    waveGlowEnsure (mask, juce::Image::SingleChannel, mw, mh);
    mask.clear (mask.getBounds());
    {
        juce::Graphics mg (mask);
        // Order matters: the area's origin moves to zero, the scale goes to half device pixels,
        // and the padding is added last in mask pixels. With area x 10, scale 2 and pad 5, logical
        // x 14 lands on 14 - 10 + 5 = 9.
        mg.addTransform (juce::AffineTransform::translation ((float) -area.getX(), (float) -area.getY())
                             .scaled (scale * 0.5f)
                             .translated ((float) pad, (float) pad));
        mg.setColour (juce::Colours::white);
        mg.fillPath (shape);
    }
    {
        const juce::Image::BitmapData from (mask, juce::Image::BitmapData::readOnly);
        for (size_t i = 0; i < 3; ++i)
        {
            if (alpha[i] == 0)
                continue;
            // Each layer blurs its own copy in place, leaving the sharp mask intact for the next
            // layer. Rows are copied one by one because the line stride may exceed the width.
            waveGlowEnsure (layers[i], juce::Image::SingleChannel, mw, mh);
            {
                juce::Image::BitmapData to (layers[i], juce::Image::BitmapData::writeOnly);
                for (int y = 0; y < mh; ++y)
                    std::memcpy (to.getLinePointer (y), from.getLinePointer (y), (size_t) mw);
            }
            if (layerRadius[i] == 1)
                blurRadiusOne (layers[i], rowScratch);
            else
                stackBlur (layers[i], layerRadius[i]);
        }
    }

    // Edge fade weights (smoothstep by the distance to the nearest border, 8-bit fixed point);
    // 256 leaves a pixel as it is.
    const int fadeWidth = std::min ({ hw / 2, hh / 2, juce::roundToInt ((float) std::max (spread, 0) * scale * 0.5f) });
    // Holds at least one element even without a fade; weightAt then returns 256 for every position
    // and never reads the table.
    fadeWeights.resize ((size_t) std::max (fadeWidth, 1));
    for (int d = 0; d < fadeWidth; ++d)
    {
        const double t = (double) d / (double) fadeWidth;
        // The result runs from 1 to 255. At d = 0 the weight 1 turns any 8-bit alpha into 0 after
        // the shift by 8, so the border pixel is clear. With a fade width of 4, d = 2 gives 1 +
        // floor(127.5) = 128, half strength.
        fadeWeights[(size_t) d] = 1u + (juce::uint32) std::floor (255.0 * t * t * (3.0 - 2.0 * t));
    }
    auto weightAt = [&] (int position, int size)
    {
        const int d = std::min (position, size - 1 - position);
        return d < fadeWidth ? fadeWeights[(size_t) d] : 256u;
    };
    fadeColumns.resize ((size_t) hw);
    for (int x = 0; x < hw; ++x)
        fadeColumns[(size_t) x] = (juce::uint16) weightAt (x, hw);

    // Colours per half-resolution column, from the logical column under its centre, one array
    // per channel so that the pass below runs in 16-bit vector lanes.
    for (auto* channels : { &upperRow, &lowerRow })
        channels->resize ((size_t) hw * 3);
    for (int x = 0; x < hw; ++x)
    {
        // The index includes the area's x, so the colour arrays are addressed by the owner's
        // columns and not by the offset into the area. With area x 10 and scale 2, x = 3 gives
        // 13.5 and reads column 13. The clamp keeps positions outside the arrays on their end
        // entries.
        const int column = std::clamp ((int) ((float) area.getX() + ((float) x + 0.5f) * 2.0f / scale), 0, colours.columns - 1);
        for (int part = 0; part < 2; ++part)
        {
            const juce::uint32 c = (part == 0 ? colours.upper : colours.lower)[column];
            auto& channels = part == 0 ? upperRow : lowerRow;
            // Each row vector holds all reds, then all greens, then all blues, hw entries apiece;
            // the pointers in the merge below rely on this layout.
            channels[(size_t) x] = (juce::uint16) ((c >> 16) & 0xffu);
            channels[(size_t) (hw + x)] = (juce::uint16) ((c >> 8) & 0xffu);
            channels[(size_t) (2 * hw + x)] = (juce::uint16) (c & 0xffu);
        }
    }

    // Layers combined outer first as white "over" (8-bit, as the glow's compositor does it),
    // faded and tinted into premultiplied pixels, all in one pass. Every product fits 16 bits:
    // 255 x 256 at most.
    waveGlowEnsure (half, juce::Image::ARGB, hw, hh);
    int litTop = -1, litBottom = -1, litLeft = hw, litRight = -1;
    {
        juce::Image::BitmapData out (half, juce::Image::BitmapData::writeOnly);
        // A layer with alpha 0 was not refreshed and may have a stale size or no pixels. The mask
        // stands in because its size is right, and the zero alpha cancels its contribution.
        const juce::Image::BitmapData in0 (alpha[0] != 0 ? layers[0] : mask, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData in1 (alpha[1] != 0 ? layers[1] : mask, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData in2 (alpha[2] != 0 ? layers[2] : mask, juce::Image::BitmapData::readOnly);
        const auto a0 = (juce::uint16) alpha[0], a1 = (juce::uint16) alpha[1], a2 = (juce::uint16) alpha[2];
        for (int y = 0; y < hh; ++y)
        {
            const auto rowWeight = (juce::uint16) weightAt (y, hh);
            // The whole row takes one side, chosen by its centre. With area y 0, scale 1 and
            // splitY 50, row 24 (centre 49) is upper and row 25 (centre 51) is lower.
            const bool lower = (float) area.getY() + ((float) y + 0.5f) * 2.0f / scale >= colours.splitY;
            const juce::uint16* reds = (lower ? lowerRow : upperRow).data();
            const juce::uint16* greens = reds + hw;
            const juce::uint16* blues = greens + hw;
            // The padding is skipped here, so pixel (x, y) of the half image reads (x + pad, y +
            // pad) of a layer.
            const juce::uint8* m0 = in0.getLinePointer (y + pad) + pad;
            const juce::uint8* m1 = in1.getLinePointer (y + pad) + pad;
            const juce::uint8* m2 = in2.getLinePointer (y + pad) + pad;
            auto* px = reinterpret_cast<juce::uint32*> (out.getLinePointer (y));
            const juce::uint16* columnWeight = fadeColumns.data();
            juce::uint16 any = 0;
            int x = 0;
#if defined(__SSE2__)
            // Eight pixels at a time in 16-bit lanes, the same arithmetic as the loop below.
            {
                const __m128i zero = _mm_setzero_si128();
                const __m128i alpha0 = _mm_set1_epi16 ((short) a0), alpha1 = _mm_set1_epi16 ((short) a1),
                              alpha2 = _mm_set1_epi16 ((short) a2);
                const __m128i one256 = _mm_set1_epi16 (256), half128 = _mm_set1_epi16 (128);
                const __m128i rowK = _mm_set1_epi16 ((short) rowWeight);
                __m128i lit8 = zero;
                // Computes v + d * (256 - v) / 256, which stays within 255 for 8-bit inputs. With
                // d = 100 and v = 64 it is 64 + 75 = 139. The logical shift treats the low 16 bits
                // of the product as unsigned, so products above 32767 are still right.
                auto over = [&] (__m128i d, __m128i v)
                { return _mm_add_epi16 (v, _mm_srli_epi16 (_mm_mullo_epi16 (d, _mm_sub_epi16 (one256, v)), 8)); };
                auto tintChannel = [&] (const juce::uint16* channel, __m128i a)
                {
                    const __m128i t = _mm_add_epi16 (_mm_mullo_epi16 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (channel)), a), half128);
                    return _mm_srli_epi16 (_mm_add_epi16 (t, _mm_srli_epi16 (t, 8)), 8);
                };
                for (; x + 8 <= hw; x += 8)
                {
                    auto load = [&] (const juce::uint8* m)
                    { return _mm_unpacklo_epi8 (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (m + x)), zero); };
                    __m128i d = _mm_srli_epi16 (_mm_mullo_epi16 (load (m0), alpha0), 8);
                    d = over (d, _mm_srli_epi16 (_mm_mullo_epi16 (load (m1), alpha1), 8));
                    d = over (d, _mm_srli_epi16 (_mm_mullo_epi16 (load (m2), alpha2), 8));
                    // The smaller weight belongs to the nearer border, so corners are not faded
                    // twice. The signed minimum is fine because weights do not exceed 256.
                    const __m128i k = _mm_min_epi16 (rowK, _mm_loadu_si128 (reinterpret_cast<const __m128i*> (columnWeight + x)));
                    const __m128i a = _mm_srli_epi16 (_mm_mullo_epi16 (d, k), 8);
                    const __m128i r = tintChannel (reds + x, a);
                    const __m128i gr = tintChannel (greens + x, a);
                    const __m128i b = tintChannel (blues + x, a);
                    // Interleaving the green-blue words with the alpha-red words gives 32-bit
                    // pixels with alpha in the top byte, the same layout the scalar loop packs by
                    // shifts.
                    const __m128i low = _mm_or_si128 (_mm_slli_epi16 (gr, 8), b);
                    const __m128i high = _mm_or_si128 (_mm_slli_epi16 (a, 8), r);
                    _mm_storeu_si128 (reinterpret_cast<__m128i*> (px + x), _mm_unpacklo_epi16 (low, high));
                    _mm_storeu_si128 (reinterpret_cast<__m128i*> (px + x + 4), _mm_unpackhi_epi16 (low, high));
                    lit8 = _mm_or_si128 (lit8, a);
                }
                if (_mm_movemask_epi8 (_mm_cmpeq_epi16 (lit8, zero)) != 0xffff)
                    any = 1;
            }
#endif
            // Finishes the columns left over from the groups of eight, or the whole row without
            // SSE2. Both paths must keep identical arithmetic, or the last columns would differ
            // visibly from the rest.
            for (; x < hw; ++x)
            {
                auto v = (juce::uint16) ((juce::uint16) (m0[x] * a0) >> 8);
                auto d = v;
                v = (juce::uint16) ((juce::uint16) (m1[x] * a1) >> 8);
                d = (juce::uint16) (v + ((juce::uint16) (d * (juce::uint16) (256u - v)) >> 8));
                v = (juce::uint16) ((juce::uint16) (m2[x] * a2) >> 8);
                d = (juce::uint16) (v + ((juce::uint16) (d * (juce::uint16) (256u - v)) >> 8));
                const juce::uint16 k = std::min (rowWeight, columnWeight[x]);
                const auto a = (juce::uint16) ((juce::uint16) (d * k) >> 8);
                // Rounded c x a / 255: t = c a + 128, then (t + t / 256) / 256.
                auto t = (juce::uint16) (reds[x] * a + 128u);
                const auto r = (juce::uint16) ((juce::uint16) (t + (t >> 8)) >> 8);
                t = (juce::uint16) (greens[x] * a + 128u);
                const auto gr = (juce::uint16) ((juce::uint16) (t + (t >> 8)) >> 8);
                t = (juce::uint16) (blues[x] * a + 128u);
                const auto b = (juce::uint16) ((juce::uint16) (t + (t >> 8)) >> 8);
                px[x] = ((juce::uint32) a << 24) | ((juce::uint32) r << 16) | ((juce::uint32) gr << 8) | (juce::uint32) b;
                any |= a;
            }
            // Besides leaving clear rows out of the bounds, this guards the two searches below:
            // they have no range check and stop only because the row holds a pixel with non-zero
            // alpha.
            if (any == 0)
                continue;
            if (litTop < 0)
                litTop = y;
            litBottom = y;
            int first = 0;
            while ((px[first] >> 24) == 0)
                ++first;
            int end = hw - 1;
            while ((px[end] >> 24) == 0)
                --end;
            litLeft = std::min (litLeft, first);
            litRight = std::max (litRight, end);
        }
    }
    // Counts completed merges, including one that lit nothing, but not the early returns above.
    ++renders;
    if (litTop < 0)
        return;

    // Doubled into the image that is drawn, only around the lit part (a clear pixel's
    // neighbours within one pixel can take a quarter of a lit one).
    const auto litHalf = juce::Rectangle<int>::leftTopRightBottom (litLeft, litTop, litRight + 1, litBottom + 1)
                             .expanded (1)
                             .getIntersection ({ 0, 0, hw, hh });
    waveGlowEnsure (full, juce::Image::ARGB, 2 * hw, 2 * hh);
    {
        const juce::Image::BitmapData in (half, juce::Image::BitmapData::readOnly);
        juce::Image::BitmapData dst (full, juce::Image::BitmapData::writeOnly);
        const int x0 = litHalf.getX(), x1 = litHalf.getRight();
        // Channel values in one doubled row: two output pixels per source pixel, four channels
        // each.
        const auto span = (size_t) (x1 - x0) * 2 * 4;
        for (auto& w : widened)
            w.resize (span);
        // Clamping the row number repeats the top and bottom rows, as the widening does for the
        // left and right columns.
        auto widenRow = [&] (int y, std::vector<juce::uint16>& row)
        { waveGlowWiden (in.getLinePointer (std::clamp (y, 0, hh - 1)), hw, x0, x1, row.data()); };

        // above, here and below: the widened rows y - 1, y and y + 1, passed along as y advances.
        auto* above = &widened[0];
        auto* here = &widened[1];
        auto* below = &widened[2];
        widenRow (litHalf.getY() - 1, *above);
        widenRow (litHalf.getY(), *here);
        for (int y = litHalf.getY(); y < litHalf.getBottom(); ++y)
        {
            widenRow (y + 1, *below);
            for (int part = 0; part < 2; ++part)
            {
                const juce::uint16* a = here->data();
                const juce::uint16* b = (part == 0 ? above : below)->data();
                auto* o = dst.getPixelPointer (2 * x0, 2 * y + part);
                // The vertical 3:1 weights bring the total factor to 16, and adding 8 rounds. A
                // lit 100 beside a clear row gives (3 * 400 + 0 + 8) / 16 = 75. Colour and alpha
                // get the same weights, so the pixels stay validly premultiplied.
                for (size_t i = 0; i < span; ++i)
                    o[i] = (juce::uint8) ((3u * a[i] + b[i] + 8u) >> 4);
            }
            // The two swaps rotate the buffers: here becomes above, below becomes here, and the
            // old above is freed to be refilled as the next below. Each source row is thus widened
            // once.
            std::swap (above, here);
            std::swap (here, below);
        }
    }

    // Cuts off the extra column or row that doubling an odd device size creates. The bounds are
    // stored before the clip test, so they are reported even if nothing is drawn.
    lit = juce::Rectangle<int> (litHalf.getX() * 2, litHalf.getY() * 2, litHalf.getWidth() * 2, litHalf.getHeight() * 2)
              .getIntersection ({ 0, 0, deviceW, deviceH });
    if (lit.isEmpty() || g.getClipBounds().isEmpty())
        return;

    juce::Graphics::ScopedSaveState state (g);
    // Image drawing uses the context's current opacity, so it is set to full here; the saved state
    // gives the caller's setting back.
    g.setOpacity (1.0f);
    // Only the lit part may be drawn, since the rest of the image can hold pixels of an earlier
    // halo. The offset is in device pixels, so it is applied before the division by scale: lit x
    // 30 at scale 2 with area x 10 lands at 25.
    g.drawImageTransformed (full.getClippedImage (lit),
                            juce::AffineTransform::translation ((float) lit.getX(), (float) lit.getY())
                                .scaled (1.0f / scale)
                                .translated ((float) area.getX(), (float) area.getY()));
}

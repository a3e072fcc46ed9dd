#include "widgets/music/PianoRollWidget.h"

#include "fx/Bloom.h"
#include "fx/SoftwareTargetBlit.h"
#include "fx/WideVectors.h"
#include "look/ThemePalette.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

// The roll is composed in one layer the size of the widget (device pixels) and drawn with a
// single blit: the backdrop (kept while its colours, guides and size stay), the glow, then the
// bars, white keys' first. Filling a path per bar and per outline, the tinted backdrop and the
// glow each through the renderer cost a pass over the whole widget or a path scan per bar, over
// three times the budget of a frame. The bars are rounded rectangles: each pixel's share of the
// shape comes from its overlap with the rectangle, and in a corner from the distance to the
// corner's circle; the outline is the shape grown by half a pixel less the shape shrunk by half a
// pixel, as the path version fills it.
// The layer is composed in bands of rows; on JUCE's software renderer each band is blended into
// the target as soon as it is done, while it is still in the cache, four or eight pixels at a
// time (JUCE 7 blends a translucent image one pixel at a time, over a quarter of the paint).
// Elsewhere (a scaled or path-clipped context) the finished layer goes through JUCE's blit.

namespace
{
// Side of the squares in which the layer keeps track of what it has drawn, in device pixels.
constexpr int rollLayerTile = 32;
// Rows of the layer composed and drawn together, so that they stay in the cache from one step to
// the next.
constexpr int rollLayerBand = 32;

struct RollRoundedBox
{
    float x0, y0, x1, y1, r;
    bool roundTop, roundBottom;
};

// The bar shape grown by `grow` device pixels, as addBarShape builds it (a path's corner is held
// to half the shorter side).
RollRoundedBox rollBoxOf (float x, float y, float w, float h, float corner, float grow, bool rounded, bool squareTop,
                          bool squareBottom)
{
    RollRoundedBox b;
    const float gw = std::max (0.0f, w + 2.0f * grow), gh = std::max (0.0f, h + 2.0f * grow);
    b.x0 = x - grow;
    b.y0 = y - grow;
    b.x1 = b.x0 + gw;
    b.y1 = b.y0 + gh;
    b.r = rounded ? std::min ({ std::max (0.0f, corner + grow), 0.5f * gw, 0.5f * gh }) : 0.0f;
    b.roundTop = rounded && ! squareTop;
    b.roundBottom = rounded && ! squareBottom;
    return b;
}

// The share of device pixel (px, py) inside the box, 0..1.
forcedinline float rollBoxCoverage (const RollRoundedBox& b, int px, int py) noexcept
{
    const float fx = (float) px, fy = (float) py;
    const float hx = std::min (fx + 1.0f, b.x1) - std::max (fx, b.x0);
    const float hy = std::min (fy + 1.0f, b.y1) - std::max (fy, b.y0);
    if (hx <= 0.0f || hy <= 0.0f)
        return 0.0f;
    float a = std::min (hx, 1.0f) * std::min (hy, 1.0f);
    if (b.r > 0.0f)
    {
        const float cx = fx + 0.5f, cy = fy + 0.5f;
        const float left = b.x0 + b.r, right = b.x1 - b.r, top = b.y0 + b.r, bottom = b.y1 - b.r;
        const bool inCornerX = cx < left || cx > right;
        const bool inCornerY = (b.roundTop && cy < top) || (b.roundBottom && cy > bottom);
        if (inCornerX && inCornerY)
        {
            const float dx = cx < left ? left - cx : cx - right;
            const float dy = cy < top ? top - cy : cy - bottom;
            const float edge = b.r + 0.5f - std::sqrt (dx * dx + dy * dy);
            a = std::min (a, std::max (0.0f, std::min (1.0f, edge)));
        }
    }
    return a;
}

forcedinline int rollCoverageLevel (float a) noexcept
{
    return std::min (255, (int) (a * 256.0f + 0.5f));
}

// A path fill's blend of a colour at an edge-table level into one pixel.
forcedinline void rollBlendLevel (juce::PixelARGB& p, juce::PixelARGB colour, bool opaque, int level) noexcept
{
    if (level <= 0)
        return;
    if (level >= 255)
    {
        if (opaque)
            p.set (colour);
        else
            p.blend (colour);
    }
    else
    {
        p.blend (colour, (juce::uint32) level);
    }
}


} // namespace

HARMOLUX_WIDE_VECTORS void PianoRollWidget::rasteriseBar (juce::Image::BitmapData& out, const Bar& bar, float s, juce::Rectangle<int> clip)
{
    const bool rounded = bar.cornerRadius > 0.5f;
    const bool squareTop = bar.sounding && frame.edgeAtTop;
    const bool squareBottom = bar.sounding && ! frame.edgeAtTop;
    const float x = bar.x * s, y = bar.y * s, w = bar.width * s, h = bar.height * s, corner = bar.cornerRadius * s;
    const auto fill = rollBoxOf (x, y, w, h, corner, 0.0f, rounded, squareTop, squareBottom);
    const bool ring = rollBorder;
    const bool hollow = ring && bar.width > 1.0f && bar.height > 1.0f;
    const auto outer = ring ? rollBoxOf (x, y, w, h, corner, 0.5f * s, rounded, squareTop, squareBottom) : fill;
    const auto inner = hollow ? rollBoxOf (x, y, w, h, corner, -0.5f * s, rounded, squareTop, squareBottom) : fill;

    const auto colour = juce::Colour (bar.colour).getPixelARGB();
    const bool opaque = (bar.colour >> 24) == 255u;
    const float a = (float) (bar.colour >> 24) / 255.0f * 0.45f;
    const auto ringAlpha = (juce::uint8) (a <= 0.0f ? 0 : a >= 1.0f ? 255 : juce::roundToInt (a * 255.0f));
    const auto ringColour = juce::Colours::black.withAlpha (ringAlpha).getPixelARGB();
    const bool ringOpaque = ringAlpha == 255;

    const auto area = juce::Rectangle<int>::leftTopRightBottom ((int) std::floor (outer.x0), (int) std::floor (outer.y0),
                                                                (int) std::ceil (outer.x1), (int) std::ceil (outer.y1))
                          .getIntersection (clip);
    if (area.isEmpty())
        return;

    // Away from the corners a pixel's share of a box is its column's share times its row's.
    auto span = [] (float lo, float hi, int p)
    { return std::max (0.0f, std::min (1.0f, std::min ((float) p + 1.0f, hi) - std::max ((float) p, lo))); };
    const auto columns = (size_t) area.getWidth();
    barColumns.resize (columns * 3);
    float* colFill = barColumns.data();
    float* colOuter = colFill + columns;
    float* colInner = colOuter + columns;
    // The levels of a row that lies wholly inside every box, column by column.
    barLevels.resize (columns * 2);
    int* plainFill = barLevels.data();
    int* plainRing = plainFill + columns;
    for (int px = area.getX(); px < area.getRight(); ++px)
    {
        const auto i = (size_t) (px - area.getX());
        colFill[i] = span (fill.x0, fill.x1, px);
        colOuter[i] = span (outer.x0, outer.x1, px);
        colInner[i] = hollow ? span (inner.x0, inner.x1, px) : 0.0f;
        plainFill[i] = rollCoverageLevel (colFill[i]);
        plainRing[i] = ring ? rollCoverageLevel (std::max (0.0f, colOuter[i] - colInner[i])) : 0;
    }

    // Corners: pixels whose centres lie beyond where a rounded box's sides turn.
    float cornerLeft = -1.0e9f, cornerRight = 1.0e9f, cornerTop = -1.0e9f, cornerBottom = 1.0e9f;
    for (const auto* b : { &fill, &outer, &inner })
        if (b->r > 0.0f)
        {
            cornerLeft = std::max (cornerLeft, b->x0 + b->r);
            cornerRight = std::min (cornerRight, b->x1 - b->r);
            if (b->roundTop)
                cornerTop = std::max (cornerTop, b->y0 + b->r);
            if (b->roundBottom)
                cornerBottom = std::min (cornerBottom, b->y1 - b->r);
        }
    // The boxes grown and shrunk from one rounded rectangle turn about the same centres, unless a
    // corner was held to half a side.
    bool sharedCorner = true;
    for (const auto* b : { &fill, &outer, &inner })
        if (b->r <= 0.0f || std::abs (b->x0 + b->r - cornerLeft) > 1.0e-3f || std::abs (b->x1 - b->r - cornerRight) > 1.0e-3f
            || (b->roundTop && std::abs (b->y0 + b->r - cornerTop) > 1.0e-3f)
            || (b->roundBottom && std::abs (b->y1 - b->r - cornerBottom) > 1.0e-3f))
            sharedCorner = false;
    // Columns [area.x, leftEnd) and [rightStart, area.right) lie in the corners' columns.
    const int leftEnd = std::max (area.getX(), (int) std::ceil (cornerLeft - 0.5f));
    const int rightStart = std::min (area.getRight(), (int) std::floor (cornerRight - 0.5f) + 1);
    // Columns wholly inside every box, where the levels along a row do not change.
    const float innerX0 = hollow ? inner.x0 : fill.x0, innerX1 = hollow ? inner.x1 : fill.x1;
    const int midLeft = std::max (area.getX(), (int) std::ceil (std::max ({ fill.x0, outer.x0, innerX0 })));
    const int midRight = std::min (area.getRight(), (int) std::floor (std::min ({ fill.x1, outer.x1, innerX1 })));

    for (int py = area.getY(); py < area.getBottom(); ++py)
    {
        auto* line = reinterpret_cast<juce::PixelARGB*> (out.getLinePointer (py));
        const float centreY = (float) py + 0.5f;
        const bool cornerRow = centreY < cornerTop || centreY > cornerBottom;
        const float rowFill = span (fill.y0, fill.y1, py);
        const float rowOuter = span (outer.y0, outer.y1, py);
        const float rowInner = hollow ? span (inner.y0, inner.y1, py) : 0.0f;

        auto pixel = [&] (int px)
        {
            auto& p = line[px];
            if (cornerRow && (px < leftEnd || px >= rightStart) && sharedCorner)
            {
                // One distance to the corner's centre serves the three boxes.
                const float cx = (float) px + 0.5f;
                const float dx = cx < cornerLeft ? cornerLeft - cx : (cx > cornerRight ? cx - cornerRight : 0.0f);
                const float dy = centreY < cornerTop ? cornerTop - centreY : centreY - cornerBottom;
                const float dist = (dx > 0.0f && dy > 0.0f) ? std::sqrt (dx * dx + dy * dy) : 0.0f;
                const auto i = (size_t) (px - area.getX());
                auto share = [dist, dx, dy] (float boxShare, float r)
                {
                    return dx > 0.0f && dy > 0.0f ? std::min (boxShare, std::max (0.0f, std::min (1.0f, r + 0.5f - dist))) : boxShare;
                };
                rollBlendLevel (p, colour, opaque, rollCoverageLevel (share (colFill[i] * rowFill, fill.r)));
                if (ring)
                {
                    const float o = share (colOuter[i] * rowOuter, outer.r);
                    const float in = hollow ? share (colInner[i] * rowInner, inner.r) : 0.0f;
                    rollBlendLevel (p, ringColour, ringOpaque, rollCoverageLevel (std::max (0.0f, o - in)));
                }
                return;
            }
            if (cornerRow && (px < leftEnd || px >= rightStart))
            {
                rollBlendLevel (p, colour, opaque, rollCoverageLevel (rollBoxCoverage (fill, px, py)));
                if (ring)
                {
                    const float o = rollBoxCoverage (outer, px, py);
                    const float i = hollow ? rollBoxCoverage (inner, px, py) : 0.0f;
                    rollBlendLevel (p, ringColour, ringOpaque, rollCoverageLevel (std::max (0.0f, o - i)));
                }
                return;
            }
            const auto i = (size_t) (px - area.getX());
            rollBlendLevel (p, colour, opaque, rollCoverageLevel (colFill[i] * rowFill));
            if (ring)
                rollBlendLevel (p, ringColour, ringOpaque,
                                rollCoverageLevel (std::max (0.0f, colOuter[i] * rowOuter - colInner[i] * rowInner)));
        };

        int spanLeft = midLeft, spanRight = midRight;
        if (cornerRow)
        {
            spanLeft = std::max (spanLeft, leftEnd);
            spanRight = std::min (spanRight, rightStart);
        }
        if (spanRight <= spanLeft)
        {
            for (int px = area.getX(); px < area.getRight(); ++px)
                pixel (px);
            continue;
        }
        const bool wholeRow = rowFill >= 1.0f && rowOuter >= 1.0f && (! hollow || rowInner >= 1.0f) && ! cornerRow;
        auto edgePixels = [&] (int from, int to)
        {
            if (! wholeRow)
            {
                for (int px = from; px < to; ++px)
                    pixel (px);
                return;
            }
            for (int px = from; px < to; ++px)
            {
                const auto i = (size_t) (px - area.getX());
                rollBlendLevel (line[px], colour, opaque, plainFill[i]);
                rollBlendLevel (line[px], ringColour, ringOpaque, plainRing[i]);
            }
        };
        edgePixels (area.getX(), spanLeft);
        const int fillLevel = rollCoverageLevel (rowFill);
        const int ringLevel = ring ? rollCoverageLevel (std::max (0.0f, rowOuter - rowInner)) : 0;
        if (fillLevel >= 255 && ringLevel <= 0 && opaque)
        {
            std::fill (line + spanLeft, line + spanRight, colour);
        }
        else
        {
            for (int px = spanLeft; px < spanRight; ++px)
            {
                rollBlendLevel (line[px], colour, opaque, fillLevel);
                rollBlendLevel (line[px], ringColour, ringOpaque, ringLevel);
            }
        }
        edgePixels (spanRight, area.getRight());
    }
}

juce::Rectangle<int> PianoRollWidget::glowDeviceArea (juce::Rectangle<int> lit, int f, juce::Rectangle<int> clip)
{
    if (f == 1)
        return lit.getIntersection (clip);
    // At half resolution a device pixel mixes its nearest glow pixels, so the lit glow reaches
    // one device pixel further on each side.
    return juce::Rectangle<int> (lit.getX() * 2 - 1, lit.getY() * 2 - 1, lit.getWidth() * 2 + 2, lit.getHeight() * 2 + 2)
        .getIntersection (clip);
}

HARMOLUX_WIDE_VECTORS void PianoRollWidget::composeGlow (juce::Image::BitmapData& out, const juce::Image::BitmapData& below,
                                   juce::Rectangle<int> lit, int f, juce::Rectangle<int> clip)
{
    const juce::Image::BitmapData glow (glowLayer, juce::Image::BitmapData::readOnly);
    const auto litDevice = glowDeviceArea (lit, f, clip);
    if (litDevice.isEmpty())
        return;
    auto belowRow = [&] (int y) { return reinterpret_cast<const juce::uint32*> (below.getLinePointer (y)) + litDevice.getX(); };
    auto outRow = [&] (int y) { return reinterpret_cast<juce::uint32*> (out.getLinePointer (y)) + litDevice.getX(); };
    if (f == 1)
    {
        for (int y = litDevice.getY(); y < litDevice.getBottom(); ++y)
            blendPremultipliedRow (reinterpret_cast<const juce::uint32*> (glow.getLinePointer (y)) + litDevice.getX(), belowRow (y),
                          outRow (y), litDevice.getWidth());
        return;
    }

    // Half resolution: glow pixel (i, j) stands at the centre of device pixels 2i..2i+1 and
    // 2j..2j+1; each device pixel mixes its four nearest glow pixels 9:3:3:1 (edges repeated).
    const int gw = glow.width, gh = glow.height;
    const int i0 = std::max (0, litDevice.getX() / 2 - 1), i1 = std::min (gw, (litDevice.getRight() + 1) / 2 + 1);
    const int count = i1 - i0;
    const auto channels = (size_t) count * 4;
    // The vertical mix of a row with one glow pixel more on either side (edges repeated).
    glowWide.resize (channels + 8);
    glowDevice.resize ((size_t) count * 2);
    for (int y = litDevice.getY(); y < litDevice.getBottom(); ++y)
    {
        const int j = y / 2;
        const int other = juce::jlimit (0, gh - 1, (y & 1) == 0 ? j - 1 : j + 1);
        const auto* near = glow.getLinePointer (j) + (size_t) i0 * 4;
        const auto* far = glow.getLinePointer (other) + (size_t) i0 * 4;
        juce::uint16* v = glowWide.data() + 4;
        for (size_t k = 0; k < channels; ++k)
            v[k] = (juce::uint16) (3 * near[k] + far[k]);
        for (size_t k = 0; k < 4; ++k)
        {
            v[k - 4] = v[k];
            v[channels + k] = v[channels - 4 + k];
        }

        // Each glow pixel gives its left device pixel 3:1 with the one before it and its right
        // one 3:1 with the one after it.
        auto* pairs = glowDevice.data();
        int i = 0;
#if defined(__SSE2__)
        const __m128i rounding = _mm_set1_epi16 (8);
        for (; i + 2 <= count; i += 2)
        {
            // Two glow pixels, their four channels in 16-bit lanes, and their neighbours.
            const auto* at = v + (size_t) i * 4;
            const __m128i centre = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (at));
            const __m128i before = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (at - 4));
            const __m128i after = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (at + 4));
            const __m128i centre3 = _mm_add_epi16 (_mm_add_epi16 (centre, centre), _mm_add_epi16 (centre, rounding));
            const __m128i left = _mm_srli_epi16 (_mm_add_epi16 (centre3, before), 4);
            const __m128i right = _mm_srli_epi16 (_mm_add_epi16 (centre3, after), 4);
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (pairs + 2 * i),
                              _mm_packus_epi16 (_mm_unpacklo_epi64 (left, right), _mm_unpackhi_epi64 (left, right)));
        }
#endif
        for (; i < count; ++i)
        {
            const auto* at = v + (size_t) i * 4;
            juce::uint8 left[4], right[4];
            for (size_t c = 0; c < 4; ++c)
            {
                left[c] = (juce::uint8) ((3u * at[c] + at[c - 4] + 8u) >> 4);
                right[c] = (juce::uint8) ((3u * at[c] + at[c + 4] + 8u) >> 4);
            }
            std::memcpy (pairs + 2 * i, left, 4);
            std::memcpy (pairs + 2 * i + 1, right, 4);
        }
        blendPremultipliedRow (glowDevice.data() + (litDevice.getX() - 2 * i0), belowRow (y), outRow (y), litDevice.getWidth());
    }
}

void PianoRollWidget::paintLayer (juce::Graphics& g, bool glowOn, float radius, bool withBars)
{
    const float ctxScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const float s = std::isfinite (ctxScale) && ctxScale > 0.0f ? ctxScale : 1.0f;
    const int layerW = juce::jlimit (1, 8192, (int) std::ceil ((float) getWidth() * s));
    const int layerH = juce::jlimit (1, 8192, (int) std::ceil ((float) getHeight() * s));
    const auto clip = g.getClipBounds().getIntersection (getLocalBounds());
    if (clip.isEmpty())
        return;
    const auto clipDevice = juce::Rectangle<float> ((float) clip.getX() * s, (float) clip.getY() * s,
                                                    (float) clip.getWidth() * s, (float) clip.getHeight() * s)
                                .getSmallestIntegerContainer()
                                .getIntersection ({ 0, 0, layerW, layerH });
    if (clipDevice.isEmpty())
        return;

    if (! rollLayer.isValid() || rollLayer.getWidth() != layerW || rollLayer.getHeight() != layerH)
        rollLayer = juce::Image (juce::Image::ARGB, layerW, layerH, true, juce::SoftwareImageType());

    // The backdrop: the tinted surface and the guides, drawn by the renderer onto a clear image
    // whenever what it shows changes.
    backdropRects.clear();
    if (bgGuides[1])
    {
        for (int note = frame.lo; note <= frame.hi; ++note)
            if (note % 12 == 0)
                if (const auto [left, right] = keySpan (note, frame.mapping); left != right)
                    backdropRects.push_back ({ left, 0.0f, 1.0f, frame.height });
        backdropRects.push_back ({ 0.0f, frame.edgeY - 0.75f, frame.width, 1.5f });
    }
    const auto surface = juce::Colour (themePalette().surface).withAlpha (0.35f);
    const auto guide = juce::Colour (themePalette().outline);
    juce::uint64 key = hashCombine ((juce::uint64) layerW * 65536u + (juce::uint64) layerH, (juce::uint64) juce::roundToInt (s * 1000.0f));
    key = hashCombine (key, bgGuides[0] ? (juce::uint64) surface.getARGB() : 1u);
    key = hashCombine (key, (juce::uint64) guide.getARGB());
    for (const auto& r : backdropRects)
    {
        key = hashCombine (key, (juce::uint64) (juce::uint32) juce::roundToInt (r.getX() * 64.0f) << 32
                                    | (juce::uint64) (juce::uint32) juce::roundToInt (r.getY() * 64.0f));
        key = hashCombine (key, (juce::uint64) (juce::uint32) juce::roundToInt (r.getWidth() * 64.0f) << 32
                                    | (juce::uint64) (juce::uint32) juce::roundToInt (r.getHeight() * 64.0f));
    }
    if (key != backdropKey || ! backdrop.isValid())
    {
        backdrop = juce::Image (juce::Image::ARGB, layerW, layerH, true, juce::SoftwareImageType());
        juce::Graphics bg (backdrop);
        bg.addTransform (juce::AffineTransform::scale (s));
        if (bgGuides[0])
        {
            bg.setColour (surface);
            bg.fillRoundedRectangle (0.0f, 0.0f, (float) getWidth(), (float) getHeight(), 4.0f);
        }
        bg.setColour (guide);
        for (const auto& r : backdropRects)
            bg.fillRect (r);
        backdropKey = key;
    }

    // What JUCE's blit must cover: everything under a backdrop, else the tiles something touched.
    const int tilesX = (layerW + rollLayerTile - 1) / rollLayerTile, tilesY = (layerH + rollLayerTile - 1) / rollLayerTile;
    const bool whole = bgGuides[0];
    layerTiles.assign ((size_t) (tilesX * tilesY), 0);
    auto markTiles = [&] (juce::Rectangle<int> r)
    {
        r = r.getIntersection (clipDevice);
        if (whole || r.isEmpty())
            return;
        for (int ty = r.getY() / rollLayerTile; ty <= (r.getBottom() - 1) / rollLayerTile; ++ty)
            for (int tx = r.getX() / rollLayerTile; tx <= (r.getRight() - 1) / rollLayerTile; ++tx)
                layerTiles[(size_t) (ty * tilesX + tx)] = 1;
    };

    // The glow is measured first so that it can be composed over the backdrop band by band.
    juce::Rectangle<int> lit, litDevice;
    int f = 1;
    if (glowOn && ! bars.empty() && radius > 0.5f)
    {
        // Half resolution only where the steps are a pixel or so apart and so make a smooth ramp.
        const float deviceRadius = radius * s;
        f = deviceRadius >= 6.0f && deviceRadius / (float) glowPassCount (radius) <= 1.6f ? 2 : 1;
        lit = renderGlow (radius, s, clipDevice, f);
        if (! lit.isEmpty())
            litDevice = glowDeviceArea (lit, f, clipDevice);
    }

    for (const auto& r : backdropRects)
        markTiles (r.transformedBy (juce::AffineTransform::scale (s)).getSmallestIntegerContainer().expanded (1));
    if (! lit.isEmpty())
        markTiles ({ lit.getX() * f - 1, lit.getY() * f - 1, lit.getWidth() * f + 2, lit.getHeight() * f + 2 });

    // The bars in drawing order, white keys' first, with the device rows each may touch.
    barOrder.clear();
    if (withBars)
        for (const bool black : { false, true })
            for (const auto& bar : bars)
                if (bar.isBlack == black)
                {
                    const auto reach = juce::Rectangle<float> (bar.x * s, bar.y * s, bar.width * s, bar.height * s)
                                           .getSmallestIntegerContainer()
                                           .expanded ((int) std::ceil (0.5f * s) + 1);
                    markTiles (reach);
                    barOrder.push_back ({ &bar, reach.getY(), reach.getBottom() });
                }

    juce::Graphics::ScopedSaveState state (g);
    g.setOpacity (1.0f);
    std::optional<SoftwareTargetBlit> direct;
    if (s == 1.0f)
    {
        direct.emplace (g);
        if (! direct->isAvailable())
            direct.reset();
    }

    // Band by band: the backdrop and the glow, the bars over them, and (on a software target) the
    // band blended into the target while its pixels are still in the cache.
    {
        juce::Image::BitmapData out (rollLayer, juce::Image::BitmapData::readWrite);
        const juce::Image::BitmapData from (backdrop, juce::Image::BitmapData::readOnly);
        auto copyBackdrop = [&] (juce::Rectangle<int> r)
        {
            for (int y = r.getY(); y < r.getBottom(); ++y)
                std::memcpy (out.getPixelPointer (r.getX(), y), from.getPixelPointer (r.getX(), y), (size_t) r.getWidth() * 4);
        };
        for (int top = clipDevice.getY(); top < clipDevice.getBottom(); top += rollLayerBand)
        {
            const auto band = clipDevice.withTop (top).withBottom (std::min (top + rollLayerBand, clipDevice.getBottom()));
            // Where the glow shows it is composed over the backdrop straight into the layer; the
            // backdrop is copied only around it.
            const auto litBand = litDevice.getIntersection (band);
            if (litBand.isEmpty())
            {
                copyBackdrop (band);
            }
            else
            {
                copyBackdrop (band.withBottom (litBand.getY()));
                copyBackdrop (band.withTop (litBand.getBottom()));
                const auto rows = band.withTop (litBand.getY()).withBottom (litBand.getBottom());
                copyBackdrop (rows.withRight (litBand.getX()));
                copyBackdrop (rows.withLeft (litBand.getRight()));
                composeGlow (out, from, lit, f, band);
            }
            for (const auto& b : barOrder)
                if (b.top < band.getBottom() && b.bottom > band.getY())
                    rasteriseBar (out, *b.bar, s, band);
            if (direct)
                direct->blend (out, 0, 0, band);
        }
    }
    if (direct)
        return;

    if (! whole)
    {
        // Runs of touched tiles along each tile row: disjoint rectangles.
        juce::RectangleList<int> logicalDirty;
        for (int ty = 0; ty < tilesY; ++ty)
            for (int tx = 0; tx < tilesX;)
            {
                if (layerTiles[(size_t) (ty * tilesX + tx)] == 0)
                {
                    ++tx;
                    continue;
                }
                int runEnd = tx;
                while (runEnd < tilesX && layerTiles[(size_t) (ty * tilesX + runEnd)] != 0)
                    ++runEnd;
                const auto r = juce::Rectangle<int> (tx * rollLayerTile, ty * rollLayerTile, (runEnd - tx) * rollLayerTile, rollLayerTile)
                                   .getIntersection ({ 0, 0, layerW, layerH });
                logicalDirty.add (r.toFloat().transformedBy (juce::AffineTransform::scale (1.0f / s)).getSmallestIntegerContainer());
                tx = runEnd;
            }
        if (logicalDirty.isEmpty())
            return;
        g.reduceClipRegion (logicalDirty);
    }
    if (s == 1.0f)
        g.drawImageAt (rollLayer, 0, 0);
    else
        g.drawImageTransformed (rollLayer, juce::AffineTransform::scale (1.0f / s));
}

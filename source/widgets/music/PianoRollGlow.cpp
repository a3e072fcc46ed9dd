#include "widgets/music/PianoRollWidget.h"

#include <algorithm>
#include <cmath>
#include <limits>

// The bars' glow: for each colour (and fade step) a stack of rounded rectangles grown in equal
// steps up to the glow radius, each filled faintly, so the halo darkens in steps toward the bar.
// Filling those paths one after another cost over ten times the rest of the paint. Every grown
// rectangle is the bar's own rounded rectangle pushed out by the step, so one signed distance per
// pixel tells which steps cover it and by how much; the steps' alphas combine into one level per
// distance, looked up from a small table. The halo is composed into a layer the size of the
// widget and drawn once over the background, in the same colour order as the steps were.

namespace
{
// Signed distance from a point to a rounded rectangle given by its centre, half sides and corner
// radius (negative inside).
inline float rollGlowRoundedDistance (float px, float py, float cx, float cy, float hx, float hy, float r) noexcept
{
    const float qx = std::abs (px - cx) - (hx - r);
    const float qy = std::abs (py - cy) - (hy - r);
    const float ox = std::max (qx, 0.0f), oy = std::max (qy, 0.0f);
    const float outside = (ox == 0.0f || oy == 0.0f) ? ox + oy : std::sqrt (ox * ox + oy * oy);
    return outside + std::min (std::max (qx, qy), 0.0f) - r;
}

// Table resolution: entries per device pixel of distance.
constexpr float rollGlowTableSteps = 16.0f;

// Side of the squares in which the layer keeps track of what it has drawn, in device pixels.
constexpr int rollGlowTile = 32;
} // namespace

void PianoRollWidget::drawGlow (juce::Graphics& g, float radius)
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
    if (glowOrder.empty())
        return;
    std::stable_sort (glowOrder.begin(), glowOrder.end(),
                      [] (const auto& a, const auto& b) { return a.first < b.first; });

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

    if (! glowLayer.isValid() || glowLayer.getWidth() != layerW || glowLayer.getHeight() != layerH)
    {
        glowLayer = juce::Image (juce::Image::ARGB, layerW, layerH, true, juce::SoftwareImageType());
        glowDirty.clear();
    }
    // The layer is clear outside the tiles the last glow touched.
    for (const auto& r : glowDirty)
        glowLayer.clear (r);
    glowDirty.clear();
    const int tilesX = (layerW + rollGlowTile - 1) / rollGlowTile, tilesY = (layerH + rollGlowTile - 1) / rollGlowTile;
    glowTiles.assign ((size_t) (tilesX * tilesY), 0);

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
        int x0, x1, y0, y1; // device pixels it may touch, clipped
    };
    std::vector<Shape> shapes;
    std::vector<juce::Rectangle<int>> cutRects;
    std::vector<std::pair<int, int>> rowCuts;
    std::vector<const Shape*> active;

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
        if (table.size() != (size_t) tableSize)
        {
            // Each entry is what the steps covering that distance leave on a clear pixel, with
            // the same integer blends a path fill makes, less the rounding those blends would
            // have taken from the colour below it (it is composed in a single blend).
            const auto stepSource = stepColour.getPixelARGB();
            table.resize ((size_t) tableSize);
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
            sh.x0 = std::max (clipDevice.getX(), (int) std::floor (sh.cx - sh.hx - reach));
            sh.x1 = std::min (clipDevice.getRight(), (int) std::ceil (sh.cx + sh.hx + reach));
            sh.y0 = std::max (clipDevice.getY(), (int) std::floor (sh.cy - sh.hy - reach));
            sh.y1 = std::min (clipDevice.getBottom(), (int) std::ceil (sh.cy + sh.hy + reach));
            if (sh.x0 >= sh.x1 || sh.y0 >= sh.y1)
                continue;
            shapes.push_back (sh);
            groupTop = std::min (groupTop, sh.y0);
            groupBottom = std::max (groupBottom, sh.y1);
            for (int ty = sh.y0 / rollGlowTile; ty <= (sh.y1 - 1) / rollGlowTile; ++ty)
                for (int tx = sh.x0 / rollGlowTile; tx <= (sh.x1 - 1) / rollGlowTile; ++tx)
                    glowTiles[(size_t) (ty * tilesX + tx)] = 1;
        }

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
            const float py = (float) y + 0.5f;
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
                    // distances; well inside an opaque bar nothing needs measuring.
                    const float edgeY = dy - sh.hy;
                    int innerLeft = sh.x1, innerRight = sh.x1;
                    if (sh.opaque && edgeY <= -1.5f)
                    {
                        innerLeft = std::max (sh.x0, (int) std::ceil (sh.cx - sh.hx + 1.0f));
                        innerRight = std::min (sh.x1, (int) std::floor (sh.cx + sh.hx - 2.0f) + 1);
                    }
                    for (int px = sh.x0; px < sh.x1; ++px)
                    {
                        if (px == innerLeft && innerRight > innerLeft)
                        {
                            std::fill (distance + px, distance + innerRight, hidden);
                            px = innerRight - 1;
                            continue;
                        }
                        const float d = std::max (std::abs ((float) px + 0.5f - sh.cx) - sh.hx, edgeY);
                        distance[px] = std::min (distance[px], sh.opaque && d <= -1.5f ? hidden : d);
                    }
                    continue;
                }
                for (int px = sh.x0; px < sh.x1; ++px)
                {
                    const float d = rollGlowRoundedDistance ((float) px + 0.5f, py, sh.cx, sh.cy, sh.hx, sh.hy, sh.r);
                    distance[px] = std::min (distance[px], sh.opaque && d <= -1.5f ? hidden : d);
                }
            }

            const float logicalY = py / s;
            rowCuts.clear();
            for (const auto& c : cutRects)
                if (logicalY >= (float) c.getY() && logicalY < (float) c.getBottom())
                    rowCuts.emplace_back ((int) std::ceil ((float) c.getX() * s - 0.5f),
                                          (int) std::ceil ((float) c.getRight() * s - 0.5f));
            for (const auto& c : rowCuts)
                for (int px = std::max (c.first, rowLeft); px < std::min (c.second, rowRight); ++px)
                    distance[px] = hidden;

            auto* line = reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (y));
            for (int px = rowLeft; px < rowRight; ++px)
            {
                const float d = distance[px];
                // Deeper inside than the table reaches, every step covers the pixel fully.
                if (! (d <= reach && d > hidden))
                    continue;
                const int index = d <= tableLow ? 0 : std::min (tableSize - 1, (int) ((d - tableLow) * rollGlowTableSteps + 0.5f));
                const auto& entry = table[(size_t) index];
                if (entry.getAlpha() != 0)
                    line[px].blend (entry);
            }
        }
        start = end;
    }

    // Runs of touched tiles along each tile row: disjoint rectangles, so no pixel is drawn twice.
    for (int ty = 0; ty < tilesY; ++ty)
        for (int tx = 0; tx < tilesX;)
        {
            if (glowTiles[(size_t) (ty * tilesX + tx)] == 0)
            {
                ++tx;
                continue;
            }
            int runEnd = tx;
            while (runEnd < tilesX && glowTiles[(size_t) (ty * tilesX + runEnd)] != 0)
                ++runEnd;
            glowDirty.push_back (juce::Rectangle<int> (tx * rollGlowTile, ty * rollGlowTile, (runEnd - tx) * rollGlowTile,
                                                       rollGlowTile)
                                     .getIntersection ({ 0, 0, layerW, layerH }));
            tx = runEnd;
        }
    if (glowDirty.empty())
        return;

    juce::Graphics::ScopedSaveState state (g);
    juce::RectangleList<int> logicalDirty;
    for (const auto& r : glowDirty)
        logicalDirty.add (r.toFloat().transformedBy (juce::AffineTransform::scale (1.0f / s)).getSmallestIntegerContainer());
    g.reduceClipRegion (logicalDirty);
    g.setOpacity (1.0f);
    if (s == 1.0f)
        g.drawImageAt (glowLayer, 0, 0);
    else
        g.drawImageTransformed (glowLayer, juce::AffineTransform::scale (1.0f / s));
}

// The spectrum's drawing: guides, bars, the filled and stroked curve with its glow, the ghost
// line and the note readout, on the GPU as one batch of meter quads or on the CPU with paths.

#include "widgets/audio/SpectrumWidget.h"

#include "engine/AudioRing.h"
#include "fx/Bloom.h"
#include "look/BrightenColour.h"
#include "look/ColourMaps.h"
#include "look/ColourOverride.h"
#include "look/ThemePalette.h"

#include <algorithm>
#include <cmath>

namespace
{
/** The slopes of a monotone cubic through the points (Fritsch and Carlson): each piece passes
    through its two points and never overshoots them, so a peak is drawn at its own height and
    the curve never dips below a flat stretch. Points ascend in x. */
void curveSlopes (const std::vector<juce::Point<float>>& pts, std::vector<float>& slopes)
{
    const size_t n = pts.size();
    slopes.assign (n, 0.0f);
    if (n < 2)
        return;
    // Points closer than a millionth in x count as level, so that two points at one place never
    // cause a division by zero.
    auto secant = [&pts] (size_t i)
    {
        const float dx = pts[i + 1].x - pts[i].x;
        return dx > 1.0e-6f ? (pts[i + 1].y - pts[i].y) / dx : 0.0f;
    };
    // The two ends have a neighbour on one side only and take the slope of that single piece. The
    // return above guarantees that n - 2 does not wrap around.
    slopes.front() = secant (0);
    slopes.back() = secant (n - 2);
    for (size_t i = 1; i + 1 < n; ++i)
    {
        // Slopes of 1 and 3 around a point give 2 * 1 * 3 / 4 = 1.5, nearer the gentler side than
        // the plain mean of 2. Slopes of -2 and 1 have a negative product and give 0. The same
        // test catches two zero slopes, whose sum would otherwise be the divisor.
        const float before = secant (i - 1), after = secant (i);
        // A turning point (or a flat side) stays flat; elsewhere the harmonic mean keeps the
        // piece inside its two points.
        slopes[i] = before * after <= 0.0f ? 0.0f : 2.0f * before * after / (before + after);
    }
}

/** The curve through the points: one cubic piece between each two neighbours (the ends of a
    piece a third of its width apart in x, so x runs evenly along it). */
void smoothCurvePath (const std::vector<juce::Point<float>>& pts, juce::Path& path)
{
    path.clear();
    if (pts.empty())
        return;
    // The buffer keeps its memory between calls on the same thread. curveSlopes refills it
    // completely, so nothing of the previous curve remains.
    thread_local std::vector<float> slopes;
    curveSlopes (pts, slopes);
    path.startNewSubPath (pts.front());
    for (size_t i = 0; i + 1 < pts.size(); ++i)
    {
        const auto a = pts[i], b = pts[i + 1];
        // A cubic with its control points a third of the width inward leaves a and b with exactly
        // the slopes given. From (0, 10) to (3, 16) with a slope of 2 at both ends, the control
        // points are (1, 12) and (2, 14), which makes a straight line.
        const float third = (b.x - a.x) / 3.0f;
        path.cubicTo ({ a.x + third, a.y + slopes[i] * third }, { b.x - third, b.y - slopes[i + 1] * third }, b);
    }
}

/** A straight polyline along the points for the wide, faint glow strokes under the curve: the
    smoothing cannot be seen there, and every second point is enough (the higher of each pair,
    so peaks keep their glow). It rasterises at a fraction of the cost of the full curve. */
void glowPolyline (const std::vector<juce::Point<float>>& pts, juce::Path& path)
{
    path.clear();
    if (pts.empty())
        return;
    // About half the points become line segments, and a path stores a marker and two coordinates
    // for each, so two values per point and a few spare avoid growing it on the way.
    path.preallocateSpace ((int) pts.size() * 2 + 6);
    path.startNewSubPath (pts.front());
    // The smaller y is the higher point on screen. The first and last points are added outside the
    // loop, so the glow spans the full width of the curve whatever the pairs choose.
    for (size_t i = 1; i + 1 < pts.size(); i += 2)
        path.lineTo (pts[i].y <= pts[i + 1].y ? pts[i] : pts[i + 1]);
    path.lineTo (pts.back());
}

/** The heights of the same curve at x = x0 + c for c = 0..columns (the ends held flat beyond the
    first and last point). */
void sampleSmoothCurve (const std::vector<juce::Point<float>>& pts, float x0, int columns, std::vector<float>& out)
{
    // One more height than columns: the GPU drawing reads entry c as the left edge of a column and
    // entry c + 1 as its right edge.
    out.resize ((size_t) columns + 1);
    if (pts.empty())
    {
        std::fill (out.begin(), out.end(), 0.0f);
        return;
    }
    thread_local std::vector<float> slopes;
    curveSlopes (pts, slopes);
    size_t piece = 0;
    for (int c = 0; c <= columns; ++c)
    {
        const float x = x0 + (float) c;
        // A single point has no piece to evaluate, so it must leave here, before pts[piece + 1] is
        // read.
        if (x <= pts.front().x || pts.size() < 2)
        {
            out[(size_t) c] = x <= pts.front().x ? pts.front().y : pts.back().y;
            continue;
        }
        // x only grows from column to column, so the search goes on from the last piece and walks
        // the points once in all. The bound piece + 2 keeps the piece's right-hand point inside
        // the list.
        while (piece + 2 < pts.size() && x > pts[piece + 1].x)
            ++piece;
        const auto a = pts[piece], b = pts[piece + 1];
        // After the search this holds at the piece's right-hand point and beyond the last point,
        // where the curve stays at the last height.
        if (x >= b.x)
        {
            out[(size_t) c] = b.y;
            continue;
        }
        // The cubic Hermite piece at t (x runs evenly along it).
        const float dx = b.x - a.x;
        // Halfway along (t = 0.5) both heights weigh 0.5 and the slopes weigh 0.125 and -0.125
        // times the width. Heights of 10 and 20 with flat ends therefore give 15.
        const float t = dx > 1.0e-6f ? (x - a.x) / dx : 1.0f, t2 = t * t, t3 = t2 * t;
        out[(size_t) c] = (2.0f * t3 - 3.0f * t2 + 1.0f) * a.y + (t3 - 2.0f * t2 + t) * dx * slopes[piece]
                          + (-2.0f * t3 + 3.0f * t2) * b.y + (t3 - t2) * dx * slopes[piece + 1];
    }
}

juce::String guideLabel (int hz)
{
    return hz < 1000 ? juce::String (hz) : juce::String ((double) hz / 1000.0) + "k";
}
} // namespace

// Works out the place and the tilt in dB of the bins once and keeps them until the axis changes,
// which spares the logarithms on most paints. It must run before buildPoints, which reads both
// tables and takes the plot width from cacheWidth.
void SpectrumWidget::refreshBinCache (double fs, float pw)
{
    const int bins = analyser.bins();
    // Everything the two tables depend on is compared here. A new setting that moves a bin or
    // changes its tilt has to join this test and the copies below, or the tables would go stale.
    if (bins == cacheBins && fs == cacheRate && juce::approximatelyEqual (pw, cacheWidth) && scale == cacheScale
        && juce::approximatelyEqual (spectrumSlope, cacheSlope) && (int) binX.size() == bins)
        return;
    cacheBins = bins;
    cacheRate = fs;
    cacheWidth = pw;
    cacheScale = scale;
    cacheSlope = spectrumSlope;
    binX.resize ((size_t) bins);
    binSlope.resize ((size_t) bins);
    for (int i = 0; i < bins; ++i)
    {
        // The centre frequency of the bin: at 48000 Hz and a size of 2048 the bins lie 23.4375 Hz
        // apart, so bin 43 is at about 1008 Hz.
        const auto f = (float) ((double) i * fs / (double) analyser.size);
        binX[(size_t) i] = frequencyToX (f, fs, pw);
        // The tilt is in dB per octave around 1000 Hz: a slope of 3 adds 3 dB at 2000 Hz and takes
        // 3 dB off at 500 Hz. The lower limit of 1 Hz keeps bin 0 away from the logarithm of zero.
        binSlope[(size_t) i] = std::abs (spectrumSlope) < 0.0001f ? 0.0f
                                                                   : std::log2 (std::max (f, 1.0f) / 1000.0f) * spectrumSlope;
    }
}

// The smoothed level with the tilt added. A level at or below -90 dB gets no tilt, or a positive
// slope would lift silence off the baseline at high frequencies. A bin beyond the tilt table
// counts as untilted instead of reading past its end.
float SpectrumWidget::displayedLevel (int bin) const noexcept
{
    const float s = analyser.smoothDb[(size_t) bin];
    return s <= -90.0f ? -90.0f : s + (bin < (int) binSlope.size() ? binSlope[(size_t) bin] : 0.0f);
}

// The height of the bright cap on a bar: 2 pixels up to an emphasis of 1, then 3 more for each
// further 1, so an emphasis of 2 gives 5. The cap stays within the bar but is at least 1 pixel
// high.
int SpectrumWidget::barCapHeight (float emphasis, int barHeight) noexcept
{
    return std::max (std::min (barHeight, (int) std::lround (std::max (emphasis - 1.0f, 0.0f) * 3.0f + 2.0f)), 1);
}

// Turns the bins into the points that both renderers draw, in logical pixels with the 3 pixel
// margin included. Points, ghost points and, when a highlight is on, highlight values are pushed
// together, so one index means the same place in all three lists.
void SpectrumWidget::buildPoints (double fs, float yb, float ph)
{
    const int bins = analyser.bins();
    const float pw = cacheWidth;
    const bool lit = highlight.active() && ! highlightValues.empty();
    // Bins less than a pixel from the last point are merged into it, so the plot width bounds the
    // number of points and the pushes below need not reallocate.
    const size_t capacity = (size_t) std::max (pw, 0.0f) + 8;
    points.clear();
    ghostPoints.clear();
    pointHighlights.clear();
    points.reserve (capacity);
    ghostPoints.reserve (capacity);
    pointHighlights.reserve (capacity);

    for (int j = 1; j < bins; ++j)
    {
        const auto f = (float) ((double) j * fs / (double) analyser.size);
        // Bins below the axis start would all pile up at its left end. At 48000 Hz and a size of
        // 8192, bins 1 to 3 (up to 17.6 Hz) are skipped and bin 4 at 23.4 Hz is the first used.
        if (f < 20.0f)
            continue;
        if ((double) f > fs / 2.0)
            break;
        const float p = analyser.peakDb[(size_t) j];
        const float level = displayedLevel (j);
        // The ghost is tilted by the same rule as the level, so the two curves stay comparable at
        // any slope.
        const float ghost = p <= -90.0f ? -90.0f : p + binSlope[(size_t) j];
        const float x = binX[(size_t) j] + 3.0f;
        const float y = levelToY (level, yb, ph), gy = levelToY (ghost, yb, ph);
        // A bin without a highlight value gets 0.5, the value both renderers also use when no
        // highlight applies.
        const float h = lit && j < (int) highlightValues.size() ? highlightValues[(size_t) j] : 0.5f;

        // The distance is taken from the stored point, whose x stays put while bins merge into it.
        // Bins at 100.0, 100.4 and 100.9 become one point at 100.0, and 101.2 starts the next. The
        // highest level and the highest ghost survive, so a narrow peak is not lost among crowded
        // bins.
        if (! points.empty() && x - points.back().x < 1.0f)
        {
            // The merged point takes the highlight of the bin that gives it its height. This has
            // to come before the height is updated, since afterwards y could no longer be smaller.
            if (lit && y < points.back().y)
                pointHighlights.back() = h;
            points.back().y = std::min (points.back().y, y);
            ghostPoints.back().y = std::min (ghostPoints.back().y, gy);
        }
        else
        {
            points.push_back ({ x, y });
            ghostPoints.push_back ({ x, gy });
            if (lit)
                pointHighlights.push_back (h);
        }
    }
    // The first usable bin can lie well inside the plot, so its point is moved to the left edge
    // and the curve starts there without a gap.
    if (points.size() >= 2)
    {
        points.front().x = 3.0f;
        ghostPoints.front().x = 3.0f;
    }
}

// Fills one colour per column, starting at 0.28 of the map and ending just short of 1: four
// columns take 0.28, 0.46, 0.64 and 0.82. The count is in logical columns on the CPU and device
// columns on the GPU, so it is part of the test for a rebuild.
void SpectrumWidget::updateColourTable (int count)
{
    count = std::max (count, 1);
    if (count == colourCount && colorMap == colourKeyMap && (int) colourTable.size() == count)
        return;
    colourCount = count;
    colourKeyMap = colorMap;
    colourTable.resize ((size_t) count);
    for (int i = 0; i < count; ++i)
        colourTable[(size_t) i] = colourMapColour (colorMap, 0.28f + 0.72f * (float) i / (float) count);
}

// Map 0 takes the accent straight from the theme, so a new theme shows without a rebuilt table.
// For the other maps updateColourTable must have run with the column count in use; columns outside
// the table take its nearest end.
juce::uint32 SpectrumWidget::columnColour (int column) const
{
    if (colorMap == 0 || colourTable.empty())
        return themePalette().accent;
    return colourTable[(size_t) std::clamp (column, 0, (int) colourTable.size() - 1)];
}

// Interpolates the highlight linearly between the two points around a logical x, margin included:
// values of 0.2 at x = 10 and 0.6 at x = 20 give 0.4 at x = 15. Beyond the ends the end values
// hold. If the values do not match the points in number, the answer is 0.5.
float SpectrumWidget::highlightAt (float x) const noexcept
{
    if (pointHighlights.empty() || pointHighlights.size() != points.size())
        return 0.5f;
    if (x <= points.front().x)
        return pointHighlights.front();
    for (size_t i = 1; i < points.size(); ++i)
        if (x <= points[i].x)
        {
            const float span = points[i].x - points[i - 1].x;
            const float t = span > 1.0e-6f ? (x - points[i - 1].x) / span : 1.0f;
            return pointHighlights[i - 1] + (pointHighlights[i] - pointHighlights[i - 1]) * t;
        }
    return pointHighlights.back();
}

// Draws from back to front: background, guides, spectrum, note. The bin cache must be fresh before
// the points are built, and both renderers then work from those points. With fewer than two points
// only the background and the guides appear.
void SpectrumWidget::paint (juce::Graphics& g)
{
    const int shape = drawnShape();
    compareRenderers (shape == 0 ? "spectrumBars" : shape == 1 ? "spectrumCurve" : "spectrumBoth");

    const float W = (float) getWidth(), H = (float) getHeight();
    // A margin of 3 pixels surrounds the plot: a widget of 200 by 100 has a plot of 194 by 94 with
    // its baseline at y = 97.
    const float pw = std::max (W - 6.0f, 0.0f), ph = std::max (H - 6.0f, 0.0f), yb = ph + 3.0f;
    const double fs = tapAnalysisRate (*tap);

    if (showsBackground())
        fillPanelBackground (g, W, H);
    if (showsGuides())
        paintGuides (g, fs, pw, ph, yb);

    if (analyser.bins() <= 1)
        return;
    refreshBinCache (fs, pw);
    buildPoints (fs, yb, ph);
    if (points.size() < 2)
        return;
    // False from the GPU path means the spectrum still has to be drawn, so the CPU path takes over
    // within the same paint.
    if (! paintGpu (g, pw, ph))
        paintCpu (g, pw, ph, yb);
    paintNoteReadout (g, { 3.0f, 3.0f, pw, ph });
}

void SpectrumWidget::paintGuides (juce::Graphics& g, double fs, float pw, float ph, float yb)
{
    const auto& palette = themePalette();
    for (int hz : { 100, 1000, 10000 })
    {
        // A guide at or above half the sample rate is left out, because the axis ends there: at
        // 16000 Hz the 10k line is not drawn.
        if (! ((double) hz < fs / 2.0))
            continue;
        const float x = frequencyToX ((float) hz, fs, pw) + 3.0f;
        g.setColour (juce::Colour (palette.outline));
        // The position is cut to a whole pixel so that the line fills one column instead of
        // blurring over two.
        g.fillRect ((float) (int) x, 3.0f, 1.0f, std::max (yb - 3.0f, 0.0f));
        g.setColour (juce::Colour (palette.textFaint));
        g.setFont (widgetFont (10.0f, 400));
        g.drawText (guideLabel (hz), juce::Rectangle<float> (x + 2.0f, yb - 12.0f, 32.0f, 12.0f),
                    juce::Justification::bottomLeft, true);
    }
    if (pw > 0.0f)
    {
        g.setColour (juce::Colour (palette.outline).withAlpha ((juce::uint8) 128));
        // With the baseline at 97 and a height of 94, -20 dB lies at 97 - 70 / 90 * 94 = 23.9, and
        // its line is drawn at y = 23.
        for (float db : { -20.0f, -40.0f, -60.0f, -80.0f })
            g.fillRect (3.0f, (float) (int) levelToY (db, yb, ph), pw, 1.0f);
    }
}

// Draws the points built by buildPoints in logical pixels: bars first, then glow, fill and stroke
// of the curve, and the ghost on top. curvePath is shared by the fill, the stroke and the ghost,
// so each has to finish with it before the next rebuilds it.
void SpectrumWidget::paintCpu (juce::Graphics& g, float pw, float ph, float yb)
{
    const auto& palette = themePalette();
    const int shape = drawnShape();
    const bool light = themeMode() == 1;
    const float fillAlpha = colorMap == 0 ? 0.55f : 0.85f;
    const bool lit = highlight.active() && pointHighlights.size() == points.size();

    if (shape == 0 || shape == 2)
    {
        updateColourTable ((int) std::max (pw, 1.0f));
        for (size_t k = 0; k < points.size(); ++k)
        {
            const auto p = points[k];
            // A point on the baseline has no bar. Past this test the floor and the ceiling below
            // leave a bar at least one pixel high.
            if (! (p.y < yb))
                continue;
            const int l = (int) std::lround (p.x);
            // A bar ends where the next one begins, both rounded the same way, so neighbours meet
            // without a gap. Points at 10.4 and 11.6 give a bar from 10 to 12.
            const int r = k + 1 < points.size() ? (int) std::lround (points[k + 1].x) : (int) std::lround (p.x + 1.0f);
            const int w = std::max (r - l, 1);
            const int top = (int) std::floor (p.y), bottom = (int) std::ceil (yb);
            const auto colour = columnColour (l - 3);
            const float rise = std::clamp ((yb - p.y) / std::max (ph, 1.0f), 0.0f, 1.0f);
            const float e = highlight.emphasis (lit ? pointHighlights[k] : 0.5f);
            // A bar brightens from 0.85 at the baseline to 1 at full height. An emphasis below 1
            // darkens it on a dark theme but makes it more transparent on a light one: at 0.5 the
            // dark theme halves the gain, while the light theme keeps the gain and halves the
            // alpha.
            const float gain = light ? (0.85f + 0.15f * rise) * std::max (e, 1.0f) : (0.85f + 0.15f * rise) * e;
            const float alpha = light ? std::clamp (e, 0.0f, 1.0f) : 1.0f;
            g.setColour (brightenColour (colour, gain, alpha));
            g.fillRect (l, top, w, bottom - top);
            const int cap = barCapHeight (e, bottom - top);
            g.setColour (brightenColour (colour, 1.45f * gain, alpha));
            g.fillRect (l, top, w, cap);
        }
    }

    if (shape == 1 || shape == 2)
    {
        smoothCurvePath (points, curvePath);
        updateColourTable ((int) std::max (pw, 1.0f));

        auto strokeGradient = [this, pw] (float alphaScale)
        {
            auto stop = [this, alphaScale] (float t)
            {
                return juce::Colour (colourMapColour (colorMap, t)).withMultipliedAlpha (alphaScale);
            };
            // The nine stops run over the same 0.28 to 1 range of the map as the column table, so
            // the stroke matches the colours of the bars and the fill.
            juce::ColourGradient gradient (stop (0.28f), 3.0f, 0.0f, stop (1.0f), pw + 3.0f, 0.0f, false);
            for (int k = 1; k <= 7; ++k)
                gradient.addColour (k / 8.0, stop (0.28f + 0.72f * (float) k / 8.0f));
            return gradient;
        };

        float hmax = 0.0f;
        for (float h : pointHighlights)
            hmax = std::max (hmax, h);
        // The strongest highlight sets the glow of the whole curve: 1 with an amount of 0.5 gives
        // 1.5, and 0 with an amount of 1 would give 0 but is held at 0.25.
        const float strength = lit ? std::max ((2.0f * hmax - 1.0f) * highlight.amount + 1.0f, 0.25f) : 1.0f;
        if (glowEnabledNow() && points.size() > 1 && strength > 0.0f)
        {
            glowPolyline (points, glowPath);
            const float G = effectiveGlowAmount() * strength;
            // Each pair is a width factor on the 1.5 pixel stroke and an alpha, from the widest
            // and faintest (9 pixels at 0.04) to the narrowest. The strokes overlap, so the glow
            // builds up towards the curve.
            static constexpr float layers[][2] = { { 6.0f, 0.04f }, { 4.6f, 0.06f }, { 3.4f, 0.085f }, { 2.4f, 0.115f }, { 1.7f, 0.15f } };
            for (const auto& layer : layers)
            {
                const float a = std::clamp (G * layer[1], 0.0f, 1.0f);
                if (colorMap == 0)
                    g.setColour (juce::Colour (palette.accent).withAlpha ((juce::uint8) std::lround (255.0f * a)));
                else
                    g.setGradientFill (strokeGradient (a));
                g.strokePath (glowPath, juce::PathStrokeType (1.5f * layer[0], juce::PathStrokeType::beveled));
            }
        }

        if (shape == 1)
        {
            auto& area = curvePath; // the stroke below is drawn from a fresh curve
            area.lineTo (points.back().x, yb);
            area.lineTo (points.front().x, yb);
            area.closeSubPath();
            const int columns = (int) std::max (pw, 1.0f);
            // The image is one pixel high with one pixel per column. It is made anew only when the
            // width changes, but its pixels are rewritten on each paint of the fill.
            if (! fillImage.isValid() || fillImage.getWidth() != columns)
                fillImage = juce::Image (juce::Image::ARGB, columns, 1, true);
            {
                // The inner scope ends the write access before the image is used as a fill.
                juce::Image::BitmapData data (fillImage, juce::Image::BitmapData::writeOnly);
                for (int c = 0; c < columns; ++c)
                {
                    const float e = highlight.emphasis (lit ? highlightAt ((float) c + 3.0f) : 0.5f);
                    data.setPixelColour (c, 0, brightenColour (columnColour (c), light ? std::max (e, 1.0f) : e, e * fillAlpha));
                }
            }
            // The tiles start at the plot's corner, so pixel c colours column c + 3, and the
            // repeat downwards gives each column one colour over its full height.
            g.setTiledImageFill (fillImage, 3, 3, 1.0f);
            g.fillPath (area);
        }

        // The fill added the baseline and the sides to curvePath; without this rebuild they would
        // be stroked too.
        if (shape == 1)
            smoothCurvePath (points, curvePath);
        if (colorMap == 0)
            g.setColour (juce::Colour (palette.accent));
        else
            g.setGradientFill (strokeGradient (1.0f));
        g.strokePath (curvePath, juce::PathStrokeType (1.5f));
    }

    if (spectrumPeakHold)
    {
        g.setColour (juce::Colour (palette.textSecondary).withAlpha ((juce::uint8) 178));
        smoothCurvePath (ghostPoints, curvePath);
        g.strokePath (curvePath, juce::PathStrokeType (1.0f));
    }
}

// Collects the same picture as quads in device pixels, in one list for the body and one for what
// glows, and hands both over at the end. The result tells paint whether the spectrum is dealt
// with; false sends it to paintCpu.
bool SpectrumWidget::paintGpu (juce::Graphics& g, float pw, float ph)
{
    const float W = (float) getWidth(), H = (float) getHeight();
    float s = 1.0f;
    const auto step = beginGpuMeterPaint (g, forceCpu, W, H, s);
    if (step == MeterGpuStep::cpu)
        return false;
    // Nothing to draw still counts as handled, otherwise the CPU path would draw after all.
    if (step == MeterGpuStep::nothing)
        return true;

    const int shape = drawnShape();
    const bool light = themeMode() == 1;
    const float fillAlpha = colorMap == 0 ? 0.55f : 0.85f;
    const bool lit = highlight.active() && pointHighlights.size() == points.size();

    devicePoints.resize (points.size());
    deviceGhost.resize (ghostPoints.size());
    for (size_t i = 0; i < points.size(); ++i)
        devicePoints[i] = points[i] * s;
    for (size_t i = 0; i < ghostPoints.size(); ++i)
        deviceGhost[i] = ghostPoints[i] * s;

    // Both edges are rounded to whole device pixels so that the columns between them fall on the
    // pixel grid. At a scale of 1.5 and a plot width of 194 they are 5 and 296, which makes 291
    // columns.
    const auto x0 = (float) std::lround (3.0f * s), x1 = (float) std::lround ((3.0f + pw) * s);
    const int C = std::max ((int) (x1 - x0), 1);
    const float yd = (3.0f + ph) * s;
    updateColourTable (C);

    float hmax = 0.0f;
    for (float h : pointHighlights)
        hmax = std::max (hmax, h);
    // Z takes the overall strength out of the glow quads, because the same term is passed on as
    // the intensity at the end and would otherwise count twice. The lower limit keeps the division
    // by Z from blowing up.
    const float Z = lit ? std::max ((2.0f * hmax - 1.0f) * highlight.amount + 1.0f, 0.15f) : 1.0f;
    bodyQuads.clear();
    glowQuads.clear();

    // The highlight of a device x, from the logical points.
    auto emphasisAt = [this, lit, s] (float x) { return highlight.emphasis (lit ? highlightAt (x / s) : 0.5f); };

    if (shape == 0 || shape == 2)
    {
        for (size_t k = 0; k < devicePoints.size(); ++k)
        {
            const auto p = devicePoints[k];
            if (! (p.y < yd))
                continue;
            const auto l = (float) std::lround (p.x);
            const auto r = k + 1 < devicePoints.size() ? (float) std::lround (devicePoints[k + 1].x) : (float) std::lround (p.x + s);
            const float w = std::max (r - l, 1.0f);
            const float top = std::floor (p.y), bottom = std::ceil (yd);
            const auto colour = columnColour ((int) (l - x0));
            const float rise = std::clamp ((yd - p.y) / std::max (ph * s, 1.0f), 0.0f, 1.0f);
            const float e = highlight.emphasis (lit ? pointHighlights[k] : 0.5f);
            const float gain = light ? (0.85f + 0.15f * rise) * std::max (e, 1.0f) : (0.85f + 0.15f * rise) * e;
            const float alpha = light ? std::clamp (e, 0.0f, 1.0f) : 1.0f;
            addQuad (bodyQuads, l, l + w, top, bottom, brightenColour (colour, gain, alpha).getARGB(), meterQuadFull);
            // The rule of barCapHeight in device pixels: at an emphasis of 1 and a scale of 2 the
            // cap is 4 pixels high.
            const float cap = std::max (std::min (bottom - top, (float) std::lround ((std::max (e - 1.0f, 0.0f) * 3.0f + 2.0f) * s)), 1.0f);
            const auto capColour = brightenColour (colour, 1.45f * gain, alpha).getARGB();
            addQuad (bodyQuads, l, l + w, top, top + cap, capColour, meterQuadFull);
            // Only the caps glow, and only when the bars stand alone; with both shapes the curve
            // supplies the glow.
            if (shape == 0)
                addQuad (glowQuads, l, l + w, top, top + cap, scaleAlpha (capColour, e / Z), meterQuadFull);
        }
    }

    if (shape == 1 || shape == 2)
    {
        sampleSmoothCurve (devicePoints, x0, C, curveHeights);
        for (int c = 0; c < C; ++c)
        {
            const float x = x0 + (float) c;
            const float ya = curveHeights[(size_t) c], yb2 = curveHeights[(size_t) c + 1];
            if (shape == 1)
            {
                const float e = emphasisAt (x);
                const auto colour = brightenColour (columnColour (c), light ? std::max (e, 1.0f) : e,
                                                    std::clamp (e * fillAlpha, 0.0f, 1.0f)).getARGB();
                const float top = std::min (ya, yb2);
                if (top < yd)
                {
                    float edgeEnd = 0.0f;
                    bool done = false;
                    // A level column gets a soft edge one pixel high, centred on the curve, and a
                    // solid body below it. If less than a pixel remains above the baseline there
                    // is no room for both, and one addQuadColumn call covers it.
                    if (std::abs (yb2 - ya) < 0.001f)
                    {
                        if (yd - top < 1.0f)
                        {
                            addQuadColumn (bodyQuads, x, x + 1.0f, top, yd, colour);
                            done = true;
                        }
                        edgeEnd = top + 0.5f;
                    }
                    else
                    {
                        // On a slope the soft edge spans the column's whole height difference and
                        // half a pixel either side: from 10 to 14 it runs from 9.5 to 14.5. It
                        // stops at the baseline, so the fill does not hang below the plot.
                        edgeEnd = std::min (yd, std::max (ya, yb2) + 0.5f);
                    }
                    if (! done)
                    {
                        if (edgeEnd > top - 0.5f)
                            addQuad (bodyQuads, x, x + 1.0f, top - 0.5f, edgeEnd, colour, meterQuadRampUp);
                        if (edgeEnd < yd)
                            addQuad (bodyQuads, x, x + 1.0f, edgeEnd, yd, colour, meterQuadFull);
                    }
                }
            }
            const auto k = columnColour (c);
            addQuadSegment (bodyQuads, x, x + 1.0f, ya, yb2, 1.5f * s, k);
            const float m = lit ? emphasisAt (x) / Z : 1.0f;
            addQuadSegment (glowQuads, x, x + 1.0f, ya, yb2, 1.5f * s, scaleAlpha (k, m));
        }
    }

    // The ghost goes into the body quads alone and so does not glow. Its line is one logical pixel
    // wide.
    if (spectrumPeakHold && deviceGhost.size() >= 2)
    {
        sampleSmoothCurve (deviceGhost, x0, C, ghostHeights);
        const auto ghost = juce::Colour (themePalette().textSecondary).withAlpha ((juce::uint8) 178).getARGB();
        for (int c = 0; c < C; ++c)
            addQuadSegment (bodyQuads, x0 + (float) c, x0 + (float) c + 1.0f, ghostHeights[(size_t) c],
                            ghostHeights[(size_t) c + 1], s, ghost);
    }

    const float intensity = lit ? std::max ((2.0f * hmax - 1.0f) * highlight.amount + 1.0f, 0.25f) : 1.0f;
    juce::Graphics::ScopedSaveState state (g);
    return finishGpuMeterPaint (g, *gpu, W, H, s, bodyQuads, glowQuads, { 30.0f, intensity, 12.0f }, "spectrum");
}

// Draws the note in the top right corner, 6 pixels inside the plot. Sizes are held at zero or
// more, so a tiny widget yields an empty rectangle rather than a negative one.
void SpectrumWidget::paintNoteReadout (juce::Graphics& g, juce::Rectangle<float> plot)
{
    if (! showNote)
        return;
    const auto text = noteReadoutText();
    if (text.isEmpty())
        return;
    g.setColour (juce::Colour (themePalette().text));
    g.setFont (widgetFont (13.0f, 600));
    g.drawText (text,
                juce::Rectangle<float> (plot.getX() + 6.0f, plot.getY() + 6.0f, std::max (plot.getWidth() - 12.0f, 0.0f),
                                        std::min (std::max (plot.getHeight() - 12.0f, 0.0f), 16.0f)),
                juce::Justification::topRight, true);
}

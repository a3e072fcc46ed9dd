/*
 * Resamples point lists for drawing at one value per pixel step, or reduces them to a lowest and
 * highest y per pixel column. The smooth variant first builds a denser curve and then passes it to
 * the plain sampler, so both treat the ends alike. The samplers walk forward once and depend on
 * the points being in ascending x.
 */
#include "look/Polylines.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

void samplePolyline (const PolylinePoint* p, size_t n, float x0, int count, std::vector<float>& out)
{
    out.resize ((size_t) std::max (count + 1, 0));
    if (out.empty())
        return;

    if (n == 0)
    {
        std::fill (out.begin(), out.end(), 0.0f);
        return;
    }

    // One forward walk: the sample positions ascend, so the segment index only moves on.
    size_t i = 0;
    for (size_t j = 0; j < out.size(); ++j)
    {
        const float a = x0 + (float) j;
        while (i + 1 < n && p[i + 1].x < a)
            ++i;

        // Handles both flat ends: a position at or before the current point takes that point's y,
        // and one past the last point takes the last y.
        if (i + 1 >= n || a <= p[i].x)
        {
            out[j] = a <= p[i].x ? p[i].y : p[n - 1].y;
            continue;
        }

        // The lower bound keeps the division from blowing up when two points nearly share an x.
        // Between (0, 0) and (4, 8), position 1 gives 0 + 1 / 4 * 8 = 2.
        const float span = std::max (p[i + 1].x - p[i].x, 1.0e-6f);
        out[j] = p[i].y + (a - p[i].x) / span * (p[i + 1].y - p[i].y);
    }
}

void sampleSmoothPolyline (const PolylinePoint* p, size_t n, float x0, int count, std::vector<float>& out)
{
    if (n < 3)
    {
        samplePolyline (p, n, x0, count, out);
        return;
    }

    // Kept per thread and reused, so steady drawing does not allocate.
    thread_local std::vector<PolylinePoint> smooth;
    smooth.clear();
    smooth.reserve (n * 3);

    auto current = p[0];
    smooth.push_back (current);

    for (size_t i = 1; i + 1 < n; ++i)
    {
        const auto control = p[i];
        // Each inner point only pulls the curve towards itself, and the curve runs through the
        // midpoints. For (0, 0), (10, 10), (20, 0) it bends from (0, 0) to (15, 5), then goes
        // straight to (20, 0).
        const PolylinePoint mid ((p[i].x + p[i + 1].x) * 0.5f, (p[i].y + p[i + 1].y) * 0.5f);

        const double wanted = std::ceil (2.0 * ((double) mid.x - (double) current.x));
        // About two steps per unit of x, so a stretch of 15 gets 30. A non-finite width falls back
        // to one step, because converting it to int would be undefined.
        const int steps = std::isfinite (wanted) ? (int) juce::jlimit (1.0, 256.0, wanted) : 1;

        for (int s = 1; s <= steps; ++s)
        {
            const float t = (float) s / (float) steps;
            const float a = (1.0f - t) * (1.0f - t), b = 2.0f * (1.0f - t) * t, c = t * t;
            smooth.emplace_back (a * current.x + b * control.x + c * mid.x,
                                 a * current.y + b * control.y + c * mid.y);
        }
        // The last step has t = 1 and lands on the midpoint, so the next piece starts where this
        // one ended.
        current = mid;
    }
    smooth.push_back (p[n - 1]);

    samplePolyline (smooth.data(), smooth.size(), x0, count, out);
}

void columnEnvelope (const PolylinePoint* p, size_t n, float x0, int width,
                     std::vector<float>& mins, std::vector<float>& maxs)
{
    const auto columns = (size_t) std::max (width, 0);
    // Starting from inverted extremes lets the first y that reaches a column replace both.
    mins.assign (columns, FLT_MAX);
    maxs.assign (columns, -FLT_MAX);
    if (columns == 0)
        return;

    auto addToColumn = [&] (double column, float y)
    {
        // The range is tested while the column is still a double, as converting a negative or huge
        // value to size_t would be undefined.
        if (column >= 0.0 && column < (double) width)
        {
            const auto c = (size_t) column;
            mins[c] = std::min (mins[c], y);
            maxs[c] = std::max (maxs[c], y);
        }
    };

    auto finite = [] (const PolylinePoint& q) { return std::isfinite (q.x) && std::isfinite (q.y); };

    for (size_t i = 0; i < n; ++i)
    {
        if (! finite (p[i]))
            continue;

        addToColumn (std::floor ((double) p[i].x - (double) x0), p[i].y);

        // Segments that do not advance in x have no boundary crossings and would make dx zero or
        // negative. Their end points still count in their own columns.
        if (i + 1 >= n || ! finite (p[i + 1]) || ! (p[i].x < p[i + 1].x))
            continue;

        // Where the segment crosses a column boundary its y belongs to both neighbours, so a
        // steep segment fills the columns it passes through. Only boundaries 0..width matter.
        const double first = std::floor ((double) p[i].x - (double) x0) + 1.0;
        const double last = std::min ((double) width, std::ceil ((double) p[i + 1].x - (double) x0) - 1.0);
        const double dx = (double) p[i + 1].x - (double) p[i].x;
        const double dy = (double) p[i + 1].y - (double) p[i].y;

        // With x0 = 0, a segment from (0.5, 0) to (2.5, 4) crosses boundary 1 at y = 1 and
        // boundary 2 at y = 3, so column 1 spans 1 to 3. Starting at 0 skips the stretch left of
        // the view.
        for (double k = std::max (first, 0.0); k <= last; k += 1.0)
        {
            const double g = (double) x0 + k;
            if (! (g < (double) p[i + 1].x))
                break;
            const auto y = (float) ((double) p[i].y + dy * (g - (double) p[i].x) / dx);
            // The half-pixel offsets pick columns k - 1 and k. At boundary 0 or width, addToColumn
            // drops the one outside.
            addToColumn (std::floor (g - 0.5 - (double) x0), y);
            addToColumn (std::floor (g + 0.5 - (double) x0), y);
        }
    }
}

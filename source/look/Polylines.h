#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

/*  Curves (points in ascending x) resampled at whole-pixel steps, and per-column min/max
    envelopes, for traces and waveforms drawn as meter quads. The output vectors are resized
    in place, so a caller that reuses them does not allocate in steady drawing. */

using PolylinePoint = juce::Point<float>;

/** The curve's y at x0, x0 + 1, ..., x0 + count (count + 1 values; none for a negative count).
    Before the first point the first y holds, after the last point the last y; no points give 0. */
void samplePolyline (const PolylinePoint* points, size_t numPoints, float x0, int count, std::vector<float>& out);

/** samplePolyline() after rounding the corners with quadratic curves through the midpoints
    (fewer than three points are sampled as they are). */
void sampleSmoothPolyline (const PolylinePoint* points, size_t numPoints, float x0, int count, std::vector<float>& out);

/** For each of `width` pixel columns starting at x0, the least and greatest y of the curve in
    that column. Columns the curve does not reach keep the largest finite float (mins) and its
    negative (maxs). Points with non-finite coordinates are ignored. */
void columnEnvelope (const PolylinePoint* points, size_t numPoints, float x0, int width,
                     std::vector<float>& mins, std::vector<float>& maxs);

inline void samplePolyline (const std::vector<PolylinePoint>& points, float x0, int count, std::vector<float>& out)
{
    samplePolyline (points.data(), points.size(), x0, count, out);
}

inline void sampleSmoothPolyline (const std::vector<PolylinePoint>& points, float x0, int count, std::vector<float>& out)
{
    sampleSmoothPolyline (points.data(), points.size(), x0, count, out);
}

inline void columnEnvelope (const std::vector<PolylinePoint>& points, float x0, int width,
                            std::vector<float>& mins, std::vector<float>& maxs)
{
    columnEnvelope (points.data(), points.size(), x0, width, mins, maxs);
}

#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

/*  Meters, oscilloscope traces and waveforms are built as flat lists of axis-aligned quads whose
    top and bottom edges carry a one-pixel coverage ramp centred on the exact edge, so that they
    look smooth although they are drawn as rectangles in one batch. The functions here only
    append to a list that the caller keeps and reuses. Coordinates are pixels, y grows down. */

/** Coverage of a quad across its height. */
enum MeterQuadKind
{
    meterQuadFull = 0,    ///< full coverage
    meterQuadRampUp = 1,  ///< top edge: coverage rises from 0 at y0 to 1 at y1
    meterQuadRampDown = 2 ///< bottom edge: coverage falls from 1 at y0 to 0 at y1
};

struct MeterQuad
{
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0; ///< x0 < x1, y0 < y1
    juce::uint32 colour = 0;              ///< ARGB, not premultiplied
    int kind = meterQuadFull;             ///< MeterQuadKind
};

using MeterQuadList = std::vector<MeterQuad>;

/** One quad, when y0 < y1. */
void addQuad (MeterQuadList& list, float x0, float x1, float y0, float y1, juce::uint32 colour, int kind);

/** A vertical span with both ends smoothed; a span shorter than a pixel keeps its total coverage
    equal to its length. */
void addQuadColumn (MeterQuadList& list, float x0, float x1, float yTop, float yBottom, juce::uint32 colour);

/** A bar standing on its base: smoothed top, hard bottom. */
void addQuadBar (MeterQuadList& list, float x0, float x1, float yTop, float yBottom, juce::uint32 colour);

/** A bar whose top moves between yA and yB within the column (a min/max range), hard bottom. */
void addQuadBarRange (MeterQuadList& list, float x0, float x1, float yA, float yB, float yBottom, juce::uint32 colour);

/** A rectangle: partly covered pixel columns at its sides get their exact coverage as alpha, the
    top and bottom are smoothed. */
void addQuadRect (MeterQuadList& list, float x, float y, float width, float height, juce::uint32 colour);

/** One column-wide piece of a line of the given thickness from (x0, yA) to (x1, yB). */
void addQuadSegment (MeterQuadList& list, float x0, float x1, float yA, float yB, float thickness, juce::uint32 colour);

/** The colour with its alpha multiplied by the factor (rounded to nearest, ties to even). */
juce::uint32 scaleAlpha (juce::uint32 colour, float factor);

/** Draws quads with the class library's renderer: the path used whenever the GPU batch is not
    available. Kinds above 2 count as 2. */
void paintMeterQuads (juce::Graphics& g, const MeterQuadList& list);


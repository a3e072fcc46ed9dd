#pragma once

#include "theory/KeySpelling.h"

#include <juce_graphics/juce_graphics.h>

#include <utility>
#include <vector>

/*  Where things sit on the circle of fifths: the ring position of a pitch class, the node and
    ring radii for a chart size, which lit nodes are joined, and whether black-key names use
    sharps. Pure functions, shared by the chart's painting and the widget's particle emitters. */

/** Ring position 0..11 of a pitch class (C at 0, G at 1, ...): (7 × pc) mod 12. The same
    formula maps a position back to its pitch class. */
int circlePosition (int pitchClass) noexcept;

/** Angle in radians of a ring position, screen coordinates: position 0 at the top (−π/2),
    positions advancing clockwise. */
float circleAngle (int position) noexcept;

/** The node layout of a chart of a given size. */
struct CircleGeometry
{
    bool drawable = false;   // false: the chart is too small (or too flat) to draw anything
    float width = 0.0f, height = 0.0f;
    float nodeRadius = 0.0f; // r
    float rootRadius = 0.0f; // R, the enlarged root node
    float ringRadius = 0.0f; // distance of node centres from the chart centre

    /** Centre of the node at a ring position. */
    juce::Point<float> centreOf (int position) const noexcept;
};

/** r = 0.068 × min(W, H) clamped to 9..56, R = 1.2 r, ring = min / 2 − R − 8. Not drawable
    below 60 px in either direction or when r exceeds the ring radius. */
CircleGeometry circleGeometry (float width, float height) noexcept;

/** Pairs joining items that are already in ring order: none for fewer than two, one pair for
    two, and a closed polygon (n pairs, the last back to the first) for three or more. */
std::vector<std::pair<int, int>> closedChainPairs (const std::vector<int>& ringOrdered);

/** The lit ring positions of a set of pitch classes, ascending (the order the links follow). */
std::vector<int> litPositions (const std::vector<int>& pitchClasses);

/** The pitch classes present in the list, in ring order C, G, D, A, E, B, F#, C#, G#, D#, A#, F. */
std::vector<int> pitchClassesInRingOrder (const std::vector<int>& pitchClasses);

/** Accidental setting of the circle: −1 follows the key (sharps only when its signature has
    sharps; keys without accidentals and flat keys use flats; an empty table uses flats),
    0 flats, 1 sharps. The key index is clamped to the table. */
bool circleUsesSharps (int accidentals, int keyIndex, const std::vector<KeyInfo>& table);
bool circleUsesSharps (int accidentals, int keyIndex);

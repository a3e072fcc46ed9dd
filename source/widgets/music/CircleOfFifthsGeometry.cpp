/*
 * Computes ring layout and note order without keeping state. Pitch classes become ring positions,
 * positions become angles, and angles plus the radii for a chart size become points. The list
 * functions reuse the position formula to sort lit notes round the ring, and their result can then
 * be joined into links.
 */
#include "widgets/music/CircleOfFifthsGeometry.h"

#include "theory/ChordTypes.h"

#include <algorithm>
#include <cmath>

int circlePosition (int pitchClass) noexcept
{
    // Applying this twice returns the input because 7 × 7 = 49 leaves 1 modulo 12: G is 7 and
    // lands on position 1, and 1 leads back to 7.
    return pitchClassOf (7 * pitchClassOf (pitchClass));
}

float circleAngle (int position) noexcept
{
    return ((float) position / 6.0f - 0.5f) * juce::MathConstants<float>::pi;
}

juce::Point<float> CircleGeometry::centreOf (int position) const noexcept
{
    const float a = circleAngle (position);
    return { width * 0.5f + std::cos (a) * ringRadius, height * 0.5f + std::sin (a) * ringRadius };
}

CircleGeometry circleGeometry (float width, float height) noexcept
{
    CircleGeometry g;
    g.width = width;
    g.height = height;
    // Written as a negation so that a NaN size is rejected too.
    if (! (width >= 60.0f && height >= 60.0f))
        return g;

    const float m = std::min (width, height);
    // A 200 × 200 chart gives 13.6 here, then a root radius of 16.32 and a ring radius of 75.68.
    g.nodeRadius = juce::jlimit (9.0f, 56.0f, m * 0.068f);
    g.rootRadius = 1.2f * g.nodeRadius;
    g.ringRadius = 0.5f * m - g.rootRadius - 8.0f;
    g.drawable = g.nodeRadius <= g.ringRadius;
    return g;
}

std::vector<std::pair<int, int>> closedChainPairs (const std::vector<int>& ringOrdered)
{
    std::vector<std::pair<int, int>> pairs;
    const auto n = ringOrdered.size();
    // Two items need their own case, since the wrapping loop would join them twice, as (a, b) and
    // (b, a).
    if (n == 2)
        pairs.emplace_back (ringOrdered[0], ringOrdered[1]);
    else if (n >= 3)
        for (size_t i = 0; i < n; ++i)
            pairs.emplace_back (ringOrdered[i], ringOrdered[(i + 1) % n]);
    return pairs;
}

std::vector<int> litPositions (const std::vector<int>& pitchClasses)
{
    bool lit[12] = {};
    for (int pc : pitchClasses)
        lit[circlePosition (pc)] = true;

    std::vector<int> positions;
    for (int p = 0; p < 12; ++p)
        if (lit[p])
            positions.push_back (p);
    return positions;
}

std::vector<int> pitchClassesInRingOrder (const std::vector<int>& pitchClasses)
{
    std::vector<int> ordered;
    for (int p : litPositions (pitchClasses))
        ordered.push_back (circlePosition (p)); // the position formula is its own inverse
    return ordered;
}

bool circleUsesSharps (int accidentals, int keyIndex, const std::vector<KeyInfo>& table)
{
    if (accidentals >= 1)
        return true;
    // An empty table must leave here, because the upper index limit below would be -1.
    if (accidentals == 0 || table.empty())
        return false;
    const auto& key = table[(size_t) juce::jlimit (0, (int) table.size() - 1, keyIndex)];
    return key.signature > 0;
}

bool circleUsesSharps (int accidentals, int keyIndex)
{
    return circleUsesSharps (accidentals, keyIndex, keyTable());
}

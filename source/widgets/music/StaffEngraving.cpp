/*
 * Places the signs of a staff from measured glyph ink. The boxes are measured once around the
 * origin and then shifted to each sign's position. engraveStaff works from left to right in its
 * dependencies: the signature's right edge and the accidental columns' widths must be known before
 * the chord's x, and that x before any note is placed. It works on its own copy of the metrics, so
 * drawing has to use the returned ones.
 */
#include "widgets/music/StaffEngraving.h"

#include <algorithm>
#include <cmath>

juce::juce_wchar accidentalGlyph (int shown) noexcept
{
    // A double flat has its own value because -2 already means that no accidental is drawn. That
    // -2 would fall to the sharp here, so check for it first.
    switch (shown)
    {
        case shownDoubleFlat: return smufl::accidentalDoubleFlat;
        case -1: return smufl::accidentalFlat;
        case 0: return smufl::accidentalNatural;
        case 2: return smufl::accidentalDoubleSharp;
        default: return smufl::accidentalSharp;
    }
}

juce::Path staffGlyphOutline (const juce::Font& font, juce::juce_wchar glyph, float x, float baseline)
{
    juce::GlyphArrangement arrangement;
    arrangement.addLineOfText (font, juce::String::charToString (glyph), x, baseline);
    juce::Path outline;
    arrangement.createPath (outline);
    return outline;
}

juce::Rectangle<float> StaffGlyphBoxes::accidental (int shown) const noexcept
{
    switch (shown)
    {
        case shownDoubleFlat: return doubleFlat;
        case -1: return flat;
        case 0: return natural;
        case 2: return doubleSharp;
        default: return sharp;
    }
}

StaffGlyphBoxes measureStaffGlyphs (const juce::Font& noteFont)
{
    // Measuring at (0, 0) lets a box be placed later by simply adding the glyph's origin.
    auto box = [&noteFont] (juce::juce_wchar c) { return staffGlyphOutline (noteFont, c, 0.0f, 0.0f).getBounds(); };
    StaffGlyphBoxes boxes;
    boxes.notehead = box (smufl::noteheadWhole);
    boxes.flat = box (smufl::accidentalFlat);
    boxes.natural = box (smufl::accidentalNatural);
    boxes.sharp = box (smufl::accidentalSharp);
    boxes.doubleSharp = box (smufl::accidentalDoubleSharp);
    boxes.doubleFlat = box (smufl::accidentalDoubleFlat);
    return boxes;
}

StaffEngraving engraveStaff (const StaffMetrics& metrics, const ClefLayout& layout, const KeyInfo& key,
                             const std::vector<int>& notes, const ChordSpelling& chord, const StaffGlyphBoxes& glyphs)
{
    StaffEngraving e;
    e.metrics = metrics;
    auto& m = e.metrics;
    const float u = m.u;

    // Key signature: each sign its own width plus 0.3 steps from the next.
    const int signature = juce::jlimit (-7, 7, key.signature);
    const auto signGlyph = signature > 0 ? smufl::accidentalSharp : smufl::accidentalFlat;
    const auto signBox = signature > 0 ? glyphs.sharp : glyphs.flat;
    // With u = 10, a sign whose ink ends at 12 keeps the usual gap of 17, while one ending at 20
    // widens it to 23.
    m.keySignatureGap = std::max (1.7f * u, signBox.getRight() + 0.3f * u);
    float signatureRight = m.keySignatureX;
    for (const auto* staff : layout.staves)
    {
        const auto steps = keySignatureSteps (*staff, signature);
        for (size_t i = 0; i < steps.size(); ++i)
        {
            EngravedSign sign;
            sign.glyph = signGlyph;
            sign.origin = { m.keySignatureAccidentalX ((int) i), m.y (steps[i]) };
            sign.box = signBox + sign.origin;
            signatureRight = std::max (signatureRight, sign.box.getRight());
            e.signature.push_back (sign);
        }
    }

    if (layout.grand)
    {
        const float top = m.y (layout.staves.front()->topLine);
        const float bottom = m.y (layout.staves.back()->bottomLine);
        // The brace is 8% of the staves' height, but stops 2 pixels from the widget's left edge
        // and is never thinner than 1 pixel. With u = 10 and xL = 28, a height of 240 gives 19.2,
        // below the limit of 22.
        const float width = std::max (1.0f, std::min (0.08f * (bottom - top), m.xL - 0.4f * u - 2.0f));
        e.braceArea = { m.xL - 0.4f * u - width, top, width, bottom - top };
    }

    // The signature and brace are already placed, so an empty chord still returns a complete bare
    // staff.
    const auto sorted = buildStaffNotes (notes, key, chord);
    if (sorted.empty())
        return e;

    // Accidental columns from the signs' real vertical extents (up positive, in pixels).
    std::vector<juce::Range<float>> extents;
    for (const auto& n : sorted)
    {
        const auto box = glyphs.accidental (n.shownAccidental);
        const float baseline = m.y (n.step);
        // Screen y grows downwards, so both ends are negated and swapped: baseline 100 with ink
        // from -20 to 8 becomes -108 to -80. Notes without a sign get an entry too, which keeps
        // the indices aligned.
        extents.push_back ({ -(baseline + box.getBottom()), -(baseline + box.getY()) });
    }
    const auto accidentalColumns = assignAccidentalColumns (sorted, extents);
    const auto headColumns = staffHeadColumns (sorted, m.splitStep);

    // Each accidental column is as wide as its widest sign plus a small gap (at least 2.8 steps);
    // the origins are relative to the chord's x.
    int columnCount = 0;
    for (int c : accidentalColumns)
        columnCount = std::max (columnCount, c + 1);
    std::vector<float> columnOffset ((size_t) columnCount, 0.0f);
    float offset = 0.0f, leftmostInk = 0.0f;
    for (int c = 0; c < columnCount; ++c)
    {
        float widest = 0.0f, leftBearing = 0.0f;
        for (size_t i = 0; i < sorted.size(); ++i)
            if (accidentalColumns[i] == c)
            {
                const auto box = glyphs.accidental (sorted[i].shownAccidental);
                widest = std::max (widest, box.getRight() + 0.8f * u);
                leftBearing = std::min (leftBearing, box.getX());
            }
        // Columns build leftwards: with u = 10, widths of 20 and 35 give offsets -28 and -63.
        offset -= std::max (2.8f * u, widest);
        columnOffset[(size_t) c] = offset;
        // Overwritten by each column, so the outermost one's ink remains.
        leftmostInk = offset + leftBearing;
    }

    // The chord keeps its place near the right bar line unless its accidentals would run into
    // the key signature; then it moves right.
    m.chordX = std::max (m.chordX, signatureRight + 1.0f * u - leftmostInk);

    const float headWidth = glyphs.notehead.getWidth();
    // Subtracting the ink's centre puts the middle of the notehead on its step, wherever the font
    // sets the baseline.
    const float centre = glyphs.notehead.getY() + glyphs.notehead.getHeight() / 2.0f;
    for (size_t i = 0; i < sorted.size(); ++i)
    {
        EngravedNote n;
        n.note = sorted[i];
        n.headColumn = headColumns[i];
        n.headOrigin = { m.chordX + headWidth * (float) n.headColumn, m.y (n.note.step) - centre };
        n.headBox = glyphs.notehead + n.headOrigin;
        n.accidentalColumn = accidentalColumns[i];
        if (n.accidentalColumn >= 0)
        {
            n.accidentalOrigin = { m.chordX + columnOffset[(size_t) n.accidentalColumn], m.y (n.note.step) };
            n.accidentalBox = glyphs.accidental (n.note.shownAccidental) + n.accidentalOrigin;
        }
        e.notes.push_back (n);
    }
    return e;
}

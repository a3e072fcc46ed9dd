#pragma once

#include "widgets/music/StaffLayout.h"

/*  Where every sign of the staff goes for a widget size, a key and the sounding chord: the key
    signature, the noteheads in their columns and the accidentals in theirs, placed from the ink
    boxes of the staff font's own glyphs so that nothing collides. The widget draws exactly this;
    tests read it without looking at pixels. */

namespace smufl
{
constexpr juce::juce_wchar brace = 0xE000;
constexpr juce::juce_wchar noteheadWhole = 0xE0A2;
constexpr juce::juce_wchar accidentalFlat = 0xE260;
constexpr juce::juce_wchar accidentalNatural = 0xE261;
constexpr juce::juce_wchar accidentalSharp = 0xE262;
constexpr juce::juce_wchar accidentalDoubleSharp = 0xE263;
constexpr juce::juce_wchar accidentalDoubleFlat = 0xE264;
} // namespace smufl

/** The glyph for a shown accidental (-1 flat, 0 natural, 1 sharp, 2 double sharp,
    shownDoubleFlat). */
juce::juce_wchar accidentalGlyph (int shownAccidental) noexcept;

/** A glyph's outline laid out with its origin at (x, baseline). */
juce::Path staffGlyphOutline (const juce::Font& font, juce::juce_wchar glyph, float x, float baseline);

/** Ink boxes of the glyphs the chord uses, each laid out with its origin at (0, 0). */
struct StaffGlyphBoxes
{
    juce::Rectangle<float> notehead, flat, natural, sharp, doubleSharp, doubleFlat;

    juce::Rectangle<float> accidental (int shownAccidental) const noexcept;
};

/** Measures the glyphs in the note font (em = 8 steps). */
StaffGlyphBoxes measureStaffGlyphs (const juce::Font& noteFont);

struct EngravedNote
{
    StaffNote note;
    int headColumn = 0;                    // 0 at the chord's x, each next one a notehead further right
    juce::Point<float> headOrigin;         // where the notehead glyph is drawn
    juce::Rectangle<float> headBox;        // its ink
    int accidentalColumn = -1;             // -1: no accidental drawn
    juce::Point<float> accidentalOrigin;
    juce::Rectangle<float> accidentalBox;
};

struct EngravedSign
{
    juce::juce_wchar glyph = 0;
    juce::Point<float> origin;
    juce::Rectangle<float> box;
};

struct StaffEngraving
{
    StaffMetrics metrics;                  // chordX and keySignatureGap as placed here
    std::vector<EngravedSign> signature;   // every staff's key signature, staff by staff
    std::vector<EngravedNote> notes;       // ascending by step
    juce::Rectangle<float> braceArea;      // grand staff only
};

/** Lays out the chord. The key signature's signs stand their own width plus a little apart (at
    least the usual 1.7 steps); the chord stands right of the signature with its accidentals
    clear of it, at the usual place near the right bar line when there is room. */
StaffEngraving engraveStaff (const StaffMetrics& metrics, const ClefLayout& layout, const KeyInfo& key,
                             const std::vector<int>& notes, const ChordSpelling& chord, const StaffGlyphBoxes& glyphs);

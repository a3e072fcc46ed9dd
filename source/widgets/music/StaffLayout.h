#pragma once

#include "theory/ChordToneSpelling.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

/*  The numbers behind the music staff: staff and clef descriptions, the vertical scale and
    horizontal positions for a widget size, and the engraving decisions for a chord of whole
    notes (which notes shift right, which accidental column each sign takes, where ledger lines
    go, where the key signature sits). Pure functions; the widget only draws what they say.

    Steps are diatonic: step = octave × 7 + letter (C4 = 28); two steps make one staff space. */

/** One staff of five lines and its clef. */
struct StaffDescriptor
{
    int topLine = 0;
    int bottomLine = 0;
    int clefLine = 0;              // the step the clef's origin sits on
    juce::juce_wchar clefGlyph = 0;
    std::array<int, 7> sharpSteps {}; // where the i-th sharp of a signature goes
    std::array<int, 7> flatSteps {};  // where the i-th flat of a signature goes
};

const StaffDescriptor& trebleStaff();
const StaffDescriptor& bassStaff();
const StaffDescriptor& altoStaff();

/** The staves of a clef setting (0 grand, 1 treble, 2 bass, 3 alto) and the step range that
    fixes the vertical scale. */
struct ClefLayout
{
    std::vector<const StaffDescriptor*> staves; // top to bottom
    int topStep = 0;
    int bottomStep = 0;
    bool grand = false;
};

/** Clef values outside 0..3 are clamped. */
const ClefLayout& clefLayout (int clef);

/** Sizes and positions for a widget of Wd × Hd pixels (layout steps 1 to 5). */
struct StaffMetrics
{
    float availW = 0.0f, availH = 0.0f; // availH is what is left below the key label
    float staffTop = 8.0f;
    bool hasLabel = false;
    float labelHeight = 0.0f;           // lh
    int labelBand = 0;                  // h: the label row's height in pixels
    float range = 0.0f;                 // topStep − bottomStep
    float u = 2.0f;                     // one step in pixels
    int topStep = 0;
    float topY = 0.0f;
    float xL = 0.0f, xR = 0.0f;         // staff line ends
    float clefX = 0.0f;
    float keySignatureX = 0.0f;         // first accidental of the key signature
    float keySignatureGap = 0.0f;       // distance between signature accidentals (1.7 u)
    float chordX = 0.0f;                // xN, the noteheads' x
    float lineThickness = 1.0f;
    int splitStep = -1000;              // grand staff: steps below this belong to the bass staff ...
    float staffGap = 0.0f;              // ... and sit this much lower, so the staves read apart

    /** y of a step. */
    float y (int step) const noexcept
    {
        return (float) (topStep - step) * u + topY + (step < splitStep ? staffGap : 0.0f);
    }
    /** Whether two steps are drawn on the same side of the grand staff's gap. */
    bool sameSide (int a, int b) const noexcept { return (a < splitStep) == (b < splitStep); }
    /** x of the i-th accidental of the key signature. */
    float keySignatureAccidentalX (int i) const noexcept { return keySignatureX + keySignatureGap * (float) i; }
    /** x of an accidental column (0 is the nearest to the noteheads). */
    float accidentalColumnX (int column) const noexcept { return chordX - 2.8f * u * (float) (column + 1); }
};

/** signatureCount is the number of accidentals in the key signature (|signature|). */
StaffMetrics computeStaffMetrics (int widthPx, int heightPx, int clef, bool showKeyLabel, int signatureCount);

/** One sounding note as the staff engraves it. */
struct StaffNote
{
    int note = 0;             // MIDI note
    int step = 0;
    int accidental = 0;       // spelled: −1 flat, 0 natural, +1 sharp
    int shownAccidental = -2; // −1, 0, +1 to draw, −2 when the key signature covers it
};

/** The extra room between the grand staff's staves, in steps, so that they stand four spaces
    apart (the pitch axis keeps its scale on either side). */
constexpr int grandStaffGapSteps = 4;

/** Spells the notes (chord tones by the chord, the rest by the key), sorts them by step
    (ascending) and makes both notes of a shared step show their accidentals (a natural
    included). */
std::vector<StaffNote> buildStaffNotes (const std::vector<int>& notes, const KeyInfo& key,
                                        const ChordSpelling& chord = {});

/** The notehead column of every note of a step-sorted list: 0 at the chord's x, 1 one notehead
    width to the right, ... Walking upward, a note takes the first column holding no note a step
    or less away on the same side of the grand staff's gap (steps below splitStep are the bass
    side), so seconds alternate and no two heads ever share a place. */
std::vector<int> staffHeadColumns (const std::vector<StaffNote>& sorted, int splitStep = -1000);

/** Which notes shift right of the chord's x (head column above 0). */
std::vector<bool> staffNoteShifts (const std::vector<StaffNote>& sorted);

/** Vertical extent of a note's accidental sign, in steps relative to the note (up positive), as
    SMuFL draws it: a sharp or natural reaches about 2.8 steps either side, a flat 3.5 up and 1.4
    down. */
juce::Range<float> accidentalStepExtent (int shownAccidental);

/** The accidental column of every note of a step-sorted list (−1 for notes without a shown
    accidental). Walking from the highest note down, a sign takes the first column where it
    overlaps no sign already there, else opens a new column. The extents are each sign's vertical
    ink range (larger = higher), one per note; without them accidentalStepExtent is used. */
std::vector<int> assignAccidentalColumns (const std::vector<StaffNote>& sorted,
                                          const std::vector<juce::Range<float>>& extents = {});

/** The index into the layout's staves of the staff nearest a step (distance 0 inside a staff;
    the upper staff wins a tie). */
int nearestStaffIndex (const ClefLayout& layout, int step);

/** Steps of the ledger lines a note on this step needs, nearest the staff first. */
std::vector<int> ledgerLineSteps (const ClefLayout& layout, int step);

/** Steps of a key signature's accidentals on a staff, in signature order (sharps for a positive
    signature, flats for a negative one; at most seven). */
std::vector<int> keySignatureSteps (const StaffDescriptor& staff, int signature);

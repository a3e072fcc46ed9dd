/*
 * Builds, repairs, merges and describes a user's chord labels. Played notes are reduced to a mask
 * counted from the lowest note, and the root is stored as a distance from that same note.
 * makeChordDefinition and upsertChordDefinition both pass their result through normalise(), so
 * comparisons between shapes work on canonical values. After a save, no more than one entry with
 * the saved mask is switched on. The naming functions turn the stored distances back into pitch
 * classes or degree texts.
 */
#include "theory/ChordDefinition.h"

#include "theory/ChordIdentify.h"
#include "theory/ChordNames.h"

#include <algorithm>
#include <climits>

namespace
{
// The list must not be empty, as the end iterator would be dereferenced; the callers here test for
// that first.
int lowestOf (const std::vector<int>& notes)
{
    return *std::min_element (notes.begin(), notes.end());
}

void sortUnique (std::vector<int>& values)
{
    std::sort (values.begin(), values.end());
    values.erase (std::unique (values.begin(), values.end()), values.end());
}
} // namespace

void ChordDefinition::normalise()
{
    // The root's tone and a valid quality have to be in place before the spellings are filtered
    // below, because that filter asks for both the intervals and the quality.
    mask = (std::uint16_t) (mask | 1u);
    root = pitchClassOf (root);
    intervals.add (0);  // members are folded into 0..11 when added

    voicing.erase (std::remove_if (voicing.begin(), voicing.end(), [] (int v) { return v < 0; }), voicing.end());
    sortUnique (voicing);

    // 15 means "no chord", which a label cannot be; unknown codes are treated the same way.
    if (quality < 0 || quality >= ChordQuality::none)
        quality = ChordQuality::maj;

    // Keep only texts the user could have chosen for a tone of this chord. The map is walked in
    // ascending key order, so of two entries folding onto one interval the larger key wins.
    SpellingMap kept;
    for (const auto& [interval, text] : spelling)
    {
        const int folded = pitchClassOf (interval);
        if (intervals.contains (folded) && degreeSpellingChoices (folded, quality).contains (text))
            kept[folded] = text;
    }
    spelling = std::move (kept);
}

juce::String newChordDefinitionId()
{
    return juce::Uuid().toDashedString();
}

std::uint16_t chordMask (const std::vector<int>& notes)
{
    if (notes.empty())
        return 0;

    // Notes 64, 67, 72 have classes 4, 7, 0, which become 0, 3 and 8 above the lowest: mask 0x109.
    // Root position 60, 64, 67 gives 0x091, so inversions are different shapes.
    const int lowestClass = pitchClassOf (lowestOf (notes));
    IntervalSet bits;
    for (auto n : notes)
        bits.add (pitchClassOf (n) - lowestClass);  // same as (n - lowest) mod 12, without overflow

    return bits.size() < 2 ? (std::uint16_t) 0 : bits.bits();
}

IntervalSet maskToIntervals (std::uint16_t mask, int rootOffset)
{
    IntervalSet s { 0 };
    // Mask 0x109 with root offset 8 turns bits 0, 3, 8 into 4, 7 and 0, the major triad on the
    // root. The set starts with 0, so a root that does not sound is still a member.
    for (int k = 0; k < 12; ++k)
        if ((mask >> k) & 1u)
            s.add (k - pitchClassOf (rootOffset));
    return s;
}

ChordDefinition makeChordDefinition (const ChordResult& reading, const std::vector<int>& notes)
{
    ChordDefinition d;
    d.id = newChordDefinitionId();
    d.mask = chordMask (notes);
    const int lowestClass = notes.empty() ? 0 : pitchClassOf (lowestOf (notes));

    // Without a recognised chord the lowest note serves as root, and the quality is worked out
    // from the intervals above it.
    if (! reading.hasChord())
    {
        d.root = 0;
        d.intervals = maskToIntervals (d.mask, 0);
        d.quality = classifyQuality (d.intervals);
        d.slash = false;
    }
    else
    {
        // The reading holds an absolute pitch class: root 0 over lowest class 4 is stored as 8.
        d.root = pitchClassOf (reading.root - lowestClass);
        d.quality = reading.quality;
        d.intervals = reading.intervals;
        d.slash = reading.bass >= 0;
    }

    d.voicing = voicingFromNotes (notes);
    d.normalise();
    return d;
}

void upsertChordDefinition (std::vector<ChordDefinition>& list, const ChordDefinition& definition)
{
    auto n = definition;
    n.normalise();

    bool replaced = false;
    for (auto& existing : list)
    {
        // The mask is compared first, so an entry of another shape is left untouched even when its
        // id is the same.
        if (existing.mask != n.mask)
            continue;

        const bool sameId = existing.id.isNotEmpty() && existing.id == n.id;
        // Only the first match is overwritten; later matches are switched off like the other
        // labels of this mask.
        if (replaced || ! (sameId || sameChordShape (existing, n)))
        {
            existing.on = false;
            continue;
        }

        // The id is copied before the assignment below overwrites it.
        const auto keptId = existing.id.isNotEmpty() ? existing.id : n.id;
        existing = n;
        existing.id = keptId;
        existing.on = true;
        replaced = true;
    }

    if (! replaced)
    {
        n.on = true;
        list.insert (list.begin(), std::move (n));
    }
}

void disableDefinitionsForMask (std::vector<ChordDefinition>& list, std::uint16_t mask)
{
    for (auto& d : list)
        if (d.mask == mask)
            d.on = false;
}

bool sameChordShape (const ChordDefinition& a, const ChordDefinition& b)
{
    // Id, voicing and the on and session flags are left out, so saving the same shape with another
    // voicing updates the entry instead of adding one.
    return a.mask == b.mask && a.root == b.root && a.quality == b.quality && a.intervals == b.intervals
        && a.slash == b.slash && a.spelling == b.spelling;
}

juce::String chordDefinitionName (const ChordDefinition& d, int lowestPitchClass, int scheme, int keyIndex)
{
    // This reverses the stored distance: root 8 over lowest class 4 gives pitch class 0.
    const int root = pitchClassOf (d.root + lowestPitchClass);
    const auto suffix = chordSuffix (d.quality, d.intervals, SuffixForm::full, &d.spelling);
    return composeChordName (root, suffix, d.slash ? lowestPitchClass : -1, scheme, keyIndex);
}

juce::String chordDefinitionFormula (const ChordDefinition& d)
{
    auto formula = chordSuffix (d.quality, d.intervals, SuffixForm::full, &d.spelling);
    if (d.slash && pitchClassOf (d.root) != 0)
    {
        // The lowest note seen from the root: with root 8 it is 4, the third. It is added to a
        // copy of the intervals, so the degree is named as a member of the chord while the
        // definition stays unchanged.
        const int bassInterval = pitchClassOf (-d.root);
        auto withBass = d.intervals;
        withBass.add (bassInterval);
        formula << "/" << degreeName (bassInterval, d.quality, withBass, &d.spelling);
    }
    return formula;
}

juce::String chordDefinitionDegrees (const ChordDefinition& d)
{
    juce::StringArray degrees;
    for (auto interval : d.intervals)
        degrees.add (degreeName (interval, d.quality, d.intervals, &d.spelling));
    return degrees.joinIntoString (juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")));  // middle dot
}

std::vector<int> definitionNotes (const ChordDefinition& d)
{
    if (! d.voicing.empty())
        return d.voicing;

    // These are distances from the lowest note, 0 to 11, like a voicing, not MIDI note numbers.
    std::vector<int> notes;
    for (int k = 0; k < 12; ++k)
        if ((d.mask >> k) & 1u)
            notes.push_back (k);
    return notes;
}

std::vector<int> notesFromMask (std::uint16_t mask)
{
    std::vector<int> notes;
    for (int k = 0; k < 12; ++k)
        if ((mask >> k) & 1u)
            notes.push_back (48 + k);
    if (notes.empty())
        notes.push_back (48);
    return notes;
}

std::vector<int> voicingFromNotes (const std::vector<int>& notes)
{
    std::vector<int> voicing;
    if (notes.empty())
        return voicing;

    // The difference of two ints can exceed an int, so it is taken in 64 bits and capped at
    // INT_MAX.
    const auto lowest = (juce::int64) lowestOf (notes);
    for (auto n : notes)
        voicing.push_back ((int) std::min ((juce::int64) INT_MAX, (juce::int64) n - lowest));
    sortUnique (voicing);
    return voicing;
}

/*
 * Names the chord in a set of played notes and offers up to three readings of it. NoteScan reduces
 * the notes to pitch classes; for a possible root, intervalsAbove measures the distances,
 * classifyQuality picks a quality, isPlausibleChord rejects odd sets and readingScore ranks what
 * is left, lowest first. chooseReading tries the bass note as root before other roots, and
 * chordAlternatives ranks all sounding roots after the main reading. Intervals are semitones 0 to
 * 11, so octaves carry no meaning beyond telling which note is lowest.
 */
#include "theory/ChordIdentify.h"

#include "theory/ChordNames.h"

#include <algorithm>
#include <climits>

namespace
{
// The position is the quality code, so the order must follow the codes in ChordQuality. The texts
// are also written to the preferences: a key that is renamed here makes stored definitions read as
// maj.
const char* const qualityKeys[] = { "maj",      "min",  "dim",  "aug",      "dom7",
                                    "maj7",     "min7", "minmaj7", "dim7",  "halfdim7",
                                    "sus2",     "sus4", "dom7sus4", "maj7sus4", "power" };

constexpr int numKeyedQualities = (int) (sizeof (qualityKeys) / sizeof (qualityKeys[0]));

/** What one pass over the played notes tells: the lowest note, the pitch classes present and,
    per pitch class, its lowest note (which gives the order of first appearance going up). */
struct NoteScan
{
    explicit NoteScan (const std::vector<int>& notes) noexcept
    {
        // INT_MAX marks a pitch class that does not sound; upperTriad reads the entries only for
        // classes in the set.
        for (auto& m : lowestOfClass)
            m = INT_MAX;

        for (auto n : notes)
        {
            const int pc = pitchClassOf (n);
            pitchClasses.add (pc);
            lowestOfClass[pc] = std::min (lowestOfClass[pc], n);
            lowest = std::min (lowest, n);
        }
    }

    int lowest = INT_MAX;
    IntervalSet pitchClasses;  // used as a set of pitch classes
    int lowestOfClass[12];
};

struct Reading
{
    int root;
    IntervalSet intervals;
    int quality;
};

IntervalSet triadOn (int root, bool minor) noexcept
{
    return { root, root + (minor ? 3 : 4), root + 7 };
}

bool isPlausibleOn (IntervalSet pitchClasses, int root) noexcept
{
    const auto s = intervalsAbove (pitchClasses, root);
    return isPlausibleChord (classifyQuality (s), s);
}

/** A major or minor triad spelled by the pitch classes above a foreign bass, rooted on the
    lowest of them; returns false when the upper notes are not exactly such a triad. */
bool upperTriad (const NoteScan& scan, int bassClass, int& triadRoot, bool& minor) noexcept
{
    // With the bass removed exactly three classes must remain, so the chord has four in all.
    auto upper = scan.pitchClasses;
    upper.remove (bassClass);
    if (upper.size() != 3)
        return false;

    // Only the lowest upper note is tried as root. Over a C bass, D F# A going up is a D major
    // triad, but F# A D is refused because F# comes first.
    int first = -1;
    for (auto pc : upper)
        if (first < 0 || scan.lowestOfClass[pc] < scan.lowestOfClass[first])
            first = pc;

    if (upper == triadOn (first, false))
        minor = false;
    else if (upper == triadOn (first, true))
        minor = true;
    else
        return false;

    triadRoot = first;
    return true;
}

Reading chooseReading (const NoteScan& scan)
{
    const auto pcs = scan.pitchClasses;
    const int bassClass = pitchClassOf (scan.lowest);

    // The bass reading is worked out first and kept, since it is the early answer, a later choice
    // and the last resort.
    const auto s0 = intervalsAbove (pcs, bassClass);
    const int q0 = classifyQuality (s0);
    const bool ok0 = isPlausibleChord (q0, s0);
    const Reading bassReading { bassClass, s0, q0 };

    // A plausible reading on the bass whose tones are all chord tones (a sixth counts for chords
    // without a seventh) is the plain answer.
    if (ok0 && (s0.contains (3) || s0.contains (4)))
    {
        // C E G A with C lowest is therefore a C chord with a sixth, not A minor seventh. With A
        // lowest, the same notes read as A minor seventh. In dim7 the 9 is already a chord tone.
        auto tones = qualityIntervalSet (q0);
        if (qualitySeventh (q0) < 0)
            tones.add (9);
        if (s0.isSubsetOf (tones))
            return bassReading;
    }

    // A triad over a foreign bass reads as a slash chord.
    int triadRoot = 0;
    bool minor = false;
    if (upperTriad (scan, bassClass, triadRoot, minor))
    {
        // If the bass reading is plausible, the slash chord wins only when the bass has no fifth
        // above it: D under C E G becomes C over D. If it is not, the slash chord wins unless all
        // the notes make sense on the triad's root: C under D F# A is left for the search below,
        // which finds D7 with its seventh in the bass.
        const bool take = ok0 ? ! s0.contains (7) : ! isPlausibleOn (pcs, triadRoot);
        if (take)
            return { triadRoot, minor ? IntervalSet { 0, 3, 7 } : IntervalSet { 0, 4, 7 },
                     minor ? (int) ChordQuality::min : (int) ChordQuality::maj };
    }

    if (ok0)
        return bassReading;

    // Otherwise the best plausible reading on another root.
    bool found = false;
    Reading best { 0, {}, ChordQuality::none };
    int bestScore = INT_MAX;
    for (auto root : pcs)
    {
        if (root == bassClass)
            continue;
        const auto s = intervalsAbove (pcs, root);
        const int q = classifyQuality (s);
        if (! isPlausibleChord (q, s))
            continue;
        // The bass is skipped above because its own reading has already failed the plausibility
        // test.
        const int score = readingScore (q, s, root, bassClass);
        if (score < bestScore)
        {
            bestScore = score;
            best = { root, s, q };
            found = true;
        }
    }
    if (found)
        return best;

    // A bare tritone is a dominant seventh without root and fifth, its third in the bass.
    if (pcs.size() == 2 && pcs.contains (pitchClassOf (bassClass + 6)))
        return { pitchClassOf (bassClass - 4), IntervalSet { 0, 4, 10 }, ChordQuality::dom7 };

    // Nothing was plausible, so the bass reading is returned anyway and any two pitch classes get
    // some name.
    return bassReading;
}

ChordResult makeReading (int root, IntervalSet intervals, int quality, int lowestNote)
{
    ChordResult r;
    setChordReading (r, root, intervals, quality, pitchClassOf (lowestNote));
    // The result keeps the full note number of the bass, while the call above takes only its pitch
    // class.
    r.bass = lowestNote;
    return r;
}

bool containsName (const std::vector<ChordResult>& list, const juce::String& name)
{
    return std::any_of (list.begin(), list.end(), [&] (const ChordResult& r) { return r.name == name; });
}
} // namespace

//==============================================================================
juce::String ChordQuality::key (int quality)
{
    // Code 15, "no chord", lies just past the table and gives an empty text, as does any other
    // unknown code.
    if (quality < 0 || quality >= numKeyedQualities)
        return {};
    return qualityKeys[quality];
}

int ChordQuality::fromKey (const juce::String& key)
{
    for (int q = 0; q < numKeyedQualities; ++q)
        if (key == qualityKeys[q])
            return q;
    // An unknown key cannot be told from a real "maj" by the result; a caller that needs to know
    // has to convert the code back and compare.
    return maj;
}

//==============================================================================
IntervalSet qualityIntervalSet (int quality) noexcept
{
    switch (quality)
    {
        case ChordQuality::maj:      return { 0, 4, 7 };
        case ChordQuality::min:      return { 0, 3, 7 };
        case ChordQuality::dim:      return { 0, 3, 6 };
        case ChordQuality::aug:      return { 0, 4, 8 };
        case ChordQuality::dom7:     return { 0, 4, 7, 10 };
        case ChordQuality::maj7:     return { 0, 4, 7, 11 };
        case ChordQuality::min7:     return { 0, 3, 7, 10 };
        case ChordQuality::minMaj7:  return { 0, 3, 7, 11 };
        case ChordQuality::dim7:     return { 0, 3, 6, 9 };
        case ChordQuality::halfDim7: return { 0, 3, 6, 10 };
        case ChordQuality::sus2:     return { 0, 2, 7 };
        case ChordQuality::sus4:     return { 0, 5, 7 };
        case ChordQuality::dom7Sus4: return { 0, 5, 7, 10 };
        case ChordQuality::maj7Sus4: return { 0, 5, 7, 11 };
        case ChordQuality::power:    return { 0, 7 };
        default:                     return { 0, 4, 7 };
    }
}

std::vector<int> qualityIntervals (int quality)
{
    return qualityIntervalSet (quality).toVector();
}

int qualitySeventh (int quality) noexcept
{
    // The seventh of dim7 is 9, the same distance as a sixth in other chords. -1 means the quality
    // has none.
    switch (quality)
    {
        case ChordQuality::dom7:
        case ChordQuality::min7:
        case ChordQuality::halfDim7:
        case ChordQuality::dom7Sus4: return 10;
        case ChordQuality::maj7:
        case ChordQuality::minMaj7:
        case ChordQuality::maj7Sus4: return 11;
        case ChordQuality::dim7:     return 9;
        default:                     return -1;
    }
}

int qualityAlteredFifth (int quality) noexcept
{
    // This tells isPlausibleChord when a 6 or an 8 is the chord's own fifth and not a foreign
    // tone.
    switch (quality)
    {
        case ChordQuality::dim:
        case ChordQuality::dim7:
        case ChordQuality::halfDim7: return 6;
        case ChordQuality::aug:      return 8;
        default:                     return -1;
    }
}

IntervalSet intervalsAbove (IntervalSet pitchClasses, int root) noexcept
{
    // Rotating the 12-bit mask down by the root gives every member's distance above it.
    const unsigned r = (unsigned) pitchClassOf (root);
    // For classes 0, 4, 7 (0x091) and root 4, the right shift gives bits 0 and 3 and the left
    // shift by 8 brings bit 0 round to 8: the set 0, 3, 8. With root 0 the left shift only
    // produces bits above the twelve, which the mask removes.
    const unsigned bits = pitchClasses.bits();
    return IntervalSet::fromBits ((std::uint16_t) (((bits >> r) | (bits << (12 - r))) & 0x0fffu));
}

//==============================================================================
int classifyQuality (IntervalSet s) noexcept
{
    using Q = ChordQuality;

    // The major third is tested before the minor one, so with both present 3 counts as an added
    // tone: 0, 3, 4, 7, 10 is a dominant seventh.
    if (s.contains (4))
    {
        if (s.contains (10)) return Q::dom7;
        if (s.contains (11)) return Q::maj7;
        // Beside a perfect fifth, an 8 is an added tone and the chord stays major.
        if (s.contains (8) && ! s.contains (7)) return Q::aug;
        return Q::maj;
    }

    if (s.contains (3))
    {
        // A 6 makes the chord diminished only when there is no perfect fifth; 0, 3, 6, 7, 10
        // remains a minor seventh.
        if (! s.contains (6) || s.contains (7))
        {
            if (s.contains (10)) return Q::min7;
            if (s.contains (11)) return Q::minMaj7;
            return Q::min;
        }
        if (s.contains (10)) return Q::halfDim7;
        if (s.contains (11)) return Q::minMaj7;
        // This is tested after 10 and 11, so a 9 next to either of them is an added sixth and not
        // the diminished seventh.
        if (s.contains (9)) return Q::dim7;
        return Q::dim;
    }

    if (s.contains (5))
    {
        if (s.contains (11)) return Q::maj7Sus4;
        if (s.contains (10)) return Q::dom7Sus4;
        return Q::sus4;
    }

    if (s.contains (2))
    {
        // Without a third or fourth the seventh decides the quality. The third that is then
        // missing costs points in readingPenalty, and isPlausibleChord asks more of such a
        // dominant.
        if (s.contains (10)) return Q::dom7;
        if (s.contains (11)) return Q::maj7;
        // The set must hold nothing else: 0, 2, 9 falls through and ends as maj.
        if (s.isSubsetOf ({ 0, 2, 7 })) return Q::sus2;
    }
    else
    {
        if (s.contains (10)) return Q::dom7;
        if (s.contains (11)) return Q::maj7;
    }

    if (s.contains (7) && s.size() < 3)
        return Q::power;
    return Q::maj;
}

bool isPlausibleChord (int quality, IntervalSet s) noexcept
{
    // The tests below are vetoes, and one is enough to refuse the set. A 6 or 8 counts as foreign
    // only when it is not the fifth of the given quality, so the quality must be the one
    // classified from this same set.
    const int altered = qualityAlteredFifth (quality);
    const bool third = s.contains (3) || s.contains (4);
    const bool seventh = s.contains (10) || s.contains (11);

    const bool foreignFlatFifth = s.contains (6) && altered != 6;
    const bool foreignSharpFifth = s.contains (8) && altered != 8;

    // Major with 0, 4, 6 is refused here, while 0, 4, 6, 10 gets past because the seventh supports
    // the altered fifth.
    if (foreignFlatFifth && ! seventh && ! s.contains (7)) return false;
    if (foreignSharpFifth && ! seventh) return false;
    if (s.contains (1) && ! seventh) return false;
    if (s.contains (1) && s.contains (3) && ! s.contains (4)) return false;
    if (s.contains (11) && ! (s.contains (3) || s.contains (4) || s.contains (5) || s.contains (7))) return false;
    if (s.contains (5) && s.contains (6) && altered != 6) return false;

    if (quality == ChordQuality::dom7 && ! third)
    {
        // A dominant without a third needs a tritone somewhere.
        bool tritone = false;
        // In 0, 2, 7, 10 no two tones are six semitones apart, so it is refused; 0, 2, 6, 10 has
        // the pair 0 and 6.
        for (auto x : s)
            tritone = tritone || s.contains ((x + 6) % 12);
        if (! tritone)
            return false;
    }

    if (s.contains (11))
    {
        // A major seventh bears one clashing tone, not two: 0, 1, 4, 6, 11 has both a 1 and a
        // foreign 6 and is refused.
        const int clashes = (foreignSharpFifth ? 1 : 0) + (s.contains (1) ? 1 : 0)
                          + (s.contains (3) && s.contains (4) ? 1 : 0) + (foreignFlatFifth ? 1 : 0);
        if (clashes > 1)
            return false;
    }

    if (s.contains (5) && s.contains (4) && ! s.contains (10)) return false;
    // Both thirds together need the minor seventh, which makes the 3 a sharp ninth over a
    // dominant.
    if (s.contains (3) && s.contains (4) && ! s.contains (10)) return false;
    if (s.contains (3) && ! s.contains (4) && foreignSharpFifth) return false;
    if (s.contains (6) && s.contains (8) && ! s.contains (7) && ! s.contains (4)) return false;
    // The set 0, 3, 5, 9 is a complete dominant seventh rooted on its 5, so it is refused on this
    // root.
    if (! seventh && s.contains (9) && s.contains (5) && third) return false;

    if (third || seventh)
        return true;

    // Neither third nor seventh: only open fifths and suspensions pass.
    return s.isSubsetOf ({ 0, 2, 7 }) || s.isSubsetOf ({ 0, 5, 7 });
}

int readingPenalty (int quality, IntervalSet s, int bassInterval)
{
    const int b = pitchClassOf (bassInterval);
    const int altered = qualityAlteredFifth (quality);
    int penalty = 0;

    // Tones the quality expects but nobody played cost 5 each, so a reading that explains the
    // notes with fewer gaps wins.
    for (auto tone : qualityIntervalSet (quality))
        if (! s.contains (tone))
            penalty += 5;

    // A lowest note that is a 1, or a 6 or 8 that is not the chord's own fifth, seldom suits a
    // bass. A 3 counts as awkward only beside a 4, where it is no longer the chord's third.
    const bool awkwardBass = b == 1 || (b == 6 && altered != 6) || (b == 8 && altered != 8)
                          || (b == 3 && s.contains (4));
    if (awkwardBass)
        penalty += 6;

    // The heaviest single charge: the fourth sounds against the major third of a dominant chord,
    // so a reading on another root is usually cheaper.
    if (s.contains (4) && s.contains (10) && s.contains (5))
        penalty += 10;
    if (s.contains (7) && s.contains (8))
        penalty += 4;
    if (! s.contains (10) && ! s.contains (11))
        penalty += 3;

    // Simpler names win.
    return penalty + chordSuffixLength (quality, s);
}

int readingScore (int quality, IntervalSet intervals, int root, int bassPitchClass)
{
    // The root's distance above the bass is at most 11, so the penalty decides first and the
    // distance only separates equal penalties. Penalty 1 with the root two above the bass scores
    // 14, penalty 2 on the bass itself 24. Different roots have different distances, so their
    // scores never tie.
    return pitchClassOf (root - bassPitchClass)
         + 12 * readingPenalty (quality, intervals, pitchClassOf (bassPitchClass - root));
}

void setChordReading (ChordResult& result, int root, IntervalSet intervals, int quality, int bassPitchClass)
{
    result.root = root;
    result.intervals = intervals;
    result.quality = quality;
    result.suffix = chordSuffix (quality, intervals);
    // The name is made with scheme 0 and key 0 for every reading, which lets chordAlternatives
    // find repeats by comparing texts.
    result.name = composeChordName (root, result.suffix, bassPitchClass, 0, 0);
}

//==============================================================================
ChordResult identifyChord (const std::vector<int>& notes)
{
    if (notes.size() < 2)
        return {};

    const NoteScan scan (notes);
    // Two notes an octave apart get past the first test but hold one pitch class, so they give an
    // empty result too.
    if (scan.pitchClasses.size() < 2)
        return {};

    const auto reading = chooseReading (scan);
    return makeReading (reading.root, reading.intervals, reading.quality, scan.lowest);
}

std::vector<ChordResult> chordAlternatives (const std::vector<int>& notes)
{
    std::vector<ChordResult> list;
    auto main = identifyChord (notes);
    if (! main.hasChord())
        return list;

    list.reserve (3);
    list.push_back (main);

    const NoteScan scan (notes);
    const auto pcs = scan.pitchClasses;
    if (pcs.size() < 2)
        return list;
    const int bassClass = pitchClassOf (scan.lowest);

    // One place for each pitch class: every root in the set is tried once, so the array cannot
    // overflow.
    ReadingCandidate candidates[12];
    int numCandidates = 0;
    for (auto root : pcs)
    {
        const auto s = intervalsAbove (pcs, root);
        const int q = classifyQuality (s);
        if (isPlausibleChord (q, s))
            candidates[numCandidates++] = { readingScore (q, s, root, bassClass), root, s, q };
    }
    std::stable_sort (candidates, candidates + numCandidates,
                      [] (const ReadingCandidate& a, const ReadingCandidate& b) { return a.score < b.score; });

    // A dominant seventh's tritone substitute comes right after it.
    if (main.quality == ChordQuality::dom7)
    {
        // For G B D F the substitute root is 1 (D flat), and the notes lie 1, 4, 6 and 10 above
        // it. The third and seventh of the two chords change places. The new root need not be
        // among the notes, so 0 is added by hand before classifying.
        const int subRoot = pitchClassOf (main.root + 6);
        auto s = intervalsAbove (pcs, subRoot);
        s.add (0);
        const int q = classifyQuality (s);
        if (isPlausibleChord (q, s))
        {
            auto sub = makeReading (subRoot, s, q, scan.lowest);
            if (sub.name != main.name)
                list.push_back (std::move (sub));
        }
    }

    // Candidates come best first and fill the places left up to three. The main reading is often
    // among them, and the name test keeps it from appearing twice.
    for (int i = 0; i < numCandidates && list.size() < 3; ++i)
    {
        const auto& c = candidates[i];
        auto alt = makeReading (c.root, c.intervals, c.quality, scan.lowest);
        if (! containsName (list, alt.name))
            list.push_back (std::move (alt));
    }

    return list;
}

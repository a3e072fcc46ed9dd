/*
 * Computes the staff's geometry and the column choices for a chord, all in diatonic steps that the
 * metrics turn into pixels. Static tables describe the staves and clef layouts, and
 * computeStaffMetrics fits a layout's step range into the widget. Notes pass through
 * buildStaffNotes first, because the column functions rely on its ascending order. Heads are then
 * assigned from the bottom up and accidentals from the top down, each taking the first column
 * without a clash.
 */
#include "widgets/music/StaffLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

const StaffDescriptor& trebleStaff()
{
    static const StaffDescriptor staff { 38, 30, 32, 0xE050, { 38, 35, 39, 36, 33, 37, 34 }, { 34, 37, 33, 36, 32, 35, 31 } };
    return staff;
}

const StaffDescriptor& bassStaff()
{
    static const StaffDescriptor staff { 26, 18, 24, 0xE062, { 24, 21, 25, 22, 19, 23, 20 }, { 20, 23, 19, 22, 18, 21, 17 } };
    return staff;
}

const StaffDescriptor& altoStaff()
{
    static const StaffDescriptor staff { 32, 24, 28, 0xE05C, { 31, 28, 32, 29, 26, 30, 27 }, { 27, 30, 26, 29, 25, 28, 24 } };
    return staff;
}

const ClefLayout& clefLayout (int clef)
{
    // The staves are held by pointer, which stays valid because each descriptor is a
    // function-local static.
    static const ClefLayout layouts[] = {
        { { &trebleStaff(), &bassStaff() }, 49, 7, true },
        { { &trebleStaff() }, 49, 21, false },
        { { &bassStaff() }, 35, 7, false },
        { { &altoStaff() }, 42, 14, false },
    };
    return layouts[juce::jlimit (0, 3, clef)];
}

StaffMetrics computeStaffMetrics (int widthPx, int heightPx, int clef, bool showKeyLabel, int signatureCount)
{
    StaffMetrics m;
    m.availW = (float) std::max (widthPx - 16, 0);
    m.availH = (float) std::max (heightPx - 16, 0);
    m.staffTop = 8.0f;

    if (showKeyLabel)
    {
        m.hasLabel = true;
        m.labelHeight = juce::jlimit (18.0f, 64.0f, 0.08f * m.availH);
        m.labelBand = (int) std::min (m.availH, (float) juce::roundToInt (m.labelHeight));
        // The label's band comes off the height before the step size is derived, so the staff
        // shrinks to make room.
        m.availH -= (float) m.labelBand;
        m.staffTop = 8.0f + (float) m.labelBand;
    }

    const auto& layout = clefLayout (clef);
    m.topStep = layout.topStep;
    m.range = (float) (layout.topStep - layout.bottomStep + (layout.grand ? grandStaffGapSteps : 0));
    // A grand staff spans 42 + 4 = 46 steps. At 400 pixels high without a label, 384 / 46 gives
    // about 8.35 pixels a step.
    m.u = juce::jlimit (2.0f, 13.0f, m.availH / m.range);
    // Height left over once u reaches 13 is split evenly; when even 2 pixels a step is too tall,
    // the staff stays at the top and runs over below.
    m.topY = m.staffTop + std::max ((m.availH - m.u * m.range) / 2.0f, 0.0f);

    const float u = m.u;
    const float n = (float) std::abs (signatureCount);
    m.xL = 2.0f * u + 8.0f;
    m.xR = widthPx > 16 ? (float) widthPx - 8.0f : 8.0f;
    m.clefX = 3.5f * u + 8.0f;
    m.keySignatureX = 9.5f * u + 8.0f;
    m.keySignatureGap = 1.7f * u;
    // The usual place is 10.4 steps left of the right end; in a narrow widget the signature's
    // width plus 3 steps takes over.
    m.chordX = std::max (m.xR - 10.4f * u, 9.5f * u + 8.0f + 1.7f * u * n + 3.0f * u);
    m.lineThickness = std::max (0.18f * u, 1.0f);
    if (layout.grand)
    {
        // Middle C and above read on the treble staff (its ledger line wins the tie).
        m.splitStep = 28;
        // The range above already counts these steps, so moving the bass staff down still fits the
        // height.
        m.staffGap = (float) grandStaffGapSteps * u;
    }
    return m;
}

std::vector<StaffNote> buildStaffNotes (const std::vector<int>& notes, const KeyInfo& key, const ChordSpelling& chord)
{
    std::vector<StaffNote> list;
    list.reserve (notes.size());
    const auto staffChord = spellingForStaff (chord, key);
    for (int note : notes)
    {
        const auto spelled = spellNoteInChord (note, staffChord, key);
        StaffNote s;
        s.note = note;
        s.step = spelled.octave * 7 + spelled.letter;
        s.accidental = spelled.accidental;
        s.shownAccidental = spelled.shownAccidental;
        list.push_back (s);
    }

    // The neighbour test below needs equal steps side by side; a stable sort also keeps their
    // input order.
    std::stable_sort (list.begin(), list.end(), [] (const StaffNote& a, const StaffNote& b) { return a.step < b.step; });

    // Two notes on one staff position must both say which is which, whatever the signature.
    std::vector<bool> shares (list.size(), false);
    for (size_t i = 0; i < list.size(); ++i)
        shares[i] = (i > 0 && list[i - 1].step == list[i].step)
                    || (i + 1 < list.size() && list[i + 1].step == list[i].step);
    // In E flat major, E flat beside E natural would show no sign of its own; here it gets its
    // flat back. A spelled double flat is also -2, the value for no sign, hence the separate
    // constant.
    for (size_t i = 0; i < list.size(); ++i)
        if (shares[i] && list[i].shownAccidental == -2)
            list[i].shownAccidental = list[i].accidental == -2 ? shownDoubleFlat : list[i].accidental;
    return list;
}

std::vector<int> staffHeadColumns (const std::vector<StaffNote>& sorted, int splitStep)
{
    std::vector<int> columns (sorted.size(), 0);
    for (size_t i = 0; i < sorted.size(); ++i)
    {
        // This ends by column i at the latest, as the i earlier notes cannot fill more columns.
        // Steps 28, 29, 30 get 0, 1, 0.
        for (int column = 0;; ++column)
        {
            bool clashes = false;
            // With a split at 28, steps 27 and 28 sit on different staves and both keep column 0.
            for (size_t j = 0; j < i && ! clashes; ++j)
                clashes = columns[j] == column && std::abs (sorted[i].step - sorted[j].step) <= 1
                          && (sorted[i].step < splitStep) == (sorted[j].step < splitStep);
            if (! clashes)
            {
                columns[i] = column;
                break;
            }
        }
    }
    return columns;
}

std::vector<bool> staffNoteShifts (const std::vector<StaffNote>& sorted)
{
    const auto columns = staffHeadColumns (sorted);
    std::vector<bool> shifted (sorted.size(), false);
    for (size_t i = 0; i < sorted.size(); ++i)
        shifted[i] = columns[i] > 0;
    return shifted;
}

juce::Range<float> accidentalStepExtent (int shownAccidental)
{
    if (shownAccidental < 0)
        return { -1.4f, 3.5f };
    return { -2.8f, 2.8f };
}

std::vector<int> assignAccidentalColumns (const std::vector<StaffNote>& sorted,
                                          const std::vector<juce::Range<float>>& extents)
{
    std::vector<int> columns (sorted.size(), -1);
    std::vector<std::vector<juce::Range<float>>> taken;
    // Testing before the decrement lets the unsigned index reach 0 and stop, also for an empty
    // list.
    for (size_t k = sorted.size(); k-- > 0;)
    {
        if (sorted[k].shownAccidental == -2)
            continue;
        // Give extents for every note or for none: the fallback is in steps, while the caller's
        // may be in pixels.
        const auto extent = k < extents.size() ? extents[k]
                                               : accidentalStepExtent (sorted[k].shownAccidental) + (float) sorted[k].step;
        int chosen = -1;
        for (size_t c = 0; c < taken.size() && chosen < 0; ++c)
        {
            bool overlaps = false;
            // With the fallback, sharps on 35, 32 and 28 take columns 0, 1 and 0: the lowest
            // reaches up to 30.8, clear of the highest, which starts at 32.2.
            for (const auto& other : taken[c])
                overlaps = overlaps || other.intersects (extent);
            if (! overlaps)
                chosen = (int) c;
        }
        if (chosen < 0)
        {
            chosen = (int) taken.size();
            taken.emplace_back();
        }
        taken[(size_t) chosen].push_back (extent);
        columns[k] = chosen;
    }
    return columns;
}

int nearestStaffIndex (const ClefLayout& layout, int step)
{
    int best = 0;
    // Negative means no staff measured yet. In the grand layout step 28 is 2 from both staves, and
    // the strict comparison keeps the first.
    int bestDistance = -1;
    for (size_t i = 0; i < layout.staves.size(); ++i)
    {
        const auto& staff = *layout.staves[i];
        const int distance = step < staff.bottomLine ? staff.bottomLine - step
                             : step > staff.topLine  ? step - staff.topLine
                                                     : 0;
        if (bestDistance < 0 || distance < bestDistance)
        {
            best = (int) i;
            bestDistance = distance;
        }
    }
    return best;
}

std::vector<int> ledgerLineSteps (const ClefLayout& layout, int step)
{
    std::vector<int> steps;
    if (layout.staves.empty())
        return steps;

    const auto& staff = *layout.staves[(size_t) nearestStaffIndex (layout, step)];
    // Ledger lines keep the staff lines' parity. Below the treble staff, step 29 needs none, 28
    // and 27 need the one at 28, and 25 needs 28 and 26.
    if (step < staff.bottomLine)
        for (int s = staff.bottomLine - 2; s >= step; s -= 2)
            steps.push_back (s);
    else if (step > staff.topLine)
        for (int s = staff.topLine + 2; s <= step; s += 2)
            steps.push_back (s);
    return steps;
}

std::vector<int> keySignatureSteps (const StaffDescriptor& staff, int signature)
{
    // The tables hold seven entries, hence the cap. Signature 0 picks the flats but copies none.
    const int n = std::min (std::abs (signature), 7);
    const auto& source = signature > 0 ? staff.sharpSteps : staff.flatSteps;
    return std::vector<int> (source.begin(), source.begin() + n);
}

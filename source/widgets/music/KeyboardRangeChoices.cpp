/*
 * Supplies the fixed lists of keyboard sizes and bend ranges, and derives start notes and
 * white-key counts from a note range.
 */
#include "widgets/music/KeyboardRangeChoices.h"

#include "widgets/music/KeyboardGeometry.h"

#include <algorithm>

const std::vector<std::pair<int, int>>& keyboardSizePresets()
{
    static const std::vector<std::pair<int, int>> presets { { 25, 48 }, { 37, 48 }, { 49, 36 },
                                                            { 61, 36 }, { 76, 28 }, { 88, 21 } };
    return presets;
}

const std::vector<int>& keyboardBendRanges()
{
    static const std::vector<int> ranges { 1, 2, 3, 5, 7, 12, 24, 48 };
    return ranges;
}

std::vector<int> startNoteChoicesFor (int low, int high)
{
    const int span = high - low + 1;
    std::vector<int> notes;
    // Defaults on a C are left to the next loop, so none is listed twice. A span of 76 adds 28
    // here, then 24 there.
    for (const auto& [keys, defaultLow] : keyboardSizePresets())
        if (keys == span && defaultLow % 12 != 0)
            notes.push_back (defaultLow);
    for (int c = 24; c + span - 1 <= 108; c += 12)
        notes.push_back (c);
    // An unusual current start stays selectable, without a duplicate entry.
    if (std::find (notes.begin(), notes.end(), low) == notes.end())
        notes.push_back (low);
    std::sort (notes.begin(), notes.end());
    return notes;
}

// An inverted range (low above high) counts 0.
int whiteKeyCount (int low, int high)
{
    int count = 0;
    for (int n = low; n <= high; ++n)
        if (! isBlackKey (n))
            ++count;
    return count;
}

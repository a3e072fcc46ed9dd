#pragma once

#include <utility>
#include <vector>

/** The keyboard sizes offered by the "Keys" row: {key count, default lowest MIDI note}. */
const std::vector<std::pair<int, int>>& keyboardSizePresets();

/** The "Bend range" choices in semitones. */
const std::vector<int>& keyboardBendRanges();

/** The start notes offered for a span low..high: the non-C default of a preset of that size,
    every C from 24 whose span still ends at or below 108, and low itself; ascending. */
std::vector<int> startNoteChoicesFor (int low, int high);

/** Number of white keys from low to high inclusive. */
int whiteKeyCount (int low, int high);

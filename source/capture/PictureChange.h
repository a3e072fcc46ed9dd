#pragma once

#include <cstdint>

/** How much a picture changed from the one before it: the number of sampled pixels (every
    fourth pixel of every fourth row) in which some channel moved by more than a little. Cheap
    enough for every captured picture; a lit key or a new label counts many samples, the
    dithering of a glow few. Both pictures are width x height pixels of 4 bytes, rows stride
    bytes apart; 0 when either is missing. */
int64_t pictureChange (const uint8_t* before, int strideBefore, const uint8_t* after, int strideAfter, int width, int height);

/** Whether two pictures differ in any byte of any pixel: what tells a faint change (one step of a
    slow fade, a thin line, a dim glow), which pictureChange counts as nothing, from no change at
    all. Same layout as pictureChange; false when either is missing. */
bool picturesDiffer (const uint8_t* before, int strideBefore, const uint8_t* after, int strideAfter, int width, int height);

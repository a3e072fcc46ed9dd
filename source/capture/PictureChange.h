#pragma once

#include <cstdint>

/** How much a picture changed from the one before it: the number of sampled pixels (every
    fourth pixel of every fourth row) in which some channel moved by more than a little. Cheap
    enough for every captured picture; a lit key or a new label counts many samples, the
    dithering of a glow few. Both pictures are width x height pixels of 4 bytes, rows stride
    bytes apart; 0 when either is missing. */
int64_t pictureChange (const uint8_t* before, int strideBefore, const uint8_t* after, int strideAfter, int width, int height);

#pragma once

#include <cstdint>

/** Pixel work of one live output frame, on 8-bit BGRA rows. */
namespace livepixels
{
/** Rows cut off the top of an image whose height, rounded down to even, is evenHeight: none for a
    crop below 1, else the crop times the scale, rounded, kept within 0 .. evenHeight - 2 and
    rounded down to even. */
int cropRows (int topCrop, double scale, int evenHeight);

/** Copies width x height pixels as they are (premultiplied alpha). */
void copyRows (const uint8_t* source, int sourceStride, uint8_t* destination, int destinationStride, int width,
               int height);

/** Copies width x height premultiplied pixels as straight alpha: each colour becomes
    min(colour / alpha, 1), black where alpha is 0; alpha stays. */
void copyRowsUnpremultiplied (const uint8_t* source, int sourceStride, uint8_t* destination, int destinationStride,
                              int width, int height);
} // namespace livepixels

#pragma once

#include <cstdint>

/** The sample layouts a desktop capture converts to float, all little-endian. */
enum class CaptureSampleKind
{
    float32,  // 32-bit float as stored
    int16,    // signed 16-bit
    int24,    // signed 24-bit, packed in three bytes
    int32,    // signed 32-bit
    int24in32, // signed 24-bit in the low three bytes of a 32-bit word
    none      // converts to silence
};

/** Bytes one sample of the kind takes (0 for none). */
int captureBytesPerSample (CaptureSampleKind kind);

/** One sample at p converted to -1..1. */
float convertCaptureSample (const uint8_t* p, CaptureSampleKind kind);

/** Converts frames of an interleaved packet into left and right: left is the first channel,
    right the second (the first again for a mono packet); further channels are left out. A packet
    with no data (a hole in the stream, or a packet flagged silent) gives zeros for its length. */
void convertCapturePacket (const void* data, int frames, int channels, CaptureSampleKind kind, float* left,
                           float* right);

/*
 * Splits interleaved packets of raw samples into left and right float buffers. The packet
 * converter gets its stride from the byte-size function and calls the sample converter twice per
 * frame; a kind of size zero takes the silence path instead. Nothing is kept between calls, and
 * both output buffers need room for the given number of frames.
 */
#include "engine/DesktopCaptureSamples.h"

#include <cstring>

int captureBytesPerSample (CaptureSampleKind kind)
{
    switch (kind)
    {
        case CaptureSampleKind::int16: return 2;
        case CaptureSampleKind::int24: return 3;
        case CaptureSampleKind::float32:
        case CaptureSampleKind::int32:
        case CaptureSampleKind::int24in32: return 4;
        case CaptureSampleKind::none: break;
    }
    return 0;
}

float convertCaptureSample (const uint8_t* p, CaptureSampleKind kind)
{
    switch (kind)
    {
        case CaptureSampleKind::float32:
        {
            float f;
            // Copied rather than cast, as p may not be aligned for a float. The value passes
            // through unscaled and unclamped.
            std::memcpy (&f, p, sizeof f);
            return f;
        }
        case CaptureSampleKind::int16:
            // Bytes 00 80 form 0x8000, which is -32768 and gives -1.0; FF 7F gives 32767 / 32768,
            // just under 1.
            return (float) (int16_t) (uint16_t) (p[0] | (p[1] << 8)) * (1.0f / 32768.0f);
        case CaptureSampleKind::int24:
        {
            const uint32_t u = (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16);
            // Shifting up puts bit 23 in the sign position and shifting back extends it: FF FF FF
            // becomes 0xFFFFFF00, then -1.
            return (float) ((int32_t) (u << 8) >> 8) * (1.0f / 8388608.0f);
        }
        case CaptureSampleKind::int32:
        {
            const uint32_t u = (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24);
            return (float) ((double) (int32_t) u * (1.0 / 2147483648.0));
        }
        case CaptureSampleKind::int24in32:
        {
            // The fourth byte is ignored, so its padding may hold anything.
            const uint32_t u = (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16);
            return (float) ((int32_t) (u << 8) >> 8) * (1.0f / 8388608.0f);
        }
        case CaptureSampleKind::none:
            break;
    }
    return 0.0f;
}

void convertCapturePacket (const void* data, int frames, int channels, CaptureSampleKind kind, float* left,
                           float* right)
{
    if (frames <= 0)
        return;
    const int bytes = captureBytesPerSample (kind);
    if (data == nullptr || channels <= 0 || bytes == 0)
    {
        std::memset (left, 0, sizeof (float) * (size_t) frames);
        std::memset (right, 0, sizeof (float) * (size_t) frames);
        return;
    }
    const auto* frame = static_cast<const uint8_t*> (data);
    const int frameBytes = bytes * channels;
    // Stereo int16 has a frame step of 4 and a right offset of 2; mono has offset 0 and reads the
    // same sample twice.
    const int rightOffset = channels >= 2 ? bytes : 0;
    for (int i = 0; i < frames; ++i, frame += frameBytes)
    {
        left[i] = convertCaptureSample (frame, kind);
        right[i] = convertCaptureSample (frame + rightOffset, kind);
    }
}

// What the desktop capture makes of the output's packets: sample conversion, silent packets and
// the channels it keeps, and the formats it refuses.

#include "engine/DesktopCaptureSamples.h"
#include "engine/PulseDesktopCapture.h"

#include <pulse/sample.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// Runs one table of raw little-endian samples through convertCaptureSample. Integers are divided
// by 2 to the power of their bits minus one, so the lowest value lands exactly on -1 while the
// highest stays just below 1.
TEST (DesktopCaptureSamples, ConvertsEachKindToTheUnitRange)
{
    struct Case
    {
        CaptureSampleKind kind;
        std::vector<uint8_t> bytes;
        float expected;
    };
    // The last byte carries the sign. For int24, 00 00 40 is 0x400000, and 4194304 / 8388608 =
    // 0.5; ff ff ff has to be sign-extended to -1, which gives -1 / 8388608 rather than a value
    // near 2.
    const Case cases[] = {
        { CaptureSampleKind::int16, { 0x00, 0x80 }, -1.0f },
        { CaptureSampleKind::int16, { 0xff, 0x7f }, 32767.0f / 32768.0f },
        { CaptureSampleKind::int16, { 0x00, 0x40 }, 0.5f },
        { CaptureSampleKind::int24, { 0x00, 0x00, 0x80 }, -1.0f },
        { CaptureSampleKind::int24, { 0x00, 0x00, 0x40 }, 0.5f },
        { CaptureSampleKind::int24, { 0xff, 0xff, 0xff }, -1.0f / 8388608.0f },
        { CaptureSampleKind::int32, { 0x00, 0x00, 0x00, 0x80 }, -1.0f },
        { CaptureSampleKind::int32, { 0x00, 0x00, 0x00, 0xc0 }, -0.5f },
        { CaptureSampleKind::int24in32, { 0x00, 0x00, 0x80, 0x00 }, -1.0f },
        { CaptureSampleKind::int24in32, { 0x00, 0x00, 0x40, 0xff }, 0.5f }, // the top byte is padding
        { CaptureSampleKind::none, { 0x12, 0x34, 0x56, 0x78 }, 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (convertCaptureSample (c.bytes.data(), c.kind), c.expected)
            << "kind " << (int) c.kind << ", first byte " << (int) c.bytes[0];

    // Floats must pass through unscaled, so this compares exactly instead of within a tolerance.
    // Copying the bytes gives the converter the same untyped input as the integer cases.
    const float f = -0.3125f;
    uint8_t raw[4];
    std::memcpy (raw, &f, 4);
    EXPECT_EQ (convertCaptureSample (raw, CaptureSampleKind::float32), f);
}

TEST (DesktopCaptureSamples, PacketsKeepTheFirstTwoChannelsAndMonoIsDuplicated)
{
    // Eight channels of 16-bit samples: channel c of frame i holds (i * 8 + c) * 256.
    constexpr int frames = 5;
    std::vector<int16_t> eight (frames * 8);
    // The largest value is 39 * 256 = 9984, so the cast to int16_t loses nothing. Every sample
    // differs, so reading a wrong channel or frame stride shows up: frame 1 must give 8 * 256 /
    // 32768 = 0.0625 on the left and 0.0703125 on the right.
    for (int i = 0; i < frames * 8; ++i)
        eight[(size_t) i] = (int16_t) (i * 256);
    std::vector<float> left (frames), right (frames);
    convertCapturePacket (eight.data(), frames, 8, CaptureSampleKind::int16, left.data(), right.data());
    for (int i = 0; i < frames; ++i)
    {
        EXPECT_FLOAT_EQ (left[(size_t) i], (float) (i * 8) * 256.0f / 32768.0f);
        EXPECT_FLOAT_EQ (right[(size_t) i], (float) (i * 8 + 1) * 256.0f / 32768.0f);
    }

    const std::vector<float> mono { 0.1f, -0.2f, 0.3f };
    std::vector<float> l (3), r (3);
    convertCapturePacket (mono.data(), 3, 1, CaptureSampleKind::float32, l.data(), r.data());
    EXPECT_EQ (l, mono);
    EXPECT_EQ (r, mono);

    // 24-bit packed stereo: frame = L0 L1 L2 R0 R1 R2.
    const uint8_t packed[] = { 0x00, 0x00, 0x80, 0x00, 0x00, 0x40 };
    // The right sample starts at byte 3, so this fails if the channel step is taken as 2 or 4
    // bytes.
    convertCapturePacket (packed, 1, 2, CaptureSampleKind::int24, l.data(), r.data());
    EXPECT_FLOAT_EQ (l[0], -1.0f);
    EXPECT_FLOAT_EQ (r[0], 0.5f);
}

TEST (DesktopCaptureSamples, SilentPacketGivesZerosForItsWholeLength)
{
    // The 7s mark untouched samples: the first 480 must be overwritten, and index 480 shows
    // whether the call ran past the packet.
    std::vector<float> left (512, 7.0f), right (512, 7.0f);
    // Null data marks the silent packet here; the kind is a valid one, so the zeros must come from
    // the missing data.
    convertCapturePacket (nullptr, 480, 2, CaptureSampleKind::int16, left.data(), right.data());
    for (int i = 0; i < 480; ++i)
        ASSERT_TRUE (left[(size_t) i] == 0.0f && right[(size_t) i] == 0.0f) << i;
    EXPECT_EQ (left[480], 7.0f) << "nothing beyond the packet";

    const int16_t data[] = { 1000, 1000 };
    // Here the data is present and nonzero, but without a known kind it must still come out as
    // silence.
    convertCapturePacket (data, 1, 2, CaptureSampleKind::none, left.data(), right.data());
    EXPECT_EQ (left[0], 0.0f);
}

// Checks both results of pulseSampleKind for each format: the returned kind and the text it leaves
// in its second argument. Refused formats pair the kind none with a description of width, type
// and, where it applies, byte order.
TEST (DesktopCaptureSamples, PulseFormatsOutsideSixteenTwentyFourThirtyTwoBitAreRefused)
{
    struct Case
    {
        pa_sample_format_t format;
        CaptureSampleKind kind;
        const char* refusal;
    };
    const Case cases[] = {
        { PA_SAMPLE_S16LE, CaptureSampleKind::int16, "" },
        { PA_SAMPLE_S24LE, CaptureSampleKind::int24, "" },
        { PA_SAMPLE_S24_32LE, CaptureSampleKind::int24in32, "" },
        { PA_SAMPLE_S32LE, CaptureSampleKind::int32, "" },
        { PA_SAMPLE_FLOAT32LE, CaptureSampleKind::float32, "" },
        { PA_SAMPLE_U8, CaptureSampleKind::none, "8-bit int" },
        { PA_SAMPLE_ALAW, CaptureSampleKind::none, "8-bit a-law" },
        { PA_SAMPLE_ULAW, CaptureSampleKind::none, "8-bit mu-law" },
        { PA_SAMPLE_S16BE, CaptureSampleKind::none, "16-bit int big-endian" },
        { PA_SAMPLE_S24BE, CaptureSampleKind::none, "24-bit int big-endian" },
        { PA_SAMPLE_S32BE, CaptureSampleKind::none, "32-bit int big-endian" },
        { PA_SAMPLE_FLOAT32BE, CaptureSampleKind::none, "32-bit float big-endian" },
    };
    for (const auto& c : cases)
    {
        // Declared inside the loop so that one format's refusal text cannot carry over into the
        // next case.
        juce::String refusal;
        EXPECT_EQ (pulseSampleKind ((int) c.format, refusal), c.kind) << pa_sample_format_to_string (c.format);
        EXPECT_EQ (refusal, juce::String (c.refusal)) << pa_sample_format_to_string (c.format);
    }
}

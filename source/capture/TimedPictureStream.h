#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

/** Raw BGRA pictures, each with its own time, as a Matroska stream that ffmpeg reads from a pipe.
    A raw video stream gives every picture the next slot of a constant rate, so each slot must be
    sent and encoded; with times of their own a writer that the encoder cannot keep up with sends
    only the newest picture, and the file still keeps every picture at its moment (a variable
    frame rate). The layout: the EBML header, a segment of unknown length (the stream ends with
    the pipe), the time scale of one millisecond, one uncompressed video track with the colour
    space "BGRA", then one cluster per picture holding one key-frame block. */
namespace timedpictures
{
/** The stream's start, written once before the first picture. */
std::vector<uint8_t> header (int width, int height);

/** The bytes that go before one picture's pixels; at most 32 of them. */
struct PictureHead
{
    std::array<uint8_t, 32> bytes {};
    size_t size = 0;
};

/** The head of a picture of pixelBytes bytes shown from timeMs (milliseconds from the first). */
PictureHead pictureHead (int64_t timeMs, size_t pixelBytes);
} // namespace timedpictures

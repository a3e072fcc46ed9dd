// Matroska framing of timed raw pictures: just the elements ffmpeg's reader needs.

#include "capture/TimedPictureStream.h"

#include <initializer_list>

namespace
{
using Bytes = std::vector<uint8_t>;

/** Appends an EBML variable-length size: the shortest form whose value is not all ones. */
template <typename Out>
void appendSize (Out& out, uint64_t n)
{
    // A size of k bytes carries 7k bits, and all ones is reserved for "unknown". So 126 fits one
    // byte (0xfe), while 127 needs two (0x40 0x7f). Sizes must stay below 2^56 - 1, the limit of
    // eight bytes.
    int length = 1;
    while (length < 8 && n >= ((uint64_t) 1 << (7 * length)) - 1)
        ++length;
    for (int i = length - 1; i >= 0; --i)
    {
        auto byte = (uint8_t) (n >> (8 * i));
        // The first byte's highest set bit tells the reader the length: 0x80 for one byte, 0x40
        // for two.
        if (i == length - 1)
            byte |= (uint8_t) (0x80 >> (length - 1));
        out.push_back (byte);
    }
}

void appendBytes (Bytes& out, std::initializer_list<uint8_t> bytes)
{
    out.insert (out.end(), bytes.begin(), bytes.end());
}

// The size precedes the payload, so nested elements are built from the inside out. The id bytes go
// out unchanged, as they carry their own length marker.
Bytes element (std::initializer_list<uint8_t> id, const Bytes& payload)
{
    Bytes out (id);
    appendSize (out, payload.size());
    out.insert (out.end(), payload.begin(), payload.end());
    return out;
}

// Big-endian without leading zero bytes: 1000000 becomes 0f 42 40, and 0 still takes one byte.
// Stopping at eight avoids a shift by the full 64 bits.
Bytes unsignedElement (std::initializer_list<uint8_t> id, uint64_t value)
{
    Bytes payload;
    int length = 1;
    while (length < 8 && (value >> (8 * length)) != 0)
        ++length;
    for (int i = length - 1; i >= 0; --i)
        payload.push_back ((uint8_t) (value >> (8 * i)));
    return element (id, payload);
}

// The terminating zero is not copied; the element's size marks the end.
Bytes text (const char* s)
{
    Bytes out;
    while (*s != 0)
        out.push_back ((uint8_t) *s++);
    return out;
}

Bytes operator+ (Bytes a, const Bytes& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

/** The push_back the size writer needs, into a fixed array. */
struct HeadWriter
{
    timedpictures::PictureHead& head;
    // Has no bounds check: pictureHead must keep within the array's 32 bytes.
    void push_back (uint8_t b) { head.bytes[head.size++] = b; }
};
} // namespace

namespace timedpictures
{
std::vector<uint8_t> header (int width, int height)
{
    const auto ebml = element ({ 0x1a, 0x45, 0xdf, 0xa3 },
                               unsignedElement ({ 0x42, 0x86 }, 1) + unsignedElement ({ 0x42, 0xf7 }, 1)
                                   + unsignedElement ({ 0x42, 0xf2 }, 4) + unsignedElement ({ 0x42, 0xf3 }, 8)
                                   + element ({ 0x42, 0x82 }, text ("matroska")) + unsignedElement ({ 0x42, 0x87 }, 4)
                                   + unsignedElement ({ 0x42, 0x85 }, 2));
    // Written by hand because element would need the finished payload to state its size.
    Bytes segment { 0x18, 0x53, 0x80, 0x67 };
    appendBytes (segment, { 0x01, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff }); // unknown length
    const auto info = element ({ 0x15, 0x49, 0xa9, 0x66 }, unsignedElement ({ 0x2a, 0xd7, 0xb1 }, 1000000)); // 1 ms
    const auto video = unsignedElement ({ 0xb0 }, (uint64_t) width) + unsignedElement ({ 0xba }, (uint64_t) height)
                       + element ({ 0x2e, 0xb5, 0x24 }, text ("BGRA"));
    // The track number 1 given here is the one that each picture's block refers to.
    const auto track = unsignedElement ({ 0xd7 }, 1) + unsignedElement ({ 0x73, 0xc5 }, 1) + unsignedElement ({ 0x83 }, 1)
                       + element ({ 0x86 }, text ("V_UNCOMPRESSED")) + element ({ 0xe0 }, video);
    const auto tracks = element ({ 0x16, 0x54, 0xae, 0x6b }, element ({ 0xae }, track));
    return ebml + segment + info + tracks;
}

PictureHead pictureHead (int64_t timeMs, size_t pixelBytes)
{
    PictureHead head;
    HeadWriter out { head };
    // A negative time would turn into a huge unsigned one, so it becomes 0.
    const auto time = (uint64_t) (timeMs > 0 ? timeMs : 0);
    // The cluster's time: an unsigned integer of eight bytes, so the head's length never varies.
    constexpr size_t timeElementBytes = 1 + 1 + 8;
    // The block: track 1, a relative time of 0 and the key-frame flag, then the pixels.
    const uint64_t blockBytes = 4 + (uint64_t) pixelBytes;
    // Must equal the length appendSize picks for blockBytes, hence the same limits of 2^(7k) - 1;
    // otherwise the cluster's size would be wrong and the reader would lose its place.
    const size_t blockSizeBytes = blockBytes < 127 ? 1 : (blockBytes < 16383 ? 2 : (blockBytes < 2097151 ? 3 : (blockBytes < 268435455 ? 4 : 5)));
    const uint64_t clusterBytes = timeElementBytes + 1 + blockSizeBytes + blockBytes;

    for (uint8_t b : { 0x1f, 0x43, 0xb6, 0x75 })
        out.push_back (b);
    // Counts the pixels too, so the caller must send exactly pixelBytes bytes after this head. For
    // 1920 x 1080 BGRA that is 8294400: the block is 8294404 bytes, the cluster 8294419, and the
    // head 27.
    appendSize (out, clusterBytes);
    out.push_back (0xe7);
    // The size 8 in its one-byte form, matching the eight time bytes written next, highest first.
    out.push_back (0x88);
    for (int i = 7; i >= 0; --i)
        out.push_back ((uint8_t) (time >> (8 * i)));
    out.push_back (0xa3);
    appendSize (out, blockBytes);
    for (uint8_t b : { 0x81, 0x00, 0x00, 0x80 })
        out.push_back (b);
    return head;
}
} // namespace timedpictures

/*
 * Repairs the header of a finished WAV file in place. The first 4096 bytes are read into memory
 * and walked chunk by chunk up to the data chunk, then lengths, format and frame count are
 * corrected in that copy. The bytes up to the samples go back to disk only if something changed,
 * so the samples never move.
 */
#include "capture/WavHeader.h"

#include <cstring>

namespace
{
uint32_t readLE32 (const uint8_t* p)
{
    return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24);
}

uint16_t readLE16 (const uint8_t* p)
{
    return (uint16_t) (p[0] | (p[1] << 8));
}

void writeLE32 (uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = (uint8_t) (v >> (8 * i));
}

constexpr uint16_t formatFloat = 3;
} // namespace

void completeWavHeader (const juce::File& file)
{
    const int64_t fileSize = (int64_t) file.getSize();
    juce::MemoryBlock head;
    {
        juce::FileInputStream in (file);
        if (in.failedToOpen() || in.readIntoMemoryBlock (head, 4096) < 12)
            return;
    }
    auto* bytes = static_cast<uint8_t*> (head.getData());
    if (std::memcmp (bytes, "RIFF", 4) != 0 || std::memcmp (bytes + 8, "WAVE", 4) != 0)
        return; // RF64 carries its lengths and frame count in its ds64 chunk

    uint32_t blockAlign = 0, fmtSize = 0, paddingSize = 0;
    bool floating = false;
    // Offset 0 can mean "none" because the RIFF tag sits there.
    size_t fmt = 0, padding = 0, fact = 0; // offsets of the chunks; 0 when there is none
    size_t pos = 12;
    while (pos + 8 <= head.getSize())
    {
        const uint32_t size = readLE32 (bytes + pos + 4);
        if (std::memcmp (bytes + pos, "fmt ", 4) == 0 && size >= 16 && pos + 8 + 16 <= head.getSize())
        {
            fmt = pos;
            fmtSize = size;
            blockAlign = readLE16 (bytes + pos + 8 + 12);
            floating = readLE16 (bytes + pos + 8) == formatFloat;
        }
        if (std::memcmp (bytes + pos, "JUNK", 4) == 0 && padding == 0)
        {
            padding = pos;
            paddingSize = size;
        }
        if (std::memcmp (bytes + pos, "fact", 4) == 0 && size >= 4)
            fact = pos;
        if (std::memcmp (bytes + pos, "data", 4) == 0)
            break;
        // Chunks are padded to an even length that their size field leaves out: a size of 5
        // advances 14 bytes.
        pos += 8 + size + (size & 1u);
    }
    // Without a data chunk in the bytes read nothing is changed; a zero blockAlign would divide by
    // zero below.
    if (pos + 8 > head.getSize() || blockAlign == 0)
        return;

    juce::MemoryBlock original (head);
    const uint32_t size = readLE32 (bytes + pos + 4);
    const int64_t onDisk = std::max<int64_t> (0, fileSize - (int64_t) (pos + 8));
    // Only whole frames count: with 8-byte frames and 1003 bytes on disk, a larger stated size
    // becomes 1000.
    const auto dataSize = (uint32_t) std::min<int64_t> ((int64_t) size, onDisk - onDisk % (int64_t) blockAlign);
    if (dataSize != size)
    {
        writeLE32 (bytes + 4, (uint32_t) (pos + dataSize)); // RIFF size: all that follows its 8 bytes
        writeLE32 (bytes + pos + 4, dataSize);
    }

    // JUCE writes float data with a bare 16-byte format chunk after its padding chunk. The two
    // become the 18-byte format chunk (its extension size 0), a fact chunk and a smaller padding
    // chunk, in the same bytes.
    const size_t region = fmt + 8 + 16 - padding;
    // The new chunks need 46 bytes, so the padding must hold at least 14. With 28, region is 60
    // and the new padding holds 14.
    if (floating && fact == 0 && fmtSize == 16 && padding != 0 && fmt == padding + 8 + paddingSize && region >= 26 + 12 + 8)
    {
        uint8_t body[16];
        std::memcpy (body, bytes + fmt + 8, 16);
        auto* at = bytes + padding;
        std::memcpy (at, "fmt ", 4);
        writeLE32 (at + 4, 18);
        std::memcpy (at + 8, body, 16);
        at[24] = at[25] = 0;
        // Setting fact here lets the step below fill in the frame count, as for a file that
        // already had the chunk.
        fact = padding + 26;
        std::memcpy (bytes + fact, "fact", 4);
        writeLE32 (bytes + fact + 4, 4);
        std::memcpy (bytes + fact + 12, "JUNK", 4);
        writeLE32 (bytes + fact + 16, (uint32_t) (region - 26 - 12 - 8));
        std::memset (bytes + fact + 20, 0, region - 26 - 12 - 8);
    }
    // Uses the corrected length: 1000 bytes of 8-byte frames give 125.
    if (floating && fact != 0)
        writeLE32 (bytes + fact + 8, dataSize / blockAlign);

    const auto headerBytes = pos + 8;
    if (std::memcmp (original.getData(), bytes, headerBytes) == 0)
        return;
    juce::FileOutputStream out (file);
    if (out.failedToOpen())
        return;
    // JUCE opens an existing file positioned at its end, so without this the header would be
    // appended.
    out.setPosition (0);
    out.write (bytes, headerBytes);
    out.flush();
}

/*
 * Reads a picture file into memory and decides from its bytes whether it may go on to a decoder.
 * Data that starts like a PNG has its chunk structure walked to the end marker, and other readable
 * data is accepted as it is. A missing or unreadable file is refused.
 */
#include "look/PictureFileCheck.h"

#include <zlib.h>

namespace
{
juce::uint32 pictureCheckBigEndian (const juce::uint8* p)
{
    return ((juce::uint32) p[0] << 24) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[2] << 8) | (juce::uint32) p[3];
}

bool pictureCheckPng (const juce::MemoryBlock& data)
{
    const auto* bytes = static_cast<const juce::uint8*> (data.getData());
    const size_t size = data.getSize();
    static const juce::uint8 signature[8] = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A };
    if (size < 8 || std::memcmp (bytes, signature, 8) != 0)
        return false;
    size_t at = 8;
    bool first = true;
    // A chunk takes 12 bytes besides its data: length, type and CRC, four bytes each.
    while (at + 12 <= size)
    {
        const juce::uint64 length = pictureCheckBigEndian (bytes + at);
        // The length is checked before any chunk data is read. The 64-bit sum cannot wrap,
        // whatever the four length bytes hold.
        if (length > 0x7FFFFFFFu || at + 12 + length > size)
            return false;
        const auto* type = bytes + at + 4;
        // The CRC covers the type and the data but not the length field, hence 4 + length bytes
        // from the type on.
        const auto crc = (juce::uint32) crc32 (0L, type, (uInt) (4 + length));
        if (crc != pictureCheckBigEndian (bytes + at + 8 + length))
            return false;
        if (first && std::memcmp (type, "IHDR", 4) != 0)
            return false;
        first = false;
        if (std::memcmp (type, "IEND", 4) == 0)
            return true;
        // An IHDR chunk with 13 data bytes moves the position from 8 to 33.
        at += 12 + (size_t) length;
    }
    // The data ran out before an IEND chunk, as in a file that was cut off.
    return false;
}
} // namespace

bool pictureFileLooksWhole (const juce::File& file)
{
    juce::MemoryBlock data;
    if (! file.existsAsFile() || ! file.loadFileAsData (data))
        return false;
    const auto* bytes = static_cast<const juce::uint8*> (data.getData());
    // Four bytes are enough to choose the strict path, so a file cut inside the eight-byte
    // signature is refused there instead of passing as another format.
    if (data.getSize() >= 4 && bytes[0] == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G')
        return pictureCheckPng (data);
    // A file named .png that is not one goes to JUCE's format sniffing, which finds no decoder.
    return true;
}

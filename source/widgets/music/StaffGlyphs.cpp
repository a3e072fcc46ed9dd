/*
 * Sizes a music font by its em by reading the face's metrics straight from the embedded font file.
 * The table reader yields 0 for data it cannot use, and the embedded lookup turns that into 1, so
 * the scaling always has a positive factor.
 */
#include "widgets/music/StaffGlyphs.h"

#include "look/FontRegistry.h"
#include "look/Fonts.h"

namespace
{
// Font files are big-endian; joining single bytes works on any host and at any alignment.
int readU16 (const juce::uint8* p) { return (p[0] << 8) | p[1]; }
// The 16-bit cast restores the sign: 0xFF38 reads as -200.
int readS16 (const juce::uint8* p) { return (int) (juce::int16) (juce::uint16) ((p[0] << 8) | p[1]); }
juce::uint32 readU32 (const juce::uint8* p)
{
    return ((juce::uint32) p[0] << 24) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[2] << 8) | p[3];
}

float heightInEmsOfEmbedded (const char* fileName)
{
    for (const auto& face : FontRegistry::embeddedFaces())
    {
        if (juce::String (face.fileName) != fileName)
            continue;
        int size = 0;
        const void* data = FontRegistry::embeddedData (face, size);
        if (data == nullptr || size <= 0)
            return 1.0f;
        const float ems = sfntHeightInEms (data, (size_t) size);
        return ems > 0.0f ? ems : 1.0f;
    }
    return 1.0f;
}
} // namespace

float sfntHeightInEms (const void* data, size_t size)
{
    const auto* bytes = static_cast<const juce::uint8*> (data);
    if (bytes == nullptr || size < 12)
        return 0.0f;

    const int tableCount = readU16 (bytes + 4);
    // The header takes 12 bytes and each table record 16.
    if (size < 12 + (size_t) tableCount * 16)
        return 0.0f;

    int unitsPerEm = 0;
    int ascender = 0, descender = 0;
    bool haveHead = false, haveHhea = false;
    for (int i = 0; i < tableCount; ++i)
    {
        const auto* record = bytes + 12 + i * 16;
        const juce::uint32 offset = readU32 (record + 8);
        const juce::uint32 length = readU32 (record + 12);
        // A table reaching past the data is skipped; if it was a needed one, its flag stays false
        // and the result is 0.
        if ((size_t) offset + length > size)
            continue;

        const auto tag = juce::String::fromUTF8 ((const char*) record, 4);
        if (tag == "head" && length >= 20)
        {
            unitsPerEm = readU16 (bytes + offset + 18);
            haveHead = true;
        }
        else if (tag == "hhea" && length >= 8)
        {
            ascender = readS16 (bytes + offset + 4);
            descender = readS16 (bytes + offset + 6);
            haveHhea = true;
        }
    }

    if (! haveHead || ! haveHhea || unitsPerEm <= 0 || ascender - descender <= 0)
        return 0.0f;
    // The descender is normally negative, so subtracting adds it: 800 and -200 over 1000 units
    // give 1 em.
    return (float) (ascender - descender) / (float) unitsPerEm;
}

float musicFontHeightInEms (const juce::String& name)
{
    // Both heights are read on the first call, whichever name is asked for.
    static const float bravura = heightInEmsOfEmbedded ("Bravura.ttf");
    static const float petaluma = heightInEmsOfEmbedded ("Petaluma.ttf");
    return name == "Petaluma" ? petaluma : bravura;
}

juce::Font musicFontForEm (float emSize, const juce::String& name)
{
    // An em of 40 pixels in a face 4 ems high needs a font height of 160.
    return musicFont (emSize * musicFontHeightInEms (name), name);
}

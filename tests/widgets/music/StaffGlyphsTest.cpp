#include "widgets/music/StaffGlyphs.h"

#include "look/FontRegistry.h"

#include <gtest/gtest.h>

namespace
{
TEST (StaffGlyphs, EmbeddedMusicFacesSpanTheirKnownHeights)
{
    EXPECT_NEAR (musicFontHeightInEms ("Bravura"), 4.024f, 1e-3f);
    EXPECT_NEAR (musicFontHeightInEms ("Petaluma"), 2.0f, 1e-3f);
    EXPECT_NEAR (musicFontHeightInEms (""), 4.024f, 1e-3f);
}

TEST (StaffGlyphs, UnreadableDataGivesZero)
{
    EXPECT_EQ (sfntHeightInEms (nullptr, 0), 0.0f);
    const char junk[40] = { 0, 1, 0, 0, 0, 50 };
    EXPECT_EQ (sfntHeightInEms (junk, sizeof (junk)), 0.0f);
}

TEST (StaffGlyphs, NoteheadsComeOutTheSameSizeInBothFaces)
{
    loadEmbeddedFonts();
    // A whole note is about one staff space (a quarter em) tall in every SMuFL face; Petaluma's
    // hand-drawn one is a little larger. Sized by height instead, Bravura's would be half as big.
    for (const auto* name : { "Bravura", "Petaluma" })
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (musicFontForEm (80.0f, name), juce::String::charToString (0xE0A2), 0.0f, 0.0f);
        juce::Path outline;
        glyphs.createPath (outline);
        const auto box = outline.getBounds();
        EXPECT_GT (box.getHeight(), 16.0f) << name;
        EXPECT_LT (box.getHeight(), 32.0f) << name;
    }
}
} // namespace

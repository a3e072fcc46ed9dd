// The embedded faces are made without the font engine reading every system font; a system
// family asked for by name is still found, because the first such lookup reads them. One process
// per test: the font engine's first use happens once per process.

#include "look/FontOptionsCompat.h"
#include "look/FontRegistry.h"
#include "look/SystemFontScan.h"
#include "look/VorlaLookAndFeel.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
bool machineHasSystemFonts()
{
    return juce::File ("/usr/share/fonts").findChildFiles (juce::File::findFiles, true, "*.ttf").size() > 0;
}

juce::Typeface::Ptr firstEmbeddedFace()
{
    const auto& face = FontRegistry::embeddedFaces().front();
    int size = 0;
    const void* data = FontRegistry::embeddedData (face, size);
    return data != nullptr ? juce::Typeface::createSystemTypefaceFor (data, (size_t) size) : nullptr;
}
} // namespace

TEST (SystemFontScanIsolated, EmbeddedFacesReadNoSystemFontsUntilASystemFamilyIsAskedFor)
{
    ASSERT_EQ (std::getenv ("JUCE_FONT_PATH"), nullptr) << "the test needs JUCE's own font folders";
    juce::Typeface::Ptr embedded;
    createWithoutSystemFontScan ([&embedded] { embedded = firstEmbeddedFace(); }, true);
    if (! systemFontScanPending())
        GTEST_SKIP() << "the font engine was used before this test";

    ASSERT_NE (embedded, nullptr);
    EXPECT_EQ (embedded->getName(), "IBM Plex Sans") << "the embedded face is whole";
    EXPECT_GT (juce::Font (embedded).withHeight (20.0f).getStringWidthFloat ("Harmolux"), 20.0f);
    EXPECT_TRUE (juce::Font::findAllTypefaceNames().isEmpty()) << "no system font file was read";
    EXPECT_EQ (std::getenv ("JUCE_FONT_PATH"), nullptr) << "the font path is put back";

    // A family the user picked by name: the system fonts are read first, and it draws.
    const auto font = FontOptionsCompat ("DejaVu Sans", 20.0f, juce::Font::plain).toFont();
    EXPECT_FALSE (systemFontScanPending());
    if (! machineHasSystemFonts())
        GTEST_SKIP() << "no system fonts installed";
    EXPECT_TRUE (juce::Font::findAllTypefaceNames().contains ("DejaVu Sans"));
    EXPECT_GT (font.getStringWidthFloat ("Harmolux"), 20.0f) << "the system face has its glyphs";
}

TEST (SystemFontScanIsolated, TheLookAndFeelReadsSystemFontsBeforeAFamilyItDoesNotEmbed)
{
    juce::Typeface::Ptr embedded;
    createWithoutSystemFontScan ([&embedded] { embedded = firstEmbeddedFace(); }, true);
    if (! systemFontScanPending())
        GTEST_SKIP() << "the font engine was used before this test";
    if (! machineHasSystemFonts())
        GTEST_SKIP() << "no system fonts installed";

    VorlaLookAndFeel lookAndFeel;
    const auto face = lookAndFeel.getTypefaceForFont (juce::Font ("DejaVu Serif", 18.0f, juce::Font::plain));
    EXPECT_FALSE (systemFontScanPending());
    ASSERT_NE (face, nullptr);
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (juce::Font (face).withHeight (18.0f), "Chord", 0.0f, 0.0f);
    EXPECT_GT (glyphs.getBoundingBox (0, -1, true).getWidth(), 10.0f) << "the looked-up face draws";
}

TEST (SystemFontScanIsolated, WithoutDeferringTheFacesAreMadeAsUsual)
{
    juce::Typeface::Ptr embedded;
    createWithoutSystemFontScan ([&embedded] { embedded = firstEmbeddedFace(); }, false);
    EXPECT_FALSE (systemFontScanPending());
    ASSERT_NE (embedded, nullptr);
    if (machineHasSystemFonts())
    {
        EXPECT_FALSE (juce::Font::findAllTypefaceNames().isEmpty()) << "the font engine read the system fonts at once";
    }
}

// Text in scripts the embedded faces lack is drawn with a system face, not as empty boxes.

#include "look/FallbackTypeface.h"
#include "look/FontRegistry.h"
#include "look/Fonts.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Draws black on white in an image of fixed size with the baseline at y = 30, so two results can
// be compared pixel by pixel.
juce::Image drawLineOfText (const juce::Font& font, const juce::String& text)
{
    juce::Image image (juce::Image::RGB, 220, 40, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::white);
    g.setColour (juce::Colours::black);
    g.setFont (font);
    g.drawSingleLineText (text, 4, 30);
    return image;
}

// Counts pixels nearer to black than to white; the faint edges of smoothed glyphs are left out.
int darkPixelCount (const juce::Image& image)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            count += image.getPixelAt (x, y).getBrightness() < 0.5f ? 1 : 0;
    return count;
}

} // namespace

TEST (FallbackTypeface, ChineseTextTakesASystemFaceAndLatinStaysTheEmbeddedFaces)
{
    loadEmbeddedFonts();
    const auto font = uiFont (22.0f);
    // The raw pointer stays valid because font, which holds the typeface, lives to the end of the
    // test.
    auto* face = dynamic_cast<FallbackTypeface*> (font.getTypefacePtr().get());
    ASSERT_NE (face, nullptr) << "the interface font draws missing characters with a system face";
    EXPECT_TRUE (face->covers ('A'));
    EXPECT_TRUE (face->covers (0x00E9)); // é
    EXPECT_FALSE (face->covers (0x548C)); // 和

    // The characters are spelled as UTF-8 bytes and wrapped in CharPointer_UTF8, since a plain
    // char literal given to juce::String is expected to be ASCII.
    const juce::String he (juce::CharPointer_UTF8 ("\xe5\x92\x8c")), xian (juce::CharPointer_UTF8 ("\xe5\xbc\xa6"));
    const auto first = drawLineOfText (font, he), second = drawLineOfText (font, xian);
    harmolux::test::savePng (drawLineOfText (font, "C " + he + xian + " Cmaj7"), "cjk-fallback");
    ASSERT_NE (face->getFallback(), nullptr) << "a system face with Chinese glyphs is installed (fonts-droid-fallback)";
    EXPECT_GT (darkPixelCount (first), 30);
    EXPECT_FALSE (harmolux::test::sameImage (first, second)) << "two different characters, not the same empty box";

    // Latin text lays out exactly as the embedded face alone lays it out, also beside Chinese.
    int size = 0;
    // The same font data loaded without the fallback wrapper serves as the reference. The name
    // check below makes sure that the first embedded face really is the one behind the interface
    // font.
    const void* data = FontRegistry::embeddedData (FontRegistry::embeddedFaces()[0], size);
    ASSERT_NE (data, nullptr);
    const auto plain = juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
    ASSERT_EQ (plain->getName(), face->getName());
    // Pairs such as AV and To are commonly kerned, so adding up single glyph widths could give a
    // different total.
    for (const auto* text : { "Cmaj7 sus4", "AVATAR To", "" })
        EXPECT_FLOAT_EQ (face->getStringWidth (text), plain->getStringWidth (text)) << text;
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    // Five characters give five glyphs but six offsets, the last being the end of the line. The
    // Chinese glyph is at index 2, so offsets[2] - offsets[0] is the width of the first "Am".
    face->getGlyphPositions ("Am" + he + "Am", glyphs, offsets);
    ASSERT_EQ (glyphs.size(), 5);
    EXPECT_EQ (glyphs[0], (int) 'A');
    EXPECT_NE (glyphs[2] & FallbackTypeface::fallbackGlyphFlag, 0) << "the Chinese glyph comes from the system face";
    EXPECT_EQ (glyphs[3], (int) 'A');
    EXPECT_EQ (offsets.size(), 6);
    for (int i = 1; i < offsets.size(); ++i)
        EXPECT_GT (offsets[i], offsets[i - 1]);
    EXPECT_NEAR (offsets[2] - offsets[0], face->getStringWidth ("Am"), 1.0e-4f);
}

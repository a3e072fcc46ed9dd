/*
 * Checks how a family name and a weight turn into a font: first the embedded faces themselves,
 * then the lookup rules, the fallbacks when a face is absent, and the user's font settings on top.
 * Most expectations compare typeface pointers with the registry's fields, so a face that merely
 * looks alike does not pass. The registry and the two font settings are shared between cases, so
 * the fixture loads the faces and clears the settings first. The last case draws text with the
 * faces and measures the ink.
 */
#include "look/FontOptionsCompat.h"
#include "look/FontRegistry.h"
#include "look/Fonts.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
class FontsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        loadEmbeddedFonts();
        setAppFontName ({});
        setNoteFontName ({});
    }
    void TearDown() override
    {
        // The settings outlive the case, so a choice made in one would otherwise steer fonts in
        // tests that run later in the same process.
        setAppFontName ({});
        setNoteFontName ({});
    }

    static FontRegistry& registry() { return FontRegistry::instance(); }
};

// The weight a face reports through its family and style names. The Medium and SemiBold Plex
// files name themselves "... Medm" and "... SmBld" rather than using the style.
int reportedWeight (const juce::Typeface& face)
{
    // The order of the checks matters: "SemiBold" contains "Bold", so 700 may be tried only after
    // 600 has been ruled out. A face that names no weight counts as 400, which covers the notation
    // fonts as well.
    const auto text = face.getName() + " " + face.getStyle();
    if (text.contains ("SmBld") || text.contains ("SemiBold")) return 600;
    if (text.contains ("Medm") || text.contains ("Medium")) return 500;
    if (text.contains ("Bold")) return 700;
    return 400;
}

// Number of pixels whose red channel is darker than the white background.
int inkedPixels (const juce::Image& image)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getRed() < 200)
                ++count;
    return count;
}

// Leaves a margin of 8 pixels on both sides and passes false for the ellipsis, so text that is too
// wide is cut off rather than ended with dots that would add ink of their own.
juce::Image renderLine (const juce::Font& font, const juce::String& text, int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::white);
    g.setColour (juce::Colours::black);
    g.setFont (font);
    g.drawText (text, 8, 0, width - 16, height, juce::Justification::centredLeft, false);
    return image;
}

juce::String smuflSample()
{
    // G clef, F clef, quarter note up, eighth note up, flat, sharp, natural, common time.
    const juce::juce_wchar glyphs[] = { 0xE050, ' ', 0xE062, ' ', 0xE1D5, ' ', 0xE1D7, ' ',
                                        0xE260, ' ', 0xE262, ' ', 0xE261, ' ', 0xE08A, 0 };
    // The pointer carries no length: the 0 that closes the array ends the string and must stay
    // last.
    return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::juce_wchar*> (glyphs)));
}

TEST_F (FontsTest, EveryEmbeddedFaceLoadsUnderItsFamilyAndWeight)
{
    EXPECT_TRUE (registry().loaded);
    // Four Sans, three Mono and two notation faces.
    ASSERT_EQ (FontRegistry::embeddedFaces().size(), 9u);

    for (const auto& face : FontRegistry::embeddedFaces())
    {
        int size = 0;
        EXPECT_NE (FontRegistry::embeddedData (face, size), nullptr) << face.fileName;
        EXPECT_GT (size, 10000) << face.fileName;

        // Each table entry carries a pointer to the registry field its face is loaded into, so
        // this reads the field belonging to that entry.
        const auto& typeface = registry().*(face.member);
        ASSERT_NE (typeface, nullptr) << face.fileName;
        // Only the start is compared, because some files put the weight into the family name. The
        // regular faces are checked for the exact name further down.
        EXPECT_TRUE (typeface->getName().startsWith (face.family))
            << face.fileName << " reports " << typeface->getName();
        EXPECT_EQ (reportedWeight (*typeface), face.weight)
            << face.fileName << " reports " << typeface->getName() << " / " << typeface->getStyle();
    }

    EXPECT_EQ (registry().sansRegular->getName(), "IBM Plex Sans");
    EXPECT_EQ (registry().monoRegular->getName(), "IBM Plex Mono");
    EXPECT_EQ (registry().bravura->getName(), "Bravura");
    EXPECT_EQ (registry().petaluma->getName(), "Petaluma");
    EXPECT_EQ (sansFamilyName(), "IBM Plex Sans");
    EXPECT_EQ (monoFamilyName(), "IBM Plex Mono");
}

TEST_F (FontsTest, FamilyAndWeightLookupsResolveToTheEmbeddedFaces)
{
    struct Case
    {
        const char* family;
        int weight;
        // A pointer to member rather than a typeface, so the table names a field and the typeface
        // is read from the registry when the row is checked.
        juce::Typeface::Ptr FontRegistry::*expected;
    };
    // A weight between two faces takes the lighter one: 499 gives Regular and 650 gives SemiBold.
    // Above the heaviest face the heaviest is used, so 900 gives Sans Bold and 700 gives Mono
    // SemiBold.
    const Case cases[] = {
        { "IBM Plex Sans", 400, &FontRegistry::sansRegular },
        { "IBM Plex Sans", 500, &FontRegistry::sansMedium },
        { "IBM Plex Sans", 600, &FontRegistry::sansSemiBold },
        { "IBM Plex Sans", 700, &FontRegistry::sansBold },
        { "IBM Plex Sans", 650, &FontRegistry::sansSemiBold },
        { "IBM Plex Sans", 499, &FontRegistry::sansRegular },
        { "IBM Plex Sans", 900, &FontRegistry::sansBold },
        { "", 500, &FontRegistry::sansMedium },
        { "IBM Plex Mono", 400, &FontRegistry::monoRegular },
        { "IBM Plex Mono", 500, &FontRegistry::monoMedium },
        { "IBM Plex Mono", 600, &FontRegistry::monoSemiBold },
        { "IBM Plex Mono", 700, &FontRegistry::monoSemiBold },
    };

    for (const auto& c : cases)
    {
        const auto font = fontForFamily (c.family, 17.0f, c.weight);
        EXPECT_EQ (font.getTypefacePtr(), registry().*(c.expected)) << c.family << " " << c.weight;
        EXPECT_FLOAT_EQ (font.getHeight(), 17.0f);
    }

    // The registry's own lookup has to round weights the same way as the font built from a family
    // name.
    EXPECT_EQ (registry().sansTypeface (650), registry().sansSemiBold);
    EXPECT_EQ (registry().sansTypeface (499), registry().sansRegular);
    EXPECT_EQ (registry().monoTypeface (700), registry().monoSemiBold);

    EXPECT_EQ (musicFont (24.0f, "Petaluma").getTypefacePtr(), registry().petaluma);
    EXPECT_EQ (musicFont (24.0f, "Bravura").getTypefacePtr(), registry().bravura);
    // The name must match exactly; a different case is treated like an unknown name and gives
    // Bravura.
    EXPECT_EQ (musicFont (24.0f, "petaluma").getTypefacePtr(), registry().bravura);
    EXPECT_EQ (musicFont (24.0f, "Unknown").getTypefacePtr(), registry().bravura);
    EXPECT_EQ (musicFontNames(), juce::StringArray ({ "Bravura", "Petaluma" }));
}

TEST_F (FontsTest, MissingFacesFallBackToLighterWeights)
{
    // Works on a copy. Clearing its fields drops only the copy's references, so the shared
    // registry keeps its faces for the other cases and serves as the expected side here.
    FontRegistry partial = registry();
    partial.sansBold = nullptr;
    partial.sansSemiBold = nullptr;
    partial.monoSemiBold = nullptr;

    // 700 steps down past the missing Bold and SemiBold to Medium. Once Medium is gone too, it
    // reaches Regular.
    EXPECT_EQ (partial.sansTypeface (700), registry().sansMedium);
    EXPECT_EQ (partial.sansTypeface (600), registry().sansMedium);
    EXPECT_EQ (partial.monoTypeface (700), registry().monoMedium);

    partial.sansMedium = nullptr;
    partial.monoMedium = nullptr;
    EXPECT_EQ (partial.sansTypeface (700), registry().sansRegular);
    EXPECT_EQ (partial.monoTypeface (500), registry().monoRegular);

    // With no lighter face left the lookup returns null, so callers need the null handling that is
    // checked next.
    partial.sansRegular = nullptr;
    EXPECT_EQ (partial.sansTypeface (400), nullptr);

    // A null typeface still gives a usable font: a plain one with a family name and the height
    // asked for.
    const auto fallback = fontFromTypeface (nullptr, 13.0f);
    EXPECT_EQ (fallback.getTypefaceName(), "Avenir Next");
    EXPECT_FALSE (fallback.isBold());
    EXPECT_FLOAT_EQ (fallback.getHeight(), 13.0f);
}

// A family that is not embedded is asked for by name with only a bold flag, so its weights
// collapse to two: 500 stays plain and 600 becomes bold.
TEST_F (FontsTest, InstalledFamiliesAreBoldFromWeight600)
{
    const auto medium = fontForFamily ("DejaVu Sans", 15.0f, 500);
    EXPECT_EQ (medium.getTypefaceName(), "DejaVu Sans");
    EXPECT_FALSE (medium.isBold());

    const auto semibold = fontForFamily ("DejaVu Sans", 15.0f, 600);
    EXPECT_EQ (semibold.getTypefaceName(), "DejaVu Sans");
    EXPECT_TRUE (semibold.isBold());
    EXPECT_FLOAT_EQ (semibold.getHeight(), 15.0f);

    // Names compare exactly: a lower-case spelling is somebody else's family.
    const auto lower = fontForFamily ("ibm plex sans", 15.0f, 400);
    EXPECT_EQ (lower.getTypefaceName(), "ibm plex sans");
}

// Starts with both settings cleared, then sets the interface font and the widget font in turn to
// show which functions follow which setting.
TEST_F (FontsTest, UserFontChoicesSteerTheInterfaceAndWidgetFonts)
{
    EXPECT_EQ (uiFont (14.0f, 600).getTypefacePtr(), registry().sansSemiBold);
    EXPECT_EQ (uiMonoFont (14.0f, 500).getTypefacePtr(), registry().monoMedium);
    EXPECT_EQ (noteFont (14.0f, 700).getTypefacePtr(), registry().sansBold);
    EXPECT_EQ (noteMonoFont (14.0f).getTypefacePtr(), registry().monoRegular);
    EXPECT_EQ (appFontSemiBold (14.0f).getTypefacePtr(), registry().sansSemiBold);
    EXPECT_EQ (monoFontFor ({}, 14.0f, 600).getTypefacePtr(), registry().monoSemiBold);
    // A family given by name wins even though the function is the monospaced one.
    EXPECT_EQ (monoFontFor ("IBM Plex Sans", 14.0f, 400).getTypefacePtr(), registry().sansRegular);

    setAppFontName ("DejaVu Serif");
    EXPECT_EQ (appFontName(), "DejaVu Serif");
    EXPECT_EQ (copyAppFontName(), "DejaVu Serif");
    EXPECT_EQ (uiFont (14.0f).getTypefaceName(), "DejaVu Serif");
    // The chosen interface font replaces the monospaced interface font too, even when the family
    // is not monospaced.
    EXPECT_EQ (uiMonoFont (14.0f).getTypefaceName(), "DejaVu Serif");
    // The semi-bold helper asks for enough weight to turn the bold flag on for a family that is
    // not embedded.
    EXPECT_TRUE (appFontSemiBold (14.0f).isBold());
    EXPECT_EQ (noteFont (14.0f).getTypefacePtr(), registry().sansRegular) << "widget text has its own setting";

    setNoteFontName ("IBM Plex Mono");
    EXPECT_EQ (noteFont (14.0f, 500).getTypefacePtr(), registry().monoMedium);
    EXPECT_EQ (noteMonoFont (14.0f, 600).getTypefacePtr(), registry().monoSemiBold);
    // Neither setting reaches this function: the interface font is still DejaVu Serif here, yet
    // the embedded monospaced face comes back.
    EXPECT_EQ (monoFontFor ({}, 14.0f, 400).getTypefacePtr(), registry().monoRegular);
}

TEST_F (FontsTest, ChoicesListEmbeddedFamiliesFirstAndOnce)
{
    // Make the same families visible as installed fonts too.
    juce::Typeface::scanFolderForFonts (juce::File (HARMOLUX_SOURCE_DIR).getChildFile ("resources/fonts"));

    const auto choices = fontFamilyChoices();
    ASSERT_GE (choices.size(), 2);
    EXPECT_EQ (choices[0], "IBM Plex Sans");
    EXPECT_EQ (choices[1], "IBM Plex Mono");
    // The search starts just past the place where the name is expected, so -1 means there is no
    // second entry. The scan above makes this a real check, since the families can now arrive from
    // both sources.
    EXPECT_EQ (choices.indexOf ("IBM Plex Sans", false, 1), -1);
    EXPECT_EQ (choices.indexOf ("IBM Plex Mono", false, 2), -1);

    // Putting the embedded families first must not drop an installed one.
    for (const auto& family : juce::Font::findAllTypefaceNames())
        EXPECT_TRUE (choices.contains (family)) << family;
}

TEST_F (FontsTest, OptionsHelperKeepsTypefaceHeightAndStyle)
{
    // The height is set after the typeface, and setting it must not lose the typeface.
    const auto fromFace = FontOptionsCompat (registry().sansBold).withHeight (21.0f).toFont();
    EXPECT_EQ (fromFace.getTypefacePtr(), registry().sansBold);
    EXPECT_FLOAT_EQ (fromFace.getHeight(), 21.0f);

    const auto named = FontOptionsCompat ("DejaVu Sans", 12.0f, juce::Font::bold | juce::Font::italic).toFont();
    EXPECT_TRUE (named.isBold());
    EXPECT_TRUE (named.isItalic());
    EXPECT_FLOAT_EQ (named.getHeight(), 12.0f);

    // A height in points is converted using the metrics of the face, hence the small tolerance,
    // and the face must survive the conversion.
    const auto byPoints = FontOptionsCompat (registry().sansRegular).withPointHeight (10.0f).toFont();
    EXPECT_NEAR (byPoints.getHeightInPoints(), 10.0f, 0.01f);
    EXPECT_EQ (byPoints.getTypefacePtr(), registry().sansRegular);
}

TEST_F (FontsTest, EachEmbeddedFaceRendersText)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "needs an X display";

    const juce::String latin ("Harmolux Cmaj7 F#m7b5 0123456789 - The quick brown fox");
    struct Line
    {
        juce::String label;
        juce::Font font;
        juce::String text;
    };
    // The checks at the end address these rows by index: 0 to 3 are Sans by rising weight, 4 to 6
    // Mono, 7 and 8 the notation fonts. Reordering them means changing those indices.
    const std::vector<Line> lines {
        { "sans 400", fontForFamily ("IBM Plex Sans", 26.0f, 400), latin },
        { "sans 500", fontForFamily ("IBM Plex Sans", 26.0f, 500), latin },
        { "sans 600", fontForFamily ("IBM Plex Sans", 26.0f, 600), latin },
        { "sans 700", fontForFamily ("IBM Plex Sans", 26.0f, 700), latin },
        { "mono 400", fontForFamily ("IBM Plex Mono", 26.0f, 400), latin },
        { "mono 500", fontForFamily ("IBM Plex Mono", 26.0f, 500), latin },
        { "mono 600", fontForFamily ("IBM Plex Mono", 26.0f, 600), latin },
        // Bravura's ascent and descent span about four ems, Petaluma's two: at the same height
        // Bravura's symbols come out half as big, so it is drawn twice as high here.
        { "Bravura", musicFont (112.0f, "Bravura"), smuflSample() },
        { "Petaluma", musicFont (56.0f, "Petaluma"), smuflSample() },
    };

    // Nine rows of 64 pixels make a sheet 576 high, with 110 pixels for the label and 790 for the
    // sample.
    const int width = 900, lineHeight = 64, labelWidth = 110;
    juce::Image sheet (juce::Image::ARGB, width, lineHeight * (int) lines.size(), true);
    juce::Graphics g (sheet);
    g.fillAll (juce::Colours::white);

    std::vector<int> ink;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        const auto& line = lines[i];
        // Each line is drawn into its own image first, so the label and the neighbouring rows add
        // nothing to its ink count.
        const auto image = renderLine (line.font, line.text, width - labelWidth, lineHeight);
        ink.push_back (inkedPixels (image));
        EXPECT_GT (ink.back(), 500) << line.label << " drew nothing";

        g.drawImageAt (image, labelWidth, (int) i * lineHeight);
        g.setColour (juce::Colours::grey);
        g.setFont (fontForFamily ("IBM Plex Mono", 14.0f, 400));
        g.drawText (line.label, 6, (int) i * lineHeight, labelWidth - 8, lineHeight, juce::Justification::centredLeft);
    }
    harmolux::test::savePng (sheet, "look-embedded-fonts.png");

    // Heavier weights put down more ink along the same line of text.
    EXPECT_LT (ink[0], ink[1]);
    EXPECT_LT (ink[1], ink[2]);
    EXPECT_LT (ink[2], ink[3]);
    // For Mono only the lightest and the heaviest are compared; Medium is not held to an order.
    EXPECT_LT (ink[4], ink[6]);

    // The two notation fonts draw the same symbols differently.
    const auto bravura = renderLine (lines[7].font, lines[7].text, 400, lineHeight);
    // Drawn again at the same 400 by 64 pixels as the other font, so that the two images can be
    // compared point by point.
    const auto petaluma = renderLine (lines[8].font, lines[8].text, 400, lineHeight);
    int differing = 0;
    for (int y = 0; y < lineHeight; ++y)
        for (int x = 0; x < 400; ++x)
            if (bravura.getPixelAt (x, y) != petaluma.getPixelAt (x, y))
                ++differing;
    // More than 500 of the 25600 pixels must differ, so one font standing in for the other at the
    // same size would fail.
    EXPECT_GT (differing, 500);
}
} // namespace

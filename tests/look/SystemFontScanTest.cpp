// The embedded faces are made without the font engine reading every system font; a system
// family asked for by name is still found, because the first such lookup reads them. One process
// per test: the font engine's first use happens once per process.

#include "look/FontOptionsCompat.h"
#include "look/FontRegistry.h"
#include "look/SystemFontScan.h"
#include "look/VorlaLookAndFeel.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Searches subfolders too but counts only .ttf files, so a machine with other font formats alone
// is treated as having none.
bool machineHasSystemFonts()
{
    return juce::File ("/usr/share/fonts").findChildFiles (juce::File::findFiles, true, "*.ttf").size() > 0;
}

// Builds the face from bytes in memory, so no family name is looked up. The result is null when
// the data is missing.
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

    // A temporary folder of this test's own, where someone has planted a font under a name that
    // is easy to guess: it must not be read.
    const auto temp = harmolux::test::testHome().getChildFile ("tmp");
    const auto planted = temp.getChildFile ("harmolux-no-fonts-here");
    ASSERT_TRUE (planted.createDirectory());
    // Real font bytes are planted so that reading them would add a family name and fail the
    // empty-list check further down.
    int size = 0;
    const void* data = FontRegistry::embeddedData (FontRegistry::embeddedFaces().front(), size);
    ASSERT_TRUE (planted.getChildFile ("planted.ttf").replaceWithData (data, (size_t) size));
    // Must be set before the call below, since the font folder is expected to be created under
    // this path.
    setenv ("TMPDIR", temp.getFullPathName().toRawUTF8(), 1);

    juce::Typeface::Ptr embedded;
    juce::String pathDuringCreation;
    struct stat folderInfo {};
    bool folderSeen = false, folderEmpty = false;
    // The folder and the variable are there only while the callback runs, so everything about them
    // is recorded inside it and checked afterwards.
    createWithoutSystemFontScan ([&]
    {
        // If the variable is not set, the path stays empty and folderSeen stays false, and the
        // checks below fail instead of reading a null pointer.
        if (const char* path = std::getenv ("JUCE_FONT_PATH"))
        {
            pathDuringCreation = path;
            folderSeen = ::stat (path, &folderInfo) == 0;
            folderEmpty = juce::File (pathDuringCreation).getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0;
        }
        embedded = firstEmbeddedFace();
    }, true);
    unsetenv ("TMPDIR");
    // Without a pending scan the remaining checks would say nothing about deferral, so the test
    // stops here.
    if (! systemFontScanPending())
        GTEST_SKIP() << "the font engine was used before this test";

    EXPECT_TRUE (pathDuringCreation.startsWith (temp.getFullPathName())) << pathDuringCreation;
    EXPECT_NE (pathDuringCreation, planted.getFullPathName());
    ASSERT_TRUE (folderSeen) << "the font path names a folder that exists while the faces are made";
    EXPECT_TRUE (S_ISDIR (folderInfo.st_mode));
    // st_mode also carries the file type, so the mask keeps just the permission bits: a directory
    // with mode 040700 gives 0700.
    EXPECT_EQ (folderInfo.st_mode & 0777, 0700u) << "no one else may write into it";
    EXPECT_EQ (folderInfo.st_uid, ::getuid());
    EXPECT_TRUE (folderEmpty);
    EXPECT_FALSE (juce::File (pathDuringCreation).exists()) << "the folder is removed once the faces are made";

    ASSERT_NE (embedded, nullptr);
    EXPECT_EQ (embedded->getName(), "IBM Plex Sans") << "the embedded face is whole";
    EXPECT_GT (juce::Font (embedded).withHeight (20.0f).getStringWidthFloat ("Harmolux"), 20.0f);
    // Has to come before the lookup of a system family below, which reads the fonts and fills this
    // list.
    EXPECT_TRUE (juce::Font::findAllTypefaceNames().isEmpty()) << "no system font file was read";
    EXPECT_EQ (std::getenv ("JUCE_FONT_PATH"), nullptr) << "the font path is put back";

    // A family the user picked by name: the system fonts are read first, and it draws.
    const auto font = FontOptionsCompat ("DejaVu Sans", 20.0f, juce::Font::plain).toFont();
    // toFont alone has to trigger the scan, before any text is measured. This holds with or
    // without installed fonts, so it is checked ahead of the skip.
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
    // The scan must still be pending here, or the later check that it is no longer pending would
    // pass without the look and feel doing anything.
    if (! systemFontScanPending())
        GTEST_SKIP() << "the font engine was used before this test";
    if (! machineHasSystemFonts())
        GTEST_SKIP() << "no system fonts installed";

    VorlaLookAndFeel lookAndFeel;
    // This goes through the look and feel's own typeface lookup instead of FontOptionsCompat, so
    // that path must start the scan itself.
    const auto face = lookAndFeel.getTypefaceForFont (juce::Font ("DejaVu Serif", 18.0f, juce::Font::plain));
    EXPECT_FALSE (systemFontScanPending());
    ASSERT_NE (face, nullptr);
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (juce::Font (face).withHeight (18.0f), "Chord", 0.0f, 0.0f);
    // The count of -1 takes in all glyphs of the line. A width above 10 px at height 18 shows that
    // the face supplied real glyphs and not just a name.
    EXPECT_GT (glyphs.getBoundingBox (0, -1, true).getWidth(), 10.0f) << "the looked-up face draws";
}

TEST (SystemFontScanIsolated, WithoutDeferringTheFacesAreMadeAsUsual)
{
    juce::Typeface::Ptr embedded;
    // With false nothing is held back: no scan is left pending, and the family list is filled
    // although no family was asked for by name.
    createWithoutSystemFontScan ([&embedded] { embedded = firstEmbeddedFace(); }, false);
    EXPECT_FALSE (systemFontScanPending());
    ASSERT_NE (embedded, nullptr);
    if (machineHasSystemFonts())
    {
        EXPECT_FALSE (juce::Font::findAllTypefaceNames().isEmpty()) << "the font engine read the system fonts at once";
    }
}

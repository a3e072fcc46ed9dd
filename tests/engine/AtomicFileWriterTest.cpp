// Saving documents through a temporary file: the target is the new content or the old file,
// never a mixture, and a failed save says why.

#include "engine/AtomicFileWriter.h"
#include "engine/FileSizeLimit.h"
#include "engine/LogCapture.h"

#include <gtest/gtest.h>

namespace
{
// Gives each test an empty folder of its own, so that a listing of it shows exactly what a save
// left behind.
struct AtomicFileWriterTest : ::testing::Test
{
    // Used for its unique path alone; the folder is created under that name.
    juce::TemporaryFile folderHolder;
    juce::File folder;

    void SetUp() override
    {
        folder = folderHolder.getFile();
        // A fatal failure here keeps the test body from running without its folder.
        ASSERT_TRUE (folder.createDirectory().wasOk());
    }
    // Runs before folderHolder is destroyed. The removal has to be recursive, because a folder
    // with files in it cannot simply be deleted.
    void TearDown() override { folder.deleteRecursively(); }

    /** Every file in the folder, hidden ones included (a leftover temporary file would show). */
    juce::StringArray filesInFolder() const
    {
        juce::StringArray names;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getFileName());
        // Directory iteration has no dependable order, so the names are sorted before they are
        // compared with a fixed list.
        names.sort (false);
        return names;
    }
};
} // namespace

TEST_F (AtomicFileWriterTest, WritesANewFileAndReplacesAnOldOneLeavingNoTemporaryFile)
{
    const auto target = folder.getChildFile ("doc.xml");
    EXPECT_TRUE (harmolux::writeTextFileAtomically (target, "first"));
    EXPECT_EQ (target.loadFileAsString(), "first");

    // The accented letter takes two bytes in UTF-8, so this also shows that the text survives the
    // encoding both ways.
    EXPECT_TRUE (harmolux::writeTextFileAtomically (target, juce::String::fromUTF8 ("second \xc3\xa9")));
    EXPECT_EQ (target.loadFileAsString(), juce::String::fromUTF8 ("second \xc3\xa9"));
    EXPECT_EQ (filesInFolder(), juce::StringArray ("doc.xml"));
}

TEST_F (AtomicFileWriterTest, CreatesMissingFolders)
{
    // Neither "a" nor "b" exists yet, so two levels have to be made.
    const auto target = folder.getChildFile ("a/b/doc.txt");
    EXPECT_TRUE (harmolux::writeTextFileAtomically (target, "x"));
    EXPECT_EQ (target.loadFileAsString(), "x");
}

TEST_F (AtomicFileWriterTest, WritesXmlInJucesDefaultTextFormat)
{
    const auto target = folder.getChildFile ("doc.xml");
    juce::XmlElement root ("Root");
    root.setAttribute ("a", 1);
    ASSERT_TRUE (harmolux::writeXmlFileAtomically (target, root));
    EXPECT_EQ (target.loadFileAsString(), root.toString());
    // Spelled out as well, because the comparison with toString would follow along if that format
    // changed.
    EXPECT_TRUE (target.loadFileAsString().startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
}

TEST_F (AtomicFileWriterTest, AWriterThatGivesUpKeepsTheOldFileAndSaysWhy)
{
    const auto target = folder.getChildFile ("doc.xml");
    ASSERT_TRUE (target.replaceWithText ("old content"));

    harmolux::test::LogCapture log;
    juce::String reason;
    const bool saved = harmolux::writeFileAtomically (
        target,
        [] (juce::OutputStream& out) {
            // Some output is already written when the writer gives up. Had it gone straight to the
            // target, the old content would be lost by now.
            out.writeString ("half of the new");
            return false;
        },
        &reason);

    EXPECT_FALSE (saved);
    EXPECT_TRUE (reason.isNotEmpty());
    EXPECT_EQ (target.loadFileAsString(), "old content");
    EXPECT_EQ (filesInFolder(), juce::StringArray ("doc.xml"));
    // The log must carry the same reason that the caller receives.
    EXPECT_TRUE (log.contains ("Files: could not save " + target.getFullPathName() + ": " + reason + ". The previous file is kept."));
}

TEST_F (AtomicFileWriterTest, AFullDiskKeepsTheOldFile)
{
    const auto target = folder.getChildFile ("doc.xml");
    ASSERT_TRUE (target.replaceWithText ("old content"));
    // 200000 characters, far beyond the 4096 byte limit set below.
    const juce::String big = juce::String::repeatedString ("0123456789", 20000);

    harmolux::test::LogCapture log;
    juce::String reason;
    // Starts as true, so the failure expected below has to come from the save itself.
    bool saved = true;
    {
        // The limit lasts for this block alone; the checks and the second save after it run
        // without it.
        harmolux::test::FileSizeLimit limit (4096);
        // Without a working limit the save would succeed and the test would prove nothing about a
        // full disk.
        ASSERT_TRUE (limit.isActive());
        saved = harmolux::writeTextFileAtomically (target, big, &reason);
    }

    EXPECT_FALSE (saved);
    EXPECT_TRUE (reason.isNotEmpty());
    EXPECT_EQ (target.loadFileAsString(), "old content");
    EXPECT_EQ (filesInFolder(), juce::StringArray ("doc.xml"));
    EXPECT_TRUE (log.contains ("The previous file is kept."));

    // Once space is back the same save goes through.
    EXPECT_TRUE (harmolux::writeTextFileAtomically (target, big));
    EXPECT_EQ (target.loadFileAsString(), big);
}

TEST_F (AtomicFileWriterTest, PlacesThatCannotBeWrittenFailWithoutDamage)
{
    const auto aFile = folder.getChildFile ("plain.txt");
    ASSERT_TRUE (aFile.replaceWithText ("plain"));
    const auto aFolder = folder.getChildFile ("sub");
    ASSERT_TRUE (aFolder.createDirectory().wasOk());
    // A file inside shows whether a failed save emptied or replaced the folder standing in its
    // way.
    ASSERT_TRUE (aFolder.getChildFile ("inside.txt").replaceWithText ("inside"));

    struct Case
    {
        const char* what;
        juce::File target;
    };
    // Each target fails for a different cause, yet all must return false and give a reason.
    const Case cases[] = {
        { "the folder would have to be made inside a file", aFile.getChildFile ("doc.xml") },
        { "a folder stands where the file should go", aFolder },
        { "no file at all", juce::File() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::String reason;
        EXPECT_FALSE (harmolux::writeTextFileAtomically (c.target, "new", &reason));
        EXPECT_TRUE (reason.isNotEmpty());
    }
    EXPECT_EQ (aFile.loadFileAsString(), "plain");
    EXPECT_EQ (aFolder.getChildFile ("inside.txt").loadFileAsString(), "inside");
    // The listing also shows that no temporary file stayed beside the refused targets.
    EXPECT_EQ (filesInFolder(), juce::StringArray ({ "plain.txt", "sub" }));
}

/*
 * Checks where a file chooser starts for a stored path by removing first the file and then its
 * folder, so that the answer moves from file to folder to the given fallback location.
 */
#include "editor/BrowseStartFolder.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

TEST (BrowseStartFolder, SavedFileThenItsFolderThenTheFallback)
{
    const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    auto folder = harmolux::test::testHome().getChildFile ("Songs");
    ASSERT_TRUE (folder.createDirectory());
    auto song = folder.getChildFile ("tune.mid");
    ASSERT_TRUE (song.replaceWithText ("MThd"));

    EXPECT_EQ (browseStartFolder (song.getFullPathName(), juce::File::userMusicDirectory), song);
    song.deleteFile();
    EXPECT_EQ (browseStartFolder (song.getFullPathName(), juce::File::userMusicDirectory), folder)
        << "a deleted file opens its folder";
    folder.deleteRecursively();
    EXPECT_EQ (browseStartFolder (song.getFullPathName(), juce::File::userMusicDirectory), music)
        << "a deleted folder falls back";
    // A relative path would depend on the working directory, so it counts as no path, as does an
    // empty one.
    EXPECT_EQ (browseStartFolder ("Songs/tune.mid", juce::File::userMusicDirectory), music) << "not absolute";
    EXPECT_EQ (browseStartFolder ({}, juce::File::userMusicDirectory), music);
}

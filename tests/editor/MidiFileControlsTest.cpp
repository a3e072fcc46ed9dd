// MIDI files through the real editor: which names a drop accepts, the drop order, loading with
// its caption, title and source mode, bad files that change nothing, the menu, eject, and the
// reveal that hands a folder to the desktop opener without a shell.

#include "editor/EditorRig.h"
#include "midi/MidiFixtures.h"
#include "support/HangGuard.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace midifilecontrolstest
{
using namespace editortest;
using harmolux::test::MidiScratch;

const juce::String emDash (juce::CharPointer_UTF8 ("\xe2\x80\x94"));

// Lists the top level of a menu in order as id and text. Separators are skipped and submenus are
// not entered, so an index into the result counts real entries only.
std::vector<std::pair<int, juce::String>> menuItems (const juce::PopupMenu& menu)
{
    std::vector<std::pair<int, juce::String>> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (! it.getItem().isSeparator)
            items.emplace_back (it.getItem().itemID, it.getItem().text);
    return items;
}

// The order of the members matters: editor and processor are bound from rig, so they must come
// after it, and scratch comes first so that the folder object outlives the editor using its files.
class MidiFileControls : public EditorTest
{
protected:
    MidiScratch scratch;
    EditorRig rig { juce::AudioProcessor::wrapperType_Standalone };
    AudioPluginAudioProcessorEditor& editor = *rig.editor;
    AudioPluginAudioProcessor& processor = rig.processor();
};

TEST (MidiFileNames, MidAndMidiInAnyCaseOnly)
{
    // The rejected names cover an accepted extension that is not the last one, a bare "mid"
    // without a dot, and an empty path.
    const std::pair<const char*, bool> cases[] = {
        { "song.mid", true },   { "SONG.MID", true },     { "a.Midi", true },     { "/x/y/Take 1.midi", true },
        { "a.midi.txt", false }, { "karaoke.kar", false }, { "mid", false },      { "a.wav", false },
        { "", false },
    };
    for (const auto& [path, accepted] : cases)
        EXPECT_EQ (isMidiFileName (path), accepted) << path;
}

TEST_F (MidiFileControls, ADropLoadsItsFirstMidiFileAndShowsItsName)
{
    const auto b = harmolux::test::writeSimpleSong (scratch.file ("b.mid"));
    const auto c = harmolux::test::writeSimpleSong (scratch.file ("c.mid"));
    // Starts away from 3, so that the mode seen after the drop must have come from the drop.
    editor.sourceMode = 0;

    // The .wav stands first, so taking the first dropped item blindly would fail, and b before c
    // shows that the order of the drop decides.
    const juce::StringArray dropped { scratch.file ("a.wav").getFullPathName(), b.getFullPathName(), c.getFullPathName() };
    // One MIDI file among the dragged items is enough to take the drag; the .wav alone is turned
    // down.
    EXPECT_TRUE (editor.isInterestedInFileDrag (dropped));
    EXPECT_FALSE (editor.isInterestedInFileDrag ({ scratch.file ("a.wav").getFullPathName() }));
    editor.fileDragEnter (dropped, 10, 10);
    EXPECT_TRUE (editor.midiDropHint);
    editor.filesDropped (dropped, 10, 10);
    EXPECT_FALSE (editor.midiDropHint);

    EXPECT_EQ (processor.playerFile.get(), b.getFullPathName());
    EXPECT_EQ (editor.sourceMode, 3);
    // The mode and the control that shows it are separate values, and both must move.
    EXPECT_EQ (editor.sourceModeControl.getSelectedIndex(), 3);
    EXPECT_EQ (editor.midiFileButton.getButtonText(), "b.mid");
    EXPECT_EQ (juce::Colour (editor.midiFileButton.getSwatchColour()), juce::Colour (0xFF5FD0BD));
    // The browse path keeps the whole path of the file, not just its folder.
    EXPECT_EQ (processor.midiBrowsePath.get(), b.getFullPathName());

    // A drop without a MIDI file loads nothing.
    editor.filesDropped ({ scratch.file ("a.wav").getFullPathName() }, 0, 0);
    EXPECT_EQ (processor.playerFile.get(), b.getFullPathName());
}

TEST_F (MidiFileControls, BadFilesChangeNothingAndSayWhy)
{
    const auto good = harmolux::test::writeSimpleSong (scratch.file ("good.mid"));
    // A good song is loaded first so that each failure below has something to lose.
    ASSERT_TRUE (editor.loadMidiFile (good, "import"));
    editor.sourceMode = 1; // the user moved on; a failed load must not move the source back
    editor.sourceModeControl.setSelectedIndex (1, false);

    juce::MemoryBlock whole;
    good.loadFileAsData (whole);
    scratch.file ("corrupt.mid").replaceWithText ("this is not a MIDI file at all");
    // Half the bytes of a valid song: the file starts correctly and then breaks off, unlike
    // corrupt.mid, which is wrong from its first byte.
    scratch.file ("truncated.mid").replaceWithData (whole.getData(), whole.getSize() / 2);
    scratch.file ("empty.mid").create();
    // A directory with an accepted name, so the name check alone cannot reject it. The last name
    // in the loop, gone.mid, is never created.
    scratch.file ("folder.mid").createDirectory();

    for (const auto* name : { "corrupt.mid", "truncated.mid", "empty.mid", "folder.mid", "gone.mid" })
    {
        EXPECT_FALSE (editor.loadMidiFile (scratch.file (name), "drop")) << name;
        EXPECT_EQ (processor.playerFile.get(), good.getFullPathName()) << name;
        EXPECT_TRUE (processor.midiFilePlayer.hasSong()) << name;
        EXPECT_EQ (editor.midiFileButton.getButtonText(), "good.mid") << name;
        EXPECT_EQ (editor.sourceMode, 1) << name;
        const auto toast = editor.recordOverlay.getToast().getText();
        // A successful load shows a toast starting with "Loaded", so a failure that said nothing
        // could leave the old one standing; testing only for some text would miss that.
        EXPECT_TRUE (toast.isNotEmpty() && ! toast.startsWith ("Loaded")) << name << ": a toast says why: " << toast;
    }
}

TEST_F (MidiFileControls, MenuPlaysStopsLoopsAndEjectsTwice)
{
    // With no song loaded, the entries that act on a song are left out rather than greyed.
    EXPECT_EQ (menuItems (editor.buildMidiFileMenu()), (std::vector<std::pair<int, juce::String>> { { 400, "Import MIDI file..." } }));

    const auto song = harmolux::test::writeSimpleSong (scratch.file ("Take 1.mid"));
    ASSERT_TRUE (editor.loadMidiFile (song, "drop"));
    // The ids are the same numbers that handleMidiFileMenuResult takes below, so a changed id has
    // to be changed in both places.
    const std::vector<std::pair<int, juce::String>> full {
        { 400, "Import MIDI file..." }, { 401, "Play" }, { 402, "Stop" }, { 403, "Loop" },
        { 404, "Mute drums (channel 10)" }, { 405, "Reveal in file manager" }, { 406, "Eject Take 1.mid" },
    };
    EXPECT_EQ (menuItems (editor.buildMidiFileMenu()), full);

    auto& player = processor.midiFilePlayer;
    editor.handleMidiFileMenuResult (401);
    EXPECT_TRUE (player.playing.load());
    // Entry 1 is Play, id 401; its text follows the player's state each time the menu is built.
    EXPECT_EQ (menuItems (editor.buildMidiFileMenu())[1].second, "Pause");
    float peak = 0.0f;
    // Takes the loudest of eight blocks, so the song need not sound in the very first one.
    for (int block = 0; block < 8; ++block)
    {
        rig.harness.run();
        peak = std::max (peak, rig.harness.peak());
    }
    EXPECT_GT (peak, 0.01f) << "the loaded file plays";

    editor.handleMidiFileMenuResult (402);
    EXPECT_FALSE (player.playing.load());
    // Stop also asks for a rewind to 0.0. No audio block has run since, so the request is read
    // here just as the menu left it.
    EXPECT_TRUE (player.seekRequest.load());
    EXPECT_EQ (player.seekTarget.load(), 0.0);
    // Remembers the present values so that the checks ask for a flip and do not depend on the
    // defaults.
    const bool loop = player.loop.load(), mute = player.muteChannel10.load();
    editor.handleMidiFileMenuResult (403);
    editor.handleMidiFileMenuResult (404);
    EXPECT_NE (player.loop.load(), loop);
    EXPECT_NE (player.muteChannel10.load(), mute);

    // The second round ejects with nothing loaded and must end in the same empty state.
    for (int round = 0; round < 2; ++round)
    {
        editor.handleMidiFileMenuResult (406);
        EXPECT_FALSE (player.hasSong()) << round;
        EXPECT_TRUE (processor.playerFile.get().isEmpty()) << round;
        EXPECT_EQ (editor.midiFileButton.getButtonText(), "No file") << round;
        EXPECT_EQ (juce::Colour (editor.midiFileButton.getSwatchColour()), juce::Colour (themePalette().textFaint)) << round;
    }
}

TEST_F (MidiFileControls, NamesAreSplitOnlyWhereThisPlatformSplitsThem)
{
    // A backslash is an ordinary character in a Linux file name.
    const auto song = harmolux::test::writeSimpleSong (scratch.file ("C:\\Music\\Take 1.mid"));
    ASSERT_TRUE (editor.loadMidiFile (song, "drop"));
    // Were the backslashes taken as separators, the caption would be just "Take 1.mid".
    EXPECT_EQ (editor.midiFileButton.getButtonText(), "C:\\Music\\Take 1.mid");
    EXPECT_EQ (editor.recordOverlay.getToast().getText(), "Loaded C:\\Music\\Take 1.mid");
}

/** The window's title (WM_NAME, which JUCE sets as UTF-8) as the X server has it, asked of that one window, in a
    UTF-8 locale so that xprop prints the em dash as it is. Walking the whole window tree instead
    races with the windows that other tests open and close on the shared display. */
juce::String titleThroughX (juce::Component& window, const juce::String& expected)
{
    // Lives outside the lambda so that the last output is still returned after a timeout, for the
    // caller to print in its failure message.
    juce::String listing;
    auto* peer = window.getPeer();
    // A component without a native window has no X id to ask about; the empty listing then fails
    // the caller's check.
    if (peer == nullptr)
        return listing;
    // On X11 the native handle is the window id, which xprop takes in hexadecimal with a 0x
    // prefix.
    const auto id = "0x" + juce::String::toHexString ((juce::pointer_sized_int) peer->getNativeHandle());
    // The title may reach the X server a little later than the call that set it, so xprop is run
    // afresh until the title appears or the time is up.
    harmolux::test::pumpUntil ([&]
    {
        juce::ChildProcess xprop;
        if (! xprop.start (juce::StringArray { "env", "LC_ALL=C.UTF-8", "xprop", "-id", id, "WM_NAME" }))
            return false;
        listing = xprop.readAllProcessOutput();
        // The quotes make this a match of the whole title: "Harmolux" in quotes is not found in a
        // title that goes on with a file name.
        return listing.contains ("\"" + expected + "\"");
    }, 5000);
    return listing;
}

TEST_F (MidiFileControls, DroppingTakeOneTitlesTheWindowAndPlays)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "needs a display";
    juce::DocumentWindow window ("Harmolux", juce::Colours::black, juce::DocumentWindow::allButtons);
    // Non-owned, because the editor belongs to the rig and the window must not delete it.
    window.setContentNonOwned (&editor, true);
    window.setUsingNativeTitleBar (true);
    window.setVisible (true);
    // Sets the title with no file loaded, the same plain name that the eject must bring back at
    // the end.
    editor.updateWindowTitle();
    EXPECT_EQ (window.getName(), "Harmolux");

    const auto song = harmolux::test::writeSimpleSong (scratch.file ("Take 1.mid"));
    editor.filesDropped ({ song.getFullPathName() }, 5, 5);
    const auto title = "Harmolux " + emDash + " Take 1.mid";
    EXPECT_EQ (window.getName(), title);
    const auto listing = titleThroughX (window, title);
    EXPECT_TRUE (listing.contains ("\"" + title + "\"")) << "the X server shows the title:\n" << listing;
    EXPECT_EQ (editor.midiFileButton.getButtonText(), "Take 1.mid");
    EXPECT_EQ (editor.sourceModeControl.getSelectedIndex(), 3);

    editor.handleMidiFileMenuResult (401);
    float peak = 0.0f;
    for (int block = 0; block < 8; ++block)
    {
        rig.harness.run();
        peak = std::max (peak, rig.harness.peak());
    }
    EXPECT_GT (peak, 0.01f);

    editor.ejectMidiFile();
    EXPECT_EQ (window.getName(), "Harmolux");
    // Detaches the borrowed editor before the window is destroyed at the end of the test.
    window.clearContentComponent();
}

TEST_F (MidiFileControls, RevealHandsTheFolderToTheOpenerAsOneArgument)
{
    // A test opener first on PATH writes its arguments, one per line, to a file.
    const auto bin = scratch.folder.getChildFile ("bin");
    bin.createDirectory();
    const auto record = scratch.folder.getChildFile ("opened.txt");
    const auto opener = bin.getChildFile ("xdg-open");
    // The script writes to a .tmp file and renames it, so the wait below cannot see a half-written
    // record. The last argument forces plain newlines: JUCE's default of CR LF would spoil the
    // interpreter name in the first line.
    opener.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record.getFullPathName() + ".tmp'\nmv '"
                            + record.getFullPathName() + ".tmp' '" + record.getFullPathName() + "'\n",
                            false, false, "\n");
    opener.setExecutePermission (true);
    // Copied into a String, as the pointer from getenv may not survive the setenv that follows.
    const juce::String oldPath (std::getenv ("PATH"));
    setenv ("PATH", (bin.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
    const auto oldCwd = juce::File::getCurrentWorkingDirectory();
    // A shell expanding the folder's name would run touch in the current directory, so that
    // directory is moved to where the check for "x" looks.
    scratch.folder.setAsCurrentWorkingDirectory();

    const auto folder = scratch.folder.getChildFile ("a $(touch x)");
    folder.createDirectory();
    const auto song = harmolux::test::writeSimpleSong (folder.getChildFile ("song.mid"));
    ASSERT_TRUE (editor.loadMidiFile (song, "import"));
    editor.handleMidiFileMenuResult (405);
    const bool opened = harmolux::test::pumpUntil ([&] { return record.existsAsFile(); }, harmolux::test::hangGuardMs);

    // Restored before the assertion, which leaves the test on failure; otherwise the changed PATH
    // and directory would reach later tests in the same process.
    setenv ("PATH", oldPath.toRawUTF8(), 1);
    oldCwd.setAsCurrentWorkingDirectory();
    ASSERT_TRUE (opened);
    // One line means one argument. Split at its spaces, "a $(touch x)" alone would give three.
    EXPECT_EQ (record.loadFileAsString(), folder.getFullPathName() + "\n");
    EXPECT_FALSE (scratch.folder.getChildFile ("x").exists()) << "no shell ran the name";
    EXPECT_FALSE (folder.getChildFile ("x").exists());
}
} // namespace midifilecontrolstest

/*
 * Checks how the canvas and the layout store write layouts, presets and their small name and
 * marker files to disk, and read them back. Each test begins with a cleared store and a canvas of
 * recording widgets, drives start-up, seeding, saving or loading, and then looks at the canvas,
 * the raw files or both. The files lie in one application-data folder shared by the whole process,
 * so the fixture clears them before and after each test. Failing writes are simulated by swapping
 * the store's content writer for the length of a scope. A second canvas plays the part of a later
 * program start, since only the files carry over to it.
 */
#include "LayoutStoreTestSupport.h"
#include "RecordingWidget.h"
#include "canvas/FactoryLayouts.h"
#include "canvas/LayoutEditorAttributes.h"
#include "canvas/LayoutFormat.h"
#include "canvas/LayoutPresets.h"

#include <gtest/gtest.h>

using namespace harmolux::test;

namespace
{
class LayoutStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Clearing here as well as in TearDown removes files that tests outside this fixture may
        // have left, and puts the plain content writer back.
        clearLayoutStore();
        // On a grid of 12 columns and 8 rows this size gives cells of 100 by 100 pixels, which the
        // pixel bounds expected further down rely on.
        canvas.setSize (1200, 800);
        canvas.onUserMessage = [this] (const juce::String& text) { messages.add (text); };
    }
    void TearDown() override { clearLayoutStore(); }

    // Collects the types in document order from the direct children tagged "Widget", so comparing
    // the result checks order as well as presence, and other children such as "Audio" don't count.
    static juce::StringArray widgetTypes (const juce::XmlElement& document)
    {
        juce::StringArray types;
        for (auto* e : document.getChildWithTagNameIterator ("Widget"))
            types.add (e->getStringAttribute ("type"));
        return types;
    }

    WidgetCanvas canvas { recordingFactory() };
    juce::StringArray messages;
};

TEST_F (LayoutStoreTest, FirstStartSeedsTheFactoryLayoutsAndASecondStartChangesNothing)
{
    const auto result = runLayoutStartUp (canvas);

    const auto presets = presetsFolder();
    for (const auto* name : { "Wide Layout", "Meter Layout", "Mobile Layout", "Teaching Layout" })
        EXPECT_TRUE (presets.getChildFile (juce::String (name) + ".xml").existsAsFile()) << name;
    // The names come back sorted and without their extension, whatever order they were seeded in.
    EXPECT_EQ (listPresets(), juce::StringArray ({ "Meter Layout", "Mobile Layout", "Teaching Layout", "Wide Layout" }));

    EXPECT_EQ (defaultPresetFile().loadFileAsString(), "Wide Layout") << "the name alone, no line end";
    EXPECT_EQ (factorySeededMarkerFile().loadFileAsString(), "1");
    EXPECT_FALSE (activePresetFile().exists()) << "no active preset after a first start";
    EXPECT_TRUE (result.activePresetName.isEmpty());
    EXPECT_FALSE (result.presetDirty);

    // The working layout was loaded from "Wide Layout" and written.
    ASSERT_TRUE (layoutFile().existsAsFile());
    auto working = juce::parseXML (layoutFile());
    ASSERT_NE (working, nullptr);
    EXPECT_EQ (widgetTypes (*working), juce::StringArray ({ "chordName", "circleOfFifths", "keyboard", "musicStaff" }));
    EXPECT_EQ (canvas.frames.size(), 4);
    EXPECT_EQ (canvas.cols, 12);
    EXPECT_EQ (canvas.documentWidth, 1265);
    // The fractional grid row has to come through parsing and loading at float precision, not
    // rounded to a whole cell.
    EXPECT_FLOAT_EQ (canvas.frames[2]->gy, 6.028241157531738f);

    // The seeded presets lost the stripped attributes and kept the rest, in the program's text form.
    const auto wideText = presets.getChildFile ("Wide Layout.xml").loadFileAsString();
    auto wide = juce::parseXML (wideText);
    ASSERT_NE (wide, nullptr);
    for (const auto& stripped : factoryStrippedAttributes())
        EXPECT_FALSE (wide->hasAttribute (stripped)) << stripped;
    EXPECT_EQ (wide->getStringAttribute ("internalInstrument"), "cp80");
    EXPECT_EQ (wide->getStringAttribute ("aspectRatio"), "0.0");
    EXPECT_EQ (wide->getChildElement (0)->getStringAttribute ("glow"), "1") << "legacy glow stays for the reader";
    // Parsing the file and formatting it again must give the same text, which shows that the
    // preset was written by the same formatter as every layout compared here.
    EXPECT_EQ (wideText, layout::layoutText (*wide));
    EXPECT_TRUE (wideText.contains ("\r\n"));
    // Taking out each CR LF pair first leaves only lone line feeds to find: "a\r\nb\nc" would
    // become "ab\nc" and fail.
    EXPECT_FALSE (wideText.replace ("\r\n", "").containsChar ('\n'));
    // The bytes are read raw because loadFileAsString drops a byte-order mark while decoding,
    // which would hide one.
    juce::MemoryBlock raw;
    presets.getChildFile ("Wide Layout.xml").loadFileAsData (raw);
    // Guards the index below, since an empty or missing file would leave no byte to look at.
    ASSERT_GT (raw.getSize(), 3u);
    EXPECT_EQ ((juce::uint8) raw[0], '<') << "UTF-8 without a byte-order mark";

    auto teaching = juce::parseXML (presets.getChildFile ("Teaching Layout.xml"));
    ASSERT_NE (teaching, nullptr);
    EXPECT_EQ (teaching->getStringAttribute ("noteFont"), "IBM Plex Mono");
    EXPECT_EQ (widgetTypes (*teaching), juce::StringArray ({ "keyboard", "circleOfFifths", "chordName", "musicStaff", "notePills" }));

    // A second start: nothing is written or rewritten.
    const auto before = layoutStoreContents();
    const auto layoutTime = layoutFile().getLastModificationTime();
    // The pause lets a rewrite with identical text show up as a later modification time, which the
    // comparison of contents alone would miss.
    juce::Thread::sleep (20);
    // This canvas shares nothing in memory with the first, so the frames it ends up with must come
    // from the files.
    WidgetCanvas second { recordingFactory() };
    second.setSize (1200, 800);
    runLayoutStartUp (second);
    EXPECT_EQ (layoutStoreContents(), before);
    EXPECT_EQ (layoutFile().getLastModificationTime(), layoutTime);
    EXPECT_EQ (second.frames.size(), 4) << "the working layout is read back";
}

TEST_F (LayoutStoreTest, SeedingKeepsUserPresetsAndHonoursDeletionsOnceMarked)
{
    // A document without widgets differs clearly from the factory one, so an overwrite would show
    // in the text comparison.
    const juce::String mine = "<HarmoluxLayout cols=\"3\"/>";
    ASSERT_TRUE (writeLayoutStoreText (presetFileFor ("Wide Layout"), mine));
    ASSERT_TRUE (writeDefaultPresetName ("Mine"));

    // The marker doesn't exist yet, so this call does the full seeding: it adds the missing
    // presets around the user's own and then writes the marker.
    EXPECT_TRUE (seedFactoryPresets());
    EXPECT_EQ (presetFileFor ("Wide Layout").loadFileAsString(), mine) << "a user preset of that name is kept";
    EXPECT_EQ (readDefaultPresetName(), "Mine") << "an existing default is kept";

    // The marker now exists, so the next seeding must leave the gap made here alone.
    presetFileFor ("Meter Layout").deleteFile();
    EXPECT_TRUE (seedFactoryPresets());
    EXPECT_FALSE (presetExists ("Meter Layout")) << "once seeded, a deleted factory preset stays deleted";

    // Without the marker the seeding runs again, but it still fills only the gaps: "Meter Layout"
    // returns while the user's "Wide Layout" keeps its text.
    factorySeededMarkerFile().deleteFile();
    EXPECT_TRUE (seedFactoryPresets());
    EXPECT_TRUE (presetExists ("Meter Layout")) << "removing the marker brings back the missing ones";
    EXPECT_EQ (presetFileFor ("Wide Layout").loadFileAsString(), mine);
}

TEST_F (LayoutStoreTest, ASeedingThatCouldNotWriteIsTriedAgain)
{
    {
        // The inner block ends the failure before the second attempt, as the destructor puts the
        // plain writer back.
        ScopedFailingWrites failing;
        EXPECT_FALSE (seedFactoryPresets());
    }
    EXPECT_FALSE (factorySeededMarkerFile().exists()) << "no marker, so the next start seeds again";
    EXPECT_TRUE (listPresets().isEmpty()) << "no half-written preset is left";
    EXPECT_TRUE (seedFactoryPresets());
    EXPECT_EQ (listPresets().size(), 4);
    EXPECT_TRUE (factorySeededMarkerFile().existsAsFile());
}

TEST_F (LayoutStoreTest, PresetNamesBecomeFileNamesThatStayInThePresetsFolder)
{
    canvas.createFrame ("rec", 1, 1, 2, 2, {});
    const auto folder = presetsFolder();

    struct Case
    {
        const char* name;
        const char* stored; // empty: refused
    };
    const Case cases[] = {
        { "  My/Layout: v2  ", "MyLayout v2" },
        { "../../outside", "....outside" },
        { "a\\b", "ab" },
        { "Plain", "Plain" },
        { "???", "" },
        { "   ", "" },
        { "//", "" },
    };
    for (const auto& c : cases)
    {
        juce::String reason;
        // The raw name goes in here, so the test covers the cleaning done by the save itself and
        // not just the helper checked next.
        const bool saved = canvas.savePreset (c.name, &reason);
        EXPECT_EQ (presetStoredName (c.name), c.stored) << c.name;
        if (juce::String (c.stored).isEmpty())
        {
            EXPECT_FALSE (saved) << c.name;
            EXPECT_TRUE (reason.isNotEmpty());
            EXPECT_FALSE (presetExists (c.name));
            // A refused name has no file, so the checks of its path below don't apply.
            continue;
        }
        ASSERT_TRUE (saved) << c.name << ": " << reason;
        const auto file = presetFileFor (c.name);
        // The parent must be the presets folder itself; a name that still worked as a path would
        // give a different one.
        EXPECT_EQ (file.getParentDirectory(), folder) << c.name;
        EXPECT_EQ (file.getFileName(), juce::String (c.stored) + ".xml");
        EXPECT_TRUE (presetExists (c.name));
    }
    EXPECT_TRUE (listPresets().contains ("MyLayout v2"));
    // This is where "../../outside" would have landed had it been taken as a path: two levels
    // above the presets folder.
    EXPECT_FALSE (folder.getParentDirectory().getParentDirectory().getChildFile ("outside.xml").exists());
    // Three of the seven names are refused, which leaves four files. Folders are counted too, so a
    // subfolder made from a slash in a name would raise the number.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, false).size(), 4);
}

TEST_F (LayoutStoreTest, PresetsAreListedIgnoringCaseWithoutFoldersOrOtherFiles)
{
    // Each entry tests one rule: "beta" is written before "Alpha" so that the list has to be
    // sorted, "notes.txt" has the wrong extension, and "old/gamma.xml" has the right one but sits
    // in a subfolder.
    const auto folder = presetsFolder();
    ASSERT_TRUE (writeLayoutStoreText (folder.getChildFile ("beta.xml"), "<HarmoluxLayout/>"));
    ASSERT_TRUE (writeLayoutStoreText (folder.getChildFile ("Alpha.xml"), "<HarmoluxLayout/>"));
    ASSERT_TRUE (writeLayoutStoreText (folder.getChildFile ("notes.txt"), "x"));
    ASSERT_TRUE (folder.getChildFile ("old").createDirectory());
    ASSERT_TRUE (writeLayoutStoreText (folder.getChildFile ("old/gamma.xml"), "<HarmoluxLayout/>"));
    EXPECT_EQ (listPresets(), juce::StringArray ({ "Alpha", "beta" }));
}

TEST_F (LayoutStoreTest, NameFilesAndTheDirtyMarker)
{
    EXPECT_TRUE (readActivePresetName().isEmpty());
    ASSERT_TRUE (writeActivePresetName ("  Alpha  "));
    // Reading the raw file shows that the name is trimmed when written, not merely when read back.
    EXPECT_EQ (activePresetFile().loadFileAsString(), "Alpha");
    EXPECT_EQ (readActivePresetName(), "Alpha");
    // An empty name means no active preset, and that is stored as a missing file rather than an
    // empty one.
    ASSERT_TRUE (writeActivePresetName ({}));
    EXPECT_FALSE (activePresetFile().exists());

    EXPECT_FALSE (readPresetDirtyMarker());
    // The state is carried by the file's presence: setting it creates the file, clearing it
    // deletes the file.
    ASSERT_TRUE (writePresetDirtyMarker (true));
    EXPECT_EQ (presetDirtyMarkerFile().loadFileAsString(), "1");
    EXPECT_EQ (presetDirtyMarkerFile().getParentDirectory(), activePresetFile().getParentDirectory());
    ASSERT_TRUE (writePresetDirtyMarker (false));
    EXPECT_FALSE (presetDirtyMarkerFile().exists());

    // Deleting a preset that is active and default removes the three files.
    canvas.createFrame ("rec", 1, 1, 2, 2, {});
    ASSERT_TRUE (canvas.savePreset ("Alpha"));
    // Both name files are written by hand so that the deletion has all three files to remove,
    // whatever savePreset does about them.
    writeActivePresetName ("Alpha");
    writeDefaultPresetName ("Alpha");
    deletePreset ("Alpha");
    EXPECT_FALSE (presetExists ("Alpha"));
    EXPECT_FALSE (defaultPresetFile().exists());
    EXPECT_FALSE (activePresetFile().exists());
}

TEST_F (LayoutStoreTest, AWriteThatFailsPartWayKeepsTheOldFileAndSaysSo)
{
    canvas.createFrame ("rec", 1, 1, 2, 2, {});
    // This good save supplies the old file that the failing saves below must leave untouched.
    ASSERT_TRUE (canvas.saveLayoutFile());
    const auto before = layoutFile().loadFileAsString();
    ASSERT_TRUE (before.contains ("type=\"rec\""));

    // The new widget makes the canvas differ from the file, so its type name tells later whether a
    // text is the old or the new one.
    canvas.createFrame ("spectrum", 4, 1, 2, 2, {});
    {
        ScopedFailingWrites failing;
        EXPECT_FALSE (canvas.saveLayoutFile());
        EXPECT_FALSE (canvas.saveLayoutFile());
        EXPECT_FALSE (canvas.savePreset ("Alpha"));
    }
    EXPECT_EQ (layoutFile().loadFileAsString(), before) << "the old layout.xml is intact";
    EXPECT_FALSE (presetExists ("Alpha"));
    // Two failed layout saves and one failed preset save lie behind this single message.
    ASSERT_EQ (messages.size(), 1) << "the user is told once, not at every edit";
    EXPECT_TRUE (messages[0].contains ("could not be saved"));
    EXPECT_TRUE (canvas.savedLayoutText.contains ("spectrum")) << "the saved text still follows the canvas";

    // The search goes into subfolders, so it covers the presets folder as well as the place of
    // layout.xml.
    const auto leftovers = harmolux::appDataFolder().findChildFiles (juce::File::findFiles, true, "*.tmp-*");
    EXPECT_TRUE (leftovers.isEmpty()) << "no temporary file is left behind";

    // Success ends the silence after the first failure: the next failing save brings the second
    // message.
    EXPECT_TRUE (canvas.saveLayoutFile());
    EXPECT_TRUE (layoutFile().loadFileAsString().contains ("spectrum"));
    {
        ScopedFailingWrites failing;
        canvas.saveLayoutFile();
    }
    EXPECT_EQ (messages.size(), 2) << "after a good save a new failure is reported again";
}

TEST_F (LayoutStoreTest, LoadingTheWorkingLayoutAndPresets)
{
    EXPECT_FALSE (canvas.loadLayoutFile()) << "no file";

    ASSERT_TRUE (writeLayoutStoreText (layoutFile(), "this is not XML"));
    EXPECT_FALSE (canvas.loadLayoutFile());

    ASSERT_TRUE (writeLayoutStoreText (layoutFile(), "<HarmoluxLayout cols=\"6\"/>"));
    // The return value tells whether widgets were loaded, not whether the document could be
    // parsed. A caller that gets false can therefore still find the grid changed.
    EXPECT_FALSE (canvas.loadLayoutFile()) << "a layout without widgets counts as not loaded";
    EXPECT_EQ (canvas.cols, 6) << "though it was applied";

    canvas.createFrame ("rec", 1, 1, 2, 2, {});
    ASSERT_TRUE (canvas.saveLayoutFile());
    // The step put on the stack here gives the load a history to clear; without it the canUndo
    // check below would prove nothing.
    canvas.pushUndo();
    canvas.clearFrames();
    EXPECT_TRUE (canvas.loadLayoutFile());
    EXPECT_EQ (canvas.frames.size(), 1);
    EXPECT_FALSE (canvas.canUndo()) << "a load starts a new history";
    // After a load the saved text must match the form without the file-only parts, because
    // coalesced undo steps are taken from it.
    EXPECT_EQ (canvas.savedLayoutText, layout::layoutText (*canvas.writeLayout (false)));

    // Presets: a missing one leaves the canvas alone; a good one replaces it and writes layout.xml.
    juce::String reason;
    EXPECT_FALSE (canvas.loadPreset ("Nowhere", &reason));
    EXPECT_TRUE (reason.contains ("missing"));
    EXPECT_EQ (canvas.frames.size(), 1);

    ASSERT_TRUE (writeLayoutStoreText (presetFileFor ("Two"),
                                       "<HarmoluxLayout cols=\"10\"><Widget type=\"rec\"/><Widget type=\"spectrum\"/></HarmoluxLayout>"));
    ASSERT_TRUE (writeLayoutStoreText (presetFileFor ("Broken"), "no document here"));
    EXPECT_FALSE (canvas.loadPreset ("Broken", &reason));
    EXPECT_TRUE (reason.contains ("could not be read"));

    // Selecting everything first makes the empty selection below meaningful, since the selected
    // frames belong to the layout being replaced.
    canvas.selectAll();
    EXPECT_TRUE (canvas.loadPreset ("Two"));
    EXPECT_EQ (canvas.frames.size(), 2);
    EXPECT_EQ (canvas.cols, 10);
    EXPECT_TRUE (canvas.selection.isEmpty());
    // The second widget's type can be in layout.xml only if loading the preset also saved the
    // working layout.
    EXPECT_TRUE (layoutFile().loadFileAsString().contains ("spectrum"));
}

TEST_F (LayoutStoreTest, ASaveWritesEachWidgetOnceAndKeepsTheFileOnlyPartsOutOfTheHistory)
{
    // As the standalone editor does: the file carries the hosted instrument's state, the undo
    // history does not.
    canvas.writeLayoutAttributes = [] (juce::XmlElement& root, bool forFile)
    {
        // The flag decides whether the hosted instrument's element is added, so one canvas can
        // yield two texts that differ in that part alone.
        AudioLayoutAttributes audio;
        audio.synthVolume = 0.5f;
        appendAudioLayoutElement (root, audio, forFile ? std::make_unique<juce::XmlElement> ("ExternalInstrument") : nullptr);
    };
    auto* a = dynamic_cast<RecordingWidget*> (canvas.createFrame ("rec", 0, 0, 2, 2, {}));
    auto* b = dynamic_cast<RecordingWidget*> (canvas.createFrame ("rec", 4, 0, 2, 2, {}));
    ASSERT_TRUE (a != nullptr && b != nullptr);
    // Writes made while the frames were created must not count, so the counters start again just
    // before the save.
    a->settingsWrites = b->settingsWrites = 0;

    ASSERT_TRUE (canvas.saveLayoutFile());
    // The save yields both the file's text and the text for the history. A count of 2 would mean
    // that each widget was asked again for the second text.
    EXPECT_EQ (a->settingsWrites, 1);
    EXPECT_EQ (b->settingsWrites, 1);

    auto file = juce::parseXML (layoutFile());
    ASSERT_NE (file, nullptr);
    ASSERT_NE (file->getChildByName ("Audio"), nullptr);
    EXPECT_NE (file->getChildByName ("Audio")->getChildByName ("ExternalInstrument"), nullptr);
    EXPECT_FALSE (canvas.savedLayoutText.contains ("ExternalInstrument"));
    // Comparing calls writeLayout, which asks the widgets for their settings again, so the
    // counters have to be checked before this point.
    EXPECT_EQ (canvas.savedLayoutText, layout::layoutText (*canvas.writeLayout (false)));
}

TEST_F (LayoutStoreTest, TheBuiltInDefaultLayout)
{
    // An existing frame and an undo step make it visible that the default layout replaces both the
    // widgets and the history.
    canvas.createFrame ("rec", 1, 1, 2, 2, {});
    canvas.pushUndo();
    canvas.loadDefaultLayout();
    const juce::StringArray expected { "keyBadge", "chordName", "circleOfFifths", "chromaticStrip", "notePills", "keyboard" };
    ASSERT_EQ (canvas.frames.size(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (canvas.frames[i]->typeId, expected[i]);
    EXPECT_FLOAT_EQ (canvas.frames[5]->gy, 6.5f);
    EXPECT_FLOAT_EQ (canvas.frames[5]->gh, 1.5f);
    // With cells of 100 by 100 pixels, row 6.5 starts at 650 and a height of 1.5 rows is 150, so
    // the keyboard ends exactly at the canvas's lower edge of 800.
    EXPECT_EQ (canvas.frames[5]->getBounds(), juce::Rectangle<int> (0, 650, 1200, 150));
    EXPECT_FALSE (canvas.canUndo());
    EXPECT_FALSE (layoutFile().exists()) << "nothing is saved";

    // With no default preset and no layout.xml the start-up shows it on a 12 x 8 grid.
    factorySeededMarkerFile().create();
    // The marker just created keeps the start-up from seeding, so there is no preset to fall back
    // on.
    WidgetCanvas fresh { recordingFactory() };
    runLayoutStartUp (fresh);
    EXPECT_EQ (fresh.frames.size(), 6);
    EXPECT_EQ (fresh.cols, 12);
    EXPECT_EQ (fresh.rows, 8);
}

TEST_F (LayoutStoreTest, AnEmptiedWorkingLayoutFallsBackToTheDefaultPreset)
{
    // Seeding also names "Wide Layout" as the default preset, which is what the start-up falls
    // back on here.
    ASSERT_TRUE (seedFactoryPresets());
    // This file parses but holds no widgets, so it counts as not loaded.
    ASSERT_TRUE (writeLayoutStoreText (layoutFile(), "<HarmoluxLayout cols=\"12\" rows=\"8\"/>"));
    writeActivePresetName ("Gone");
    runLayoutStartUp (canvas);
    EXPECT_EQ (canvas.frames.size(), 4) << "Wide Layout";
    EXPECT_EQ (readActivePresetName(), "Gone") << "a stale active name is left on disk";

    // This time the active name matches a seeded preset, so the start-up reports it together with
    // the dirty marker.
    ASSERT_TRUE (writeActivePresetName ("Meter Layout"));
    ASSERT_TRUE (writePresetDirtyMarker (true));
    WidgetCanvas again { recordingFactory() };
    const auto result = runLayoutStartUp (again);
    EXPECT_EQ (result.activePresetName, "Meter Layout");
    EXPECT_TRUE (result.presetDirty);
}

TEST_F (LayoutStoreTest, PresetLookTakesOnlyTheLookAttributes)
{
    int reads = 0;
    std::unique_ptr<juce::XmlElement> received;
    // Supplies the canvas's current attributes: one that the preset should replace, one that it
    // must leave alone, and a child element that must not be passed on.
    canvas.writeLayoutAttributes = [] (juce::XmlElement& root, bool)
    {
        root.setAttribute ("themeMode", 0);
        root.setAttribute ("sourceMode", 2);
        root.createNewChildElement ("Audio");
    };
    canvas.readLayoutAttributes = [&] (const juce::XmlElement& root)
    {
        ++reads;
        // The element is copied so that it can be examined after the call has returned.
        received = std::make_unique<juce::XmlElement> (root);
    };
    canvas.createFrame ("rec", 1, 1, 2, 2, {});

    applyPresetLook (canvas, "Teaching Layout");
    EXPECT_EQ (reads, 0) << "no such preset";

    ASSERT_TRUE (seedFactoryPresets());
    applyPresetLook (canvas, "Teaching Layout");
    ASSERT_EQ (reads, 1);
    // The canvas wrote 0, so the 1 must come from the preset, while sourceMode below keeps the
    // canvas's own value of 2.
    EXPECT_EQ (received->getIntAttribute ("themeMode"), 1);
    EXPECT_EQ (received->getStringAttribute ("noteFont"), "IBM Plex Mono");
    EXPECT_EQ (received->getIntAttribute ("sourceMode"), 2) << "not a look attribute";
    EXPECT_FALSE (received->hasAttribute ("internalInstrument"));
    // The canvas's own writer added this child, so its absence shows that it was taken out before
    // the reader was called.
    EXPECT_EQ (received->getChildByName ("Audio"), nullptr);
    EXPECT_EQ (canvas.frames.size(), 1) << "the widgets stay";
}
} // namespace

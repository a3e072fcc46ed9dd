/*
 * Drives the layout preset logic against a real canvas and on-disk store, with prompts, messages
 * and events replaced by recorders. A test acts through handleMenuResult or a direct call, answers
 * any prompt by invoking the stored confirmPrompt, then compares three places that must agree: the
 * fields in presets, the frames on the canvas and the files in the store. The store is shared by
 * all the tests, so the fixture clears it before and after each one.
 */
#include "LayoutStoreTestSupport.h"
#include "RecordingWidget.h"
#include "canvas/FactoryLayouts.h"
#include "canvas/LayoutPresets.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace harmolux::test;

namespace
{
struct Item
{
    int id;
    juce::String text;
    bool enabled, ticked;
};

// Flattens the menu in display order. Section headers get id -1 so that an id lookup cannot
// confuse them with a choice, and separators are dropped, so positions count only visible texts.
std::vector<Item> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<Item> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& i = it.getItem();
        if (i.isSectionHeader)
            items.push_back ({ -1, i.text, false, false });
        else if (! i.isSeparator)
            items.push_back ({ i.itemID, i.text, i.isEnabled, i.isTicked });
    }
    return items;
}

// Returns a reference into the vector, so a temporary vector may be used only within the same full
// expression. An unknown id yields the static placeholder, which reads as disabled and unticked.
const Item& item (const std::vector<Item>& items, int id)
{
    for (const auto& i : items)
        if (i.id == id)
            return i;
    static const Item none { 0, "(missing)", false, false };
    return none;
}

class LayoutPresetsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clearLayoutStore();
        canvas.setSize (1200, 800);
        // Theme and font live in the fixture rather than the canvas; these two hooks carry them
        // into and out of the layout's root element. On reading, a missing attribute keeps the
        // current value.
        canvas.writeLayoutAttributes = [this] (juce::XmlElement& root, bool)
        {
            root.setAttribute ("themeMode", theme);
            root.setAttribute ("noteFont", noteFont);
        };
        canvas.readLayoutAttributes = [this] (const juce::XmlElement& root)
        {
            theme = root.getIntAttribute ("themeMode", theme);
            noteFont = root.getStringAttribute ("noteFont", noteFont);
        };
        // Every change the canvas reports marks the preset dirty, so tests that need a known dirty
        // state set it explicitly after editing.
        canvas.onLayoutChanged = [this] { presets.setPresetDirty (true); };
        presets.showPrompt = [this] (const juce::String& title, const juce::String& message, const juce::String& initial,
                                     const juce::String& confirm, std::function<void (const juce::String&)> onConfirm)
        {
            // Nothing is confirmed here: the prompt stays open until a test calls confirmPrompt,
            // and a newer prompt replaces the stored callback.
            prompt = { title, message, initial, confirm };
            confirmPrompt = std::move (onConfirm);
        };
        presets.showMessage = [this] (const juce::String& text) { messages.add (text); };
        presets.onStateChanged = [this] { ++stateChanges; };
        presets.captureEvent = [this] (const juce::String& event) { events.add (event); };
    }
    void TearDown() override { clearLayoutStore(); }

    /** Saves the current canvas as a preset, as "Save as new..." would. */
    void makePreset (const juce::String& name)
    {
        presets.promptSaveAs ({});
        ASSERT_TRUE (confirmPrompt != nullptr);
        confirmPrompt (name);
    }

    // Must stay above presets, whose constructor takes the canvas: members are built in
    // declaration order and destroyed in reverse.
    WidgetCanvas canvas { recordingFactory() };
    LayoutPresets presets { canvas };
    int theme = 0, stateChanges = 0;
    juce::String noteFont;
    juce::StringArray prompt, messages, events;
    std::function<void (const juce::String&)> confirmPrompt;
};

TEST_F (LayoutPresetsTest, TheMenuWithoutPresets)
{
    const auto items = itemsOf (presets.buildMenu ({}, {}));
    ASSERT_FALSE (items.empty());
    EXPECT_EQ (items[0].text, "Your layouts");
    const juce::StringArray expected { "New layout", "Save changes", "Save as new...", "Rename...", "Duplicate",
                                       "Set as default", "Delete layout", "Bring all back" };
    // One header plus eight entries makes nine, which is why the loop below compares text i with
    // item i + 1.
    ASSERT_EQ (items.size(), 1u + (size_t) expected.size());
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ (items[(size_t) i + 1].text, expected[i]);

    // Ids do not follow the display order: "Set as default" is the sixth entry but has id 5. With
    // no active preset and nothing popped out, only ids 2 and 7 can be chosen.
    for (int id : { 1, 3, 4, 5, 6, 8 })
        EXPECT_FALSE (item (items, id).enabled) << id;
    EXPECT_TRUE (item (items, 7).enabled);
    EXPECT_TRUE (item (items, 2).enabled);
    EXPECT_EQ (presets.buttonCaption(), "LAYOUT");
}

TEST_F (LayoutPresetsTest, TheMenuMarksTheDefaultAndTheActivePreset)
{
    presets.activePresetName = "Alpha";
    presets.presetDirty = true;
    const auto items = itemsOf (presets.buildMenu ({ "Alpha", "beta" }, "Alpha"));
    // Preset entries have the id 1000 plus their index in the list given to buildMenu, so "Alpha"
    // is 1000 and "beta" 1001. The tick follows the active preset, the suffix the default.
    EXPECT_EQ (item (items, 1000).text, "Alpha   (default)");
    EXPECT_TRUE (item (items, 1000).ticked);
    EXPECT_EQ (item (items, 1001).text, "beta");
    EXPECT_FALSE (item (items, 1001).ticked);
    EXPECT_EQ (item (items, 5).text, "Unset as default");
    for (int id : { 1, 3, 4, 5, 6 })
        EXPECT_TRUE (item (items, id).enabled) << id;

    // The caption depends on whether the active preset is the default one: Alpha is still active,
    // so with beta as default the entry offers to set it.
    EXPECT_EQ (item (itemsOf (presets.buildMenu ({ "Alpha", "beta" }, "beta")), 5).text, "Set as default");
    EXPECT_EQ (presets.buttonCaption(), "ALPHA");
    EXPECT_TRUE (presets.saveButtonVisible (false));
    EXPECT_FALSE (presets.saveButtonVisible (true)) << "hidden in focus mode";
}

TEST_F (LayoutPresetsTest, SaveAsRenameAndDuplicate)
{
    canvas.createFrame ("rec", 1, 1, 2, 2, {});
    presets.promptSaveAs ({});
    EXPECT_EQ (prompt, juce::StringArray ({ "Save Layout As", "Name this layout", "My Layout", "Save" }));
    confirmPrompt ("Alpha");
    EXPECT_TRUE (presetExists ("Alpha"));
    EXPECT_EQ (presets.activePresetName, "Alpha");
    EXPECT_EQ (readActivePresetName(), "Alpha");
    EXPECT_FALSE (presets.presetDirty);

    // Alpha becomes the default before the rename so that the checks below can tell whether
    // renaming moves the default along.
    writeDefaultPresetName ("Alpha");
    presets.setPresetDirty (true);
    EXPECT_EQ (presetDirtyMarkerFile().loadFileAsString(), "1");

    presets.renameActive();
    EXPECT_EQ (prompt, juce::StringArray ({ "Rename Layout", "New name for this layout", "Alpha", "Rename" }));
    confirmPrompt ("Alpha");
    EXPECT_TRUE (presets.presetDirty) << "renaming to the same name changes nothing";
    presets.renameActive();
    confirmPrompt ("");
    EXPECT_EQ (presets.activePresetName, "Alpha");

    // Renaming stores the canvas under the new name and switches to it, leaving the old preset and
    // the default alone. It counts as a save, so the dirty flag and its marker file both go.
    presets.renameActive();
    confirmPrompt ("Beta");
    EXPECT_TRUE (presetExists ("Beta"));
    EXPECT_TRUE (presetExists ("Alpha")) << "the old preset is kept";
    EXPECT_EQ (readDefaultPresetName(), "Alpha") << "and stays the default";
    EXPECT_EQ (presets.activePresetName, "Beta");
    EXPECT_FALSE (presets.presetDirty);
    EXPECT_FALSE (presetDirtyMarkerFile().exists());

    // Only the proposed name is checked; the prompt is never confirmed, so no copy is stored.
    presets.handleMenuResult (LayoutPresets::itemDuplicate, {});
    EXPECT_EQ (prompt[2], "Beta copy");

    // A name with characters a file cannot hold: the preset is stored and made active under the
    // name it is listed as.
    presets.saveAs ("  My/Layout: v2  ");
    EXPECT_EQ (presets.activePresetName, "MyLayout v2");
    // Were the preset listed under another spelling, indexOf would give -1, the id would be 999
    // and the placeholder would fail the tick check.
    EXPECT_TRUE (item (itemsOf (presets.buildMenu (listPresets(), {})), 1000 + listPresets().indexOf ("MyLayout v2")).ticked);
}

TEST_F (LayoutPresetsTest, ASaveThatCannotHappenIsNotShownAsSaved)
{
    canvas.createFrame ("rec", 1, 1, 2, 2, {});
    ASSERT_TRUE (presets.saveAs ("Alpha"));
    const auto saved = presetFileFor ("Alpha").loadFileAsString();
    // The extra frame makes the canvas differ from the stored Alpha, so an overwritten file would
    // show up in the comparison with saved.
    canvas.createFrame ("spectrum", 4, 1, 2, 2, {});
    presets.setPresetDirty (true);

    // A name that cannot be a file name.
    EXPECT_FALSE (presets.saveAs ("???"));
    EXPECT_EQ (presets.activePresetName, "Alpha");
    EXPECT_TRUE (presets.presetDirty);
    EXPECT_TRUE (readPresetDirtyMarker());
    ASSERT_EQ (messages.size(), 1);
    EXPECT_TRUE (messages[0].contains ("cannot be used as a layout name"));
    EXPECT_TRUE (messages[0].contains ("letters or digits")) << "with its remedy";

    // A write that fails part-way, through "Save changes" and through the save action.
    {
        // Writes fail only while this object is in scope. Each of the three attempts inside adds
        // one message to the earlier one about the name, giving the four expected below.
        ScopedFailingWrites failing;
        presets.handleMenuResult (LayoutPresets::itemSaveChanges, {});
        presets.saveAction();
        EXPECT_FALSE (presets.saveAs ("Gamma"));
    }
    EXPECT_EQ (presetFileFor ("Alpha").loadFileAsString(), saved) << "the old preset is intact";
    EXPECT_FALSE (presetExists ("Gamma"));
    EXPECT_TRUE (presets.presetDirty) << "still dirty";
    EXPECT_EQ (presets.activePresetName, "Alpha") << "the previous preset stays active";
    EXPECT_EQ (readActivePresetName(), "Alpha");
    ASSERT_EQ (messages.size(), 4);
    EXPECT_TRUE (messages[1].contains ("was not saved"));
    EXPECT_TRUE (messages[1].contains ("free some disk space"));

    // Writing works again, and because the failed attempts left Alpha active and dirty, the same
    // action now stores the second frame.
    presets.saveAction();
    EXPECT_FALSE (presets.presetDirty);
    EXPECT_TRUE (presetFileFor ("Alpha").loadFileAsString().contains ("spectrum"));
}

TEST_F (LayoutPresetsTest, PickingAPresetAndOneThatVanished)
{
    canvas.createFrame ("rec", 1, 1, 2, 2, {});
    ASSERT_TRUE (presets.saveAs ("Alpha"));
    // Alpha was stored with one frame and Beta gets two, so the frame count tells which preset is
    // on the canvas.
    canvas.createFrame ("spectrum", 4, 1, 2, 2, {});
    ASSERT_TRUE (presets.saveAs ("Beta"));
    presets.setPresetDirty (true);
    // An undo step must exist here for the later canUndo check to show that picking a preset
    // clears the history.
    canvas.pushUndo();

    // An id is resolved against the names passed in, so they must be the list the menu was built
    // from. This snapshot still contains Beta after its file is deleted below.
    const auto names = listPresets();
    presets.handleMenuResult (1000 + names.indexOf ("Alpha"), names);
    EXPECT_EQ (canvas.frames.size(), 1);
    EXPECT_EQ (presets.activePresetName, "Alpha");
    EXPECT_FALSE (presets.presetDirty);
    EXPECT_FALSE (canvas.canUndo());
    EXPECT_TRUE (layoutFile().existsAsFile());

    presets.setPresetDirty (true);
    presetFileFor ("Beta").deleteFile(); // gone between opening the menu and choosing
    presets.handleMenuResult (1000 + names.indexOf ("Beta"), names);
    EXPECT_EQ (presets.activePresetName, "Alpha") << "a vanished preset changes nothing";
    EXPECT_TRUE (presets.presetDirty);
    EXPECT_EQ (canvas.frames.size(), 1);
    ASSERT_EQ (messages.size(), 1);
    EXPECT_TRUE (messages[0].contains ("\"Beta\" could not be opened"));

    // Ids that match no entry must be ignored: an index past the names, 0, which a dismissed JUCE
    // menu returns, and 99, below the preset range.
    presets.handleMenuResult (1000 + 7, names); // beyond the list
    presets.handleMenuResult (0, names);
    presets.handleMenuResult (99, names);
    EXPECT_EQ (presets.activePresetName, "Alpha");
}

TEST_F (LayoutPresetsTest, DefaultDeleteAndNewLayout)
{
    ASSERT_TRUE (seedFactoryPresets());
    // Loading fills the canvas but the active name is set separately; the menu actions below work
    // on that name.
    canvas.loadPreset ("Wide Layout");
    presets.setActivePreset ("Wide Layout");

    presets.handleMenuResult (LayoutPresets::itemToggleDefault, {});
    EXPECT_TRUE (readDefaultPresetName().isEmpty()) << "it was the default: unset";
    presets.handleMenuResult (LayoutPresets::itemToggleDefault, {});
    EXPECT_EQ (readDefaultPresetName(), "Wide Layout");

    // Taken just before the delete, which puts the built-in layout on the canvas: the working file
    // must keep its old content even though the canvas changes.
    const auto layoutBefore = layoutFile().loadFileAsString();
    presets.setPresetDirty (true);
    presets.handleMenuResult (LayoutPresets::itemDelete, {});
    EXPECT_FALSE (presetExists ("Wide Layout"));
    EXPECT_FALSE (defaultPresetFile().exists());
    EXPECT_FALSE (activePresetFile().exists());
    EXPECT_EQ (canvas.frames.size(), 6) << "the built-in default layout";
    EXPECT_EQ (presets.buttonCaption(), "LAYOUT");
    EXPECT_FALSE (presets.presetDirty);
    EXPECT_EQ (layoutFile().loadFileAsString(), layoutBefore) << "layout.xml is not written by the delete";

    // Default and active presets differ here, so the theme and font checked below show that a new
    // layout takes its look from the default one.
    writeDefaultPresetName ("Teaching Layout");
    presets.setActivePreset ("Meter Layout");
    presets.setPresetDirty (true);
    canvas.pushUndo();
    presets.handleMenuResult (LayoutPresets::itemNewLayout, {});
    EXPECT_TRUE (canvas.frames.isEmpty());
    EXPECT_FALSE (canvas.canUndo());
    EXPECT_EQ (theme, 1) << "the default preset's light theme";
    EXPECT_EQ (noteFont, "IBM Plex Mono");
    EXPECT_TRUE (presets.activePresetName.isEmpty());
    EXPECT_FALSE (activePresetFile().exists());
    EXPECT_FALSE (presets.presetDirty);
    // The list covers the whole test, so toggling the default and deleting reported no event.
    EXPECT_EQ (events, juce::StringArray ({ "layout_created" }));
    auto working = juce::parseXML (layoutFile());
    ASSERT_NE (working, nullptr);
    // Only child elements are counted; root attributes such as the theme do not affect the zero.
    EXPECT_EQ (working->getNumChildElements(), 0) << "the empty canvas is saved";
}

TEST_F (LayoutPresetsTest, BringAllBackAndTheAnswerAfterTheOwnerWentAway)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    canvas.createFrame ("rec", 1, 1, 2, 2, {});
    canvas.popOut (canvas.frames[0]);
    EXPECT_TRUE (item (itemsOf (presets.buildMenu ({}, {})), 8).enabled);
    presets.handleMenuResult (LayoutPresets::itemBringAllBack, {});
    EXPECT_FALSE (canvas.hasPopOuts());

    // A prompt answered after the presets object is gone does nothing.
    auto owner = std::make_unique<LayoutPresets> (canvas);
    // Holds the confirm callback beyond the life of the object that issued it, so the callback
    // must notice that its owner is gone before saving.
    std::function<void (const juce::String&)> late;
    owner->showPrompt = [&late] (auto&, auto&, auto&, auto&, std::function<void (const juce::String&)> confirm) { late = confirm; };
    owner->promptSaveAs ({});
    owner.reset();
    late ("Late");
    EXPECT_FALSE (presetExists ("Late"));
}

TEST_F (LayoutPresetsTest, StartUpTakesTheActivePresetOnlyWhileItExists)
{
    ASSERT_TRUE (seedFactoryPresets());
    // Written straight to the store, as an earlier session would have left them; presets learns of
    // both only through startUp.
    writeActivePresetName ("Mobile Layout");
    writePresetDirtyMarker (true);
    presets.startUp();
    EXPECT_EQ (presets.activePresetName, "Mobile Layout");
    EXPECT_TRUE (presets.presetDirty);
    EXPECT_GE (stateChanges, 1);

    presetFileFor ("Mobile Layout").deleteFile();
    // A fresh object is needed because the first one already holds the name in memory. With the
    // preset file gone, the dirty marker is disregarded along with the name, and startUp leaves
    // the stored name untouched.
    LayoutPresets again { canvas };
    again.startUp();
    EXPECT_TRUE (again.activePresetName.isEmpty());
    EXPECT_FALSE (again.presetDirty);
    EXPECT_EQ (readActivePresetName(), "Mobile Layout") << "the stale name stays on disk";
}
} // namespace

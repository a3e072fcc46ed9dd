// The instrument and plug-in buttons of the real editor: captions, menus, scan items and progress;
// the test synthesiser chosen from its menu plays and its editor window opens once and closes
// cleanly; a sampled instrument's caption shows that it is loading.

#include "editor/EditorRig.h"
#include "editor/HostedPluginWindow.h"
#include "engine/AppPaths.h"
#include "instruments/ExternalInstrument.h"
#include "instruments/PluginFixtures.h"
#include "instruments/SfzTestSupport.h"
#include "support/HangGuard.h"

#include <gtest/gtest.h>

namespace instrumentcontrolstest
{
using namespace editortest;
using harmolux::test::pumpUntil;

// A space and the ellipsis character, given as UTF-8 bytes. The wrapper is needed because a
// juce::String made from a plain char pointer expects ASCII.
const juce::String ellipsis (juce::CharPointer_UTF8 (" \xe2\x80\xa6"));

// One menu entry cut down to what the tests compare, so a whole menu can be checked in one
// statement, order included.
struct Item
{
    int id;
    juce::String text;
    bool enabled, ticked;
    bool operator== (const Item& o) const { return id == o.id && text == o.text && enabled == o.enabled && ticked == o.ticked; }
};

// Lets GoogleTest print a differing menu in readable form. It has to stay in the namespace of Item
// to be found.
std::ostream& operator<< (std::ostream& os, const Item& i)
{
    return os << i.id << " '" << i.text << "' " << (i.enabled ? "on" : "off") << (i.ticked ? " ticked" : "");
}

// Lists the top level of the menu in order. Separators are dropped, so positions count real
// entries only, and the iterator does not go into submenus by default.
std::vector<Item> items (const juce::PopupMenu& menu)
{
    std::vector<Item> out;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (! it.getItem().isSeparator)
            out.push_back ({ it.getItem().itemID, it.getItem().text, it.getItem().isEnabled, it.getItem().isTicked });
    return out;
}

// Writes half a second of a 440 Hz tone and an instrument file that plays it. The sample is named
// without a folder, so both must lie in the same one.
void writeSineInstrument (const juce::String& relativePath)
{
    const auto sfz = harmolux::appDataFolder().getChildFile ("Instruments").getChildFile (relativePath);
    harmolux::test::writeWav (sfz.getParentDirectory().getChildFile ("a.wav"), harmolux::test::sine (440.0, 0.5));
    sfz.replaceWithText ("<region> sample=a.wav\n");
}

// Drives the menu and the scan display with made-up results, without a real scan. Ids 10 and 11
// choose the mode; the entries for plug-ins and scanning are present only in the external one.
TEST (InstrumentControls, PluginMenuScanItemsAndProgress)
{
    EditorRig rig;
    auto& editor = *rig.editor;

    editor.pluginMode = 0;
    EXPECT_EQ (items (editor.buildPluginMenu()),
               (std::vector<Item> { { 10, "Internal synth", true, true }, { 11, "External plugin", true, false } }));

    editor.handlePluginMenuResult (11);
    EXPECT_EQ (editor.pluginMode, 1);
    EXPECT_EQ (editor.instrumentModeControl.getSelectedIndex(), 1);
    EXPECT_EQ (items (editor.buildPluginMenu()),
               (std::vector<Item> { { 10, "Internal synth", true, false },
                                    { 11, "External plugin", true, true },
                                    { 1, "No plugins found", false, false },
                                    { 2, "Open plugin editor", false, false },
                                    { 3, "Rescan plugins...", true, false },
                                    { 4, "Scan all plugins (thorough)...", true, false } }));

    // A running scan: the Scan button counts, the menu shows where it is.
    struct Progress
    {
        int done, total;
        const char* current;
        const char* caption;
        bool enabled;
        const char* tooltip;
    };
    // The last step has done equal to total, which ends the scan: the button shows its normal
    // caption again instead of 3/3. An empty name, as in the first step, leaves the normal
    // tooltip.
    const Progress steps[] = {
        { 0, 3, "", "0/3", false, "Rescan plugin folders" },
        { 1, 3, "Synth.vst3", "1/3", false, "Scanning: Synth.vst3" },
        { 3, 3, "", "Scan", true, "Rescan plugin folders" },
    };
    for (const auto& s : steps)
    {
        editor.handleScanProgress (s.done, s.total, s.current);
        EXPECT_EQ (editor.scanButton.getButtonText(), s.caption) << s.done;
        EXPECT_EQ (editor.scanButton.isEnabled(), s.enabled) << s.done;
        EXPECT_EQ (editor.scanButton.getTooltip(), s.tooltip) << s.done;
        if (s.done == 1)
        {
            juce::PopupMenu menu;
            // The ids are those of the two rescan entries. While a scan runs, both are replaced by
            // disabled status lines that carry the first id, so neither can start another scan.
            editor.addScanItems (menu, 3, 4);
            EXPECT_EQ (items (menu), (std::vector<Item> { { 3, "Scanning 1/3...", false, false }, { 3, "Now: Synth.vst3", false, false } }));
            // The idle menu above has six entries. The two status lines take the place of the two
            // rescan entries and the "No plugins found" line drops out, which leaves five.
            EXPECT_EQ (items (editor.buildPluginMenu()).size(), 5u) << "no \"No plugins found\" while a scan runs";
        }
    }
    // A total of 0 stands for no running scan, so the finished one must have reset it.
    EXPECT_EQ (editor.scanTotal, 0);

    // Ids outside the menu do nothing.
    for (const int id : { 0, 1, 99, 100, 250 })
        editor.handlePluginMenuResult (id);
    // Still the mode chosen by id 11 above, so none of these ids switched it.
    EXPECT_EQ (editor.pluginMode, 1);
}

TEST (InstrumentControls, InstrumentMenuCaptionsAndLoadingEllipsis)
{
    // Written before the rig, so the instrument is on disk by the time the processor and the
    // editor's menu are made.
    writeSineInstrument ("E-Pianos/CP80/CP80.sfz");
    EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    auto& editor = *rig.editor;
    auto& sampled = rig.processor().sampledInstrument;
    // Waits out any load begun at start-up, so that a load seen later belongs to the instrument
    // chosen below.
    ASSERT_TRUE (pumpUntil ([&] { return ! sampled.isLoading(); }, 10000));

    std::vector<InstrumentEntry> entries;
    const auto menu = items (editor.buildInstrumentMenu (entries));
    ASSERT_FALSE (entries.empty());
    int synthId = 0, cp80Id = 0;
    for (const auto& item : menu)
    {
        // An instrument's menu id is 100 plus its index in entries, so 102 means entries[2]. The
        // test for 100 has to come first: a smaller id would give a negative index, which the cast
        // turns into a huge one.
        if (item.id >= 100 && entries[(size_t) (item.id - 100)].id == "synth")
            synthId = item.id;
        if (item.id >= 100 && entries[(size_t) (item.id - 100)].id == "cp80")
            cp80Id = item.id;
    }
    // 0 is never the id of a selectable menu item, so it serves as the mark for an instrument that
    // was not found.
    ASSERT_NE (synthId, 0);
    ASSERT_NE (cp80Id, 0);

    editor.handleInstrumentMenuResult (synthId, entries);
    EXPECT_EQ (rig.processor().internalInstrument.get(), "synth");
    EXPECT_EQ (editor.internalInstrumentButton.getButtonText(), entries[(size_t) (synthId - 100)].name);

    // While the sampled instrument loads, the caption says so; then it shows the name alone.
    editor.handleInstrumentMenuResult (cp80Id, entries);
    const auto name = entries[(size_t) (cp80Id - 100)].name;
    // The load runs beside the test and may already be over, so the loading caption is checked
    // only while it can still be seen. The wait below holds in either case.
    if (sampled.isLoading())
    {
        EXPECT_EQ (editor.internalInstrumentButton.getButtonText(), name + ellipsis);
    }
    EXPECT_TRUE (pumpUntil ([&] { return editor.internalInstrumentButton.getButtonText() == name; }, 10000));

    // 100 plus the size is the first id past the end; the instrument chosen before must stay.
    editor.handleInstrumentMenuResult (100 + (int) entries.size(), entries); // outside the list
    EXPECT_EQ (rig.processor().internalInstrument.get(), "cp80");
}

TEST (InstrumentControlsIsolated, TheTestSynthChosenFromItsMenuPlaysAndItsWindowOpensOnce)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "needs a display";
    // Put in place before the rescan, which is what finds it.
    harmolux::test::installFixture ("Harmolux Test Synth");
    EditorRig rig;
    auto& editor = *rig.editor;
    auto& external = rig.processor().externalInstrument;
    // External mode comes first, as the rescan and plug-in entries belong to that mode's menu.
    editor.handlePluginMenuResult (11);
    editor.handlePluginMenuResult (3); // the real scanner helper finds the fixture
    // Not scanning could also mean not started yet, so the list must have entries too. The limit
    // is long because a real scan runs in a helper program.
    ASSERT_TRUE (pumpUntil ([&] { return ! external.isScanning() && ! editor.cachedInstrumentPlugins.isEmpty(); }, 60000));

    const auto menu = items (editor.buildPluginMenu());
    const auto entry = std::find_if (menu.begin(), menu.end(), [] (const Item& i) { return i.text == "Harmolux Test Synth"; });
    ASSERT_NE (entry, menu.end());
    editor.handlePluginMenuResult (entry->id);
    // The caption takes the plug-in's name some time after the choice, so the wait on it also
    // covers the loading.
    ASSERT_TRUE (pumpUntil ([&] { return editor.externalInstrumentButton.getButtonText() == "Harmolux Test Synth"; }, 20000));
    // Entries 0 and 1 are the two modes, so 2 is the first plug-in.
    EXPECT_TRUE (items (editor.buildPluginMenu())[2].ticked) << "the hosted plug-in is ticked";

    float peak = 0.0f;
    rig.harness.run ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 110) });
    for (int block = 0; block < 8; ++block)
    {
        // Reads before running the next block, so the block with the note-on counts as well.
        // Several blocks are taken because a synthesiser may start softly or late.
        peak = std::max (peak, rig.harness.peak());
        rig.harness.run();
    }
    EXPECT_GT (peak, 0.001f) << "the hosted synthesiser sounds the note";

    // "Open plugin editor" twice: one window.
    editor.handlePluginMenuResult (2);
    ASSERT_NE (editor.pluginWindow, nullptr);
    auto* first = editor.pluginWindow.get();
    editor.handlePluginMenuResult (2);
    EXPECT_EQ (editor.pluginWindow.get(), first);
    int windows = 0;
    // Counts the windows on the desktop itself, as a second one that the editor had lost track of
    // would not show in pluginWindow.
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        windows += dynamic_cast<HostedPluginWindow*> (juce::Desktop::getInstance().getComponent (i)) != nullptr ? 1 : 0;
    EXPECT_EQ (windows, 1);

    // Closed by its own button: the window goes on a later turn of the message loop.
    editor.pluginWindow->closeButtonPressed();
    EXPECT_TRUE (pumpUntil ([&] { return editor.pluginWindow == nullptr; }, harmolux::test::hangGuardMs));
    // Lets a queued deletion finish, so the old window cannot be mistaken for the one opened next.
    harmolux::test::pumpMessages (100);

    // Closed by the instrument.
    editor.openPluginEditor();
    ASSERT_NE (editor.pluginWindow, nullptr);
    // Calls the callback that the instrument uses to have the window closed. Here the editor's
    // pointer must be null at once, without a turn of the message loop.
    external.onCloseEditorWindow();
    EXPECT_EQ (editor.pluginWindow, nullptr);
    harmolux::test::pumpMessages (100);
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        EXPECT_EQ (dynamic_cast<HostedPluginWindow*> (juce::Desktop::getInstance().getComponent (i)), nullptr);
}
} // namespace instrumentcontrolstest

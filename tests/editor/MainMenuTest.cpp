// The toolbar's "More" menu, the stuck-note panic and the source controls of the real editor over
// the real processor: the menu's items for every source mode, wide and compact, standalone and
// plug-in; its answers, stale ones included; the panic's report; the captions; screenshots of the
// open menu.

#include "editor/EditorRig.h"
#include "editor/FakeAudioDevices.h"
#include "midi/MidiFixtures.h"
#include "support/FakeMidiPorts.h"
#include "support/HangGuard.h"
#include "support/PrivateXServer.h"
#include "support/SelfProcess.h"

#include <gtest/gtest.h>

#include <optional>

namespace mainmenutest
{
using namespace editortest;
using harmolux::test::FakeMidiPorts;

// One menu item as the tests compare it. Equality covers all four fields, so a single expected row
// pins the id, the caption and both flags at once.
struct MenuRow
{
    int id;
    juce::String text;
    bool enabled, ticked;
    bool operator== (const MenuRow& o) const
    {
        return id == o.id && text == o.text && enabled == o.enabled && ticked == o.ticked;
    }
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MenuRow; without it a failed comparison prints raw bytes. A row reads like {200 "Keys" on
// ticked}.
void PrintTo (const MenuRow& r, std::ostream* os)
{
    *os << "{" << r.id << " \"" << r.text << "\" " << (r.enabled ? "on" : "off") << (r.ticked ? " ticked" : "") << "}";
}

// Keeps the menu's order and drops only separators, so an index into the result counts real items.
// The iterator does not descend into submenus; items put in one would be missing here.
std::vector<MenuRow> rowsOf (const juce::PopupMenu& menu)
{
    std::vector<MenuRow> rows;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (const auto& item = it.getItem(); ! item.isSeparator)
            rows.push_back ({ item.itemID, item.text, item.isEnabled, item.isTicked });
    return rows;
}

std::vector<int> idsOf (const juce::PopupMenu& menu)
{
    std::vector<int> ids;
    for (const auto& r : rowsOf (menu))
        ids.push_back (r.id);
    return ids;
}

// Returns the first match. With no match it returns a row with id 0, empty text and both flags
// off, so a check on the text or the tick fails instead of reading past the list.
MenuRow rowWithId (const juce::PopupMenu& menu, int id)
{
    for (const auto& r : rowsOf (menu))
        if (r.id == id)
            return r;
    return { 0, {}, false, false };
}

juce::String toastText (AudioPluginAudioProcessorEditor& editor)
{
    return editor.recordOverlay.getToast().getText();
}

// Runs the message loop for the given time. Timers and asynchronous callbacks in these tests are
// delivered only while something pumps like this.
void pumpMessages (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// Marks the log's end when it is constructed, so it must be created before the action whose lines
// are wanted. It relies on the log only growing: the mark is a character offset, not a copy of the
// text.
struct LogSince
{
    int start = logText().length();
    juce::String text() const { return logText().substring (start); }
    // The search resumes one character after each hit, not after the whole fragment, so
    // overlapping matches would count separately. The fragments used here cannot overlap
    // themselves.
    int count (const juce::String& fragment) const
    {
        const auto t = text();
        int n = 0;
        for (int i = t.indexOf (fragment); i >= 0; i = t.indexOf (i + 1, fragment))
            ++n;
        return n;
    }
};

// Only a description: the path points nowhere, so the menu can list it but nothing can be loaded
// from it. The id is derived from the name, so the same name gives an equal id each time.
juce::PluginDescription pluginNamed (const juce::String& name)
{
    juce::PluginDescription d;
    d.name = name;
    d.pluginFormatName = "VST3";
    d.fileOrIdentifier = "/nowhere/" + name + ".vst3";
    d.uniqueId = name.hashCode();
    d.isInstrument = true;
    return d;
}

// The dash is written as UTF-8 bytes, which need the explicit CharPointer_UTF8: a juce::String
// built from a plain char pointer expects ASCII.
const juce::String silentSuffix (juce::CharPointer_UTF8 ("  \xe2\x80\x94  silent"));

class MainMenu : public EditorTest
{
};

//==============================================================================
TEST_F (MainMenu, ItemsForEveryModeWideAndCompactStandaloneAndPlugin)
{
    // Two inputs, so the compact MIDI menu must end in two ids, 200 and 201, one per position in
    // the list.
    FakeMidiPorts ports;
    ScopedMidiPorts scoped { ports };
    ports.plugInput ("Keys", "k1");
    ports.plugInput ("Pads", "p1");

    // The ids are the whole menu in order. A wide toolbar leaves just the general items; a compact
    // one appends the controls of the current source: 200 up for mode 0, 3 and 300 up for mode 1,
    // 20 and 21 for mode 2, 400 up for mode 3. Mode 2 with plugin mode 1 adds an id from 100 for
    // each known plug-in, then 30 to 32. Id 1 appears in the standalone rows alone.
    struct Case
    {
        bool standalone, compact;
        int sourceMode, pluginMode;
        bool song;
        std::vector<int> ids;
    };
    // Without a device manager (the plug-in) the MIDI inputs are listed disabled and the audio
    // devices left out.
    const std::vector<Case> cases {
        { true, false, 0, 0, false, { 1, 2, 4, 5 } },
        { true, false, 2, 1, false, { 1, 2, 4, 5 } },
        { false, false, 3, 0, true, { 2, 4, 5 } },
        { true, true, 2, 0, false, { 1, 2, 4, 5, 20, 21 } },
        { false, true, 2, 1, false, { 2, 4, 5, 20, 21, 100, 101, 30, 31, 32 } },
        { true, true, 0, 0, false, { 1, 2, 4, 5, 200, 201 } },
        { false, true, 0, 0, false, { 2, 4, 5, 200, 201 } },
        { true, true, 1, 0, false, { 1, 2, 4, 5, 3, 300, 301 } },
        { false, true, 1, 0, false, { 2, 4, 5 } },
        { true, true, 3, 0, false, { 1, 2, 4, 5, 400 } },
        { false, true, 3, 0, true, { 2, 4, 5, 400, 401, 402, 403, 406 } },
    };

    // Written once and shared by the two cases that load a song. Without a song the file section
    // is 400 alone; with one it grows to 400 to 403 and 406.
    harmolux::test::MidiScratch scratch;
    const auto song = harmolux::test::writeMidi (scratch.file ("Take One.mid"),
                                                 { harmolux::test::track ({ harmolux::test::noteOn (0, 60),
                                                                            harmolux::test::noteOff (480, 60) }) });
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.standalone ? "standalone" : "plug-in") + (c.compact ? " compact" : " wide") + " mode "
                      + juce::String (c.sourceMode) + " plugin mode " + juce::String (c.pluginMode));
        // Declared before the rig, so it is destroyed after the editor that uses its devices. The
        // plug-in cases leave it empty, which is why their compact mode 1 row ends at 5 with no
        // outputs.
        std::optional<FakeAudioSystem> audio;
        if (c.standalone)
        {
            audio.emplace();
            audio->alpha->outputs = { "Speakers", "Headphones" };
            audio->alpha->defaultOutput = "Headphones";
            audio->start ("Alpha");
        }
        EditorRig rig (c.standalone ? juce::AudioProcessor::wrapperType_Standalone : juce::AudioProcessor::wrapperType_VST3);
        auto& editor = *rig.editor;
        // Loading comes before the modes are written below, so whatever mode a load leaves behind,
        // the case's own values win.
        if (c.song)
        {
            ASSERT_TRUE (editor.loadMidiFile (song, "import"));
        }
        editor.sourceMode = c.sourceMode;
        editor.pluginMode = c.pluginMode;
        editor.cachedInstrumentPlugins = { pluginNamed ("Alpha Synth"), pluginNamed ("Beta Keys") };
        // The flag is set by hand instead of by narrowing the window. Nothing that lays out the
        // toolbar may run between this and building the menu, or the flag could be worked out
        // afresh from the size.
        editor.toolbarCompact = c.compact;
        const auto inputs = ports.getInputs();
        EXPECT_EQ (idsOf (editor.buildMainMenu (inputs)), c.ids);
    }
}

TEST_F (MainMenu, TextsTicksAndEnabledStates)
{
    FakeMidiPorts ports;
    ScopedMidiPorts scoped { ports };
    ports.plugInput ("Keys", "k1");
    ports.plugInput ("Pads", "p1");
    FakeAudioSystem audio;
    audio.alpha->outputs = { "Speakers", "Headphones" };
    audio.alpha->defaultOutput = "Headphones";
    audio.start ("Alpha");
    EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    auto& editor = *rig.editor;
    auto& processor = rig.processor();
    editor.reconcileMidiInputs();
    editor.applyMidiInputSilent ({ "Pads", "p1" }, true);
    // Undoes the silencing in a destructor, so it also happens when an ASSERT leaves the test
    // early. It is declared after the rig and therefore runs while the editor still exists.
    struct Unsilence
    {
        AudioPluginAudioProcessorEditor& e;
        ~Unsilence() { e.applyMidiInputSilent ({ "Pads", "p1" }, false); } // the preferences outlive this test
    } unsilence { editor };

    // Sets all three fields on each call, so no build depends on the one before it. The menu is
    // always the compact one, where the source's own rows follow the four general ones and start
    // at index 4.
    auto build = [&] (int mode, int pluginMode)
    {
        editor.sourceMode = mode;
        editor.pluginMode = pluginMode;
        editor.toolbarCompact = true;
        return rowsOf (editor.buildMainMenu (ports.getInputs()));
    };

    // The silenced input keeps its tick and stays enabled; only the suffix in its caption tells it
    // apart from the sounding one.
    EXPECT_EQ (build (0, 0), (std::vector<MenuRow> { { 1, "Full screen", true, false },
                                                      { 2, "Settings...", true, false },
                                                      { 4, "Reset stuck notes", true, false },
                                                      { 5, "Report a bug...", true, false },
                                                      { 200, "Keys", true, true },
                                                      { 201, "Pads" + silentSuffix, true, true } }));

    // The pin moves the tick to the pinned output, although the default entry still names
    // Headphones. Seven rows are the four general ones, the default entry and the two outputs.
    processor.audioOutputDevicePin = "Speakers";
    const auto audioRows = build (1, 0);
    ASSERT_EQ (audioRows.size(), 7u);
    EXPECT_EQ (audioRows[4], (MenuRow { 3, "System default (Headphones)", true, false }));
    EXPECT_EQ (audioRows[5], (MenuRow { 300, "Speakers", true, true }));
    EXPECT_EQ (audioRows[6], (MenuRow { 301, "Headphones", true, false }));

    const auto internal = build (2, 0);
    EXPECT_EQ (internal[4], (MenuRow { 20, "Internal synth", true, true }));
    EXPECT_EQ (internal[5], (MenuRow { 21, "External plugin", true, false }));

    // With a single plug-in known, row 6 is that plug-in and row 7 the editor item; a second
    // plug-in would push the editor item to row 8. The plug-in is unticked because it is listed
    // but not loaded.
    editor.cachedInstrumentPlugins = { pluginNamed ("Alpha Synth") };
    const auto external = build (2, 1);
    EXPECT_EQ (external[5], (MenuRow { 21, "External plugin", true, true }));
    EXPECT_EQ (external[6], (MenuRow { 100, "Alpha Synth", true, false }));
    EXPECT_EQ (external[7], (MenuRow { 30, "Open plugin editor", false, false })) << "no plug-in is loaded";
}

TEST_F (MainMenu, ThePluginShowsMidiInputsDisabledAndNoFullScreen)
{
    FakeMidiPorts ports;
    ScopedMidiPorts scoped { ports };
    ports.plugInput ("Keys", "k1");
    EditorRig rig (juce::AudioProcessor::wrapperType_VST3);
    auto& editor = *rig.editor;
    editor.sourceMode = 0;
    editor.toolbarCompact = true;
    // Four rows: ids 2, 4 and 5, then the one input. Settings comes first because the full screen
    // item, id 1, is left out.
    const auto rows = rowsOf (editor.buildMainMenu (ports.getInputs()));
    ASSERT_EQ (rows.size(), 4u);
    EXPECT_EQ (rows[0].text, "Settings...");
    EXPECT_EQ (rows[3], (MenuRow { 200, "Keys", false, false }));

    // Its answer does nothing without a device manager.
    editor.handleMainMenuResult (200, ports.getInputs(), {});
    EXPECT_FALSE (AudioPluginAudioProcessor::midiDeviceListContains (rig.processor().disabledMidiInputs, "k1", "Keys"));
}

TEST_F (MainMenu, AnswersDispatchAndStaleOrUnknownIdsDoNothing)
{
    FakeMidiPorts ports;
    ScopedMidiPorts scoped { ports };
    ports.plugInput ("Keys", "k1");
    FakeAudioSystem audio;
    audio.alpha->outputs = { "Speakers" };
    audio.alpha->defaultOutput = "Speakers";
    audio.start ("Alpha");
    EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    auto& editor = *rig.editor;
    auto& processor = rig.processor();
    editor.reconcileMidiInputs();
    // The list the menu was built from goes back in with the answer, so id 200 means the first
    // entry of this list and not of whatever is plugged in when the answer arrives.
    const auto listed = ports.getInputs();

    // Instrument kind: the source controls follow and the layout is saved.
    editor.layoutSaveDue = 0;
    // The choice travels from the editor's pluginMode to the processor's soundSource: 21 makes
    // both 1, and 20 brings the sound source back to 0. A layoutSaveDue of zero means no save is
    // scheduled, hence the reset just before.
    editor.handleMainMenuResult (21, listed, {});
    EXPECT_EQ (editor.pluginMode, 1);
    EXPECT_EQ (processor.soundSource.load(), 1);
    EXPECT_NE (editor.layoutSaveDue, 0u);
    editor.handleMainMenuResult (20, listed, {});
    EXPECT_EQ (processor.soundSource.load(), 0);

    // An input listed then switches; one past the list does nothing.
    editor.handleMainMenuResult (200, listed, {});
    EXPECT_TRUE (AudioPluginAudioProcessor::midiDeviceListContains (processor.disabledMidiInputs, "k1", "Keys"));
    editor.handleMainMenuResult (200, listed, {}); // and back: the preferences outlive this test
    EXPECT_FALSE (AudioPluginAudioProcessor::midiDeviceListContains (processor.disabledMidiInputs, "k1", "Keys"));
    // The list holds one input, so 201 and 299 stand for positions 1 and 99, both past its end.
    editor.handleMainMenuResult (201, listed, {});
    editor.handleMainMenuResult (299, listed, {});

    // An output past the current list, or a plug-in no longer known, does nothing.
    processor.audioOutputDevicePin = "Speakers";
    // Position 5 in a list with one output: the pin must stay as it was instead of being cleared
    // or moved.
    editor.handleMainMenuResult (305, listed, {});
    EXPECT_EQ (processor.audioOutputDevicePin, "Speakers");
    editor.cachedInstrumentPlugins.clear();
    LogSince log;
    // Two ways to miss: 100 names a plug-in that was in the menu's list but has since left the
    // editor's cache, and 150 points at position 50 of an empty list.
    editor.handleMainMenuResult (100, listed, { pluginNamed ("Gone Synth") });
    editor.handleMainMenuResult (150, listed, {});
    EXPECT_FALSE (processor.externalInstrument.hasPlugin());

    // Ids the menu never has, and the file items without a song.
    for (int id : { -1, 0, 6, 19, 33, 99, 404, 405, 407, 999 })
        editor.handleMainMenuResult (id, listed, {});
    // Stop also asks the player to go back to the start, so with no song loaded the sign of a
    // wrong dispatch would be a pending seek request.
    editor.handleMainMenuResult (402, listed, {});
    EXPECT_FALSE (processor.midiFilePlayer.seekRequest.load());
    EXPECT_EQ (log.count ("Panic"), 0);

    // The default output.
    editor.handleMainMenuResult (3, listed, {});
    // An empty pin is how the processor stores "follow the system default".
    EXPECT_TRUE (processor.audioOutputDevicePin.isEmpty());
}

TEST_F (MainMenu, TheCompactFileMenuPlaysStopsLoopsAndEjects)
{
    harmolux::test::MidiScratch scratch;
    using namespace harmolux::test;
    const auto song = writeMidi (scratch.file ("Etude.mid"),
                                 { track ({ tempo (0, 120), meter (0, 4, 4) }), track ({ noteOn (0, 60), noteOff (1920, 60) }) });
    EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    auto& editor = *rig.editor;
    auto& player = rig.processor().midiFilePlayer;
    ASSERT_TRUE (editor.loadMidiFile (song, "import"));
    editor.setSize (380, 500); // no room for the file button: the controls move into the menu
    EXPECT_EQ (editor.sourceMode, 3);
    EXPECT_TRUE (editor.toolbarCompact);
    EXPECT_TRUE (editor.moreButton.isVisible());

    // The eject item comes last and carries the file's name, so the caption also shows that the
    // song's name reached the menu.
    const auto rows = rowsOf (editor.buildMainMenu ({}));
    EXPECT_EQ (rows.back().text, "Eject Etude.mid");

    editor.handleMainMenuResult (401);
    EXPECT_TRUE (player.playing.load());
    // The published position moves only as audio blocks are processed, so blocks have to run
    // before it can be checked.
    for (int i = 0; i < 20; ++i)
        rig.harness.run();
    EXPECT_GT (player.publishedPosition.load(), 0.1);
    EXPECT_EQ (rowWithId (editor.buildMainMenu ({}), 401).text, "Pause");

    editor.handleMainMenuResult (403);
    EXPECT_TRUE (player.loop.load());
    EXPECT_TRUE (rowWithId (editor.buildMainMenu ({}), 403).ticked);

    // Stop clears the playing flag at once, but the return to the start is a request that the next
    // block carries out. That is why one block runs before the position is read.
    editor.handleMainMenuResult (402);
    EXPECT_FALSE (player.playing.load());
    rig.harness.run();
    EXPECT_NEAR (player.publishedPosition.load(), 0.0, 0.02);

    editor.handleMainMenuResult (406);
    EXPECT_FALSE (player.hasSong());
    EXPECT_EQ (idsOf (editor.buildMainMenu ({})).back(), 400);
}

//==============================================================================
TEST_F (MainMenu, SourceControlsClampAndCaptionTheLiveInputsAndTheOutput)
{
    FakeMidiPorts ports;
    ScopedMidiPorts scoped { ports };
    FakeAudioSystem audio;
    audio.alpha->outputs = { "Speakers" };
    audio.alpha->defaultOutput = "Speakers";
    audio.start ("Alpha");
    EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    auto& editor = *rig.editor;

    // Pairs of stored mode and expected segment. Modes are limited to -1 to 3, where -1 selects
    // nothing: 5 becomes 3, -2 becomes -1, and values within the range pass unchanged.
    for (const auto& [mode, selected] : std::vector<std::pair<int, int>> { { 5, 3 }, { -2, -1 }, { 1, 1 }, { -1, -1 } })
    {
        editor.sourceMode = mode;
        editor.refreshSourceControls();
        EXPECT_EQ (editor.sourceModeControl.getSelectedIndex(), selected) << "source mode " << mode;
    }
    editor.pluginMode = 7;
    editor.refreshSourceControls();
    EXPECT_EQ (editor.instrumentModeControl.getSelectedIndex(), 1);

    EXPECT_EQ (editor.midiInButton.getButtonText(), "MIDI in");
    // The caption depends on the number of live inputs: plain text for none, the device's own name
    // for one, a count for more. Reconciling is enough to update it; no separate refresh is called
    // here.
    ports.plugInput ("Keystation", "caption-k");
    editor.reconcileMidiInputs();
    EXPECT_EQ (editor.midiInButton.getButtonText(), "Keystation");
    ports.plugInput ("Launchpad", "caption-p");
    editor.reconcileMidiInputs();
    EXPECT_EQ (editor.midiInButton.getButtonText(), "2 MIDI in");

    editor.openAudioOutput();
    editor.refreshSourceControls();
    EXPECT_EQ (editor.audioButton.getButtonText(), "Speakers");
}

TEST_F (MainMenu, ThePluginCaptionsStayPlainAndAHardwareOutputKeepsItsSource)
{
    FakeMidiPorts ports;
    ScopedMidiPorts scoped { ports };
    // An input is plugged in on purpose: in the plug-in the caption must ignore it.
    ports.plugInput ("Keystation", "k1");
    EditorRig rig (juce::AudioProcessor::wrapperType_VST3);
    auto& editor = *rig.editor;
    editor.refreshSourceControls();
    EXPECT_EQ (editor.midiInButton.getButtonText(), "MIDI in");
    EXPECT_EQ (editor.audioButton.getButtonText(), "Audio");

    // Sound source 2 is neither of the two instrument kinds. A refresh with pluginMode 0 must
    // leave it alone instead of writing 0 over it, while pluginMode 1 does replace it with 1.
    rig.processor().soundSource = 2;
    editor.pluginMode = 0;
    editor.refreshSourceControls();
    EXPECT_EQ (rig.processor().soundSource.load(), 2);
    editor.pluginMode = 1;
    editor.refreshSourceControls();
    EXPECT_EQ (rig.processor().soundSource.load(), 1);
}

TEST_F (MainMenu, ToolbarControlsScheduleLayoutSavesOnlyWhereTheyShould)
{
    EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    auto& editor = *rig.editor;
    // Starts from a known segment, so that the later switch to 1 is a real change. That first
    // switch may itself mark the layout, so both marks are cleared after it.
    editor.sourceModeControl.setSelectedIndex (0, true);
    editor.layoutSaveDue = 0;
    editor.setPresetDirty (false);

    editor.sourceModeControl.setSelectedIndex (1, true); // MIDI -> AUD
    EXPECT_NE (editor.layoutSaveDue, 0u);
    EXPECT_TRUE (editor.presetDirty);

    editor.layoutSaveDue = 0;
    editor.setPresetDirty (false);
    // Calls the handler directly with the mode already in force, which must not schedule a save.
    // The switch to 3 must not either, and it leaves lastSourceMode at 1, the last mode other than
    // FILE.
    editor.sourceModeControl.onChange (1); // AUD again
    editor.sourceModeControl.setSelectedIndex (3, true); // FILE never touches the layout
    EXPECT_EQ (editor.layoutSaveDue, 0u);
    EXPECT_FALSE (editor.presetDirty);
    EXPECT_EQ (editor.lastSourceMode, 1);

    // Unlike the source mode, choosing the instrument kind already in force still marks the layout
    // for saving.
    editor.instrumentModeControl.onChange (editor.pluginMode); // the same kind still saves
    EXPECT_NE (editor.layoutSaveDue, 0u);
    EXPECT_TRUE (editor.presetDirty);

}

//==============================================================================
TEST_F (MainMenu, PanicReportsWhatTheAudioThreadReleased)
{
    // Held notes with the toast and the count they must produce. The counts 0, 1 and 3 cover the
    // three wordings: none, singular and plural.
    struct Case
    {
        std::vector<int> notes;
        juce::String toast;
        int released;
    };
    for (const auto& c : std::vector<Case> { { {}, "No stuck notes", 0 },
                                             { { 60 }, "Released 1 stuck note", 1 },
                                             { { 60, 64, 67 }, "Released 3 stuck notes", 3 } })
    {
        EditorRig rig (juce::AudioProcessor::wrapperType_VST3);
        auto& editor = *rig.editor;
        for (int n : c.notes)
            rig.harness.run ({ rig.harness.on (n) });
        // Raised by hand so that the check after the panic can see it being cleared. That happens
        // within the call itself, before any audio block runs.
        editor.music.captureReleasedBefore = true;
        LogSince log;
        editor.panicReleaseNotes();
        EXPECT_FALSE (editor.music.captureReleasedBefore);
        // The notes are let go in this block, not in the panic call, and only then does a count
        // exist to report.
        rig.harness.run();
        EXPECT_TRUE (rig.processor().getHeldNotes().empty());
        // The report waits for the audio thread's count on a timer, which a busy machine runs late.
        const juce::String line = "Panic: released " + juce::String (c.released) + " note(s)";
        EXPECT_TRUE (harmolux::test::pumpUntil ([&] { return log.count (line) > 0; }, harmolux::test::hangGuardMs));
        EXPECT_EQ (toastText (editor), c.toast);
        EXPECT_EQ (log.count (line), 1);
    }
}

TEST_F (MainMenu, TwoPanicsWithin150MsReportEachFromItsOwnCount)
{
    EditorRig rig (juce::AudioProcessor::wrapperType_VST3);
    auto& editor = *rig.editor;
    // One note is held, so the first panic releases 1 and the second finds nothing and releases 0.
    // The differing counts show which report belongs to which request.
    rig.harness.run ({ rig.harness.on (60) });
    LogSince log;
    editor.panicReleaseNotes();
    // A block after each request gives each its own count. No messages are pumped between the two,
    // so the first report is still outstanding when the second panic is asked for.
    rig.harness.run();
    editor.panicReleaseNotes();
    rig.harness.run();
    // Waiting for the 0 line is enough, as it is due last. The checks after it then prove that
    // neither report was lost, doubled or given the other's count.
    EXPECT_TRUE (harmolux::test::pumpUntil ([&] { return log.count ("Panic: released 0 note(s)") > 0; },
                                            harmolux::test::hangGuardMs));
    EXPECT_EQ (log.count ("Panic: released 1 note(s)"), 1);
    EXPECT_EQ (log.count ("Panic: released 0 note(s)"), 1);
    EXPECT_LT (log.text().indexOf ("released 1 note(s)"), log.text().indexOf ("released 0 note(s)"));
}

TEST_F (MainMenu, ResetStuckNotesSilencesTheSynthesiserWithinABlock)
{
    EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    auto& processor = rig.processor();
    processor.setInternalInstrument ("synth");
    rig.harness.run ({ rig.harness.on (60, 110) });
    for (int i = 0; i < 4; ++i)
        rig.harness.run();
    ASSERT_GT (rig.harness.peak(), 0.01f) << "the held note sounds";

    // The block after the request releases the note: nothing sounds on from then, and the sound
    // dies away within the synthesiser's release.
    const float before = rig.harness.peak();
    // Id 4 is the menu's way to the panic, so this covers the path from the answer to the sound.
    rig.editor->handleMainMenuResult (4);
    rig.harness.run();
    EXPECT_TRUE (processor.getSoundingNotes().empty());
    // Looks at the last 64 samples only: the block begins at nearly full level, and the fall shows
    // at its end.
    EXPECT_LT (rig.harness.buffer.getMagnitude (0, rig.harness.blockSize - 64, 64), before);
    // The release time plus 60 ms of margin, turned into samples at 48000 Hz and rounded up to
    // whole blocks. With blocks of 512 samples, for instance, the margin alone is 2880 samples, or
    // 5.625 blocks.
    const int releaseBlocks = (int) std::ceil ((VorlaSynth::releaseSeconds + 0.06) * 48000.0 / rig.harness.blockSize);
    for (int i = 0; i < releaseBlocks; ++i)
        rig.harness.run();
    EXPECT_LT (rig.harness.peak(), 1.0e-4f);
    EXPECT_TRUE (harmolux::test::pumpUntil ([&] { return toastText (*rig.editor).isNotEmpty(); }, harmolux::test::hangGuardMs));
    EXPECT_EQ (toastText (*rig.editor), "Released 1 stuck note");
}

TEST_F (MainMenu, AnswerAfterTheEditorWentDoesNothing)
{
    auto rig = std::make_unique<EditorRig> (juce::AudioProcessor::wrapperType_VST3);
    rig->editor->panicReleaseNotes();
    LogSince log;
    // Destroys the editor while its report is still pending; the processor lives on in the rig.
    // The delayed callback must notice that the editor is gone and neither touch it nor log.
    rig->editor.reset();
    pumpMessages (250);
    EXPECT_EQ (log.count ("Panic: released"), 0);
}

//==============================================================================
// The open menu, drawn by the window system, for a person to look at. The pictures are the
// screen's, and JUCE keeps a menu open only while the program holds the input focus: on the
// display the other suites share, their windows could lie over the menu or take the focus. So
// the case runs in a child process on an X server of its own.
class MainMenuOnItsOwnDisplay : public MainMenu
{
protected:
    // Skipping here returns before the base set-up and keeps the test body from running, so an
    // ordinary run of the whole program opens no windows for this suite. The check comes first
    // because the parent's home has to be in place before the base set-up.
    void SetUp() override
    {
        if (! harmolux::test::adoptParentHomeIfChild())
            GTEST_SKIP() << "runs in a child of MainMenuScreenshots.OnADisplayOfItsOwn";
        MainMenu::SetUp();
    }
};

// The filter passed to the child names the other suite and not this one, so the child cannot start
// a further child.
TEST (MainMenuScreenshots, OnADisplayOfItsOwn)
{
    harmolux::test::runInChildOnDisplayOfItsOwn ("MainMenuOnItsOwnDisplay.*");
}

TEST_F (MainMenuOnItsOwnDisplay, ScreenshotsOfTheOpenCompactMenu)
{
    if (std::system ("command -v import >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ImageMagick's import is not installed";
    FakeMidiPorts ports;
    ScopedMidiPorts scoped { ports };
    ports.plugInput ("Keystation 49", "k1");
    ports.plugInput ("Launchpad", "p1");
    FakeAudioSystem audio;
    audio.alpha->outputs = { "Speakers" };
    audio.alpha->defaultOutput = "Speakers";
    audio.start ("Alpha");
    EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    auto& editor = *rig.editor;
    editor.reconcileMidiInputs();
    editor.cachedInstrumentPlugins = { pluginNamed ("Alpha Synth"), pluginNamed ("Beta Keys") };
    editor.setOpaque (true);
    editor.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor.setTopLeftPosition (40, 40);
    editor.setSize (380, 420);
    editor.setVisible (true);

    const auto out = harmolux::test::testOutputDir();
    // Photographs the top left 700 by 600 pixels of the screen. As the crop starts at the origin,
    // screen coordinates are also pixel coordinates in the image. The old file is deleted first,
    // so a failed capture cannot pass off a picture from an earlier run; it gives an invalid
    // image, which is asserted on later.
    auto grab = [&out] (const juce::String& fileName)
    {
        const auto file = out.getChildFile (fileName);
        file.deleteFile();
        const auto command = "import -window root -crop 700x600+0+0 '" + file.getFullPathName() + "' 2>/dev/null";
        EXPECT_EQ (std::system (command.toRawUTF8()), 0);
        return juce::ImageFileFormat::loadFrom (file);
    };
    for (const auto& [mode, name] : std::vector<std::pair<int, juce::String>> { { 2, "plug" }, { 0, "midi" } })
    {
        editor.sourceMode = mode;
        editor.pluginMode = 1;
        editor.refreshSourceControls();
        editor.cachedInstrumentPlugins = { pluginNamed ("Alpha Synth"), pluginNamed ("Beta Keys") };
        ASSERT_TRUE (editor.toolbarCompact);
        // Gives the window time to paint before the reference picture is taken; a late repaint
        // would otherwise count as a change.
        pumpMessages (300);
        const auto closed = grab ("main-menu-closed-" + name + ".png");
        // JUCE closes a menu of a program that is not the active one: the window takes the focus.
        editor.toFront (true);
        ASSERT_TRUE (harmolux::test::holdInputFocus (editor));
        editor.showMainMenu();
        // The menu is a desktop component of its own, so any showing one besides the editor
        // counts, provided it is taller than 40 pixels; smaller windows do not.
        auto menuShowing = [&editor]
        {
            for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
                if (auto* c = juce::Desktop::getInstance().getComponent (i); c != &editor && c->isShowing() && c->getHeight() > 40)
                    return true;
            return false;
        };
        EXPECT_TRUE (harmolux::test::pumpUntil (menuShowing, harmolux::test::hangGuardMs));
        pumpMessages (300);
        const auto open = grab ("main-menu-compact-" + name + ".png");
        // The menu must be off the screen before the next round, whose closed picture would
        // otherwise contain it.
        juce::PopupMenu::dismissAllActiveMenus();
        pumpMessages (200);

        ASSERT_TRUE (closed.isValid() && open.isValid());
        // The menu hangs below the More button, over the canvas: that part of the screen changed.
        const auto more = editor.moreButton.getScreenBounds();
        // Samples every second pixel from 120 left of the button to 40 right of it, in a band 116
        // high: 58 rows of at least 80 points, 4640 or more. Over 400 differences is less than a
        // tenth of that, well beyond a blinking detail but within reach of a menu that covers only
        // part of the area.
        int changed = 0;
        for (int y = more.getBottom() + 4; y < more.getBottom() + 120; y += 2)
            for (int x = more.getX() - 120; x < more.getRight() + 40; x += 2)
                if (closed.getPixelAt (x, y) != open.getPixelAt (x, y))
                    ++changed;
        EXPECT_GT (changed, 400) << "the open menu in " << name;
    }
    editor.removeFromDesktop();
}
} // namespace mainmenutest

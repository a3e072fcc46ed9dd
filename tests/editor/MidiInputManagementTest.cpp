// The standalone editor's MIDI inputs through fake ports: inputs plugged in are enabled without
// set-up, released when they go and enabled again when they come back; the loopback guard, the
// user's switched-off and silenced inputs, the menu, the resume after a sleep and the
// rate-limited open failures.

#include "editor/EditorRig.h"
#include "editor/FakeAudioDevices.h"
#include "editor/MidiOpenFailureLog.h"
#include "support/FakeMidiPorts.h"

#include <gtest/gtest.h>

namespace midiinputstest
{
using namespace editortest;
using harmolux::test::FakeMidiPorts;

/** The log written since construction. */
struct LogSince
{
    // The length of the log at construction marks where this test's lines begin, so what earlier
    // tests logged is not counted.
    int start = logText().length();
    juce::String text() const { return logText().substring (start); }
    int count (const juce::String& fragment) const
    {
        const auto t = text();
        int n = 0;
        // Each search starts one character after the last match, so overlapping matches count too:
        // "aa" is found twice in "aaa".
        for (int i = t.indexOf (fragment); i >= 0; i = t.indexOf (i + 1, fragment))
            ++n;
        return n;
    }
};

// A copy of the item's visible state, so the checks do not depend on the menu still existing; the
// tests often pass in a temporary one.
struct MenuItemView
{
    int id;
    juce::String text;
    bool enabled, ticked;
    bool hasSubMenu;
};

std::vector<MenuItemView> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<MenuItemView> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        // Leaving out separators lets the tests index the real entries directly.
        if (! item.isSeparator)
            items.push_back ({ item.itemID, item.text, item.isEnabled, item.isTicked, item.subMenu != nullptr });
    }
    return items;
}

// The fakes come before the rig, so they are in place while the editor is built and outlive it
// when the members are destroyed in reverse order.
class MidiInputManagement : public EditorTest
{
protected:
    FakeMidiPorts ports;
    ScopedMidiPorts scoped { ports };
    FakeAudioSystem audio;
    EditorRig rig { juce::AudioProcessor::wrapperType_Standalone };
    AudioPluginAudioProcessorEditor& editor = *rig.editor;
    AudioPluginAudioProcessor& processor = rig.processor();
};

TEST_F (MidiInputManagement, InputsComeAndGoWithoutSetUp)
{
    LogSince log;
    ports.plugInput ("Keys", "k1");
    // Called by hand after each change, so the test decides when the editor looks at the ports.
    editor.reconcileMidiInputs();
    EXPECT_TRUE (ports.isInputEnabled ("k1"));
    EXPECT_EQ (log.count ("MIDI: enabled input 'Keys'"), 1);
    editor.reconcileMidiInputs(); // decided already: no second line
    EXPECT_EQ (log.count ("MIDI: enabled input 'Keys'"), 1);
    EXPECT_EQ (editor.countActiveMidiInputs(), 1);

    ports.unplug ("k1");
    editor.reconcileMidiInputs();
    EXPECT_EQ (log.count ("MIDI: input gone, released 'k1'"), 1);
    EXPECT_FALSE (editor.autoEnabledMidiInputs.contains ("k1"));
    // Both records must forget the identifier. If it stayed in handledMidiInputs, the replugged
    // input would pass as already decided and stay closed.
    EXPECT_FALSE (editor.handledMidiInputs.contains ("k1"));

    ports.plugInput ("Keys", "k1");
    editor.reconcileMidiInputs();
    EXPECT_TRUE (ports.isInputEnabled ("k1"));
    EXPECT_EQ (log.count ("MIDI: enabled input 'Keys'"), 2);
}

TEST_F (MidiInputManagement, TheLoopbackGuardOutranksTheUser)
{
    LogSince log;
    ports.plugOutput ("Loop", "loop-out");
    ports.plugInput ("Loop", "loop-in");
    // The two ends share the name "Loop" but have different identifiers, so comparing identifiers
    // alone would not find the loop.
    processor.hardwareMidiOutId.set ("loop-out");
    editor.reconcileMidiInputs();
    EXPECT_FALSE (ports.isInputEnabled ("loop-in"));
    EXPECT_EQ (log.count ("MIDI: not auto-enabling 'Loop' -- it is the port Harmolux transmits to (feedback loop guard)"), 1);
    editor.reconcileMidiInputs();
    EXPECT_EQ (log.count ("not auto-enabling 'Loop'"), 1) << "logged once while it stays decided";

    // An explicit request from the user is decided afresh: it is refused again, and logged again,
    // which takes the count from 1 to 2.
    editor.applyMidiInputEnabled ("loop-in", true);
    EXPECT_FALSE (ports.isInputEnabled ("loop-in"));
    EXPECT_EQ (log.count ("not auto-enabling 'Loop'"), 2);

    // A default MIDI output would close the loop too: it is cleared.
    ports.setDefaultOutput ({ "Loop", "loop-out" });
    editor.reconcileMidiInputs();
    EXPECT_TRUE (ports.getDefaultOutput().identifier.isEmpty());
    EXPECT_EQ (log.count ("MIDI: clearing a default MIDI output ('loop-out')"), 1);
}

TEST_F (MidiInputManagement, SwitchedOffInputsStayClosedAcrossDeviceChanges)
{
    LogSince log;
    ports.plugInput ("Keys", "k1");
    editor.reconcileMidiInputs();
    editor.applyMidiInputEnabled ("k1", false);
    EXPECT_FALSE (ports.isInputEnabled ("k1"));
    EXPECT_TRUE (AudioPluginAudioProcessor::midiDeviceListContains (processor.disabledMidiInputs, "k1", "Keys"));
    EXPECT_FALSE (editor.isMidiInputActive ("k1", { "Keys", "k1" }));

    // JUCE re-opens it on a device-list change; the next check closes it again.
    ports.setInputEnabled ("k1", true);
    editor.reconcileMidiInputs();
    EXPECT_FALSE (ports.isInputEnabled ("k1"));
    EXPECT_EQ (log.count ("MIDI: re-asserting user-disabled input 'k1'"), 1);

    // Across a replug (and a restart: the list is in the preferences).
    ports.unplug ("k1");
    // Releasing an unplugged input forgets that it was handled, but not that the user switched it
    // off.
    editor.reconcileMidiInputs();
    ports.plugInput ("Keys", "k1");
    editor.reconcileMidiInputs();
    EXPECT_FALSE (ports.isInputEnabled ("k1"));
    processor.loadPreferences();
    EXPECT_TRUE (AudioPluginAudioProcessor::midiDeviceListContains (processor.disabledMidiInputs, "k1", "Keys"));

    // Also takes k1 off the switched-off list again, which matters because later tests read the
    // same preferences.
    editor.applyMidiInputEnabled ("k1", true);
    EXPECT_TRUE (ports.isInputEnabled ("k1"));
}

TEST_F (MidiInputManagement, SilencingReleasesTheNotesAndOpensTheInputOnlyForTheWidgets)
{
    LogSince log;
    ports.plugInput ("Keys", "k1");
    editor.reconcileMidiInputs();
    // Holds a note through the audible path first; without it, the check for no sounding notes
    // would prove nothing. The cast to uint8 picks the overload with a velocity from 0 to 127, not
    // the one taking a float.
    rig.harness.run ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) });
    ASSERT_FALSE (processor.getSoundingNotes().empty());

    editor.applyMidiInputSilent ({ "Keys", "k1" }, true);
    // A silenced input changes hands: it is closed as an ordinary input and opened through
    // silentInputs instead, so its notes have no way to the instrument.
    EXPECT_FALSE (ports.isInputEnabled ("k1"));
    EXPECT_TRUE (processor.silentInputs.isOpen ("k1"));
    EXPECT_TRUE (editor.isMidiInputActive ("k1", { "Keys", "k1" })) << "a silenced input still counts as listening";
    EXPECT_EQ (log.count ("MIDI: 1 silenced input(s) open"), 1);
    EXPECT_EQ (log.count ("MIDI: 'Keys' is now SILENT (visualised, not routed to the instrument)"), 1);
    // The notes are released while audio is processed, so a block has to run before the check.
    rig.harness.run();
    EXPECT_TRUE (processor.getSoundingNotes().empty()) << "the panic released the held note";

    // Un-silenced: enabled in the device manager and closed as a silent input in the same check.
    editor.applyMidiInputSilent ({ "Keys", "k1" }, false);
    EXPECT_TRUE (ports.isInputEnabled ("k1"));
    EXPECT_FALSE (processor.silentInputs.isOpen ("k1"));
    EXPECT_EQ (log.count ("MIDI: 'Keys' is now audible"), 1);
}

TEST_F (MidiInputManagement, EachInputReadsAsItIs)
{
    // The options panel and the diagnostics see which inputs listen.
    ports.plugInput ("Keys", "r1");
    ports.plugInput ("Pad", "r2");
    ports.plugInput ("Drums", "r3");
    editor.reconcileMidiInputs();
    editor.applyMidiInputEnabled ("r1", false);
    editor.applyMidiInputSilent ({ "Pad", "r2" }, true);
    struct Case
    {
        juce::String identifier, name;
        bool listens;
    };
    // One input for each state: switched off, silenced, left as enabled, and never plugged in.
    // Silenced counts as listening.
    const Case cases[] = { { "r1", "Keys", false }, { "r2", "Pad", true }, { "r3", "Drums", true }, { "r9", "Gone", false } };
    for (const auto& c : cases)
        EXPECT_EQ (editor.isMidiInputActive (c.identifier, { c.name, c.identifier }), c.listens) << c.name;
    // The lists are kept in the preferences, which the suite's later tests read.
    editor.applyMidiInputEnabled ("r1", true);
    editor.applyMidiInputSilent ({ "Pad", "r2" }, false);
}

TEST_F (MidiInputManagement, MenuListsTheInputsAndActsOnThem)
{
    // An empty list still gives one greyed entry, so the menu says why there is nothing to choose.
    auto items = itemsOf (editor.buildMidiInputsMenu ({}));
    ASSERT_EQ (items.size(), 1u);
    EXPECT_EQ (items[0].text, "No MIDI inputs");
    EXPECT_FALSE (items[0].enabled);

    ports.plugInput ("Keys", "k1");
    ports.plugInput ("Pads", "p1");
    editor.reconcileMidiInputs();
    editor.applyMidiInputSilent ({ "Pads", "p1" }, true);
    // The same list goes to the builder and to the result handler, because the ids stand for
    // positions in it.
    const auto inputs = ports.getInputs();
    items = itemsOf (editor.buildMidiInputsMenu (inputs));
    // One entry for each of the two inputs, then the submenu.
    ASSERT_EQ (items.size(), 3u);
    EXPECT_EQ (items[0].text, "Keys");
    EXPECT_TRUE (items[0].ticked);
    EXPECT_EQ (items[1].text, juce::String (juce::CharPointer_UTF8 ("Pads  \xe2\x80\x94  silent")));
    EXPECT_TRUE (items[2].hasSubMenu);
    EXPECT_EQ (items[2].text, "Plays the instrument");

    // Id 100 is 100 + 0, the on/off switch of the first input; 201 below is 200 + 1, the silent
    // switch of the second.
    editor.handleMidiInputsMenuResult (100, inputs); // Keys off
    EXPECT_FALSE (ports.isInputEnabled ("k1"));
    editor.handleMidiInputsMenuResult (201, inputs); // Pads plays again
    EXPECT_TRUE (ports.isInputEnabled ("p1"));
    // An id in neither range must simply be ignored.
    editor.handleMidiInputsMenuResult (7, inputs); // nothing
}

TEST_F (MidiInputManagement, ResumeAfterASleepReleasesNotesAndDecidesAgain)
{
    LogSince log;
    ports.plugInput ("Keys", "k1");
    editor.reconcileMidiInputs();
    // Set to something other than zero so that the reset can be seen.
    editor.outputOpenAttempts = 5;
    editor.resumeAfterGap (6000);
    EXPECT_EQ (log.count ("Resumed after a 6.0 s gap (sleep or stall) -- releasing notes and re-reconciling devices"), 1);
    // No audio block has run since the resume, so the request is still waiting to be taken up.
    EXPECT_TRUE (processor.panicRequested.load());
    // With nothing marked as handled, the next check decides every input again, including those
    // open before the gap.
    EXPECT_TRUE (editor.handledMidiInputs.isEmpty());
    EXPECT_EQ (editor.outputOpenAttempts, 0);
    EXPECT_EQ (editor.midiCheckFrames, 0.0);
}

TEST_F (MidiInputManagement, AnInputThatWillNotOpenIsRetriedWithoutFloodingTheLog)
{
    LogSince log;
    ports.plugInput ("Stuck", "s1");
    ports.refuseToOpen ("s1");
    // Thirty checks in quick succession fall within one minute, so only the first failure may be
    // logged.
    for (int i = 0; i < 30; ++i)
        editor.reconcileMidiInputs();
    EXPECT_EQ (log.count ("MIDI: FAILED to open input 'Stuck'"), 1);
    EXPECT_FALSE (editor.handledMidiInputs.contains ("s1")) << "still undecided: tried again next time";

    ports.refuseToOpen ("s1", false);
    editor.reconcileMidiInputs();
    // The count covers the whole streak, including the first failure, which had a line of its own.
    EXPECT_EQ (log.count ("MIDI: enabled input 'Stuck' after 30 failed attempts"), 1);
}

TEST (MidiOpenFailureLog, FirstFailureThenOnceAMinuteWithACount)
{
    struct Step
    {
        double atMs;
        const char* expected; // empty: held back
    };
    // The minute runs from the last report, and its end is included: 59999 is held back and 60000
    // reports. That report counts the failures at 1000, 59999 and 60000, itself included, which
    // makes 3; the one at 120000 counts those at 61000 and 120000, which makes 2.
    const Step steps[] = {
        { 0.0, "MIDI: FAILED to open input 'X' -- will retry" },
        { 1000.0, "" },
        { 59999.0, "" },
        { 60000.0, "MIDI: FAILED to open input 'X' -- will retry (3 more failed attempts since the last report)" },
        { 61000.0, "" },
        { 120000.0, "MIDI: FAILED to open input 'X' -- will retry (2 more failed attempts since the last report)" },
    };
    MidiOpenFailureLog failures;
    // The time is passed in, so two minutes of failures are tested without waiting.
    for (const auto& step : steps)
        EXPECT_EQ (failures.failed ("X", step.atMs), juce::String (step.expected)) << step.atMs;
    // Six is the number of steps above, reported or not. Opening also ends the streak, so the
    // second call has no count to give.
    EXPECT_EQ (failures.opened ("X"), "MIDI: enabled input 'X' after 6 failed attempts");
    EXPECT_EQ (failures.opened ("X"), "MIDI: enabled input 'X'");
    EXPECT_EQ (failures.failed ("X", 500000.0), "MIDI: FAILED to open input 'X' -- will retry") << "a new streak";
}

TEST (MidiInputsInThePlugin, MenuListsTheInputsGreyedAndNothingIsManaged)
{
    FakeMidiPorts ports;
    ScopedMidiPorts scoped (ports);
    ports.plugInput ("Keys", "k1");
    // Under a plugin wrapper the same check must leave the ports alone, so the plugged input stays
    // closed.
    EditorRig rig (juce::AudioProcessor::wrapperType_VST3);
    rig.editor->reconcileMidiInputs();
    EXPECT_FALSE (ports.isInputEnabled ("k1"));
    const auto items = itemsOf (rig.editor->buildMidiInputsMenu (ports.getInputs()));
    // Only the input itself is listed: the submenu that the standalone menu adds is absent here.
    ASSERT_EQ (items.size(), 1u);
    EXPECT_EQ (items[0].text, "Keys");
    EXPECT_FALSE (items[0].enabled);
    EXPECT_FALSE (items[0].ticked);
}
} // namespace midiinputstest

// The silenced and switched-off MIDI input lists: how an entry follows its device.

#include "engine/MidiDeviceLists.h"
#include "engine/PluginProcessor.h"
#include "engine/PreferencesFile.h"

#include <gtest/gtest.h>

namespace
{
using Processor = AudioPluginAudioProcessor;
using Devices = juce::Array<juce::MidiDeviceInfo>;
using Device = juce::MidiDeviceInfo;
} // namespace

TEST (MidiDeviceList, UpdatingRemovesEveryEntryOfTheDeviceByIdentifierOrName)
{
    // The update below hits the first entry by its name and the third by its identifier. Both go
    // and one fresh entry is appended, so three entries become Pads, Keys.
    Devices list { Device ("Keys", "old-id"), Device ("Pads", "pads-id"), Device ("Other", "new-id") };
    Processor::updateMidiDeviceList (list, { "Keys", "new-id" }, true);
    ASSERT_EQ (list.size(), 2);
    EXPECT_EQ (list[0].name, "Pads");
    EXPECT_EQ (list[1], juce::MidiDeviceInfo ("Keys", "new-id"));

    // With false the device is removed and nothing is added; the identifier alone is enough to
    // find Pads.
    Processor::updateMidiDeviceList (list, { "", "pads-id" }, false);
    ASSERT_EQ (list.size(), 1);
    EXPECT_EQ (list[0].name, "Keys");

    // Empty fields match nothing.
    Processor::updateMidiDeviceList (list, { "", "" }, false);
    EXPECT_EQ (list.size(), 1);
}

TEST (MidiDeviceList, AnEntryFollowsItsIdentifierAndFallsBackToTheNameOnlyWhenThatIsGone)
{
    const Devices list { Device ("Keys", "A"), Device ("Pads", "") };
    const Devices nothingConnected;
    const Devices aConnected { Device ("Keys", "A") };

    struct Case
    {
        const char* what;
        juce::String identifier, name;
        // A reference, so the arrays named in the table must outlive it.
        const Devices& available;
        bool expected;
    };
    // The third row is the one that limits the name fallback. Keys is asked for under identifier
    // B, but the stored entry's own device A is still connected, so B must be a second device of
    // the same name and does not match. With A gone, the second row accepts the same question.
    const Case cases[] = {
        { "same identifier", "A", "Renamed", nothingConnected, true },
        { "same name, entry's device gone", "B", "Keys", nothingConnected, true },
        { "same name, entry's device still connected", "B", "Keys", aConnected, false },
        { "entry without identifier matches by name", "C", "Pads", aConnected, true },
        { "empty identifier never matches an empty one", "", "Pads", nothingConnected, false },
        { "different name", "B", "Drums", nothingConnected, false },
        { "empty name and unknown identifier", "B", "", nothingConnected, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (harmolux::midiDeviceListMatches (list, c.identifier, c.name, c.available), c.expected) << c.what;
}

TEST (MidiDeviceList, SilencingSavesThePreferencesAndAnEmptyDeviceDoesNothing)
{
    const auto prefs = harmolux::getPreferencesFile();
    Processor processor;

    // Constructing a processor may itself create the file, so it is deleted afterwards; from here
    // on, its existence proves a save.
    prefs.deleteFile();
    processor.setMidiInputSilent ({ "", "" }, true);
    EXPECT_FALSE (prefs.exists());
    EXPECT_TRUE (processor.silentMidiInputs.isEmpty());

    processor.setMidiInputSilent ({ "Keys", "usb-1" }, true);
    processor.setMidiInputDisabled ({ "Pads", "usb-2" }, true);
    EXPECT_TRUE (processor.isMidiInputSilent ("usb-1", "Keys"));
    EXPECT_TRUE (processor.isMidiInputDisabled ("usb-2", ""));
    // Pads was added to the disabled list, which must not leak into the silent one.
    EXPECT_FALSE (processor.isMidiInputSilent ("usb-2", "Pads"));
    const auto text = prefs.loadFileAsString();
    EXPECT_TRUE (text.contains ("<silentMidiInputs>"));
    EXPECT_TRUE (text.contains ("<input id=\"usb-1\" name=\"Keys\"/>"));
    EXPECT_TRUE (text.contains ("<input id=\"usb-2\" name=\"Pads\"/>"));

    processor.setMidiInputSilent ({ "Keys", "usb-1" }, false);
    EXPECT_FALSE (processor.isMidiInputSilent ("usb-1", "Keys"));
    // Taking out the last entry drops the whole section, not just the input element.
    EXPECT_FALSE (prefs.loadFileAsString().contains ("silentMidiInputs"));
}

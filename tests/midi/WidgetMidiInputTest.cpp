/*
 * Checks the MIDI input that feeds a widget with a velocity for each note, a pitch bend, a wheel
 * value and a counter of note changes. A table of messages fixes how each kind alters that state.
 * The source tests then switch one input between a device, a performer track and nothing, calling
 * timerCallback directly in place of waiting for the timer. The last two use real device threads
 * to cover unplugging, reopening by name and closing during delivery; they join the threads before
 * reading results that depend on a finished delivery.
 */
#include "midi/PerformerTrack.h"
#include "midi/WidgetMidiInput.h"
#include "support/FakeMidiPorts.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
using harmolux::test::FakeMidiPorts;

// Builds a message from its bytes, so the table can hold data bytes above 127. The low half of the
// status byte carries the channel: 0xE4 is a pitch bend on channel 5.
juce::MidiMessage raw (int status, int d1, int d2)
{
    return juce::MidiMessage (status, d1, d2);
}

// One row of the table: messages sent in order, then the state expected after the last. All rows
// start from the same prepared state, so a field a message must not touch is given its starting
// value.
struct MessageCase
{
    const char* what;
    std::vector<juce::MidiMessage> messages;
    int note;              // note whose velocity is checked
    int velocity;          // expected velocity of that note afterwards
    uint32_t counts;       // changes counted by the messages
    int bend, wheel;       // expected afterwards
};

class WidgetMidiInputMessages : public ::testing::TestWithParam<MessageCase>
{
};

TEST_P (WidgetMidiInputMessages, FollowTheTable)
{
    const auto& c = GetParam();
    FakeMidiPorts ports;
    WidgetMidiInput input (ports);
    // Start with bend and wheel moved and note 64 sounding, so resets are visible.
    input.handleIncomingMidiMessage (nullptr, juce::MidiMessage::pitchWheel (1, 10000));
    input.handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (1, 1, 50));
    // Sent on channel 3, while several rows act on note 64 through other channels. They can only
    // pass if the velocities are shared by all channels.
    input.handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (3, 64, (juce::uint8) 70));
    // Read after the preparation, which has already counted a note. The rows therefore state only
    // the changes that their own messages add.
    const auto before = input.changes.load();

    for (const auto& m : c.messages)
        input.handleIncomingMidiMessage (nullptr, m);

    EXPECT_EQ (input.velocity[(size_t) c.note].load(), c.velocity) << c.what;
    EXPECT_EQ (input.changes.load() - before, c.counts) << c.what;
    EXPECT_EQ (input.pitchBend.load(), c.bend) << c.what;
    EXPECT_EQ (input.modWheel.load(), c.wheel) << c.what;
}

// Bend is kept as a signed distance from the centre, 8192, so the prepared wheel position of 10000
// reads as 1808.
const int startBend = 10000 - 8192;

// The two bend data bytes hold seven bits each, low one first. 0x7F 0x7F gives 127 + 127 * 128 =
// 16383, and minus 8192 that is 8191; 0x00 0x40 gives 64 * 128 = 8192, the centre, so 0. Bend and
// controller 1 add nothing to the counter, which follows notes and the two silencing controllers.
// Rows that expect note 64 at 70 show that the prepared note was left alone.
INSTANTIATE_TEST_SUITE_P (
    Table, WidgetMidiInputMessages,
    ::testing::Values (
        MessageCase { "on ch5, off ch1: every channel shares the table",
                      { juce::MidiMessage::noteOn (5, 60, (juce::uint8) 100), juce::MidiMessage::noteOff (1, 60) }, 60, 0, 2, startBend, 50 },
        MessageCase { "note-on velocity 0 is a note-off", { juce::MidiMessage::noteOn (2, 64, (juce::uint8) 0) }, 64, 0, 1, startBend, 50 },
        MessageCase { "note-on keeps its velocity", { juce::MidiMessage::noteOn (16, 21, (juce::uint8) 9) }, 21, 9, 1, startBend, 50 },
        MessageCase { "bend 0x00 0x40 is centre", { raw (0xE0, 0x00, 0x40) }, 64, 70, 0, 0, 50 },
        MessageCase { "bend 0x7F 0x7F is 8191", { raw (0xE4, 0x7F, 0x7F) }, 64, 70, 0, 8191, 50 },
        MessageCase { "bend 0x00 0x00 is -8192", { raw (0xE0, 0x00, 0x00) }, 64, 70, 0, -8192, 50 },
        MessageCase { "controller 1 sets the wheel", { juce::MidiMessage::controllerEvent (9, 1, 127) }, 64, 70, 0, startBend, 127 },
        MessageCase { "controller 121 resets bend and wheel only", { juce::MidiMessage::controllerEvent (1, 121, 0) }, 64, 70, 0, 0, 0 },
        MessageCase { "controller 123 silences and counts", { juce::MidiMessage::controllerEvent (1, 123, 0) }, 64, 0, 1, startBend, 50 },
        MessageCase { "controller 120 on a silent table still counts",
                      { juce::MidiMessage::controllerEvent (1, 123, 0), juce::MidiMessage::controllerEvent (1, 120, 0) }, 64, 0, 2, startBend, 50 },
        MessageCase { "sustain, aftertouch, program, SysEx and clock are ignored",
                      { juce::MidiMessage::controllerEvent (1, 64, 127), juce::MidiMessage::aftertouchChange (1, 64, 100),
                        juce::MidiMessage::channelPressureChange (1, 90), juce::MidiMessage::programChange (1, 5),
                        juce::MidiMessage::createSysExMessage ("\x01\x02\x03", 3), juce::MidiMessage::midiClock() },
                      64, 70, 0, startBend, 50 },
        MessageCase { "a note-off clears even with the pedal down",
                      { juce::MidiMessage::controllerEvent (1, 64, 127), juce::MidiMessage::noteOff (3, 64) }, 64, 0, 1, startBend, 50 },
        MessageCase { "malformed note 200 is ignored", { raw (0x90, 200, 100), raw (0x80, 200, 0) }, 64, 70, 0, startBend, 50 },
        MessageCase { "malformed velocity 200 is clamped", { raw (0x90, 60, 200) }, 60, 127, 1, startBend, 50 }));

TEST (WidgetMidiInputSource, DeviceTrackAndEmptySources)
{
    FakeMidiPorts ports;
    ports.plugInput ("Keys", "hw:1");
    WidgetMidiInput input (ports);

    input.setSource ("hw:1", "Keys");
    EXPECT_TRUE (input.isConnected());
    EXPECT_EQ (input.openedId, "hw:1");
    EXPECT_EQ (ports.startedInputCount ("hw:1"), 1);

    // The identifier "track:student" leads to this same object. Changing its connected flag is
    // therefore seen by isConnected without setting the source again.
    auto* partner = defaultPerformerTrack();
    partner->setConnected (true);
    input.setSource ("track:student", "Lesson partner");
    EXPECT_EQ (ports.startedInputCount ("hw:1"), 0) << "the device is closed for a track";
    EXPECT_EQ (input.track, partner);
    EXPECT_TRUE (input.isConnected()) << "a track counts as connected while its partner is";
    partner->setConnected (false);
    EXPECT_FALSE (input.isConnected());
    const auto before = ports.openPortCount();
    input.timerCallback();
    EXPECT_EQ (ports.openPortCount(), before) << "the timer leaves a track source alone";
    EXPECT_EQ (input.currentChangeCount(), partner->changes.load()) << "the widget follows the track's counter";

    // A track identifier that matches no track leaves the pointer null. The input then counts as
    // disconnected, and the timer must not try the identifier as a device.
    input.setSource ("track:nobody", "Ghost");
    EXPECT_EQ (input.track, nullptr);
    EXPECT_FALSE (input.isConnected());
    input.timerCallback();
    EXPECT_EQ (ports.openPortCount(), 0);

    input.setSource ("hw:1", "Keys");
    input.handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    // Taken after the note-on, which counts as a change itself, so the difference below belongs to
    // the closing alone.
    const auto before2 = input.changes.load();
    input.setSource ({}, {});
    EXPECT_EQ (input.changes.load() - before2, 1u) << "closing counts once";
    EXPECT_EQ (input.velocity[60].load(), 0);
    EXPECT_EQ (ports.openPortCount(), 0);
    input.timerCallback();
    EXPECT_EQ (ports.openPortCount(), 0) << "no source: the timer opens nothing";
}

TEST (WidgetMidiInputSource, TheReconnectCheckRunsOnlyForADeviceSource)
{
    FakeMidiPorts ports;
    WidgetMidiInput input (ports);
    EXPECT_FALSE (input.isTimerRunning()) << "no source, nothing to poll";
    // The fake has no devices at all, so no open can succeed. Polling must depend on the kind of
    // source, not on whether it is connected. The order alternates so that the timer is both
    // started and stopped by a change of source.
    for (const auto& [id, polls] : { std::pair<const char*, bool> { "hw:9", true }, { "track:student", false },
                                     { "hw:1", true }, { "", false } })
    {
        input.setSource (id, "Keys");
        EXPECT_EQ (input.isTimerRunning(), polls) << id;
    }
}

TEST (WidgetMidiInputSource, RefusedOrMissingDevicesAreRetriedByTheTimer)
{
    FakeMidiPorts ports;
    WidgetMidiInput input (ports);
    input.setSource ("hw:9", "Later Keys");
    EXPECT_FALSE (input.isConnected());

    // Plugged in and set to refuse before the next tick, so that tick finds a listed device whose
    // opening fails. This is a different path from the missing device above.
    ports.plugInput ("Later Keys", "hw:9");
    ports.refuseToOpen ("hw:9");
    input.timerCallback();
    EXPECT_FALSE (input.isConnected()) << "a refusing device stays closed";
    EXPECT_EQ (ports.openPortCount(), 0);

    // Passing false lifts the refusal. The next tick succeeds without another setSource, so the
    // failed attempts must have kept the source.
    ports.refuseToOpen ("hw:9", false);
    input.timerCallback();
    EXPECT_TRUE (input.isConnected());
}

TEST (WidgetMidiInputSource, SurvivesUnplugAndReplugUnderANewIdentifierWithRealThreads)
{
    FakeMidiPorts ports;
    ports.plugInput ("Keys", "hw:1");
    WidgetMidiInput input (ports);
    input.setSource ("hw:1", "Keys");

    ports.deliverFromDeviceThread ("hw:1", { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100),
                                             juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90) }, 1);
    // Joining first makes sure that both notes have been delivered before the velocities are read.
    ports.joinDeviceThreads();
    EXPECT_EQ (input.velocity[60].load(), 100);
    EXPECT_EQ (input.velocity[64].load(), 90);

    // Pulled mid-note: the next tick clears the table once and keeps the source.
    ports.unplug ("hw:1");
    const auto before = input.changes.load();
    input.timerCallback();
    EXPECT_FALSE (input.isConnected());
    // Two notes were sounding, yet clearing them counts as one change: the counter tells that the
    // table changed, not how many notes did.
    EXPECT_EQ (input.changes.load() - before, 1u);
    EXPECT_EQ (input.velocity[60].load(), 0);
    EXPECT_EQ (input.sourceId, "hw:1");
    input.timerCallback();
    EXPECT_FALSE (input.isConnected());

    // Back under a new identifier with the same name: opened by name.
    ports.plugInput ("Keys", "hw:2");
    input.timerCallback();
    ASSERT_TRUE (input.isConnected());
    EXPECT_EQ (input.openedId, "hw:2");
    // Sends through the new identifier to show that the reopened port really delivers to this
    // input, beyond merely being reported as connected.
    ports.deliverFromDeviceThread ("hw:2", { juce::MidiMessage::noteOn (1, 67, (juce::uint8) 80) }, 1);
    ports.joinDeviceThreads();
    EXPECT_EQ (input.velocity[67].load(), 80);

    // A port that vanished between listing and opening only fails that open.
    ports.unplug ("hw:2");
    input.timerCallback();
    EXPECT_FALSE (input.isConnected());
    EXPECT_FALSE (input.open());
}

// Closing may fall before, during or after the burst, depending on how the threads are scheduled.
// The checks hold in all three cases, because they look only at what happens once close has
// returned.
TEST (WidgetMidiInputSource, CloseStopsDeliveryWhileADeviceThreadSends)
{
    FakeMidiPorts ports;
    ports.plugInput ("Keys", "hw:1");
    auto input = std::make_unique<WidgetMidiInput> (ports);
    input->setSource ("hw:1", "Keys");

    std::vector<juce::MidiMessage> burst;
    // The burst cycles through notes 40 to 79, ten times each. With 40 different keys involved, a
    // message that slips in after the table is cleared leaves a velocity behind.
    for (int i = 0; i < 400; ++i)
        burst.push_back (juce::MidiMessage::noteOn (1, 40 + i % 40, (juce::uint8) 100));
    ports.deliverFromDeviceThread ("hw:1", burst, 0);
    std::this_thread::sleep_for (std::chrono::milliseconds (1));
    input->close();
    // The counter is read once close has returned and again after a pause. A callback still
    // running in between would raise it.
    const auto afterClose = input->changes.load();
    std::this_thread::sleep_for (std::chrono::milliseconds (5));
    EXPECT_EQ (input->changes.load(), afterClose) << "no callback may run after close";
    for (int n = 0; n < 128; ++n)
        ASSERT_EQ (input->velocity[(size_t) n].load(), 0) << n;
    input.reset(); // the destructor with the thread possibly still delivering
    ports.joinDeviceThreads();
}
} // namespace

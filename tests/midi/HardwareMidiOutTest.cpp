/*
 * Tests a MIDI output that takes events on one thread and sends them on another, against fake
 * ports that record what is sent. Events go from queueMessage into a bounded queue, and drain
 * passes them to the open port as a timed block. Selecting a device and the timer tick decide
 * which port is open, including finding it again after it was unplugged. Most tests call drain and
 * timerCallback themselves, so each step happens at a known moment; a few run the real drainer
 * thread. Closing the port or releasing the output must leave no note sounding.
 */
#include "engine/Log.h"
#include "engine/ProcessorFixture.h"
#include "midi/HardwareMidiOut.h"
#include "support/FakeMidiPorts.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using harmolux::test::bytesOf;
using harmolux::test::FakeMidiPorts;
using H = harmolux::test::ProcessorHarness;
using Bytes = std::vector<std::array<int, 3>>;

/** 16 x (sustain off, all notes off), channel 1 first. */
Bytes allNotesOffBytes()
{
    Bytes b;
    for (int ch = 0; ch < 16; ++ch)
    {
        // The channel is in the low four bits of the status byte: 0xB0 for channel 1, 0xBF for
        // channel 16. Sustain is lifted first, because a held pedal could keep notes ringing after
        // the note-off message.
        b.push_back ({ 0xB0 + ch, 64, 0 });
        b.push_back ({ 0xB0 + ch, 123, 0 });
    }
    return b;
}

juce::String logText()
{
    initLoggingOnce();
    return logFile().loadFileAsString();
}

// Counts matches, moving on one character after each, so overlapping ones count too: "aa" is found
// twice in "aaa".
int occurrences (const juce::String& text, const juce::String& part)
{
    int n = 0;
    for (int i = text.indexOf (part); i >= 0; i = text.indexOf (i + 1, part))
        ++n;
    return n;
}

// Plugs in one port before each test. The fake ports belong to the fixture and so outlive the
// output made in the test body, whose destructor still sends through them.
struct OutFixture : ::testing::Test
{
    OutFixture()
    {
        initLoggingOnce();
        ports.plugOutput ("Synth Port", "out:1");
    }
    FakeMidiPorts ports;
};

TEST_F (OutFixture, QueueHoldsAtMost512EventsBetweenDrainsAndLogsTheDrops)
{
    HardwareMidiOut out (ports); // not prepared: the test drives drain() itself
    out.queueMessage (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    out.drain();
    EXPECT_TRUE (ports.sent().empty()) << "with no port open nothing is queued or sent";

    out.selectDevice ("out:1", "Synth Port");
    ASSERT_TRUE (out.isOpen());
    ports.clearSent();
    // 520 events against a limit of 512 leave 8 over. The newest are refused and the oldest kept,
    // so the last one sent is number 511, note 127.
    for (int i = 0; i < 520; ++i)
        out.queueMessage (juce::MidiMessage::noteOn (1, i % 128, (juce::uint8) 100));
    EXPECT_EQ (out.pendingDropCount(), 8u);
    out.drain();
    const auto sent = ports.sent ("out:1");
    ASSERT_EQ (sent.size(), 512u) << "the 513th and later are dropped";
    EXPECT_EQ (sent[511].message.getNoteNumber(), 511 % 128) << "in arrival order";
    EXPECT_FALSE (sent[0].immediately) << "a drain sends a timed block through the port's thread";
    EXPECT_GT (sent[0].startMs, 0.0);
    EXPECT_EQ (out.pendingDropCount(), 0u) << "the drainer reported the drops";
    EXPECT_EQ (occurrences (logText(), "MIDI out: dropped 8 event(s)"), 1);

    out.queueMessage (juce::MidiMessage::noteOff (1, 60));
    out.drain();
    EXPECT_EQ (ports.sent ("out:1").size(), 513u) << "after a drain the next event is accepted";

    // SysEx that would outgrow the reserved room is dropped rather than allocated.
    std::vector<juce::uint8> big (7000, 0x11);
    // The queue was just emptied, so it is the size in bytes that is refused here, not the number
    // of events. The refusal goes into the same drop counter.
    out.queueMessage (juce::MidiMessage::createSysExMessage (big.data(), (int) big.size()));
    EXPECT_EQ (out.pendingDropCount(), 1u);
}

TEST_F (OutFixture, DrainSendsAMillisecondAheadAtEveryEventsSamePosition)
{
    HardwareMidiOut out (ports);
    out.selectDevice ("out:1", "Synth Port");
    ports.clearSent();
    out.queueMessage (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    out.queueMessage (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100));
    // The send time is not known exactly, so it is bracketed by clock readings before and after
    // the drain, each shifted by the millisecond of lead.
    const double before = juce::Time::getMillisecondCounterHiRes();
    out.drain();
    const double after = juce::Time::getMillisecondCounterHiRes();
    const auto sent = ports.sent();
    ASSERT_EQ (sent.size(), 2u);
    for (const auto& s : sent)
    {
        EXPECT_GE (s.startMs, before + 1.0);
        EXPECT_LE (s.startMs, after + 1.0);
        EXPECT_EQ (s.message.getTimeStamp(), 0.0) << "every event at sample 0";
    }
}

TEST_F (OutFixture, IdentifierWithEmptyNameKeepsTheStoredName)
{
    HardwareMidiOut out (ports);
    struct Step
    {
        juce::String id, name, chosenId, chosenName;
    };
    // The steps run in order on one object, and each starts from the choice the previous one left.
    // The second works only because the first stored a name, and the last finds the port by name
    // alone and fills in its identifier.
    const Step steps[] = {
        { "out:1", "Synth Port", "out:1", "Synth Port" },
        { "out:7", "", "out:1", "Synth Port" }, // out:7 is not listed: found again by the kept name
        { "", "", "", "" },                    // an empty identifier clears the choice
        { "", "Synth Port", "out:1", "Synth Port" },
    };
    for (const auto& s : steps)
    {
        out.selectDevice (s.id, s.name);
        EXPECT_EQ (out.getChosenId(), s.chosenId) << s.id << "/" << s.name;
        EXPECT_EQ (out.getChosenName(), s.chosenName) << s.id << "/" << s.name;
    }
    EXPECT_TRUE (out.isOpen());
    EXPECT_EQ (out.getDeviceName(), "Synth Port");

    // A choice with only an identifier takes the port's name when none was stored.
    HardwareMidiOut fresh (ports);
    fresh.selectDevice ("out:1", "");
    EXPECT_EQ (fresh.getChosenName(), "Synth Port");
}

TEST_F (OutFixture, SendAllNotesOffIs32MessagesInOrderAndReleaseAndDestructorSendThem)
{
    {
        HardwareMidiOut out (ports);
        out.selectDevice ("out:1", "Synth Port");
        ports.clearSent();
        // Queued but never drained: release must discard this note, not send it ahead of or after
        // the notes-off messages.
        out.queueMessage (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
        out.release();
        EXPECT_EQ (bytesOf (ports.sent()), allNotesOffBytes()) << "release: notes off, queue emptied unsent";
        for (const auto& s : ports.sent())
            EXPECT_TRUE (s.immediately);
        EXPECT_TRUE (out.isOpen()) << "release keeps the port for the next prepare";
        // Cleared while the output is still alive, so that what is recorded after the block comes
        // from the destructor alone.
        ports.clearSent();
    }
    EXPECT_EQ (bytesOf (ports.sent()), allNotesOffBytes()) << "the destructor closes with notes off";
    EXPECT_EQ (ports.openPortCount(), 0);
    EXPECT_EQ (ports.misuseCount(), 0);
}

TEST_F (OutFixture, UnplugClosesAndReplugUnderANewIdentifierReopensByName)
{
    HardwareMidiOut out (ports);
    juce::StringArray reported;
    out.onDeviceChanged = [&] (const juce::String& id) { reported.add (id); };
    out.selectDevice ("out:1", "Synth Port");
    ASSERT_TRUE (out.isOpen());

    ports.unplug ("out:1");
    // The tick compares the choice with the ports now listed and closes the one that has gone. The
    // choice itself is kept, which is what makes the later reopening possible.
    out.timerCallback();
    EXPECT_FALSE (out.isOpen());
    EXPECT_EQ (ports.openPortCount(), 0);
    // No port is open, so this note is discarded at once. If it were kept, it would sound late on
    // the replugged device, which the drain further down rules out.
    out.queueMessage (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    out.timerCallback();
    EXPECT_FALSE (out.isOpen());

    ports.plugOutput ("Synth Port", "out:2");
    ports.clearSent();
    out.timerCallback();
    ASSERT_TRUE (out.isOpen());
    EXPECT_EQ (out.getChosenId(), "out:2") << "the new identifier is remembered";
    // Exactly one report: neither the first selection nor the unplugging calls back, only the
    // change to a new identifier.
    EXPECT_EQ (reported, juce::StringArray ("out:2"));
    out.drain();
    EXPECT_TRUE (ports.sent().empty()) << "nothing queued while it was gone is sent late";

    out.queueMessage (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100));
    out.drain();
    ASSERT_EQ (ports.sent ("out:2").size(), 1u);

    // A listed port that refuses to open stays closed and is tried again next second.
    ports.unplug ("out:2");
    out.timerCallback();
    ports.plugOutput ("Synth Port", "out:3");
    ports.refuseToOpen ("out:3");
    // Two ticks against a port that is listed but refuses: a failed attempt must not end the
    // search, since the third tick has to succeed.
    out.timerCallback();
    out.timerCallback();
    EXPECT_FALSE (out.isOpen());
    ports.refuseToOpen ("out:3", false);
    out.timerCallback();
    EXPECT_TRUE (out.isOpen());
    EXPECT_EQ (ports.misuseCount(), 0);
}

TEST_F (OutFixture, AnUnavailableChoiceIsLoggedOnceAndItsOpeningOnce)
{
    HardwareMidiOut out (ports);
    // A device name is outside text. With its line break written as is, the rest of the name would
    // start a new line in the log and look like an entry of its own.
    ports.plugOutput ("Drum\nBox 2026-01-01 00:00:00.000 | shutdown: fake", "out:9");
    ports.refuseToOpen ("out:9");
    out.selectDevice ("out:9", "Drum\nBox 2026-01-01 00:00:00.000 | shutdown: fake");
    // The port stays refused during the selection and these three ticks, yet the log must hold one
    // message, not one per tick.
    for (int i = 0; i < 3; ++i)
        out.timerCallback();
    auto log = logText();
    EXPECT_EQ (occurrences (log, "fake' is not available -- will open it when it is connected"), 1);
    EXPECT_TRUE (log.contains ("'Drum\\nBox")) << "the name's line break is escaped";
    EXPECT_FALSE (log.contains ("\nBox 2026"));

    ports.refuseToOpen ("out:9", false);
    out.timerCallback();
    // This tick finds the port already open and must not log the opening again.
    out.timerCallback();
    EXPECT_TRUE (out.isOpen());
    EXPECT_EQ (occurrences (logText(), "MIDI out: opened 'Drum\\nBox"), 1);
}

TEST_F (OutFixture, TimersRunOnlyWhileThereIsSomethingToDo)
{
    HardwareMidiOut out (ports);
    EXPECT_FALSE (out.isTimerRunning()) << "nothing chosen: no reconnect check";
    // Preparing alone starts no thread. Draining needs both a prepared output and an open port,
    // and the steps below bring these together in either order.
    out.prepare (48000.0);
    EXPECT_FALSE (out.isDraining()) << "no port: no drainer thread";

    ports.refuseToOpen ("out:1", true);
    out.selectDevice ("out:1", "Synth Port");
    EXPECT_TRUE (out.isTimerRunning()) << "a chosen port that is away is looked for";
    EXPECT_FALSE (out.isDraining());

    ports.refuseToOpen ("out:1", false);
    out.timerCallback();
    ASSERT_TRUE (out.isOpen());
    EXPECT_TRUE (out.isDraining());
    out.queueMessage (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    // Polls for the drainer thread, at most 200 times with a pause of 1 ms, so a thread that never
    // drains fails the test instead of hanging it.
    for (int i = 0; i < 200 && out.getQueuedEventCount() > 0; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    EXPECT_EQ (out.getQueuedEventCount(), 0) << "the drainer thread sent it";

    // Release stops the drainer but leaves the port open, so the next prepare can start draining
    // without another selection.
    out.release();
    EXPECT_FALSE (out.isDraining());
    out.prepare (48000.0);
    EXPECT_TRUE (out.isDraining()) << "prepared again with the port still open";

    out.selectDevice ("", "");
    EXPECT_FALSE (out.isDraining());
    EXPECT_FALSE (out.isTimerRunning());
}

TEST_F (OutFixture, AudioAndDrainerThreadsRunWhileTheMessageThreadReselects)
{
    HardwareMidiOut out (ports);
    out.prepare (48000.0);
    out.selectDevice ("out:1", "Synth Port");
    std::atomic<bool> stop { false };
    // Stands in for the audio callback: it keeps queueing note pairs while the port is closed and
    // reopened under it.
    std::thread audio ([&] {
        for (int i = 0; ! stop; ++i)
        {
            out.queueMessage (juce::MidiMessage::noteOn (1, i % 128, (juce::uint8) 100));
            out.queueMessage (juce::MidiMessage::noteOff (1, i % 128));
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });
    for (int i = 0; i < 40; ++i)
    {
        // Both forms lead to the same port, once by identifier and once by name, as the table in
        // the earlier test shows.
        out.selectDevice (i % 2 == 0 ? "out:1" : "", "Synth Port");
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    stop = true;
    // Joined before the release, so no note can be queued behind the final notes-off messages.
    audio.join();
    out.release();
    EXPECT_EQ (ports.misuseCount(), 0) << "never a block sent without the port's thread";
    const auto tail = bytesOf (ports.sent());
    // Guards the next line, which steps back 32 entries from the end.
    ASSERT_GE (tail.size(), 32u);
    EXPECT_EQ (Bytes (tail.end() - 32, tail.end()), allNotesOffBytes()) << "the last thing sent silences every channel";
}

// The processor with the hardware output as its sound source: the block's notes reach the port
// in order and nothing is rendered.
TEST (HardwareMidiOutProcessor, SoundSource2SendsTheBlockAndRendersNothing)
{
    FakeMidiPorts ports;
    ports.plugOutput ("Synth Port", "out:1");
    // Makes the fake the current ports for this scope. It comes before the processor, which is
    // given no ports itself and has to find these when it opens its output.
    ScopedMidiPorts scoped (ports);
    harmolux::test::ProcessorHarness h (juce::AudioProcessor::wrapperType_Standalone);
    // Only the identifier is set, and before preparing: prepareToPlay opens the port, and its name
    // is then stored.
    h.processor->hardwareMidiOutId.set ("out:1");
    h.processor->prepareToPlay (48000.0, 512);
    ASSERT_TRUE (h.processor->hardwareMidiOut.isOpen());
    EXPECT_EQ (h.processor->hardwareMidiOutName.get(), "Synth Port") << "the open port's name is stored";
    h.run(); // the panic of the new preparation
    h.processor->soundSource = 2;
    ports.clearSent();

    h.run ({ H::on (60, 100), H::on (64, 90), H::cc (1, 40) });
    // A peak of exactly zero shows that the notes went to the port without being rendered as well.
    EXPECT_EQ (h.peak(), 0.0f);
    h.run ({ H::off (60) });
    EXPECT_EQ (h.peak(), 0.0f);
    // The real drainer runs too: drain until the queue is empty, then wait out a send in flight
    // by taking the port lock.
    while (h.processor->hardwareMidiOut.getQueuedEventCount() > 0)
        h.processor->hardwareMidiOut.drain();
    h.processor->hardwareMidiOut.getDeviceName();
    // Both blocks in one list: order is kept within a block and across them, and the controller
    // change stays behind the two notes.
    EXPECT_EQ (bytesOf (ports.sent ("out:1")), (Bytes { { 0x90, 60, 100 }, { 0x90, 64, 90 }, { 0xB0, 1, 40 }, { 0x80, 60, 0 } }));

    ports.clearSent();
    // Releasing the processor releases the output too, so the host stopping playback silences the
    // external device on all 16 channels.
    h.processor->releaseResources();
    EXPECT_EQ (bytesOf (ports.sent()), allNotesOffBytes());
}
} // namespace

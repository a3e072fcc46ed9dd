// MIDI takes: tick positions, tempo and meter, names that never overwrite, takes kept when they
// cannot be written, dropped events, and takes played through the audio callback.

#include "midi/MidiFixtures.h"

#include "engine/LogCapture.h"
#include "engine/ProcessorFixture.h"
#include "midi/MidiPerformanceRecorder.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

using namespace harmolux::test;

namespace
{
// Track 0 of a saved take, split so that tests can count the played events without tempo, meter
// and the end-of-track marker among them.
struct Read
{
    juce::MidiFile file;
    std::vector<juce::MidiMessage> events; // channel events with timestamps in ticks
    std::vector<juce::MidiMessage> meta;
};

// Loads a take and checks the shape shared by the takes read here. These are EXPECTs, so a
// mismatch fails the test but what was read is still returned.
Read readBack (const juce::File& f)
{
    Read r;
    juce::FileInputStream in (f);
    int type = -1;
    // The false keeps JUCE from matching note pairs while reading. Matching inserts a note-off
    // when a key is struck twice, which would hide a doubled note-on from a test that looks for
    // one.
    EXPECT_TRUE (in.openedOk() && r.file.readFrom (in, false, &type)) << f.getFullPathName();
    EXPECT_EQ (type, 1);
    EXPECT_EQ (r.file.getTimeFormat(), 480);
    EXPECT_EQ (r.file.getNumTracks(), 1);
    // A failed EXPECT above does not stop the function, and getTrack gives null when there is no
    // track, so the dereference needs this guard.
    if (r.file.getNumTracks() > 0)
        for (const auto* h : *r.file.getTrack (0))
            (h->message.isMetaEvent() ? r.meta : r.events).push_back (h->message);
    return r;
}

void push (MidiPerformanceRecorder& rec, int64_t time, const juce::MidiMessage& m) { rec.pushEvent (time, m); }
} // namespace

// Each row is one take with the same sample positions, so only tempo, rate and meter change the
// result. The expected tick is time / (rate * 60 / bpm) * 480, rounded to a whole tick.
TEST (MidiPerformanceRecorder, EventsLandOnTicksOfTheTakesTempoWithTempoAndMeterAtTheStart)
{
    MidiScratch s;
    const struct
    {
        double bpm;
        double rate;
        int num, den;
        // micros is 60000000 / bpm rounded, so 90 BPM gives 666667. meterCode is the power of two
        // that stands for the denominator: 4 is stored as 2 and 8 as 3. A denominator of 5 is no
        // power of two and is expected as code 3, which reads as 8.
        int micros, meterCode, writtenNum;
        // At 90 BPM and 48000 Hz a quarter is 32000 samples, so 16000 falls on tick 240. At 120
        // BPM and 44100 Hz it is 22050 samples, and 348.3 rounds to 348.
        double tickOf16000;
    } cases[] = {
        { 90, 48000, 4, 4, 666667, 2, 4, 240 },
        { 0, 0, 0, 0, 500000, 2, 4, 320 }, // 120 BPM, 48000 Hz and 4/4 when not given
        { 120, 44100, 6, 8, 500000, 3, 6, 348 },
        { 120, 48000, 3, 5, 500000, 3, 3, 320 },
    };
    for (const auto& c : cases)
    {
        MidiPerformanceRecorder rec;
        rec.setSaveFolder (s.folder.getChildFile ("takes"));
        rec.startTake (c.bpm, c.rate, c.num, c.den);
        push (rec, 16000, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90));
        push (rec, 40000, juce::MidiMessage::noteOff (1, 60, (juce::uint8) 0));
        const uint8_t sysex[] { 0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7 };
        rec.pushEvent (20000, sysex, 6); // longer than 3 bytes: never recorded
        const auto saved = rec.saveTake();
        ASSERT_TRUE (saved.file.existsAsFile()) << saved.message;
        EXPECT_TRUE (saved.message.isEmpty());
        EXPECT_EQ (rec.getLastSavedFile(), saved.file);
        EXPECT_TRUE (saved.file.getFileName().startsWith ("Harmolux Performance "));

        const auto r = readBack (saved.file);
        ASSERT_EQ (r.events.size(), 2u);
        EXPECT_DOUBLE_EQ (r.events[0].getTimeStamp(), c.tickOf16000);
        EXPECT_TRUE (r.events[0].isNoteOn());
        ASSERT_GE (r.meta.size(), 2u);
        EXPECT_TRUE (r.meta[0].isTempoMetaEvent());
        EXPECT_EQ (std::lround (r.meta[0].getTempoSecondsPerQuarterNote() * 1000000.0), c.micros);
        EXPECT_EQ (r.meta[0].getTimeStamp(), 0.0);
        ASSERT_TRUE (r.meta[1].isTimeSignatureMetaEvent());
        EXPECT_EQ (r.meta[1].getMetaEventData()[0], c.writtenNum);
        EXPECT_EQ (r.meta[1].getMetaEventData()[1], c.meterCode);
    }
}

// Two ways of having nothing to save are told apart: without a take the result is silent, while a
// started but empty take gives a message. Both return a default juce::File.
TEST (MidiPerformanceRecorder, SavingWithoutATakeOrAnEmptyTakeWritesNothing)
{
    MidiScratch s;
    MidiPerformanceRecorder rec;
    rec.setSaveFolder (s.folder);
    const auto none = rec.saveTake();
    EXPECT_EQ (none.file, juce::File());
    EXPECT_TRUE (none.message.isEmpty());

    LogCapture log;
    rec.startTake (120, 48000, 4, 4);
    const auto empty = rec.saveTake();
    EXPECT_EQ (empty.file, juce::File());
    EXPECT_EQ (empty.message, "MIDI take empty -- nothing saved");
    EXPECT_TRUE (log.contains ("MIDI take empty -- nothing saved"));
    EXPECT_EQ (s.folder.getNumberOfChildFiles (juce::File::findFiles), 0);
}

// The saves follow each other without waiting, so they can compete for one name. Each take holds
// its own note (60, 61, 62), which shows on reading back whether a later save replaced an earlier
// one.
TEST (MidiPerformanceRecorder, TwoTakesInOneSecondGiveTwoFiles)
{
    MidiScratch s;
    MidiPerformanceRecorder rec;
    rec.setSaveFolder (s.folder);
    std::vector<juce::File> files;
    for (int take = 0; take < 3; ++take)
    {
        rec.startTake (120, 48000, 4, 4);
        push (rec, 0, juce::MidiMessage::noteOn (1, 60 + take, (juce::uint8) 100));
        files.push_back (rec.saveTake().file);
    }
    for (size_t i = 0; i < files.size(); ++i)
    {
        ASSERT_TRUE (files[i].existsAsFile()) << i;
        const auto r = readBack (files[i]);
        ASSERT_EQ (r.events.size(), 1u);
        EXPECT_EQ (r.events[0].getNoteNumber(), 60 + (int) i); // the first take was not replaced
    }
    // Takes saved within the same second share the stem; later ones carry a counter.
    if (files[0].getFileNameWithoutExtension() == files[1].getFileNameWithoutExtension().upToLastOccurrenceOf ("_", false, false))
    {
        // Checked only when the stems match, since the clock may pass to the next second between
        // two saves, and the second take then needs no counter.
        EXPECT_TRUE (files[1].getFileName().endsWith ("_2.mid"));
    }
    EXPECT_NE (files[0], files[1]);
    EXPECT_NE (files[1], files[2]);
}

TEST (MidiPerformanceRecorder, ATakeThatCannotBeWrittenIsKeptAndWrittenOnceTheFolderWorks)
{
    MidiScratch s;
    const auto blocker = s.file ("blocked");
    // An ordinary file stands where a parent folder is needed, so creating the folder fails
    // whatever the permissions of the user running the tests.
    blocker.replaceWithText ("a file where the folder should be");
    MidiPerformanceRecorder rec;
    rec.setSaveFolder (blocker.getChildFile ("takes"));

    LogCapture log;
    rec.startTake (100, 48000, 4, 4);
    push (rec, 480, juce::MidiMessage::noteOn (1, 64, (juce::uint8) 80));
    const auto failed = rec.saveTake();
    EXPECT_EQ (failed.file, juce::File());
    EXPECT_TRUE (failed.message.startsWith ("Could not save the MIDI take: ")) << failed.message;
    EXPECT_TRUE (log.contains ("MIDI: Could not save the MIDI take: ")) << log.text();
    EXPECT_EQ (rec.getUnsavedTakeCount(), 1);

    // A later take queues behind it; fixing the folder writes both, the older one first.
    rec.startTake (100, 48000, 4, 4);
    push (rec, 0, juce::MidiMessage::noteOn (1, 65, (juce::uint8) 80));
    EXPECT_EQ (rec.saveTake().file, juce::File());
    EXPECT_EQ (rec.getUnsavedTakeCount(), 2);

    blocker.deleteFile();
    // No take was started since the last save, yet the call still has work: it writes the takes
    // that were waiting. An empty message means that none of them failed.
    const auto kept = rec.saveTake();
    EXPECT_TRUE (kept.message.isEmpty()) << kept.message;
    EXPECT_EQ (rec.getUnsavedTakeCount(), 0);
    const auto files = blocker.getChildFile ("takes").findChildFiles (juce::File::findFiles, false, "*.mid");
    ASSERT_EQ (files.size(), 2);
    std::vector<int> notes;
    for (const auto& f : files)
        notes.push_back (readBack (f).events.at (0).getNoteNumber());
    // findChildFiles promises no order, so the notes are sorted before comparing. Finding both 64
    // and 65 shows that each take got its own file.
    std::sort (notes.begin(), notes.end());
    EXPECT_EQ (notes, (std::vector<int> { 64, 65 }));
}

// The ring holds capacity - 1 events. Of capacity + 10 pushes, 11 therefore do not fit and are
// counted as dropped, and the file gets the capacity - 1 that did.
TEST (MidiPerformanceRecorder, EventsDroppedByAFullRingAreCountedAndLogged)
{
    MidiScratch s;
    MidiPerformanceRecorder rec;
    rec.setSaveFolder (s.folder);
    rec.recording = true; // fed without the drain timer, so the ring fills
    for (int i = 0; i < MidiPerformanceRecorder::capacity + 10; ++i)
        push (rec, i, juce::MidiMessage::controllerEvent (1, 1, i % 128));
    LogCapture log;
    const auto saved = rec.saveTake();
    ASSERT_TRUE (saved.file.existsAsFile());
    EXPECT_TRUE (log.contains ("MIDI: 11 events were dropped from this take (the event ring was full)")) << log.text();
    EXPECT_EQ ((int) readBack (saved.file).events.size(), MidiPerformanceRecorder::capacity - 1);
}

// Events are recorded during the audio callback, where a heap allocation can block and cause a
// dropout. The recorder is built before counting starts, so its own setup is left out.
TEST (MidiPerformanceRecorder, PushingAllocatesNothing)
{
    if (! ScopedAllocationCounter::isActive())
        GTEST_SKIP() << "allocations are not counted in this build";
    MidiPerformanceRecorder rec;
    rec.recording = true;
    const uint8_t bytes[] { 0x90, 60, 100 };
    size_t count = 0;
    {
        ScopedAllocationCounter counter;
        for (int i = 0; i < 20000; ++i)
            rec.pushEvent (i, bytes, 3);
        // Read inside the scope and checked after it, so anything the EXPECT macro allocates is
        // not counted.
        count = counter.count();
    }
    EXPECT_EQ (count, 0u);
}

//==============================================================================
namespace
{
/** Runs a block with events at given sample offsets. */
void runBlock (ProcessorHarness& h, std::initializer_list<std::pair<int, juce::MidiMessage>> events)
{
    h.midi.clear();
    for (const auto& [offset, m] : events)
        h.midi.addEvent (m, offset);
    h.buffer.clear();
    h.processor->processBlock (h.buffer, h.midi);
}
} // namespace

TEST (MidiTakes, ATakePlayedThroughTheAudioCallbackIsSavedEventByEvent)
{
    MidiScratch s;
    ProcessorHarness h; // 48000 Hz, 512-sample blocks
    auto& rec = h.processor->performanceRecorder;
    rec.setSaveFolder (s.folder);
    // Puts the processor's sample clock at zero, so an event's position in the take is simply
    // block * 512 + offset.
    h.processor->midiLogClock = 0;
    rec.startTake (90, 48000, 4, 4);

    struct Played
    {
        int64_t sample;
        juce::MidiMessage message;
    };
    std::vector<Played> played;
    const auto on = [] (int n, int v) { return juce::MidiMessage::noteOn (1, n, (juce::uint8) v); };
    const auto off = [] (int n) { return juce::MidiMessage::noteOff (1, n, (juce::uint8) 0); };
    for (int block = 0; block < 60; ++block)
    {
        // Six rounds of ten blocks, each with a note-on and a pedal event in block 3 and the
        // note-off in block 7. That makes 18 events on keys 60 to 65, with velocities from 73 to
        // 123.
        if (block % 10 == 3)
        {
            const int n = 60 + block / 10;
            runBlock (h, { { 100, on (n, 70 + block) }, { 300, juce::MidiMessage::controllerEvent (1, 64, 127) } });
            played.push_back ({ block * 512 + 100, on (n, 70 + block) });
            played.push_back ({ block * 512 + 300, juce::MidiMessage::controllerEvent (1, 64, 127) });
        }
        else if (block % 10 == 7)
        {
            runBlock (h, { { 511, off (60 + block / 10) } });
            // Offset 511 is the last sample of a block, where an off-by-one would lose the event
            // or move it to the next block. In block 7 it gives sample 4095, which is 61.4 at
            // 32000 samples per quarter and so tick 61.
            played.push_back ({ block * 512 + 511, off (60 + block / 10) });
        }
        else
            runBlock (h, {});
    }
    const auto saved = rec.saveTake();
    ASSERT_TRUE (saved.file.existsAsFile()) << saved.message;

    const auto r = readBack (saved.file);
    ASSERT_EQ (r.events.size(), played.size());
    const double samplesPerQuarter = 48000.0 * 60.0 / 90.0;
    for (size_t i = 0; i < played.size(); ++i)
    {
        EXPECT_DOUBLE_EQ (r.events[i].getTimeStamp(), std::round ((double) played[i].sample / samplesPerQuarter * 480.0)) << i;
        EXPECT_EQ (r.events[i].getRawDataSize(), played[i].message.getRawDataSize()) << i;
        EXPECT_EQ (std::memcmp (r.events[i].getRawData(), played[i].message.getRawData(), (size_t) r.events[i].getRawDataSize()), 0) << i;
    }
}

// Plays the same scene twice, first with the player's notes left out of the take and then with
// them included. A new processor each time keeps the first pass from affecting the second.
TEST (MidiTakes, TheFilePlayersNotesStayOutOfTakesUnlessAskedFor)
{
    MidiScratch s;
    const auto song = writeMidi (s.file ("player.mid"), { track ({ tempo (0, 120) }),
                                                          track ({ noteOn (0, 48), noteOff (240, 48), noteOn (480, 50), noteOff (720, 50) }) });
    for (const bool include : { false, true })
    {
        ProcessorHarness h;
        juce::String error;
        ASSERT_TRUE (h.processor->loadMidiFile (song.getFullPathName(), error)) << error;
        h.processor->playerInMidiTakes = include;
        h.processor->performanceRecorder.setSaveFolder (s.folder.getChildFile (include ? "with" : "without"));
        h.processor->midiLogClock = 0;
        h.processor->performanceRecorder.startTake (120, 48000, 4, 4);
        h.processor->midiFilePlayer.setPlaying (true);
        runBlock (h, { { 10, juce::MidiMessage::noteOn (1, 72, (juce::uint8) 100) } });
        // Key 50 starts at tick 480, which is 24000 samples at 120 BPM, or block 46 counted from
        // 0. Sixty more blocks go well past it, so it belongs in the take when the player is
        // included.
        for (int i = 0; i < 60; ++i)
            runBlock (h, {});
        runBlock (h, { { 20, juce::MidiMessage::noteOff (1, 72, (juce::uint8) 0) } });
        const auto saved = h.processor->performanceRecorder.saveTake();
        ASSERT_TRUE (saved.file.existsAsFile()) << saved.message;

        std::vector<int> notes;
        for (const auto& m : readBack (saved.file).events)
            if (m.isNoteOn())
                notes.push_back (m.getNoteNumber());
        // The order is by time: the file's 48 at sample 0, the live 72 at offset 10, then 50 about
        // half a second later. Only note-ons are compared, because the run ends before the
        // note-off of 50 at sample 36000.
        EXPECT_EQ (notes, include ? (std::vector<int> { 48, 72, 50 }) : (std::vector<int> { 72 })) << include;
    }
}

TEST (MidiTakes, ATakeRightAfterARestartHoldsOnlyTheChannelMessagesPlayedWithAStandardMeter)
{
    MidiScratch s;
    ProcessorHarness h;
    h.processor->prepareToPlay (48000.0, 512); // a device restart: its panic leads the next block
    auto& rec = h.processor->performanceRecorder;
    rec.setSaveFolder (s.folder);
    h.processor->midiLogClock = 0;
    rec.startTake (120, 48000, 7, 8);

    const uint8_t clock[] { 0xF8 }, sensing[] { 0xFE }, songPosition[] { 0xF2, 0x10, 0x00 }, start[] { 0xFA };
    const juce::MidiMessage played[] {
        juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90),   juce::MidiMessage::controllerEvent (2, 1, 64),
        juce::MidiMessage::pitchWheel (1, 9000),               juce::MidiMessage::programChange (3, 12),
        juce::MidiMessage::noteOff (1, 60, (juce::uint8) 0),
    };
    for (int block = 0; block < 5; ++block)
    {
        h.midi.clear();
        h.midi.addEvent (clock, 1, 0);
        h.midi.addEvent (sensing, 1, 3);
        h.midi.addEvent (played[block], 100);
        h.midi.addEvent (clock, 1, 200);
        // One block in the middle also carries transport messages. Song position has three bytes
        // like a note-on, so its length alone cannot keep it out of the take.
        if (block == 2)
        {
            h.midi.addEvent (songPosition, 3, 300);
            h.midi.addEvent (start, 1, 301);
        }
        h.buffer.clear();
        h.processor->processBlock (h.buffer, h.midi);
    }
    const auto saved = rec.saveTake();
    ASSERT_TRUE (saved.file.existsAsFile()) << saved.message;

    const auto r = readBack (saved.file);
    ASSERT_EQ (r.events.size(), std::size (played)) << "no panic, clock, active sensing or song messages";
    for (size_t i = 0; i < r.events.size(); ++i)
    {
        // The fatal length check comes first, so the memcmp never reads past the shorter message.
        ASSERT_EQ (r.events[i].getRawDataSize(), played[i].getRawDataSize()) << i;
        EXPECT_EQ (std::memcmp (r.events[i].getRawData(), played[i].getRawData(), (size_t) played[i].getRawDataSize()), 0) << i;
        // A quarter is 24000 samples here, so block 0 gives sample 100 and tick 2, and block 4
        // gives sample 2148 and tick 43.
        EXPECT_DOUBLE_EQ (r.events[i].getTimeStamp(), std::round ((i * 512.0 + 100.0) / 24000.0 * 480.0)) << i;
    }
    const auto meter = std::find_if (r.meta.begin(), r.meta.end(), [] (const auto& m) { return m.isTimeSignatureMetaEvent(); });
    ASSERT_NE (meter, r.meta.end());
    ASSERT_EQ (meter->getMetaEventLength(), 4);
    const auto* d = meter->getMetaEventData();
    // 7 over 2 to the power 3 is 7/8. The last two bytes are the usual 24 MIDI clocks per
    // metronome click and 8 thirty-second notes per quarter.
    EXPECT_EQ (std::vector<int> ({ d[0], d[1], d[2], d[3] }), (std::vector<int> { 7, 3, 24, 8 }));
}

// A chord held on the on-screen keyboard and a key held on a MIDI port through two device
// restarts: the restart lets go of everything and strikes the on-screen keys again, but the take
// holds each key as it was played, one note-on closed by its note-off.
TEST (MidiTakes, ATakeAcrossRestartsHasNoDoubledNoteOn)
{
    MidiScratch s;
    ProcessorHarness h;
    auto& p = *h.processor;
    auto& rec = p.performanceRecorder;
    rec.setSaveFolder (s.folder);
    p.midiLogClock = 0;
    rec.startTake (120, 48000, 4, 4);

    for (int note : { 60, 64, 67 })
        p.keyboardState.noteOn (1, note, 0.8f);
    runBlock (h, { { 50, juce::MidiMessage::noteOn (2, 48, (juce::uint8) 90) } });
    for (int restart = 0; restart < 2; ++restart)
    {
        for (int i = 0; i < 4; ++i)
            runBlock (h, {});
        p.prepareToPlay (48000.0, 512);
        runBlock (h, {});
        // 48 is not in the list: the restart lets go of the port key and does not strike it again.
        ASSERT_EQ (p.getHeldNotes(), (std::vector<int> { 60, 64, 67 })) << "the chord is struck again";
    }
    for (int note : { 60, 64, 67 })
        p.keyboardState.noteOff (1, note, 0.0f);
    // The restart has already let go of this key in the processor, but the player's own note-off
    // still has to reach the take, or the note would stay open there.
    runBlock (h, { { 20, juce::MidiMessage::noteOff (2, 48, (juce::uint8) 0) } });
    runBlock (h, {});
    // Played again after the restarts: a new note is a new note-on.
    runBlock (h, { { 0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 80) } });
    runBlock (h, { { 0, juce::MidiMessage::noteOff (1, 60, (juce::uint8) 0) } });

    const auto saved = rec.saveTake();
    ASSERT_TRUE (saved.file.existsAsFile()) << saved.message;
    std::map<std::pair<int, int>, int> noteOns; // (channel, key) -> note-ons in the take
    std::set<std::pair<int, int>> open;
    for (const auto& m : readBack (saved.file).events)
    {
        const std::pair<int, int> key { m.getChannel(), m.getNoteNumber() };
        if (m.isNoteOn())
        {
            EXPECT_TRUE (open.insert (key).second) << "a second note-on of channel " << key.first << " key " << key.second
                                                   << " at tick " << m.getTimeStamp() << " before its note-off";
            ++noteOns[key];
        }
        else if (m.isNoteOff())
        {
            open.erase (key);
        }
    }
    EXPECT_TRUE (open.empty()) << "every note-on is closed";
    // Key 60 has two note-ons: the held chord and the new note after the restarts. If the strikes
    // made by the two restarts were recorded as well, it would have four, and 64 and 67 three
    // each.
    EXPECT_EQ (noteOns, (std::map<std::pair<int, int>, int> { { { 1, 60 }, 2 }, { { 1, 64 }, 1 }, { { 1, 67 }, 1 }, { { 2, 48 }, 1 } }));
}

// A message passes when it starts with a channel status byte, has exactly the length that status
// needs and has data bytes below 128. Program change and channel pressure take two bytes, the
// other channel messages three.
TEST (MidiPerformanceRecorder, OnlyCompleteChannelMessagesAreRecordable)
{
    const struct
    {
        std::vector<uint8_t> bytes;
        // The rejected rows cover system messages, a note-on one byte short, a program change one
        // byte too long, a data byte of 200, and data without a status byte, as in running status.
        bool recordable;
    } cases[] = {
        { { 0x90, 60, 100 }, true },  { { 0x80, 60, 0 }, true },   { { 0xB0, 64, 127 }, true },
        { { 0xE0, 0, 64 }, true },    { { 0xC5, 12 }, true },      { { 0xD0, 40 }, true },
        { { 0xA0, 60, 30 }, true },   { { 0xF8 }, false },         { { 0xFE }, false },
        { { 0xFA }, false },          { { 0xF2, 1, 2 }, false },   { { 0xF1, 3 }, false },
        { { 0x90, 60 }, false },      { { 0xC0, 12, 1 }, false },  { { 0x90, 200, 1 }, false },
        { { 0x3C, 100 }, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (MidiPerformanceRecorder::isRecordable (c.bytes.data(), (int) c.bytes.size()), c.recordable)
            << juce::String::toHexString (c.bytes.data(), (int) c.bytes.size());
}

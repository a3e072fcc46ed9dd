// Reading MIDI files into the player's song: failures, tempo and meter, bars and segments, spans,
// chase points and the summary line.

#include "midi/MidiFixtures.h"

#include "engine/LogCapture.h"
#include "midi/MidiFilePlayer.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace harmolux::test;
using Player = MidiFilePlayer;

namespace
{
// count is a number of events, not of notes. Each pair starts at a multiple of spacingTicks and
// ends 5 ticks later, so 4 events give on 0, off 5, on 10, off 15. An odd count leaves the last
// note open.
juce::MidiMessageSequence notes (int count, double spacingTicks = 10)
{
    juce::MidiMessageSequence seq;
    for (int i = 0; i < count; ++i)
        seq.addEvent (i % 2 == 0 ? noteOn (i / 2 * spacingTicks, 60) : noteOff (i / 2 * spacingTicks + 5, 60));
    return seq;
}

Player::ParseResult parse (const juce::File& f) { return Player::parseFile (f); }
} // namespace

TEST (MidiFileParse, BadFilesFailWithTheirMessage)
{
    MidiScratch s;
    const auto text = s.file ("notes.mid");
    text.replaceWithText ("this is not a MIDI file at all");
    const auto noTracks = writeMidi (s.file ("empty.mid"), {});
    // The last argument is the time format. Zero ticks per quarter cannot be turned into seconds,
    // so the parser has to refuse it.
    const auto zeroFormat = writeMidi (s.file ("zero.mid"), { track ({ noteOn (0, 60) }) }, 0);
    // A negative format means frames per second in the high byte and ticks per frame in the low
    // byte. Here the low byte is 0, so a tick has no length.
    const auto smpteNoTicks = writeMidi (s.file ("smpte0.mid"), { track ({ noteOn (0, 60) }) }, -(25 << 8));
    // Tempo and a track name are both meta events. The file is well formed, but nothing in it can
    // be sent to an instrument.
    const auto metaOnly = writeMidi (s.file ("meta.mid"), { track ({ tempo (0, 100), at (0, juce::MidiMessage::textMetaEvent (3, "Piano")) }) });
    auto truncated = s.file ("cut.mid");
    {
        writeSimpleSong (truncated);
        juce::MemoryBlock bytes;
        truncated.loadFileAsData (bytes);
        // Five bytes fewer leave the last track chunk shorter than its header declares.
        truncated.replaceWithData (bytes.getData(), bytes.getSize() - 5);
    }
    const auto huge = s.file ("huge.mid");
    huge.create();
    // Grows the file to one byte over the limit without writing contents. With no MIDI header
    // inside, the size message shows that the length is checked before the data is read as MIDI.
    std::filesystem::resize_file (huge.getFullPathName().toStdString(), (std::uintmax_t) Player::maxFileBytes + 1);

    const struct
    {
        // A folder passed as the file counts as not found, with the folder's own name in the
        // message.
        juce::File file;
        juce::String error;
    } cases[] = {
        { s.file ("gone.mid"), "File not found: gone.mid" },
        { s.folder, "File not found: " + s.folder.getFileName() },
        { text, "notes.mid is not a MIDI file" },
        { truncated, "cut.mid is not a MIDI file" },
        { noTracks, "empty.mid has no tracks" },
        { zeroFormat, "zero.mid is not a MIDI file" },
        { smpteNoTicks, "smpte0.mid is not a MIDI file" },
        { metaOnly, "meta.mid contains no playable MIDI events" },
        { huge, "huge.mid is too large (" + juce::String (Player::maxFileBytes + 1) + " bytes)" },
    };
    for (const auto& c : cases)
    {
        // A fresh capture for each case, so the count below covers this one parse.
        LogCapture log;
        const auto r = parse (c.file);
        EXPECT_EQ (r.song, nullptr) << c.error;
        EXPECT_EQ (r.error, c.error);
        EXPECT_EQ (log.count ("MidiFilePlayer"), 0) << "failures are logged by the caller";
    }
}

TEST (MidiFileParse, AnUnreadableFileIsReportedAsSuch)
{
    MidiScratch s;
    const auto f = writeSimpleSong (s.file ("locked.mid"));
    f.setReadOnly (true);
    // Removing all permission bits makes the open fail although the file exists, which tells this
    // error apart from "File not found".
    ASSERT_EQ (chmod (f.getFullPathName().toRawUTF8(), 0), 0);
    // An account with full rights can open the file even so, and then the failure cannot be
    // produced; the test is skipped.
    if (juce::FileInputStream (f).openedOk())
        GTEST_SKIP() << "running with rights that read any file";
    EXPECT_EQ (parse (f).error, "Could not read locked.mid");
}

TEST (MidiFileParse, TempoAndMeterComeFromTheFirstEventsClampedAndFromTheNameWhenMissing)
{
    MidiScratch s;
    const struct
    {
        const char* name;
        std::vector<juce::MidiMessage> meta;
        // bpm is the tempo to play at and falls back to 120. fileBpm is what the file itself
        // gives, by event or else by name, and is 0 when neither has one. "Ballad 72 BPM.mid"
        // therefore has 120 and 72.
        double bpm, fileBpm;
        // The numerator is limited to 16 and the denominator to 32, so 40/64 is read as 16/32.
        int num, den;
    } cases[] = {
        { "plain.mid", { tempo (0, 90), meter (0, 3, 4), tempo (960, 140) }, 90, 90, 3, 4 },
        { "slow.mid", { tempo (0, 10) }, 20, 20, 4, 4 },
        { "fast.mid", { tempo (0, 600) }, 400, 400, 4, 4 },
        { "Ballad 72 BPM.mid", {}, 120, 72, 4, 4 },
        { "Ballad.mid", {}, 120, 0, 4, 4 },
        { "odd.mid", { meter (0, 7, 8), meter (1680, 4, 4) }, 120, 0, 7, 8 },
        { "wide.mid", { meter (0, 40, 64) }, 120, 0, 16, 32 },
        { "named 100bpm.mid", { tempo (0, 80) }, 80, 80, 4, 4 },
    };
    for (const auto& c : cases)
    {
        juce::MidiMessageSequence meta;
        for (const auto& m : c.meta)
            meta.addEvent (m);
        // The meta track comes first, and one note in a second track keeps the parse from failing
        // for lack of playable events.
        const auto r = parse (writeMidi (s.file (c.name), { meta, track ({ noteOn (0, 60), noteOff (480, 60) }) }));
        ASSERT_NE (r.song, nullptr) << c.name << ": " << r.error;
        // A MIDI file stores whole microseconds per quarter, so 90 BPM becomes 666667 or 666666
        // and does not come back exactly.
        EXPECT_NEAR (r.song->bpm, c.bpm, 0.01) << c.name;
        EXPECT_NEAR (r.song->fileBpm, c.fileBpm, 0.01) << c.name;
        EXPECT_EQ (r.song->numerator, c.num) << c.name;
        EXPECT_EQ (r.song->denominator, c.den) << c.name;
    }
}

TEST (MidiFileParse, TempoIsGuessedFromFileNames)
{
    const struct
    {
        // The number may stand before or after "bpm", in either case and with a separator between.
        // A number out of range is passed over and the search goes on: 500 is skipped and 90
        // found, while 10 alone gives 0.
        const char* name;
        double bpm;
    } cases[] = {
        { "groove 96bpm.mid", 96 },     { "Song_96 BPM.mid", 96 },    { "bpm-96 take 2.mid", 96 },
        { "take 500bpm 90bpm.mid", 90 }, { "Ballad.mid", 0 },          { "bpm.mid", 0 },
        { "loop_127.5-BPM.midi", 127.5 }, { "10bpm.mid", 0 },          { "BPM:400", 400 },
        { "x.bpm120.mid", 120 },           { "tempo 120bpm", 120 },      { "", 0 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (Player::guessTempoFromFileName (c.name), c.bpm) << c.name;
}

TEST (MidiFileParse, BarsFollowMeterChangesAndSegmentsCarryBarPositions)
{
    MidiScratch s;
    // One bar of 7/8, then 4/4; 120 BPM then 60 BPM from the third bar (tick 3600).
    const auto r = parse (writeMidi (s.file ("bars.mid"), { track ({ tempo (0, 120), meter (0, 7, 8), meter (1680, 4, 4), tempo (3600, 60) }),
                                                           track ({ noteOn (0, 60), noteOff (7440, 60) }) }));
    ASSERT_NE (r.song, nullptr) << r.error;
    const auto& bars = r.song->barTimes;
    // Ticks 0, 1680, 3600, 5520, 7440 at 1/960 s per tick, then 1/480 s from tick 3600.
    const std::vector<float> expected { 0.0f, 1.75f, 3.75f, 7.75f, 11.75f };
    // A 7/8 bar is 3.5 * 480 = 1680 ticks and a 4/4 bar 1920, which gives the bar lines above. The
    // fifth one is the line at tick 7440, where the last note ends.
    ASSERT_EQ (bars.size(), expected.size());
    for (size_t i = 0; i < bars.size(); ++i)
        EXPECT_FLOAT_EQ (bars[i], expected[i]) << i;

    const auto& seg = r.song->segments;
    // A segment starts at each change of tempo or meter: ticks 0, 1680 and 3600. The two events at
    // tick 0 share one segment.
    ASSERT_EQ (seg.size(), 3u);
    EXPECT_EQ (seg[0].numerator, 7);
    EXPECT_EQ (seg[0].denominator, 8);
    // Quarters per bar are numerator * 4 / denominator: 7 * 4 / 8 = 3.5.
    EXPECT_FLOAT_EQ (seg[0].quartersPerBar, 3.5f);
    EXPECT_FLOAT_EQ (seg[1].startSeconds, 1.75f);
    EXPECT_EQ (seg[1].barIndex, 1);
    EXPECT_DOUBLE_EQ (seg[1].startQuarter, 3.5);
    EXPECT_FLOAT_EQ (seg[2].startSeconds, 3.75f);
    EXPECT_FLOAT_EQ (seg[2].secondsPerQuarter, 1.0f);
    EXPECT_EQ (seg[2].barIndex, 2);
    // Tick 3600 is 3600 / 480 = 7.5 quarters. The tempo changes exactly on a bar line, so the bar
    // starts where the segment does.
    EXPECT_DOUBLE_EQ (seg[2].barStartQuarter, 7.5);
}

TEST (MidiFileParse, SmpteFilesPlayWithoutBars)
{
    MidiScratch s;
    // The minus applies before the OR, so the high byte holds -25 and the low byte 40.
    const int smpte25x40 = -(25 << 8) | 40; // 25 frames of 40 ticks: 1000 ticks a second
    const auto r = parse (writeMidi (s.file ("smpte.mid"), { track ({ noteOn (500, 60), noteOff (1500, 60) }) }, smpte25x40, 0));
    ASSERT_NE (r.song, nullptr) << r.error;
    // Ticks of this format measure time and not quarters, so there is nothing to build bars or
    // segments from.
    EXPECT_TRUE (r.song->barTimes.empty());
    EXPECT_TRUE (r.song->segments.empty());
    ASSERT_EQ (r.song->events.size(), 2u);
    EXPECT_FLOAT_EQ (r.song->events[0].time, 0.5f);
    EXPECT_FLOAT_EQ (r.song->events[1].time, 1.5f);
}

TEST (MidiFileParse, SpansCloseOnVelocityZeroAndTheOldestOpenNoteAndEndWithTheSong)
{
    MidiScratch s;
    // 120 BPM, 480 ticks: 960 ticks a second.
    const auto r = parse (writeMidi (s.file ("spans.mid"),
                                     { track ({ noteOn (0, 60, 80), noteOn (960, 60, 90), at (1920, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0)),
                                                noteOff (2880, 60), noteOff (3840, 61), noteOn (4800, 62, 70), noteOff (9600, 64) }) }));
    ASSERT_NE (r.song, nullptr) << r.error;
    const auto& song = *r.song;
    // The last event is at 9600 / 960 = 10 s, and the song runs on for a quarter of a second after
    // it.
    EXPECT_DOUBLE_EQ (song.lengthSeconds, 10.25);
    // There are three note-ons and so three spans; the note-offs for 61 and 64 find no open note
    // and add none.
    ASSERT_EQ (song.noteSpans.size(), 3u);
    EXPECT_FLOAT_EQ (song.noteSpans[0].start, 0.0f);
    EXPECT_FLOAT_EQ (song.noteSpans[0].end, 2.0f); // the velocity-0 note-on closes the oldest
    EXPECT_EQ (song.noteSpans[0].velocity, 80);
    // The first note 60 is already closed, so the note-off at tick 2880 ends the second one at
    // 2880 / 960 = 3 s.
    EXPECT_FLOAT_EQ (song.noteSpans[1].end, 3.0f);
    EXPECT_FLOAT_EQ (song.noteSpans[2].start, 5.0f);
    EXPECT_FLOAT_EQ (song.noteSpans[2].end, 10.25f); // never released
}

TEST (MidiFileParse, EventsAreSortedStablyAcrossTracksAndTracksCapAt31)
{
    MidiScratch s;
    std::vector<juce::MidiMessageSequence> tracks;
    // Each track has one note at tick 0 with its own pitch, so the pitch shows which track an
    // event came from.
    for (int t = 0; t < 34; ++t)
        tracks.push_back (track ({ noteOn (0, 40 + t) }));
    const auto r = parse (writeMidi (s.file ("many.mid"), tracks));
    ASSERT_NE (r.song, nullptr) << r.error;
    // The track count is not capped; the limit applies to the track number stored in each event.
    EXPECT_EQ (r.song->numTracks, 34);
    ASSERT_EQ (r.song->events.size(), 34u);
    for (int t = 0; t < 34; ++t)
    {
        // All times are equal, so the order is right only if the sort keeps tracks in file order.
        EXPECT_EQ (r.song->events[(size_t) t].data[1], 40 + t);
        // Tracks 31, 32 and 33 share number 31, which keeps each track number within a 32-bit
        // mask.
        EXPECT_EQ (r.song->events[(size_t) t].track, std::min (t, 31));
    }
}

TEST (MidiFileParse, ChasePointsEvery2048EventsListTheOpenNotes)
{
    MidiScratch s;
    const struct
    {
        int events;
        // There is a point at event 0 and one at each further 2048 that exists: 2048 events have
        // indices up to 2047 and so one point, 2049 have two, and 5000 have points at 0, 2048 and
        // 4096.
        size_t points;
    } cases[] = { { 2, 1 }, { 2048, 1 }, { 2049, 2 }, { 5000, 3 } };
    for (const auto& c : cases)
    {
        auto seq = notes (c.events);
        const auto r = parse (writeMidi (s.file ("chase.mid"), { seq }));
        ASSERT_NE (r.song, nullptr) << r.error;
        EXPECT_EQ (r.song->chaseInterval, 2048);
        EXPECT_EQ (r.song->chasePoints.size(), c.points) << c.events;
    }

    // A held chord and the pedal across the first chase point.
    juce::MidiMessageSequence seq;
    seq.addEvent (noteOn (0, 48));
    seq.addEvent (noteOn (0, 52));
    seq.addEvent (cc (0, 64, 100, 2));
    seq.addEvent (cc (0, 7, 100));
    // Four events come before this run, so event 2048 is the note-on for i = 2044. Everything
    // before it is paired, and note 72 is closed at the chase point.
    for (int i = 0; i < 3000; ++i)
        seq.addEvent (i % 2 == 0 ? noteOn (10 + i, 72) : noteOff (10 + i, 72));
    const auto r = parse (writeMidi (s.file ("held.mid"), { seq }));
    ASSERT_NE (r.song, nullptr);
    ASSERT_EQ (r.song->chasePoints.size(), 2u);
    const auto& p = r.song->chasePoints[1];
    EXPECT_EQ (p.eventIndex, 2048);
    // The mask has one bit per channel, counted from 0, so the pedal on channel 2 sets bit 1.
    // Controller 7 on channel 1 must leave no bit.
    EXPECT_EQ (p.sustainMask, 1 << 1);
    // A point describes the state before its event. If event 2048 were included, note 72 would be
    // the third open note.
    ASSERT_EQ (p.openCount, 2);
    std::vector<int> open;
    // The open notes of all points share one list. openFirst and openCount mark this point's part
    // of it, each entry is an index into events, and data[1] is the note number.
    for (int i = 0; i < p.openCount; ++i)
        open.push_back (r.song->events[(size_t) r.song->chaseOpenNotes[(size_t) (p.openFirst + i)]].data[1]);
    std::sort (open.begin(), open.end());
    EXPECT_EQ (open, (std::vector<int> { 48, 52 }));
}

TEST (MidiFileParse, TheSummaryLineDescribesTheSong)
{
    MidiScratch s;
    // The capture has to exist before the parse, since the line is logged while parsing.
    LogCapture log;
    ASSERT_NE (parse (writeSimpleSong (s.file ("summary.mid"))).song, nullptr);
    // The three escaped bytes are one dash in UTF-8, hence fromUTF8. The text stops after "2." so
    // that the exact fraction of the length is not fixed here.
    EXPECT_TRUE (log.contains (juce::String::fromUTF8 ("MidiFilePlayer: loaded summary.mid \xe2\x80\x94 2 tracks, 10 events, 2.")))
        << log.text();
    EXPECT_TRUE (log.contains ("s, 2 bars, 1 tempo/meter segs, 1 chase points/0 open, type 1, timeFormat 480, parsed in ")) << log.text();
    // The parse time differs from run to run, so just its unit is checked.
    EXPECT_TRUE (log.contains (" ms")) << log.text();
}

TEST (MidiFileParse, TimesMatchTheLibrarysConversionOnOrdinaryFiles)
{
    MidiScratch s;
    // The fixed seed gives the same six files on each run, so a mismatch can be repeated.
    juce::Random random (19);
    for (int fileIndex = 0; fileIndex < 6; ++fileIndex)
    {
        juce::MidiMessageSequence meta, a, b;
        for (int i = 0; i < 40; ++i)
        {
            const double tick = random.nextInt (20000);
            // Multiples of 3 become tempos, and of the rest the multiples of 7 become meters: 14
            // tempos and 4 meters among the 40 values of i.
            if (i % 3 == 0)
                meta.addEvent (tempo (tick, 40 + random.nextInt (200)));
            else if (i % 7 == 0)
                meta.addEvent (meter (tick, 1 + random.nextInt (12), 1 << random.nextInt (4)));
        }
        if (fileIndex % 2 == 0)
            b.addEvent (tempo (0, 77)); // a tempo in a note track, at the same tick as others
        // Notes and releases are drawn independently and need not match, which is enough because
        // times alone are compared.
        for (int i = 0; i < 300; ++i)
        {
            (i % 2 ? a : b).addEvent (noteOn (random.nextInt (24000), 30 + random.nextInt (60)));
            (i % 2 ? b : a).addEvent (noteOff (random.nextInt (24000), 30 + random.nextInt (60)));
        }
        a.sort();
        b.sort();
        meta.sort();
        // The last three files use 99, 100 and 101 ticks per quarter, so tick lengths that do not
        // divide evenly are tried too.
        const int tpq = fileIndex < 3 ? 480 : 96 + fileIndex;
        const auto f = writeMidi (s.file ("compare.mid"), { meta, a, b }, tpq);

        const auto r = parse (f);
        ASSERT_NE (r.song, nullptr) << r.error;

        juce::MidiFile reference;
        juce::FileInputStream in (f);
        // false keeps the library from adding or moving note-offs to make pairs, which would
        // change the list being compared.
        ASSERT_TRUE (reference.readFrom (in, false));
        reference.convertTimestampTicksToSeconds();
        std::vector<float> expected;
        for (int t = 0; t < reference.getNumTracks(); ++t)
            for (const auto* h : *reference.getTrack (t))
                if (! h->message.isMetaEvent())
                    expected.push_back ((float) h->message.getTimeStamp());
        // The reference was collected track by track, so it has to be put into time order before
        // it can be compared with the merged events.
        std::stable_sort (expected.begin(), expected.end());

        ASSERT_EQ (r.song->events.size(), expected.size());
        // The floats must be exactly equal, not just close. ASSERT stops at the first difference
        // so that one drift does not report hundreds of events.
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ (r.song->events[i].time, expected[i]) << "file " << fileIndex << " event " << i;
    }
}

TEST (MidiFileParse, TheEventLimitAcceptsTwoMillionAndRefusesOneMore)
{
    MidiScratch s;
    for (const int count : { Player::maxEvents, Player::maxEvents + 1 })
    {
        // The track's end-of-track event counts too.
        juce::MidiMessageSequence seq;
        // One event fewer than count, to leave room for the end-of-track event. Both halves of a
        // pair use (i / 2) % 24, so each note-off matches the note-on before it.
        for (int i = 0; i < count - 1; ++i)
            seq.addEvent (i % 2 == 0 ? noteOn (i, 60 + (i / 2) % 24) : noteOff (i, 60 + (i / 2) % 24));
        const auto f = writeMidi (s.file ("big.mid"), { seq });
        const auto r = parse (f);
        if (count == Player::maxEvents)
        {
            ASSERT_NE (r.song, nullptr) << r.error;
            // The end-of-track event counts towards the limit but is not kept, so a full song has
            // 1999999 events.
            EXPECT_EQ ((int) r.song->events.size(), count - 1);
            // Rounded up to whole intervals: (1999999 + 2047) / 2048 = 977 points.
            EXPECT_EQ (r.song->chasePoints.size(), (size_t) ((count - 1 + 2047) / 2048));
        }
        else
        {
            EXPECT_EQ (r.song, nullptr);
            EXPECT_EQ (r.error, "big.mid is too large (2000001 events)");
        }
    }
}

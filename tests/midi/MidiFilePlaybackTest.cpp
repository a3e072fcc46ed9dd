// Playing a parsed song: sample offsets, the end and the loop, count-in, seeks with chasing,
// scrubbing, release requests, mute and solo, and the transport the metronome follows.

#include "midi/MidiFixtures.h"

#include "midi/MidiFilePlayer.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

using namespace harmolux::test;

namespace
{
// One MIDI message in a form that can be written as a literal: its sample and up to three bytes,
// with -1 for a byte the message does not have.
struct Ev
{
    int sample;
    int b0, b1, b2;
    // Every field takes part, so comparing two lists also checks the order of messages within one
    // sample.
    bool operator== (const Ev& o) const { return sample == o.sample && b0 == o.b0 && b1 == o.b1 && b2 == o.b2; }
};

// GoogleTest prints list elements with this when a comparison fails. The status byte is in hex;
// std::dec switches the stream back for note and velocity.
std::ostream& operator<< (std::ostream& os, const Ev& e)
{
    return os << "{" << e.sample << ": " << std::hex << e.b0 << " " << std::dec << e.b1 << " " << e.b2 << "}";
}

std::vector<Ev> eventsOf (const juce::MidiBuffer& buffer)
{
    std::vector<Ev> list;
    // The buffer gives messages by sample position and, within one sample, in the order they were
    // added. A program change has two bytes, so its b2 is -1.
    for (const auto m : buffer)
        list.push_back ({ m.samplePosition, m.data[0], m.numBytes > 1 ? m.data[1] : -1, m.numBytes > 2 ? m.data[2] : -1 });
    return list;
}

// statusHigh is the kind of message without its channel, so 0x90 also finds a note-on for channel
// 10 (0x99).
std::vector<Ev> only (const std::vector<Ev>& list, int statusHigh)
{
    std::vector<Ev> r;
    for (const auto& e : list)
        if ((e.b0 & 0xF0) == statusHigh)
            r.push_back (e);
    return r;
}

/** A player with a song written to a file and parsed, at 120 BPM with 960 ticks a second (or the
    given ticks per quarter). */
struct Rig
{
    MidiScratch scratch;
    MidiFilePlayer player;
    juce::MidiBuffer out, visual;
    double rate;

    explicit Rig (std::vector<juce::MidiMessageSequence> tracks, double sampleRate = 48000.0, int tpq = 480)
        : rate (sampleRate)
    {
        // The tempo track goes in front, so it is track 0 and the tracks a test passes in count
        // from 1. Mute and solo masks have to use these shifted numbers.
        tracks.insert (tracks.begin(), track ({ tempo (0, 120), meter (0, 4, 4) }));
        auto parsed = MidiFilePlayer::parseFile (writeMidi (scratch.file ("song.mid"), tracks, tpq));
        EXPECT_NE (parsed.song, nullptr) << parsed.error;
        player.prepare (sampleRate);
        // Room is reserved before playing so that adding events need not grow the buffers, which
        // the allocation test depends on.
        out.ensureSize (1 << 18);
        visual.ensureSize (1 << 16);
        // The song is handed over to the player; parsed.song is not to be used after this.
        player.setSong (std::move (parsed.song));
    }

    // Both buffers are emptied first, since events of the last block would otherwise still be in
    // them. The result holds the events of out; a test reads visual itself.
    std::vector<Ev> render (int samples)
    {
        out.clear();
        visual.clear();
        player.renderNextBlock (out, visual, samples);
        return eventsOf (out);
    }

    std::vector<Ev> renderSeconds (double seconds, int block)
    {
        std::vector<Ev> all;
        // The number of blocks is rounded: one second at 48000 in blocks of 12000 is 4. Sample
        // positions in the joined list stay relative to their own block.
        for (int n = (int) std::lround (seconds * rate / block); --n >= 0;)
            for (const auto& e : render (block))
                all.push_back (e);
        return all;
    }
};

constexpr int on1 = 0x90, off1 = 0x80, cc1 = 0xB0;
} // namespace

TEST (MidiFilePlayback, EventsLandAtTheirSampleAtEveryTempoScale)
{
    // 120 BPM at 500 ticks a quarter: 1000 ticks a second, so tick 10 is 0.01 s of song time.
    const struct
    {
        double scale;
        // Real time is song time divided by the scale: 0.01 s at 0.5 takes 0.02 s, which is sample
        // 960.
        int sample;
    } cases[] = { { 0.5, 960 }, { 1.0, 480 }, { 2.0, 240 }, { 0.25, 1920 } };
    for (const auto& c : cases)
    {
        Rig rig ({ track ({ noteOn (10, 60) }) }, 48000.0, 500);
        rig.player.tempoScale = c.scale;
        rig.player.playing = true;
        EXPECT_EQ (rig.render (4096), (std::vector<Ev> { { c.sample, on1, 60, 100 } })) << c.scale;
    }
}

TEST (MidiFilePlayback, AnEventAtTheEndOfTheRangeComesInTheNextBlock)
{
    Rig rig ({ track ({ noteOn (480, 60), noteOff (960, 60) }) });
    rig.player.playing = true;
    // A block covers its start but not its end, so a note exactly on the boundary is left to the
    // next block and is sent once, at sample 0.
    EXPECT_TRUE (rig.render (24000).empty()); // covers 0 .. 0.5 s, the note is at 0.5 s
    EXPECT_EQ (rig.render (480), (std::vector<Ev> { { 0, on1, 60, 100 } }));
}

TEST (MidiFilePlayback, TheEndReleasesHeldNotesAndEitherStopsOrLoopsInTheSameBlock)
{
    for (const bool looping : { false, true })
    {
        // Notes at 0 and 0.75 s, never released: the song is 1.0 s long.
        Rig rig ({ track ({ noteOn (0, 60), noteOn (720, 64) }) });
        rig.player.loop = looping;
        rig.player.playing = true;
        const int block = 18000; // 0.375 s
        rig.render (block);
        rig.render (block);
        // Read before the block that reaches the end, so that the end's own step can be seen.
        const int generation = rig.player.generation.load();
        const auto events = rig.render (block); // 0.75 .. 1.125: the end at sample 12000

        // The end is (1.0 - 0.75) * 48000 = 12000 samples in. Held notes are released there,
        // lowest first, and when looping the first note starts after the releases, or the release
        // would cut it off.
        std::vector<Ev> expected { { 0, on1, 64, 100 }, { 12000, off1, 60, 0 }, { 12000, off1, 64, 0 } };
        if (looping)
            expected.push_back ({ 12000, on1, 60, 100 });
        EXPECT_EQ (events, expected) << looping;
        EXPECT_EQ (rig.player.generation.load(), generation + 1);
        EXPECT_EQ (rig.player.playing.load(), looping);
        // When looping, the 6000 samples left in the block already play the start again: 6000 /
        // 48000 = 0.125 s.
        EXPECT_DOUBLE_EQ (rig.player.publishedPosition.load(), looping ? 0.125 : 1.0);
        EXPECT_EQ (rig.player.heldCount.load(), looping ? 1 : 0);
    }
}

TEST (MidiFilePlayback, TheCountInLastsTheLeadInInRealTimeAtHalfSpeed)
{
    // A power of two, so that a block of 4096 is exactly 0.125 s and no rounding can move the
    // note.
    const double rate = 32768.0;
    Rig rig ({ track ({ noteOn (0, 60), noteOff (960, 60) }) }, rate);
    rig.player.tempoScale = 0.5;
    // 2.0625 s are 67584 samples, or 16.5 blocks: 16 silent blocks, then the note at sample 2048
    // of the next. If the half speed stretched the count-in too, it would last 33 blocks.
    rig.player.leadInSeconds = 2.0625;
    rig.player.setPlaying (true);
    const int block = 4096; // 0.125 s of real time
    for (int i = 0; i < 16; ++i)
        ASSERT_TRUE (rig.render (block).empty()) << i;
    EXPECT_LT (rig.player.publishedPosition.load(), 0.0);
    EXPECT_EQ (rig.render (block), (std::vector<Ev> { { 2048, on1, 60, 100 } }));
}

TEST (MidiFilePlayback, ASeekChasesTheChordAndPedalAndASecondSeekWithinThemSendsNoNotes)
{
    // At 9600 ticks a second: a chord with the pedal held from 0 to 2 s, then a note at 3 s;
    // many short notes in the first quarter second so that the chase starts from a later point.
    juce::MidiMessageSequence seq;
    for (auto m : { noteOn (0, 60, 70), noteOn (0, 64, 80), noteOn (0, 67, 90), cc (0, 64, 127) })
        seq.addEvent (m);
    // These 2400 events carry the song past event 2048, so the second chase point lies among them,
    // with the chord and pedal already down.
    for (int i = 0; i < 2400; ++i)
        seq.addEvent (i % 2 == 0 ? noteOn (1 + i, 90, 50, 2) : noteOff (1 + i, 90, 2));
    for (auto m : { noteOff (19200, 60), noteOff (19200, 64), noteOff (19200, 67), cc (19200, 64, 0), noteOn (28800, 72),
                    noteOff (38400, 72) })
        seq.addEvent (m);
    Rig rig ({ seq }, 48000.0, 4800);
    // Three chord notes, 1200 short notes and the lone one make 1204 spans.
    ASSERT_EQ (rig.player.sharedNoteSpans->size(), 1204u);

    rig.player.seek (1.5);
    const auto first = rig.render (512);
    // The player is stopped, yet the next block carries out the seek. Notes that began before 1.5
    // s are started at sample 0 with their own velocities, and the pedal follows.
    EXPECT_EQ (first, (std::vector<Ev> { { 0, on1, 60, 70 }, { 0, on1, 64, 80 }, { 0, on1, 67, 90 }, { 0, cc1, 64, 127 } }));
    EXPECT_EQ (rig.player.heldCount.load(), 3);
    EXPECT_EQ (rig.player.sustainMask.load(), 1);

    rig.player.seek (1.8);
    const auto second = rig.render (512);
    // At 1.8 s the same chord is held, so restarting it would be heard as a second attack. The
    // pedal is left out of this check.
    EXPECT_TRUE (only (second, 0x90).empty() && only (second, 0x80).empty());
    EXPECT_EQ (rig.player.heldCount.load(), 3);

    // To the lone note: the chord is released, the pedal lifted, the note started.
    rig.player.seek (3.5);
    // The pedal is lifted before the note-offs so that it cannot go on holding the released chord.
    // The new note comes last; 3.5 s is tick 33600, between its start at 28800 and its end at
    // 38400.
    EXPECT_EQ (rig.render (512), (std::vector<Ev> { { 0, cc1, 64, 0 }, { 0, off1, 60, 0 }, { 0, off1, 64, 0 }, { 0, off1, 67, 0 },
                                                    { 0, on1, 72, 100 } }));

    // The stop command: a seek to 0 of a stopped player chases whatever sounds there.
    rig.player.seek (0);
    const auto atStart = rig.render (512);
    EXPECT_EQ (only (atStart, 0x80), (std::vector<Ev> { { 0, off1, 72, 0 } }));
}

TEST (MidiFilePlayback, ScrubbingShowsChasedNotesAndRetriggerSoundsThem)
{
    Rig rig ({ track ({ noteOn (0, 60, 70), noteOff (1920, 60) }) });
    rig.player.scrubbing = true;
    rig.player.seek (1.0);
    const auto out = rig.render (256);
    EXPECT_EQ (out, (std::vector<Ev> { { 0, on1, 60, 70 } }));
    // While scrubbing, the chased notes go to the visual buffer as well as to the output.
    EXPECT_EQ (eventsOf (rig.visual), out);

    rig.player.scrubbing = false;
    rig.player.retriggerRequest = true;
    // The note is already held, so it is ended before it is started again with its original
    // velocity.
    EXPECT_EQ (rig.render (256), (std::vector<Ev> { { 0, off1, 60, 0 }, { 0, on1, 60, 70 } }));
    EXPECT_TRUE (rig.visual.isEmpty());
}

TEST (MidiFilePlayback, MutedTracksStillEndTheirNotesButNeverEndNotesTheyDidNotStart)
{
    // Track 1: note 60 from 0 to 1 s; track 2: note 62 from 0.5 to 1 s (track 0 is the tempo track).
    Rig rig ({ track ({ noteOn (0, 60), noteOff (960, 60) }), track ({ noteOn (480, 62), noteOff (960, 62) }) });
    rig.player.playing = true;
    EXPECT_EQ (rig.render (12000), (std::vector<Ev> { { 0, on1, 60, 100 } }));
    // Bits 1 and 2 are the two note tracks. Note 60 is sounding by now, while 62 has yet to start.
    rig.player.trackMuteMask = (1u << 1) | (1u << 2);
    const auto rest = rig.renderSeconds (1.0, 12000);
    // The four blocks cover 0.25 to 1.25 s, so the end of note 60 at 1.0 s is sample 0 of the last
    // one. Note 62 was muted when it should have started, so its note-off is held back too.
    EXPECT_EQ (rest, (std::vector<Ev> { { 12000 - 12000, off1, 60, 0 } }));
}

TEST (MidiFilePlayback, SoloMaskReachesTrack31AndAboveAndChannel10AndProgramChangesAreFiltered)
{
    std::vector<juce::MidiMessageSequence> tracks;
    // Song track t plays note 30 + t, so the output shows which tracks passed. tracks[0] becomes
    // track 1.
    for (int t = 1; t < 34; ++t)
        tracks.push_back (track ({ noteOn (0, 30 + t) }));
    tracks[0].addEvent (noteOn (0, 36, 100, 10));
    tracks[0].addEvent (at (0, juce::MidiMessage::programChange (1, 5)));
    tracks[0].sort();

    Rig rig (tracks);
    // The shift is done on an unsigned 1, since bit 31 is the sign bit of an int.
    rig.player.trackSoloMask = 1u << 31;
    rig.player.playing = true;
    // Tracks 31, 32 and 33 share bit 31.
    EXPECT_EQ (rig.render (512), (std::vector<Ev> { { 0, on1, 61, 100 }, { 0, on1, 62, 100 }, { 0, on1, 63, 100 } }));

    Rig open (tracks);
    open.player.trackSoloMask = 1u << 1;
    open.player.programChanges = true;
    open.player.playing = true;
    // The drum note 36 is on this track but is missing, as channel 10 is muted by default. The
    // program change passes because programChanges was switched on.
    EXPECT_EQ (open.render (512), (std::vector<Ev> { { 0, on1, 31, 100 }, { 0, 0xC0, 5, -1 } }));

    Rig drums (tracks);
    drums.player.trackSoloMask = 1u << 1;
    drums.player.muteChannel10 = false;
    drums.player.playing = true;
    // Channel 10 has the low status bits 9, so its note-on is 0x90 | 9 = 0x99.
    EXPECT_EQ (only (drums.render (512), 0x90), (std::vector<Ev> { { 0, on1, 31, 100 }, { 0, on1 | 9, 36, 100 } }));
}

TEST (MidiFilePlayback, ReleaseRequestsEndHeldNotesExceptTheKeptOnes)
{
    Rig rig ({ track ({ noteOn (0, 60), noteOn (0, 64), cc (0, 64, 127), noteOff (9600, 60), noteOff (9600, 64) }) });
    rig.player.playing = true;
    rig.render (512);
    rig.player.playing = false;
    ASSERT_EQ (rig.player.heldCount.load(), 2);

    // The low mask covers notes 0 to 63 and the high one 64 to 127. Note 60 is kept, while note 64
    // would be bit 0 of the high mask and is released.
    rig.player.keepNotesLow = 1ull << 60;
    rig.player.keepNotesHigh = 0;
    rig.player.keepSustainMask = 1;
    rig.player.releaseExceptRequest = true;
    // The pedal goes up so that note 64 can really end, then down again because channel 1 is in
    // the keep mask. Note 60 gets no message at all.
    EXPECT_EQ (rig.render (512), (std::vector<Ev> { { 0, cc1, 64, 0 }, { 0, off1, 64, 0 }, { 0, cc1, 64, 127 } }));
    // A kept note goes on sounding, but the player no longer counts it as held, and the same goes
    // for the pedal. That is why the release-all below sends nothing.
    EXPECT_EQ (rig.player.heldCount.load(), 0);
    EXPECT_EQ (rig.player.sustainMask.load(), 0);

    rig.player.releaseAllRequest = true;
    EXPECT_TRUE (rig.render (512).empty());
}

TEST (MidiFilePlayback, TransportGivesBarAndBeatOfTheBlockStartScaledTempoAndGeneration)
{
    Rig rig ({ track ({ noteOn (0, 60), noteOff (9600, 60) }) });
    EXPECT_FALSE (rig.player.getTransportInfo().valid); // stopped
    rig.player.tempoScale = 0.5;
    rig.player.playing = true;
    for (int i = 0; i < 18; ++i)
        rig.render (12000); // 0.125 s of song time each: 2.25 s
    // The 19th block starts at 2.25 s, which is 4.5 quarters: bar 1 and beat 0.5, both counted
    // from 0. The end of the block would give beat 0.75.
    rig.render (12000);
    const auto info = rig.player.getTransportInfo();
    EXPECT_TRUE (info.valid);
    // The file's 120 BPM times the scale of 0.5, so a follower counts in real time.
    EXPECT_DOUBLE_EQ (info.bpm, 60.0);
    EXPECT_TRUE (info.fileHasTempo);
    EXPECT_EQ (info.numerator, 4);
    EXPECT_EQ (info.denominator, 4);
    EXPECT_EQ (info.bar, 1);
    EXPECT_NEAR (info.beat, 0.5, 1e-6);
    EXPECT_EQ (info.generation, rig.player.generation.load());
}

TEST (MidiFilePlayback, RenderingAndSeekingAllocateNothing)
{
    if (! ScopedAllocationCounter::isActive())
        GTEST_SKIP() << "allocations are not counted in this build";
    juce::MidiMessageSequence seq;
    // Each tick from 0 to 999 starts four notes and each is released 100 ticks later, so many
    // notes overlap and one long block holds thousands of events.
    for (int i = 0; i < 8000; ++i)
        seq.addEvent (i % 2 == 0 ? noteOn (i / 8, 30 + i % 60) : noteOff (i / 8 + 100, 30 + (i - 1) % 60));
    seq.sort();
    Rig rig ({ seq });
    rig.player.playing = true;

    size_t allocations = 0;
    int emitted = 0;
    {
        ScopedAllocationCounter counter;
        rig.out.clear();
        // One second in a single block, about 7280 events by tick count; the check below shows
        // that what is sent stops at the limit for one emission.
        rig.player.renderNextBlock (rig.out, rig.visual, 48000);
        emitted = rig.out.getNumEvents();
        rig.player.seek (2.0);
        rig.player.renderNextBlock (rig.out, rig.visual, 512);
        // Both requests are pending for the same block, so handling them together is measured too.
        rig.player.retriggerRequest = true;
        rig.player.releaseAllRequest = true;
        rig.player.renderNextBlock (rig.out, rig.visual, 512);
        // Copied while the counter is still in scope, before the checks run.
        allocations = counter.count();
    }
    EXPECT_EQ (emitted, MidiFilePlayer::maxEventsPerEmission);
    EXPECT_EQ (allocations, 0u);
}

// The MIDI file player and the metronome: parsing large files (goal: 3 s each), a seek into a
// large song (200 us), a block that emits 1024 events (100 us), and a clicking metronome block
// of 512 samples (5 us).

#include "midi/MetronomeEngine.h"
#include "midi/MidiFilePlayer.h"

#include <benchmark/benchmark.h>

namespace
{
// Builds synthetic MIDI files in a temporary folder and times parsing, seeking and rendering them,
// along with a metronome that needs no file. A generated note sequence and a tempo track go
// through writeFile to disk, and MidiFilePlayer::parseFile reads them back into the songs the
// player is given. The large and tempo-heavy files are function-local statics, written on first
// use in a process and then reused. Setup stays ahead of the timing loops, so generating and
// writing files is not measured.
juce::File benchFolder()
{
    auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("harmolux-midi-bench");
    f.createDirectory();
    return f;
}

juce::File writeFile (const juce::String& name, const juce::MidiMessageSequence& meta, const juce::MidiMessageSequence& notes)
{
    const auto file = benchFolder().getChildFile (name);
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (meta);
    midi.addTrack (notes);
    // FileOutputStream opens an existing file at its end, so a file left by an earlier run has to
    // go first or the new data would be appended to it.
    file.deleteFile();
    juce::FileOutputStream out (file);
    midi.writeTo (out, 1);
    return file;
}

/** Notes on and off, a chord held every so often, one tick apart: count events in all. */
juce::MidiMessageSequence denseNotes (int count, double ticksApart)
{
    juce::MidiMessageSequence seq;
    for (int i = 0; i < count; ++i)
    {
        // Events 2k and 2k+1 share a note and channel, so each note-on is followed by its own
        // note-off: i = 0 and 1 give note 36 on channel 1, i = 2 and 3 note 37 on channel 2.
        const int note = 36 + (i / 2) % 48;
        seq.addEvent (i % 2 == 0 ? juce::MidiMessage::noteOn (1 + (i / 2) % 4, note, (juce::uint8) 90)
                                 : juce::MidiMessage::noteOff (1 + (i / 2) % 4, note),
                      i * ticksApart);
    }
    return seq;
}

const juce::File& largeSong()
{
    static const auto file = [] {
        juce::MidiMessageSequence meta;
        meta.addEvent (juce::MidiMessage::tempoMetaEvent (500000));
        // At 480 ticks per quarter and 500,000 microseconds per quarter, 960 ticks pass per
        // second, so this song lasts about 2,083 seconds.
        return writeFile ("large.mid", meta, denseNotes (1999990, 1));
    }();
    return file;
}

const juce::File& tempoChanges()
{
    static const auto file = [] {
        juce::MidiMessageSequence meta;
        for (int i = 0; i < 100000; ++i)
            meta.addEvent (juce::MidiMessage::tempoMetaEvent (400000 + (i % 200) * 1000), i * 10.0);
        // 200,000 notes events 5 ticks apart span the same million ticks as 100,000 tempo events
        // 10 apart, so tempo changes run through the whole song.
        return writeFile ("tempo.mid", meta, denseNotes (200000, 5));
    }();
    return file;
}

// The logger is installed by raw pointer and must be unset before the member it points to is
// destroyed; the destructor body does that.
struct QuietLog
{
    struct Null : juce::Logger
    {
        void logMessage (const juce::String&) override {}
    } null;
    QuietLog() { juce::Logger::setCurrentLogger (&null); }
    ~QuietLog() { juce::Logger::setCurrentLogger (nullptr); }
};
} // namespace

static void BM_ParseTwoMillionEvents (benchmark::State& state)
{
    QuietLog quiet;
    const auto& file = largeSong();
    for (auto _ : state)
    {
        // The result lives inside the loop body, so freeing the parsed song is timed too.
        auto r = MidiFilePlayer::parseFile (file);
        if (r.song == nullptr)
            state.SkipWithError (r.error.toRawUTF8());
        benchmark::DoNotOptimize (r.song.get());
    }
}
BENCHMARK (BM_ParseTwoMillionEvents)->Unit (benchmark::kMillisecond)->Iterations (3);

static void BM_ParseHundredThousandTempoChanges (benchmark::State& state)
{
    QuietLog quiet;
    const auto& file = tempoChanges();
    for (auto _ : state)
    {
        auto r = MidiFilePlayer::parseFile (file);
        if (r.song == nullptr)
            state.SkipWithError (r.error.toRawUTF8());
        benchmark::DoNotOptimize (r.song.get());
    }
}
BENCHMARK (BM_ParseHundredThousandTempoChanges)->Unit (benchmark::kMillisecond)->Iterations (3);

static void BM_SeekIntoTheLargeSong (benchmark::State& state)
{
    QuietLog quiet;
    // Static because the library may call this function several times while it settles the
    // iteration count; the song is parsed once and copied for each player.
    static auto parsed = MidiFilePlayer::parseFile (largeSong());
    MidiFilePlayer player;
    player.prepare (48000.0);
    auto song = std::make_unique<MidiFilePlayer::Song> (*parsed.song);
    player.setSong (std::move (song));
    juce::MidiBuffer out, visual;
    out.ensureSize (1 << 18);
    visual.ensureSize (1 << 16);
    // A fixed seed repeats the same seek positions on each call.
    juce::Random random (7);
    const double length = player.songLengthSeconds;
    for (auto _ : state)
    {
        out.clear();
        player.seek (random.nextDouble() * length);
        player.renderNextBlock (out, visual, 512);
        benchmark::DoNotOptimize (out.getNumEvents());
    }
}
BENCHMARK (BM_SeekIntoTheLargeSong)->Unit (benchmark::kMicrosecond);

static void BM_RenderBlockOf1024Events (benchmark::State& state)
{
    QuietLog quiet;
    // 200,000 events in about two seconds: every 512-sample block holds more than 1024.
    juce::MidiMessageSequence meta;
    meta.addEvent (juce::MidiMessage::tempoMetaEvent (500000));
    auto parsed = MidiFilePlayer::parseFile (writeFile ("dense.mid", meta, denseNotes (200000, 0.01)));
    MidiFilePlayer player;
    player.prepare (48000.0);
    player.setSong (std::move (parsed.song));
    // The song lasts about 195 blocks, so without looping longer runs would time blocks with no
    // events.
    player.loop = true;
    player.playing = true;
    juce::MidiBuffer out, visual;
    out.ensureSize (1 << 18);
    int64_t events = 0;
    for (auto _ : state)
    {
        out.clear();
        player.renderNextBlock (out, visual, 512);
        events += out.getNumEvents();
    }
    state.counters["events_per_block"] = benchmark::Counter ((double) events / (double) state.iterations());
}
BENCHMARK (BM_RenderBlockOf1024Events)->Unit (benchmark::kMicrosecond);

static void BM_MetronomeClickingBlock (benchmark::State& state)
{
    MetronomeEngine metronome;
    // A beat lasts 7,200 samples here, about 14 blocks, so the result averages blocks with and
    // without a beat.
    metronome.bpm = 400.0;
    metronome.subdivision = 4;
    metronome.prepare (48000.0);
    metronome.setEnabled (true);
    juce::AudioBuffer<float> buffer (2, 512);
    for (auto _ : state)
    {
        metronome.renderBlock (buffer, nullptr, 512, {});
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[100]);
    }
}
BENCHMARK (BM_MetronomeClickingBlock)->Unit (benchmark::kMicrosecond);

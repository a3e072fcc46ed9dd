#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

/** The processor's MIDI file player. A file is parsed once on the message thread into a flat,
    time-sorted Song (with bars, tempo/meter segments, note spans and chase points worked out), which
    is swapped in while processing is suspended; the audio thread then only walks that array,
    emitting sample-accurate events, and keeps note tables so that stopping, the end, a loop, a seek
    or a live player taking over never leave a note hanging. */
class MidiFilePlayer
{
public:
    //==============================================================================
    struct Event
    {
        float time = 0.0f; // seconds from the start of the file, never negative
        uint8_t data[3] {};
        uint8_t size = 0;  // 1..3
        uint8_t track = 0; // file track, capped at 31
    };

    struct NoteSpan
    {
        float start = 0.0f, end = 0.0f;
        uint8_t note = 0, channel = 0, track = 0, velocity = 0;
    };

    /** A stretch in which tempo and meter do not change. */
    struct TempoMeterSegment
    {
        float startSeconds = 0.0f;
        double startQuarter = 0.0;
        float secondsPerQuarter = 0.5f;
        double barStartQuarter = 0.0;
        float quartersPerBar = 4.0f;
        int32_t barIndex = 0;
        uint8_t numerator = 4, denominator = 4;
    };

    /** The notes and pedals sounding before event eventIndex, so a seek replays at most one
        interval of events. */
    struct ChasePoint
    {
        int32_t eventIndex = 0;
        int32_t openFirst = 0;
        int32_t openCount = 0;
        uint16_t sustainMask = 0;
    };

    struct Song
    {
        std::vector<Event> events;
        double lengthSeconds = 0.0;
        int32_t numTracks = 0;
        double bpm = 120.0;
        double fileBpm = 0.0;
        int32_t numerator = 4;
        int32_t denominator = 4;
        std::vector<float> barTimes;
        std::vector<NoteSpan> noteSpans;
        std::vector<TempoMeterSegment> segments;
        std::vector<ChasePoint> chasePoints;
        std::vector<int32_t> chaseOpenNotes;
        int32_t chaseInterval = 2048;
    };

    struct ParseResult
    {
        std::unique_ptr<Song> song; // null on failure
        juce::String error;         // empty on success
    };

    /** The file's beat position that the metronome follows. */
    struct TransportInfo
    {
        bool valid = false;
        double bpm = 120.0;
        bool fileHasTempo = true;
        int numerator = 4;
        int denominator = 4;
        int bar = 0;
        double beat = 0.0;
        int generation = 0;
    };

    static constexpr int maxEvents = 2000000;
    static constexpr juce::int64 maxFileBytes = 64 * 1024 * 1024;
    static constexpr int maxEventsPerEmission = 1024;

    //==============================================================================
    // Loading (message thread; touches no player state).

    /** Reads a standard MIDI file into a song, or a one-line reason why not. Writes the summary
        line to the log on success and logs nothing on failure. */
    static ParseResult parseFile (const juce::File& file);

    /** The tempo named in a file name ("groove 96bpm.mid", "bpm-96 take 2.mid"), 20..400, or 0. */
    static double guessTempoFromFileName (const juce::String& fileName);

    /** Bar start times (at most 4096) and the tempo/meter segments (at most 8192; the vector is
        cleared first) of a tick-based file. */
    static std::vector<float> buildBarsAndSegments (const juce::MidiMessageSequence& tempoEvents,
                                                    const juce::MidiMessageSequence& timeSigEvents, int ticksPerQuarter,
                                                    double endTick, std::vector<TempoMeterSegment>& segments);

    //==============================================================================
    // Playback.

    /** Called from the processor's prepare and release (never beside the audio callback): forgets
        what is held without sending anything. */
    void prepare (double sampleRate);

    /** Takes the song (may be null) and returns the previous one for the caller to destroy off the
        audio thread. Only while processing is suspended. Held notes are untouched: the caller
        posts releaseAllRequest first. */
    std::unique_ptr<Song> setSong (std::unique_ptr<Song> newSong);

    /** Starting from the top of a stopped song arms the count-in of leadInSeconds. */
    void setPlaying (bool shouldPlay);
    void seek (double seconds);

    /** Audio thread: renders this block's events into midiOut; copies of chased note-ons that must
        only be shown (while scrubbing) also go into visualOnly. Serves the requests. */
    void renderNextBlock (juce::MidiBuffer& midiOut, juce::MidiBuffer& visualOnly, int numSamples);

    /** Audio thread, after renderNextBlock: the position in bars and beats, or the defaults when
        nothing plays or the song has no tempo map. */
    TransportInfo getTransportInfo() const;

    bool hasSong() const { return songLoaded.load (std::memory_order_acquire); }
    bool isTrackAudible (int track) const;

    /** The bit of a track in the mute and solo masks: tracks 31 and above share bit 31 (a shift
        by 32 or more would be undefined). */
    static constexpr uint32_t trackMaskBit (int track) noexcept
    {
        return 1u << (uint32_t) (track < 0 ? 0 : (track > 31 ? 31 : track));
    }

    /** Whether a track sounds under these masks: any solo bit overrides the mutes. What the player
        plays and what the piano roll draws both ask this. */
    static bool trackAudibleWith (uint32_t muteMask, uint32_t soloMask, int track);

    //==============================================================================
    // Settings (message thread writes, the audio thread reads once per block).
    std::atomic<bool> playing { false };
    std::atomic<double> tempoScale { 1.0 };
    std::atomic<bool> loop { false };
    std::atomic<uint32_t> trackMuteMask { 0 }; // bit t mutes track t
    std::atomic<uint32_t> trackSoloMask { 0 }; // bit t solos track t; any bit set overrides mutes
    std::atomic<bool> muteChannel10 { true };
    std::atomic<bool> programChanges { false };
    std::atomic<double> leadInSeconds { 0.0 };
    std::atomic<bool> scrubbing { false };

    // Requests: set by other threads (parameters first), exchanged back to false by the audio thread.
    std::atomic<bool> releaseAllRequest { false };
    std::atomic<bool> releaseExceptRequest { false };
    std::atomic<uint64_t> keepNotesLow { 0 }, keepNotesHigh { 0 };
    std::atomic<uint16_t> keepSustainMask { 0 };
    std::atomic<bool> seekRequest { false };
    std::atomic<double> seekTarget { 0.0 };
    std::atomic<bool> retriggerRequest { false };
    std::atomic<double> pendingLeadIn { 0.0 };

    // Written by the audio thread, read by anyone.
    std::atomic<int> heldCount { 0 };
    std::atomic<uint16_t> sustainMask { 0 };
    std::atomic<double> publishedPosition { 0.0 };
    std::atomic<int> generation { 0 };

    // Published by setSong for the display (message thread).
    double songLengthSeconds = 0.0;
    int songNumTracks = 0;
    double songBpm = 120.0;
    double songFileBpm = 0.0;
    int songNumerator = 4;
    int songDenominator = 4;
    std::shared_ptr<const std::vector<float>> sharedBarTimes;
    std::shared_ptr<const std::vector<NoteSpan>> sharedNoteSpans;

    /** Where the player's events go in a buffer during one block: its size in bytes and last
        event time as the player left them. */
    struct BufferTail
    {
        juce::MidiBuffer* buffer = nullptr;
        int bytes = 0;
        int lastSample = 0;
    };

private:
    using NoteTable = std::array<std::array<uint8_t, 128>, 16>;

    void releaseHeldNotes (juce::MidiBuffer& out, int sample, uint64_t keepLow, uint64_t keepHigh, uint16_t repress);
    void resetCursor();
    void chaseTo (juce::MidiBuffer& out, juce::MidiBuffer& visualOnly);
    void emitRange (juce::MidiBuffer& out, double from, double to, int startSample, int numSamples, double scale);
    void dispatchEvent (juce::MidiBuffer& out, const Event& event, int sample);
    void retriggerHeldNotes (juce::MidiBuffer& out);
    bool audible (int track) const { return isTrackAudible (track); }

    std::unique_ptr<Song> song;
    std::atomic<bool> songLoaded { false };
    double sampleRate = 44100.0;
    double position = 0.0;
    double blockStartPosition = 0.0;
    int cursor = 0;
    NoteTable heldNotes {}, heldVelocity {}, chaseHeld {}, chaseVelocity {};
    BufferTail outTail, visualTail;
    // Settings read once per block.
    uint32_t blockMute = 0, blockSolo = 0;
    bool blockMuteCh10 = true, blockProgramChanges = false;
};

#pragma once

#include "engine/AudioRing.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

/** Records WAV takes and clips of the record tracks, one stereo file per track, into the
    recordings folder, and keeps the list of recent recordings.

    A take runs from start to stop: the audio callback hands every block to pushBlock, which copies
    it into a preallocated buffer per track (or counts it as dropped when the buffer is full); the
    writer thread "Harmolux Recorder" drains the buffers into the files and counts the writes that
    fail. A clip writes, on the calling thread, the newest seconds the record ring holds.
    start, stop, saveClip and the setters run on the message thread. */
class TakeRecorder
{
public:
    static constexpr int maxTracks = 4;
    static constexpr int bufferFrames = 65536; // per track, preallocated
    static constexpr int maxRecentFiles = 10;

    explicit TakeRecorder (AudioRing& recordRing);
    ~TakeRecorder();

    /** Finishes a running take, then opens one file per track (count kept within 1..4, track ids
        0-based). False, with no take running and every file of this call deleted, on a rate of 0
        or less or when a file can't be opened. */
    bool start (double sampleRate, const juce::Array<int>& trackIds, int trackCount);

    /** Ends the running take, if any: writes what is still buffered, closes the files, files the
        take as the newest recordings and logs what was lost. */
    void stop();

    /** Audio thread. Channels 2i and 2i+1 go to track i of the running take. Never allocates,
        locks or waits. */
    void pushBlock (const float* const* channels, int numChannels, int numFrames);

    /** Writes the newest seconds of the record ring, one file per track; the files written, or an
        empty list when nothing was saved. */
    juce::Array<juce::File> saveClip (double seconds, const juce::Array<int>& trackIds, int trackCount);

    /** How long the last clip came out against what was asked, and why it may be shorter. */
    struct ClipLength
    {
        double askedSeconds = 0.0;
        double savedSeconds = 0.0;
        double ringSeconds = 0.0; // what the record ring can hold at all
        double sampleRate = 0.0;
        int tracks = 0;

        /** The clip is shorter than asked because the record ring cannot hold more (a rate or a
            clip length beyond what the clip history keeps), not only because it has not been
            filled yet. */
        bool cutByHistory() const;
        /** For the user when the clip came out shorter than asked (by 0.05 s or more), else empty. */
        juce::String shortfallNotice() const;
    };
    /** Of the last saveClip that wrote a file. Message thread. */
    ClipLength lastClipLength() const { return lastClip; }

    void addRecentFile (const juce::File& file);
    juce::Array<juce::File> recentFiles() const;
    juce::Array<juce::File> lastTakeFiles() const;

    /** A file in the folder that does not exist yet: prefix, the local time, suffix, and "_2",
        "_3", ... when that name is taken. */
    juce::File nextTakeFile (const juce::String& prefix, const juce::String& suffix) const;

    juce::File getFolder() const;
    /** An empty path leaves the folder unchanged. */
    void setFolder (const juce::File& folder);

    int getBitDepth() const { return bitDepth.load(); }
    /** 16, 24 or 32; any other depth becomes 32 and is logged. */
    void setBitDepth (int bits);

    double getClipLength() const { return clipLength.load(); }
    void setClipLength (double seconds);

    bool isRunning() const { return recording.load (std::memory_order_acquire); }

    /** Blocks the last finished take lost (dropped for a full buffer plus failed writes), summed
        over its files; 0 when nothing was lost. */
    int lastTakeLostBlocks() const { return lastLost.load(); }

    /** The recording settings a take or clip begins with. */
    struct Settings
    {
        juce::File folder; // empty: the default recordings folder
        int bitDepth = 32;
        double clipSeconds = 15.0;
    };
    /** Filled and cleared by the owner: asked on the message thread as each take and clip begins,
        so that they always follow the owner's current settings. */
    std::function<Settings()> settingsSource;

    /** The time the file names are made from; tests set a fixed one. */
    std::function<juce::Time()> clock = [] { return juce::Time::getCurrentTime(); };

private:
    struct Track
    {
        juce::AbstractFifo fifo { bufferFrames + 1 };
        juce::AudioBuffer<float> buffer { 2, bufferFrames + 1 };
        std::unique_ptr<juce::AudioFormatWriter> writer;
        juce::File file;
        std::atomic<int> droppedBlocks { 0 };
        int failedWrites = 0;
    };

    class WriterThread;

    void takeOwnerSettings();
    void drainTrack (Track& track);
    void drainAll();

    AudioRing& ring;
    std::array<std::unique_ptr<Track>, maxTracks> tracks;
    std::atomic<int> activeCount { 0 };
    std::atomic<int> pushing { 0 };
    std::atomic<bool> recording { false };
    int takeTrackCount = 0;
    juce::CriticalSection drainLock; // the writers, between the writer thread and stop

    std::atomic<int> bitDepth { 32 };
    std::atomic<double> clipLength { 15.0 };
    std::atomic<int> lastLost { 0 };
    ClipLength lastClip;

    mutable juce::CriticalSection listLock; // folder, recent files, last files
    juce::File folder;
    juce::Array<juce::File> recent, last;

    std::unique_ptr<WriterThread> writerThread;
};

/** The default recordings folder: the user's music folder with "Harmolux Recordings". */
juce::File recordingsFolder();

/** A stereo WAV writer on a new file (its folder is created): 32 bits as floating-point samples,
    16 and 24 as integers, any other depth as 32 (logged). Null when the file already exists or
    can't be opened; it never deletes or overwrites an existing file. */
std::unique_ptr<juce::AudioFormatWriter> openWavWriter (const juce::File& file, double sampleRate, int bitDepth);

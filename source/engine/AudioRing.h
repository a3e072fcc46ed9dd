#pragma once

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

/** A multichannel ring of float frames with one writer (the audio thread) and lock-free readers.
    Storage is made off the audio path with allocate() and swapped in while processing is stopped.
    Frame number f (counted since the storage came) sits in slot f mod the frames, so a ring may
    be of any length.
    A ring without storage (the state before the first allocation) takes writes and keeps nothing. */
class AudioRing
{
public:
    struct Storage
    {
        std::unique_ptr<float[]> data;
        int frames = 0;
        int channels = 0;
        /** Frames of audio already in it (copied from another ring), the newest in slot
            (held - 1) mod frames; a swap makes it the ring's total. */
        int64_t held = 0;
        /** Frames at the oldest end that readNewestIntact leaves to the writer (below frames):
            the writer's next block lands there while a reader copies the rest. */
        int spare = 0;
    };

    /** The most samples (frames x channels) allocate() gives one ring: 64 MB, whatever the rate. */
    static constexpr int64_t maxSamples = int64_t { 1 } << 24;

    /** New zeroed storage: channels >= 1, seconds clamped to 1..600, frames a power of two >= 32768,
        fewer seconds when the samples would pass maxSamples. */
    static Storage allocate (double sampleRate, double seconds, int channels);

    /** New zeroed storage of exactly that many frames (at least 1) and channels (at least 1):
        for a ring that must hold a given length and no more. */
    static Storage allocateFrames (int frames, int channels);

    /** Swaps in the new storage holding as much of the newest audio of this ring as it can
        take (at the same rate; the caller keeps the rate). The bulk is copied while the writer
        goes on, from frames at least `reserve` behind it; stopWriter (true) then stops the
        writer, what it wrote meanwhile is copied, the storage swapped, and stopWriter (false)
        lets it go on. Returns the previous storage for the caller to free. Not on the writer's
        thread. sourceChannels names, for each channel of the fresh storage, the channel of this
        ring it takes (-1: none, it stays silent); empty, each takes the channel of its number. */
    Storage swapKeepingNewest (Storage fresh, int64_t reserve, const std::function<void (bool stop)>& stopWriter,
                               const std::vector<int>& sourceChannels = {});

    /** Whether the ring holds storage of this many channels or more at this rate. */
    bool holds (double rate, int numChannels) const
    {
        return getFrames() > 0 && channels >= numChannels && sampleRate == rate;
    }

    /** Moves the new storage in and returns the previous one; the counters start from what the new
        storage holds (usually nothing). The caller makes sure no read or write runs meanwhile and
        frees the returned storage afterwards. */
    Storage swapStorage (Storage newStorage, double sampleRate);

    void resize (double sampleRate, double seconds, int channels);
    void clear();

    /** Audio thread only. */
    void write (const float* const* channelData, int numChannels, int numFrames);

    /** The newest numFrames frames, right-aligned after zero padding; returns the frames copied. */
    int readLatest (float* const* destinations, int numChannels, int numFrames) const;

    /** Like readLatest, for a reader beside a running writer, however long the copy takes: at most
        getReadableFrames(), every one of them consecutive and the same frames in every channel.
        The copy goes oldest first; each piece is checked against how far the writer has come,
        and a piece the writer reached meanwhile moves the read on to the newest frames then
        (keeping what was read of them), so the clip can end a little after the call began but
        never holds a frame from after its end. Not on the writer's thread. */
    int readNewestIntact (float* const* destinations, int numChannels, int numFrames) const;

    /** Reads from an absolute frame position, which advances; skips forward when the reader fell
        more than a ring behind. Returns the frames read. */
    int readFrom (int64_t& position, float* const* destinations, int numChannels, int numFrames) const;

    int getFrames() const { return frames.load (std::memory_order_acquire); }
    /** The frames readNewestIntact gives at most: the frames less the storage's spare. */
    int getReadableFrames() const { return std::max (getFrames() - spare, 0); }
    int getChannels() const { return channels; }
    int64_t getTotalFrames() const { return totalFrames.load (std::memory_order_acquire); }
    double getSampleRate() const { return sampleRate; }

private:
    /** Copies the frames numbered first .. end - 1 (all still held) into the storage, frame f
        into slot (f - base) mod its frames, each channel from the one sourceChannels names. */
    void copyFramesInto (Storage& destination, int64_t base, int64_t first, int64_t end, const std::vector<int>& sourceChannels) const;

    std::atomic<int> frames { 0 };
    int channels = 0;
    int spare = 0;
    std::unique_ptr<float[]> storage;
    int writeIndex = 0;
    std::atomic<int64_t> totalFrames { 0 };
    /** The total the block being written will reach, stored before its samples: a reader tells
        from it which slots the writer has touched so far. */
    std::atomic<int64_t> claimedTotal { 0 };
    double sampleRate = 44100.0;
};

/** The fixed 32768-frame stereo ring that the audio callback fills with the source mix and the
    audio widgets read the newest frames from. */
class AnalysisTap
{
public:
    static constexpr int capacity = 32768;

    AnalysisTap();

    void setSampleRate (double rate);

    /** Audio thread only. One channel is written to both sides. */
    void write (const float* const* channelData, int numChannels, int numFrames);

    /** The newest count frames (count limited to the capacity), oldest first. False before the first
        write (destinations zero-filled) or for a count not above 0. */
    bool readLatest (float* left, float* right, int count) const;

    /** The count frames (limited to the capacity) that end at frame number endTotal (a value of
        totalFrames read earlier), oldest first. A reader that took the total once and then copies
        with this gets exactly the frames up to that total, whatever the audio thread wrote in
        between. Returns how many of them, counted from the newest, were still in the ring; the
        older rest (never written, or already overwritten) is zero-filled at the front. A block
        the audio thread is writing during the copy can still change frames that are a whole
        ring older than the newest, as with readLatest. */
    int readEndingAt (uint64_t endTotal, int count, float* left, float* right) const;

    /** Hz; 44100 until a positive rate is set. Written by prepare, read by the widgets. */
    double getSampleRate() const noexcept { return sampleRate.load (std::memory_order_acquire); }

    std::atomic<uint64_t> totalFrames { 0 };

private:
    struct AlignedFree
    {
        void operator() (float* p) const { std::free (p); }
    };
    std::unique_ptr<float, AlignedFree> left, right;
    std::atomic<int> writeIndex { 0 };
    std::atomic<bool> hasData { false };
    std::atomic<double> sampleRate { 44100.0 };
};

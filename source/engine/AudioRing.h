#pragma once

#include <atomic>
#include <cstdlib>
#include <cstdint>
#include <memory>

/** A multichannel ring of float frames with one writer (the audio thread) and lock-free readers.
    Storage is made off the audio path with allocate() and swapped in while processing is stopped.
    A ring without storage (the state before the first allocation) takes writes and keeps nothing. */
class AudioRing
{
public:
    struct Storage
    {
        std::unique_ptr<float[]> data;
        int frames = 0;
        int channels = 0;
    };

    /** The most samples (frames x channels) one ring holds: 64 MB, whatever the rate. */
    static constexpr int64_t maxSamples = int64_t { 1 } << 24;

    /** New zeroed storage: channels >= 1, seconds clamped to 1..600, frames a power of two >= 32768,
        fewer seconds when the samples would pass maxSamples. */
    static Storage allocate (double sampleRate, double seconds, int channels);

    /** Whether the ring holds storage of this many channels or more at this rate. */
    bool holds (double rate, int numChannels) const
    {
        return getFrames() > 0 && channels >= numChannels && sampleRate == rate;
    }

    /** Moves the new storage in and returns the previous one; resets the counters. The caller makes
        sure no read or write runs meanwhile and frees the returned storage afterwards. */
    Storage swapStorage (Storage newStorage, double sampleRate);

    void resize (double sampleRate, double seconds, int channels);
    void clear();

    /** Audio thread only. */
    void write (const float* const* channelData, int numChannels, int numFrames);

    /** The newest numFrames frames, right-aligned after zero padding; returns the frames copied. */
    int readLatest (float* const* destinations, int numChannels, int numFrames) const;

    /** Reads from an absolute frame position, which advances; skips forward when the reader fell
        more than a ring behind. Returns the frames read. */
    int readFrom (int64_t& position, float* const* destinations, int numChannels, int numFrames) const;

    int getFrames() const { return frames.load (std::memory_order_acquire); }
    int getChannels() const { return channels; }
    int64_t getTotalFrames() const { return totalFrames.load (std::memory_order_acquire); }
    double getSampleRate() const { return sampleRate; }

private:
    std::atomic<int> frames { 0 };
    int mask = 0;
    int channels = 0;
    std::unique_ptr<float[]> storage;
    int writeIndex = 0;
    std::atomic<int64_t> totalFrames { 0 };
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

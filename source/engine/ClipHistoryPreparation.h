#pragma once

#include "engine/AudioRing.h"

#include <functional>
#include <memory>

/** Makes the clip history's next storage on a background thread, so that a new clip length does
    not hold the message thread while hundreds of megabytes are allocated and zeroed, and tells
    its owner when there was no memory for it. One request at a time: asking for another shape
    drops what was made or is being made for the last one. The owner asks on the message thread
    (each frame, cheap while nothing changes) and swaps the storage in itself. */
class ClipHistoryPreparation
{
public:
    /** What the clip history is made of: `frames` of audio a clip may take plus `spare` for the
        writer's next blocks, of `channels` channels at `rate`. */
    struct Shape
    {
        double rate = 0.0;
        int frames = 0, spare = 0, channels = 0;

        bool operator== (const Shape& o) const
        {
            return rate == o.rate && frames == o.frames && spare == o.spare && channels == o.channels;
        }
        bool operator!= (const Shape& o) const { return ! (*this == o); }
        int64_t bytes() const { return (int64_t) (frames + spare) * channels * (int64_t) sizeof (float); }
    };

    /** How the storage is made: the ring's own allocation unless a test puts a failing one here.
        Runs on a background thread; std::bad_alloc or storage without data is a failure. */
    using Allocator = std::function<AudioRing::Storage (int frames, int channels)>;
    Allocator allocator = [] (int frames, int channels) { return AudioRing::allocateFrames (frames, channels); };

    enum class Mode
    {
        inBackground, // made on a background thread; taken by a later call
        retry,        // the same, but a shape that failed is tried again (the user chose anew)
        now           // taken now: what the background has not finished is made here
    };

    enum class Outcome
    {
        waiting, // being made
        ready,   // storage holds it, its spare set
        failed,  // no memory for it: the caller tells the user (once)
        refused  // it failed before and the caller was told; nothing is tried until asked anew
    };

    struct Result
    {
        Outcome outcome = Outcome::waiting;
        AudioRing::Storage storage;
    };

    ClipHistoryPreparation();

    /** Message thread. The storage for the shape, or how far it has come. */
    Result take (const Shape& shape, Mode mode);

    /** Message thread: nothing is wanted any more (the history already has its shape); what
        was made or is being made is let go, and a failure forgotten. */
    void cancel();

    /** Storage for the shape made on the calling thread, its spare set; without data when the
        allocation failed. */
    AudioRing::Storage makeNow (const Shape& shape) const;

private:
    struct Slot;
    std::shared_ptr<Slot> slot; // shared with a job still making storage, which outlives the owner
};

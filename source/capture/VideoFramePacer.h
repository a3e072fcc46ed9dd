#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

/** Turns pictures captured at irregular times into a video of constant frame rate, over a pool of
    at most maxBuffers pixel buffers identified by index. The capture side asks for a buffer,
    fills it and commits it; the writer side asks which buffer each frame shows. A buffer that is
    shown (current) or waiting in the queue is never handed to the capture, except, with the pool
    full, a waiting one (it was never written): the one that changed least from the picture before
    it, and of those the one that lies closest to its neighbours in time. A writer that falls
    behind by more than the pool thus keeps the pictures in which something appeared, each at its
    own time, and leaves out the ones that showed little new.
    Times are in 100-ns units from any fixed origin; the first captured picture is time zero of
    the take. Thread-safe. */
class VideoFramePacer
{
public:
    struct Counters
    {
        int64_t arrived = 0, repeats = 0, superseded = 0, dropped = 0;
    };

    explicit VideoFramePacer (int framesPerSecond = 60, int maxBuffers = 12);

    /** Capture side. Returns the buffer to paint into, or -1 (the picture is dropped). When the
        index equals the pool size before the call, the caller creates that buffer. */
    int beginCapture (int64_t now);
    /** The picture in that buffer is complete; it arrived at the time given to beginCapture.
        change: how much it differs from the picture captured before it (pictureChange).
        madeAt: when what it shows was made, when known and earlier than its capture (a busy
        thread grabbed it late); it then counts from there, never before the picture before it.
        Waiting pictures grabbed after that moment that showed nothing new (change 0) are left
        out, so that the change shows from its moment.
        awaitedShows: this is the picture in which a change awaited since it was made (a note)
        first shows; a writer that passes over frames still sends it at its own frame. */
    void commitCapture (int index, int64_t change = 0, int64_t madeAt = -1, bool awaitedShows = false);
    /** Instead of committing: the picture is not wanted (it shows nothing new while a change
        made earlier is awaited; the picture before it stays on). Returns false when its buffer
        held a waiting picture, which is then lost: the caller commits it after all. */
    bool discardCapture (int index);

    /** Writer side, constant rate: the buffer frame n shows, or -1 when nothing was captured yet.
        Takes every queued picture that arrived by half a period after the frame's time, except
        that it stops at a picture in which an awaited change first shows (commitCapture): that
        one is shown, at its own frame, and the pictures after it wait for the next call. When
        given, repeated tells whether frame n shows the picture the frame before it showed, and
        firstFrame the earliest frame whose time the picture shown belongs to (n for a writer
        that asks for every frame; earlier for one that passed over frames). */
    int bufferForFrame (int64_t n, bool* repeated = nullptr, int64_t* firstFrame = nullptr);
    /** The frame in which a picture grabbed at the newest committed capture's time would first
        show: how far the capture side has looked at the window (-1 before any picture). A still
        picture sent again later than that would stand for frames nobody looked at, where a
        change made meanwhile (a note on a message thread held back) may still come. */
    int64_t lookedAtFrame() const;
    /** How many frames are due by now: each is written two and a half periods after its time. */
    int64_t dueFrames (int64_t now) const;

    /** How much of the take's time the video leaves out, from now on: later frames show the
        pictures of that much later, and fewer frames fall due. For a take whose sound runs
        behind the clock (the audio device fell behind), so that its pictures stay with their
        sound; set back when the sound catches up, frames repeat until the pictures are due. */
    void setSkipped (int64_t duration);
    int64_t skipped() const;

    /** Frames after close are dropped without counting; the capture side then stops at once. */
    void close();
    bool isClosed() const;

    int64_t frameTime (int64_t n) const;
    int64_t firstFrameTime() const;
    int bufferCount() const;
    Counters counters() const;
    int framesPerSecond() const { return rate; }

private:
    bool isQueued (int index) const;
    /** The latest arrival a picture may have to show in frame n: half a period after its time
        (under the lock). */
    int64_t frameDeadline (int64_t n) const;
    /** The first frame whose deadline a picture arriving at that time meets (under the lock). */
    int64_t firstFrameMeeting (int64_t time) const;

    mutable std::mutex lock;
    const int rate;
    const int capacity;
    int buffers = 0;
    int current = -1;
    int pendingCapture = -1;
    int64_t pendingArrival = 0;
    int64_t pendingCarry = 0;
    bool pendingPaintsOver = false; // the pending capture's buffer held a waiting picture
    int64_t first = -1;
    int64_t skippedTime = 0;
    int64_t lastLook = -1; // the newest committed capture's grab time
    bool closed = false;
    std::vector<int> queue;
    std::vector<int64_t> arrival;
    std::vector<int64_t> change; // from the picture before, including those left out between
    std::vector<char> awaited;   // the picture in which an awaited change first shows (or one left out before it did)
    bool pendingAwaitedCarry = false;
    Counters stats;
};

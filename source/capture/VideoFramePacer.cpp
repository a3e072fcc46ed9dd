#include "capture/VideoFramePacer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

VideoFramePacer::VideoFramePacer (int framesPerSecond, int maxBuffers)
    : rate (framesPerSecond > 0 ? framesPerSecond : 60), capacity (std::max (1, maxBuffers))
{
    queue.reserve ((size_t) capacity);
    arrival.assign ((size_t) capacity, 0);
    change.assign ((size_t) capacity, 0);
    awaited.assign ((size_t) capacity, 0);
}

bool VideoFramePacer::isQueued (int index) const
{
    return std::find (queue.begin(), queue.end(), index) != queue.end();
}

int VideoFramePacer::beginCapture (int64_t now)
{
    std::lock_guard<std::mutex> guard (lock);
    if (closed)
        return -1;
    if (first < 0)
        first = now;
    ++stats.arrived;
    pendingArrival = now - first;
    pendingCarry = 0;
    pendingAwaitedCarry = false;
    pendingPaintsOver = false;

    for (int i = 0; i < buffers; ++i)
        if (i != current && ! isQueued (i))
            return pendingCapture = i;
    if (buffers < capacity)
        return pendingCapture = buffers++;
    if (! queue.empty())
    {
        // The writer is behind by the whole pool: a waiting picture is painted over. The one
        // that changed least from the picture before it goes, so that a change (a key lit) stays
        // at its own time however far the writer is behind; among equals (a still window, or
        // pictures that all move alike), the one whose neighbours lie closest together, so that
        // the waiting pictures thin out evenly over the backlog (painting over the newest each
        // time would keep the old pictures and show every change only once the writer caught up).
        // Until the writer has taken a picture, the oldest waiting one is the take's first frame
        // (time zero, which the sound starts with): it is never painted over.
        const size_t keptFirst = current < 0 && queue.size() > 1 ? 1 : 0;
        size_t victim = keptFirst;
        int64_t least = INT64_MAX, narrowest = INT64_MAX;
        for (size_t i = keptFirst; i < queue.size(); ++i)
        {
            const int previous = i > 0 ? queue[i - 1] : (current >= 0 ? current : queue[i]);
            const int64_t before = arrival[(size_t) previous];
            const int64_t after = i + 1 < queue.size() ? arrival[(size_t) queue[i + 1]] : pendingArrival;
            const int64_t changed = change[(size_t) queue[i]];
            if (changed < least || (changed == least && after - before <= narrowest))
            {
                least = changed;
                narrowest = after - before;
                victim = i;
            }
        }
        // What the left-out picture showed new, the next one shows: it carries its change.
        const int index = queue[victim];
        if (victim + 1 < queue.size())
        {
            change[(size_t) queue[victim + 1]] += least;
            awaited[(size_t) queue[victim + 1]] |= awaited[(size_t) index];
        }
        else
        {
            pendingCarry = least;
            pendingAwaitedCarry = awaited[(size_t) index] != 0;
        }
        queue.erase (queue.begin() + (std::ptrdiff_t) victim);
        ++stats.superseded;
        pendingPaintsOver = true;
        return pendingCapture = index;
    }
    ++stats.dropped;
    return pendingCapture = -1;
}

void VideoFramePacer::commitCapture (int index, int64_t changeFromBefore, int64_t madeAt, bool awaitedShows)
{
    std::lock_guard<std::mutex> guard (lock);
    if (closed || index < 0 || index != pendingCapture)
        return;
    auto at = pendingArrival;
    if (madeAt >= 0 && madeAt - first < at)
    {
        const auto made = std::max<int64_t> (0, madeAt - first);
        // Waiting pictures that were grabbed after the change was made but show nothing new
        // showed what the picture before them did: they go, so that the change shows from when
        // it was made rather than after them. The take's first picture stays.
        int64_t floor = current >= 0 ? arrival[(size_t) current] : 0;
        while (! queue.empty())
        {
            const int back = queue.back();
            const bool firstPicture = current < 0 && queue.size() == 1;
            if (firstPicture || change[(size_t) back] != 0 || arrival[(size_t) back] <= made)
            {
                floor = arrival[(size_t) back];
                break;
            }
            queue.pop_back();
            ++stats.superseded;
        }
        at = std::max (floor, made);
    }
    lastLook = std::max (lastLook, pendingArrival);
    arrival[(size_t) index] = at;
    change[(size_t) index] = (changeFromBefore > 0 ? changeFromBefore : 0) + pendingCarry;
    awaited[(size_t) index] = awaitedShows || pendingAwaitedCarry ? 1 : 0;
    pendingCarry = 0;
    pendingAwaitedCarry = false;
    if (! isQueued (index))
        queue.push_back (index);
    pendingCapture = -1;
}

bool VideoFramePacer::discardCapture (int index)
{
    std::lock_guard<std::mutex> guard (lock);
    if (closed || index < 0 || index != pendingCapture || pendingPaintsOver)
        return false;
    pendingCapture = -1;
    ++stats.dropped;
    return true;
}

int64_t VideoFramePacer::frameTime (int64_t n) const
{
    return (n * 10000000 + rate - 1) / rate;
}

int VideoFramePacer::bufferForFrame (int64_t n, bool* repeated, int64_t* firstFrame)
{
    std::lock_guard<std::mutex> guard (lock);
    const int64_t deadline = frameDeadline (n);
    int removed = 0, last = -1;
    while (! queue.empty() && queue.front() != pendingCapture && arrival[(size_t) queue.front()] <= deadline)
    {
        last = queue.front();
        queue.erase (queue.begin());
        ++removed;
        // A writer that passed over frames takes several pictures here and shows only one: the
        // picture in which an awaited change (a note) first shows is that one, so that it keeps
        // its own frame; the pictures after it go to the next frame asked for.
        if (awaited[(size_t) last] != 0)
        {
            awaited[(size_t) last] = 0;
            break;
        }
    }
    if (repeated != nullptr)
        *repeated = removed == 0;
    if (removed > 0)
    {
        current = last;
        stats.superseded += removed - 1;
    }
    else if (current >= 0)
    {
        ++stats.repeats;
    }
    if (firstFrame != nullptr)
        *firstFrame = removed > 0 ? std::min (n, firstFrameMeeting (arrival[(size_t) current])) : n;
    return current;
}

int64_t VideoFramePacer::frameDeadline (int64_t n) const
{
    return skippedTime + 10000000 / (2 * rate) + frameTime (n);
}

int64_t VideoFramePacer::firstFrameMeeting (int64_t time) const
{
    const int64_t since = time - frameDeadline (0);
    int64_t m = since <= 0 ? 0 : since * rate / 10000000;
    while (frameDeadline (m) < time)
        ++m;
    return m;
}

int64_t VideoFramePacer::lookedAtFrame() const
{
    std::lock_guard<std::mutex> guard (lock);
    return lastLook < 0 ? -1 : firstFrameMeeting (lastLook);
}

int64_t VideoFramePacer::dueFrames (int64_t now) const
{
    std::lock_guard<std::mutex> guard (lock);
    if (first < 0)
        return 0;
    const int64_t d = (now - first - skippedTime) - 20000000 / rate - 10000000 / (2 * rate);
    return d < 0 ? 0 : 1 + d * rate / 10000000;
}

void VideoFramePacer::setSkipped (int64_t duration)
{
    std::lock_guard<std::mutex> guard (lock);
    skippedTime = duration > 0 ? duration : 0;
}

int64_t VideoFramePacer::skipped() const
{
    std::lock_guard<std::mutex> guard (lock);
    return skippedTime;
}

void VideoFramePacer::close()
{
    std::lock_guard<std::mutex> guard (lock);
    closed = true;
}

bool VideoFramePacer::isClosed() const
{
    std::lock_guard<std::mutex> guard (lock);
    return closed;
}

int64_t VideoFramePacer::firstFrameTime() const
{
    std::lock_guard<std::mutex> guard (lock);
    return first;
}

int VideoFramePacer::bufferCount() const
{
    std::lock_guard<std::mutex> guard (lock);
    return buffers;
}

VideoFramePacer::Counters VideoFramePacer::counters() const
{
    std::lock_guard<std::mutex> guard (lock);
    return stats;
}

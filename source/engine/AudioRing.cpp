#include "engine/AudioRing.h"

#include "engine/MemoryPages.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace
{
/** Copies count frames out of a ring of capacity frames, starting at start and wrapping to the front. */
void copyFromRing (float* destination, const float* ring, int capacity, int start, int count)
{
    const int firstPart = std::min (count, capacity - start);
    std::memcpy (destination, ring + start, sizeof (float) * (size_t) firstPart);
    if (count > firstPart)
        std::memcpy (destination + firstPart, ring, sizeof (float) * (size_t) (count - firstPart));
}

/** Copies count frames into a ring of capacity frames, starting at start and wrapping to the front. */
void copyIntoRing (float* ring, int capacity, int start, const float* source, int count)
{
    const int firstPart = std::min (count, capacity - start);
    std::memcpy (ring + start, source, sizeof (float) * (size_t) firstPart);
    if (count > firstPart)
        std::memcpy (ring, source + firstPart, sizeof (float) * (size_t) (count - firstPart));
}
} // namespace

AudioRing::Storage AudioRing::allocate (double sampleRate, double seconds, int channels)
{
    Storage s;
    s.channels = std::max (channels, 1);
    seconds = std::clamp (seconds, 1.0, 600.0);
    const auto n = (int64_t) (seconds * sampleRate);
    int64_t frames = 32768;
    while (frames < n && (frames << 1) * s.channels <= maxSamples)
        frames <<= 1;
    return allocateFrames ((int) frames, s.channels);
}

AudioRing::Storage AudioRing::allocateFrames (int count, int numChannels)
{
    Storage s;
    s.channels = std::max (numChannels, 1);
    s.frames = std::max (count, 1);
    const auto samples = (size_t) s.frames * (size_t) s.channels;
    s.data.reset (new float[samples]);
    // Megabytes: backed in one request, then zeroed, rather than faulted in page by page.
    harmolux::populatePages (s.data.get(), samples * sizeof (float));
    std::fill (s.data.get(), s.data.get() + samples, 0.0f);
    return s;
}

void AudioRing::copyFramesInto (Storage& destination, int64_t base, int64_t first, int64_t end, const std::vector<int>& sourceChannels) const
{
    const int capacity = frames.load (std::memory_order_acquire);
    if (capacity == 0 || destination.data == nullptr || destination.frames <= 0 || end <= first)
        return;
    const auto sourceOf = [&] (int c)
    {
        if (sourceChannels.empty())
            return c < channels ? c : -1;
        const int from = c < (int) sourceChannels.size() ? sourceChannels[(size_t) c] : -1;
        return from < channels ? from : -1;
    };
    const int into = destination.frames;
    // Only the newest frames of the range fit; each piece is contiguous in both rings.
    for (int64_t f = std::max (first, end - into); f < end;)
    {
        const int from = (int) (f % capacity), to = (int) ((f - base) % into);
        const int count = (int) std::min<int64_t> ({ end - f, (int64_t) (capacity - from), (int64_t) (into - to) });
        for (int c = 0; c < destination.channels; ++c)
            if (const int source = sourceOf (c); source >= 0)
                std::memcpy (destination.data.get() + (size_t) c * (size_t) into + (size_t) to,
                             storage.get() + (size_t) source * (size_t) capacity + (size_t) from, sizeof (float) * (size_t) count);
        f += count;
    }
}

AudioRing::Storage AudioRing::swapKeepingNewest (Storage fresh, int64_t reserve, const std::function<void (bool)>& stopWriter,
                                                 const std::vector<int>& sourceChannels)
{
    const int64_t capacity = getFrames();
    int64_t base = 0, copiedUpTo = 0;
    if (capacity > 0)
    {
        // The bulk is read while the writer goes on, which is safe: the oldest frame read sits
        // `reserve` frames further from the writer's next slots than a whole ring, so the writer
        // reaches any of them only after writing `reserve` frames more. A copy slower than that
        // (or a block longer) is found below, where the writer stands still with all it wrote
        // counted, and what it may have overwritten is read again.
        copiedUpTo = getTotalFrames();
        const auto count = std::clamp<int64_t> (std::min<int64_t> (fresh.frames, capacity - reserve), 0, copiedUpTo);
        base = copiedUpTo - count;
        copyFramesInto (fresh, base, base, copiedUpTo, sourceChannels);
    }

    stopWriter (true);
    if (capacity > 0)
    {
        const auto end = getTotalFrames();
        if (base < end - capacity)
        {
            // The writer came round to frames the bulk copy read (a stall far longer than the
            // reserve): they are taken again, now that it stands still.
            base = std::max<int64_t> (end - std::min<int64_t> (fresh.frames, capacity), 0);
            copiedUpTo = base;
        }
        copyFramesInto (fresh, base, copiedUpTo, end, sourceChannels);
        fresh.held = end - base;
    }
    auto old = swapStorage (std::move (fresh), 0.0);
    stopWriter (false);
    return old;
}

AudioRing::Storage AudioRing::swapStorage (Storage newStorage, double rate)
{
    Storage old;
    old.data = std::move (storage);
    old.frames = frames.load();
    old.channels = channels;
    old.held = totalFrames.load();

    old.spare = spare;

    storage = std::move (newStorage.data);
    channels = newStorage.channels;
    spare = std::clamp (newStorage.spare, 0, std::max (newStorage.frames - 1, 0));
    if (rate > 0)
        sampleRate = rate;
    const auto held = storage != nullptr && newStorage.frames > 0 ? std::max<int64_t> (newStorage.held, 0) : 0;
    writeIndex = newStorage.frames > 0 ? (int) (held % newStorage.frames) : 0;
    claimedTotal.store (held, std::memory_order_relaxed);
    totalFrames.store (held, std::memory_order_release);
    frames.store (storage != nullptr ? newStorage.frames : 0, std::memory_order_release);
    return old;
}

void AudioRing::resize (double rate, double seconds, int numChannels)
{
    auto old = swapStorage (allocate (rate, seconds, numChannels), rate);
    old.data.reset();
}

void AudioRing::clear()
{
    writeIndex = 0;
    claimedTotal.store (0, std::memory_order_relaxed);
    totalFrames.store (0, std::memory_order_release);
}

void AudioRing::write (const float* const* channelData, int numChannels, int numFrames)
{
    const int capacity = frames.load (std::memory_order_relaxed);
    if (capacity == 0 || channelData == nullptr || numChannels <= 0 || numFrames <= 0)
        return;

    const int n = std::min (channels, numChannels);
    const int count = std::min (numFrames, capacity);

    // Told before the samples change (the fence keeps the order for a reader that checks the
    // claim after its copy), so that no reader takes a half-written slot for an old frame.
    claimedTotal.store (totalFrames.load (std::memory_order_relaxed) + count, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);

    for (int c = 0; c < n; ++c)
        if (const float* src = channelData[c])
            copyIntoRing (storage.get() + (size_t) c * (size_t) capacity, capacity, writeIndex, src, count);

    writeIndex = (writeIndex + count) % capacity;
    totalFrames.fetch_add (count, std::memory_order_release);
}

int AudioRing::readLatest (float* const* destinations, int numChannels, int numFrames) const
{
    const int capacity = frames.load (std::memory_order_acquire);
    if (capacity == 0 || destinations == nullptr || numChannels <= 0 || numFrames <= 0)
        return 0;

    const int64_t total = totalFrames.load (std::memory_order_acquire);
    const int avail = (int) std::min<int64_t> ({ total, (int64_t) capacity, (int64_t) numFrames });
    const int pad = numFrames - avail;
    const int start = (int) ((total - avail) % capacity);
    const int copied = std::min (channels, numChannels);

    for (int c = 0; c < numChannels; ++c)
    {
        float* dst = destinations[c];
        if (dst == nullptr)
            continue;
        std::fill (dst, dst + pad, 0.0f);
        if (c >= copied)
        {
            std::fill (dst + pad, dst + pad + avail, 0.0f);
            continue;
        }
        copyFromRing (dst + pad, storage.get() + (size_t) c * (size_t) capacity, capacity, start, avail);
    }
    return avail;
}

int AudioRing::readNewestIntact (float* const* destinations, int numChannels, int numFrames) const
{
    const int capacity = frames.load (std::memory_order_acquire);
    if (capacity == 0 || destinations == nullptr || numChannels <= 0 || numFrames <= 0)
        return 0;

    const int64_t end = totalFrames.load (std::memory_order_acquire);
    const int count = (int) std::min<int64_t> ({ end, (int64_t) getReadableFrames(), (int64_t) numFrames });
    const int pad = numFrames - count;
    const int copied = std::min (channels, numChannels);
    for (int c = 0; c < numChannels; ++c)
        if (float* dst = destinations[c])
            std::fill (dst, dst + (c < copied ? pad : numFrames), 0.0f);

    // Pieces of a few hundred kilobytes: the check after each finds the writer before it has
    // come far into the frames still to copy.
    constexpr int pieceFrames = 8192;
    int64_t first = end - count; // the clip is the frames first .. first + count - 1
    int done = 0;                // of which the oldest `done` are in place, checked intact
    while (done < count)
    {
        const int64_t f = first + done;
        const int slot = (int) (f % capacity);
        const int n = std::min ({ pieceFrames, count - done, capacity - slot });
        for (int c = 0; c < copied; ++c)
            if (float* dst = destinations[c])
                std::memcpy (dst + pad + done, storage.get() + (size_t) c * (size_t) capacity + (size_t) slot, sizeof (float) * (size_t) n);

        // Frames below claimed - capacity sit in slots the writer has written, or is writing,
        // since the copy began; any later frame was read as it was.
        std::atomic_thread_fence (std::memory_order_acquire);
        if (f >= claimedTotal.load (std::memory_order_relaxed) - capacity)
        {
            done += n;
            continue;
        }
        // The writer reached this piece (the reader was held up longer than the spare lasts):
        // the clip becomes the newest frames now, and what was read of them stays.
        const int64_t newFirst = totalFrames.load (std::memory_order_acquire) - count;
        const int keep = (int) std::max<int64_t> (f - newFirst, 0);
        for (int c = 0; c < copied; ++c)
            if (float* dst = destinations[c]; dst != nullptr && keep > 0)
                std::memmove (dst + pad, dst + pad + (f - first) - keep, sizeof (float) * (size_t) keep);
        first = newFirst;
        done = keep;
    }
    return count;
}

int AudioRing::readFrom (int64_t& position, float* const* destinations, int numChannels, int numFrames) const
{
    const int capacity = frames.load (std::memory_order_acquire);
    if (capacity == 0 || destinations == nullptr || numChannels <= 0 || numFrames <= 0)
        return 0;

    const int64_t total = totalFrames.load (std::memory_order_acquire);
    if (position < total - capacity)
        position = std::max<int64_t> (total - capacity, 0);
    if (position >= total)
        return 0;

    const int count = (int) std::min<int64_t> (numFrames, total - position);
    const int start = (int) (position % capacity);
    const int copied = std::min (channels, numChannels);

    for (int c = 0; c < numChannels; ++c)
    {
        float* dst = destinations[c];
        if (dst == nullptr)
            continue;
        if (c >= copied)
        {
            std::fill (dst, dst + count, 0.0f);
            continue;
        }
        copyFromRing (dst, storage.get() + (size_t) c * (size_t) capacity, capacity, start, count);
    }
    position += count;
    return count;
}

// ---------------------------------------------------------------------------------------------

namespace
{
float* allocateAlignedZeroed (int count)
{
    auto* p = static_cast<float*> (std::aligned_alloc (32, sizeof (float) * (size_t) count));
    std::fill (p, p + count, 0.0f);
    return p;
}
} // namespace

AnalysisTap::AnalysisTap()
    : left (allocateAlignedZeroed (capacity)), right (allocateAlignedZeroed (capacity))
{
}

void AnalysisTap::setSampleRate (double rate)
{
    if (rate > 0)
        sampleRate.store (rate, std::memory_order_release);
}

void AnalysisTap::write (const float* const* channelData, int numChannels, int numFrames)
{
    if (channelData == nullptr || numChannels <= 0 || numFrames <= 0)
        return;

    const float* l = channelData[0];
    const float* r = numChannels > 1 ? channelData[1] : channelData[0];
    if (l == nullptr || r == nullptr)
        return;

    int index = writeIndex.load (std::memory_order_relaxed);
    float* dl = left.get();
    float* dr = right.get();
    for (int i = 0; i < numFrames; ++i)
    {
        dl[index] = l[i];
        dr[index] = r[i];
        index = (index + 1) & (capacity - 1);
    }
    writeIndex.store (index, std::memory_order_release);
    totalFrames.fetch_add ((uint64_t) numFrames, std::memory_order_release);
    hasData.store (true, std::memory_order_release);
}

bool AnalysisTap::readLatest (float* destLeft, float* destRight, int count) const
{
    count = std::min (count, capacity);
    if (count <= 0)
        return false;

    if (! hasData.load (std::memory_order_acquire))
    {
        if (destLeft != nullptr)
            std::fill (destLeft, destLeft + count, 0.0f);
        if (destRight != nullptr)
            std::fill (destRight, destRight + count, 0.0f);
        return false;
    }

    const int start = (writeIndex.load (std::memory_order_acquire) - count) & (capacity - 1);
    if (destLeft != nullptr)
        copyFromRing (destLeft, left.get(), capacity, start, count);
    if (destRight != nullptr)
        copyFromRing (destRight, right.get(), capacity, start, count);
    return true;
}

int AnalysisTap::readEndingAt (uint64_t endTotal, int count, float* destLeft, float* destRight) const
{
    count = std::min (count, capacity);
    if (count <= 0)
        return 0;

    auto zeroFront = [&] (int n)
    {
        if (destLeft != nullptr)
            std::fill (destLeft, destLeft + n, 0.0f);
        if (destRight != nullptr)
            std::fill (destRight, destRight + n, 0.0f);
    };

    // Frames past the published total are not there yet.
    endTotal = std::min (endTotal, totalFrames.load (std::memory_order_acquire));
    const uint64_t first = endTotal > (uint64_t) count ? endTotal - (uint64_t) count : 0;
    const int available = (int) (endTotal - first);
    const int pad = count - available;
    zeroFront (pad);
    if (available > 0)
    {
        // Frame number f sits in slot f mod capacity (the write index is the total modulo the
        // capacity), so the slots follow from the frame numbers alone.
        const int start = (int) (first & (uint64_t) (capacity - 1));
        if (destLeft != nullptr)
            copyFromRing (destLeft + pad, left.get(), capacity, start, available);
        if (destRight != nullptr)
            copyFromRing (destRight + pad, right.get(), capacity, start, available);
    }

    // Whatever the writer published meanwhile has replaced the frames a whole ring older.
    const uint64_t now = totalFrames.load (std::memory_order_acquire);
    const uint64_t oldestKept = now > (uint64_t) capacity ? now - (uint64_t) capacity : 0;
    if (first >= oldestKept)
        return available;
    const int lost = (int) std::min<uint64_t> (oldestKept - first, (uint64_t) available);
    zeroFront (pad + lost);
    return available - lost;
}

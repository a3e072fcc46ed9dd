#include "engine/SourceHub.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
/** Copies count frames of a ring channel, starting at index from, to a contiguous array. */
void copyOut (const std::vector<float>& ring, int from, int count, float* dest)
{
    const int capacity = (int) ring.size();
    const int first = std::min (count, capacity - from);
    std::memcpy (dest, ring.data() + from, sizeof (float) * (size_t) first);
    if (count > first)
        std::memcpy (dest + first, ring.data(), sizeof (float) * (size_t) (count - first));
}

/** Copies count frames into a ring channel from index to onwards, wrapping at its end. */
void copyIn (std::vector<float>& ring, int to, int count, const float* src)
{
    const int capacity = (int) ring.size();
    const int first = std::min (count, capacity - to);
    std::memcpy (ring.data() + to, src, sizeof (float) * (size_t) first);
    if (count > first)
        std::memcpy (ring.data(), src + first, sizeof (float) * (size_t) (count - first));
}
} // namespace

SourceHub::SourceHub()
{
    slots[appSlot].active = true;
    for (int i = 0; i < 3; ++i)
        slots[(size_t) i].trackMask = 1u; // slots 0, 1 and 2 go to record track 1
}

void SourceHub::prepare (double rate, int size, bool withCaptureRings)
{
    sampleRate = rate > 0 ? rate : 44100.0;
    blockSize = std::max (size, 1);
    const int capacity = sampleRate <= 16384.0 ? 16384 : juce::nextPowerOfTwo ((int) sampleRate);

    for (int i = 0; i < numSlots; ++i)
    {
        auto& s = slots[(size_t) i];
        // The app slot is mixed by the audio callback itself and never pushed into.
        const bool ring = withCaptureRings && isExternalSlot (i);
        s.capacity = capacity;
        s.readIndex = 0;
        s.writeIndex = 0;
        s.left.assign (ring ? (size_t) capacity : 0, 0.0f);
        s.right.assign (ring ? (size_t) capacity : 0, 0.0f);
        s.left.shrink_to_fit();
        s.right.shrink_to_fit();
        s.readerResetRequested = false;
        resetReaderSide (s, 0);
        s.largestPush = 0;
        s.overruns = 0;
    }

    scratchLeft.assign ((size_t) blockSize * 8 + 8, 0.0f);
    scratchRight.assign ((size_t) blockSize * 8 + 8, 0.0f);
    resampledLeft.assign ((size_t) blockSize, 0.0f);
    resampledRight.assign ((size_t) blockSize, 0.0f);
    for (auto& limiter : recordLimiters)
    {
        limiter.setSampleRate (sampleRate);
        limiter.reset();
    }
}

void SourceHub::resetReaderSide (Slot& s, int readFrom)
{
    s.readIndex.store (readFrom, std::memory_order_release);
    s.resamplerLeft.reset();
    s.resamplerRight.reset();
    s.primed = false;
    s.targetFill = 0;
    s.blocksSinceAdjust = 0;
    s.smoothedFill = 0.0;
    s.settledBlocks = 0;
    s.settledFrames = 0.0;
    s.settlingLength = 0;
    s.settlingClockOnly = false;
    s.fillBias = 0.0;
    s.clockReference = 0.0;
    s.playedOff = 0.0;
    s.ordinaryPush = 0;
    s.lastWrite = readFrom;
    s.quietFrames = 0;
    s.holding = false;
    s.heldSinceArrival = 0;
    s.acquiringSeconds = acquisitionSeconds;
    s.drift = 0.0;
    s.underruns = 0;
    s.trims = 0;
    s.lastCushion = 0;
    s.lastFill = 0;
}

void SourceHub::push (int slot, const float* const* channels, int numChannels, int numFrames, double rate)
{
    if (! isExternalSlot (slot) || channels == nullptr || numChannels <= 0 || numFrames <= 0)
        return;
    auto& s = slots[(size_t) slot];
    if (rate > 0)
        s.sourceRate.store (rate, std::memory_order_relaxed);

    const float* inLeft = channels[0];
    const float* inRight = numChannels >= 2 && channels[1] != nullptr ? channels[1] : inLeft;
    if (inLeft == nullptr || s.left.empty())
        return;

    if (numFrames > s.largestPush.load (std::memory_order_relaxed))
        s.largestPush.store (numFrames, std::memory_order_relaxed);

    const int mask = s.capacity - 1;
    const int write = s.writeIndex.load (std::memory_order_relaxed);
    const int read = s.readIndex.load (std::memory_order_acquire);
    const int fill = (write - read) & mask;
    const int space = s.capacity - 1 - fill;
    int n = numFrames;
    if (n > space)
    {
        s.overruns.fetch_add (1, std::memory_order_relaxed);
        n = space;
    }
    if (n <= 0)
        return;

    copyIn (s.left, write, n, inLeft);
    copyIn (s.right, write, n, inRight);
    s.writeIndex.store ((write + n) & mask, std::memory_order_release);
}

void SourceHub::reset (int slot)
{
    if (! isExternalSlot (slot))
        return;
    auto& s = slots[(size_t) slot];
    // Only the producer's half is touched here; the audio thread drops what the ring holds up to
    // this write position, and resets its resampler and cushion, when it next mixes the slot.
    s.largestPush = 0;
    s.overruns = 0;
    s.underruns = 0;
    s.trims = 0;
    s.drift = 0.0;
    s.lastCushion = 0;
    s.lastFill = 0;
    s.readerResetIndex.store (s.writeIndex.load (std::memory_order_relaxed), std::memory_order_relaxed);
    s.readerResetRequested.store (true, std::memory_order_release);
}

void SourceHub::mixInto (juce::AudioBuffer<float>& mix, juce::AudioBuffer<float>* recordTracks, int numFrames)
{
    const int length = std::min ({ numFrames, blockSize, mix.getNumSamples() });
    if (length <= 0 || mix.getNumChannels() < 2)
        return;
    mix.getWritePointer (0); // the mix is no longer known to be silent
    juce::AudioBuffer<float>* tracks = nullptr;
    if (recordTracks != nullptr && recordTracks->getNumChannels() >= 8 && recordTracks->getNumSamples() >= length)
    {
        tracks = recordTracks;
        tracks->getWritePointer (0);
    }

    for (int i = 1; i < numSlots; ++i)
    {
        auto& s = slots[(size_t) i];
        if (s.readerResetRequested.exchange (false, std::memory_order_acquire))
            resetReaderSide (s, s.readerResetIndex.load (std::memory_order_relaxed));
        if (! s.active.load (std::memory_order_relaxed))
        {
            s.primed = false;
            continue;
        }
        mixSlot (s, mix, tracks, length);
    }

    // The instrument, the click in the capture, the desktop and the input summed can pass full
    // scale, which a 16-bit file or the take's AAC would clip: each track is held within it as
    // the output is, untouched while it stays below.
    if (tracks != nullptr)
        for (size_t t = 0; t < recordLimiters.size(); ++t)
            recordLimiters[t].process (tracks->getArrayOfWritePointers() + 2 * t, 2, 0, length);
}

void SourceHub::startSettling (Slot& s, double clockFill, int length, bool clockOnly)
{
    s.smoothedFill = clockFill;
    s.settledBlocks = 0;
    s.settledFrames = 0.0;
    // Taken once: a length worked out from each block's own size would jump past the count
    // when the host's blocks vary, and the reference would never be set.
    s.settlingLength = settlingBlocks (length);
    s.settlingClockOnly = clockOnly;
}

void SourceHub::mixSlot (Slot& s, juce::AudioBuffer<float>& mix, juce::AudioBuffer<float>* tracks, int length)
{
    const double rate = s.sourceRate.load (std::memory_order_relaxed);
    const double ratio = rate / sampleRate;
    if (! (rate > 0) || ! (ratio > 0) || s.left.empty())
        return;

    const int mask = s.capacity - 1;
    int read = s.readIndex.load (std::memory_order_relaxed);
    const int write = s.writeIndex.load (std::memory_order_acquire);
    int fill = (write - read) & mask;
    const bool arrived = write != s.lastWrite;
    s.lastWrite = write;

    // Limits, in source frames.
    const int minCushion = std::max (2 * s.largestPush.load (std::memory_order_relaxed), (int) (rate * 0.008));
    const int step = std::max (minCushion / 2, (int) (rate * 0.004));
    const int maxCushion = std::max ((int) (rate * 0.15), 4 * minCushion);
    const int decayBlocks = std::max ((int) (sampleRate * 30.0 / std::max (length, 1)), 64);

    const int cushion = s.targetFill > 0 ? juce::jlimit (minCushion, maxCushion, s.targetFill)
                                         : std::min (minCushion, maxCushion);
    s.targetFill = cushion;
    const int need = (int) std::ceil (length * ratio);

    if (! s.primed)
    {
        if (fill < cushion + need + 4)
            return;
        s.primed = true;
        s.blocksSinceAdjust = 0;
        // The clock estimate is kept: a ring that ran dry says the source was late, not that its
        // clock changed (a new source or stream resets the slot).
        // Start at the cushion: what came in beyond it while priming (up to one push) is
        // skipped, or the speed control would spend seconds playing it off a few tenths of a
        // percent sharp.
        if (const int start = cushion + need + 4; fill > start)
        {
            read = (read + fill - start) & mask;
            s.readIndex.store (read, std::memory_order_release);
            fill = start;
        }
        if (s.ordinaryPush == 0)
            s.ordinaryPush = std::max (1, s.largestPush.load (std::memory_order_relaxed));
        s.playedOff = 0.0;
        s.quietFrames = 0;
        s.holding = false;
        startSettling (s, fill - need, length, false);
    }

    const int desired = cushion + need + 4;
    // The fill is followed less the block's own need: a host's blocks may vary in size, and
    // the fill at a block's start does not follow the size of that block, so a fill held
    // against each block's own desired fill would read every size change as drift.
    const int beyondNeed = fill - need, desiredBeyondNeed = cushion + 4;
    // The fill the clock estimate reads: what the fill correction and trims took is added back,
    // so it moves only with the source's clock against the estimate.
    const double clockFill = beyondNeed + s.playedOff;

    // A stall: nothing has arrived for longer than a push and a block take. The dip it makes
    // in the fill, and the burst that makes it up, say nothing of the source's clock: the
    // estimate is held until the fill is back where it was. A stall that lost audio leaves the
    // fill lower for good: after a settling time of pushes the reference is learnt again.
    const int stallBand = s.ordinaryPush + need;
    s.quietFrames = arrived ? 0 : s.quietFrames + need;
    if (! s.holding && s.quietFrames > stallBand)
    {
        s.holding = true;
        s.heldSinceArrival = 0;
    }
    else if (s.holding && s.quietFrames == 0)
    {
        if (clockFill >= s.smoothedFill - stallBand)
            s.holding = false;
        else if (++s.heldSinceArrival >= s.settlingLength)
        {
            // A fill bias not yet learnt (a stall while the slot first settled) is learnt too.
            s.holding = false;
            startSettling (s, clockFill, length, s.settledBlocks >= s.settlingLength);
        }
    }

    double drift = s.drift.load (std::memory_order_relaxed);
    const bool settled = s.settledBlocks >= s.settlingLength;
    if (s.holding)
    {
        // Neither the fill's mean nor the estimate learns from a stalled source.
    }
    else if (! settled)
    {
        // Each priming learns where the fill sits, over two seconds at the estimate's speed.
        // Pushes and blocks tick at their own periods, so the fill seen at a block's start is a
        // sawtooth whose mean lies up to half a push away from the fill at priming; taken for
        // drift, that offset would bend the pitch by tenths of a percent for the seconds it
        // takes to play off. The reference is set where the estimate, as it stands, is right.
        // The mean is weighted by each block's length, as the smoothing after it is: with
        // blocks of varying size, a mean of one weight per block sat elsewhere, and the
        // estimate went hundreds of ppm off while the fill walked over to where it smooths.
        ++s.settledBlocks;
        s.settledFrames += length;
        s.smoothedFill += (clockFill - s.smoothedFill) * length / s.settledFrames;
        if (s.settledBlocks == s.settlingLength)
        {
            s.clockReference = s.smoothedFill - drift / clockGain (s, rate);
            if (! s.settlingClockOnly)
                s.fillBias = juce::jlimit (-0.5 * cushion, 0.5 * cushion, s.smoothedFill - s.playedOff - desiredBeyondNeed);
        }
    }
    else
    {
        // Time constants in seconds, not blocks: with a fixed share per block, the loop's speed
        // and damping changed with the host's block size.
        const double blockSeconds = length / sampleRate;
        s.smoothedFill += (clockFill - s.smoothedFill) * std::min (1.0, blockSeconds / fillSmoothingSeconds);
        if (s.acquiringSeconds > 0.0 && (s.acquiringSeconds -= blockSeconds) <= 0.0)
            s.clockReference = s.smoothedFill - drift / clockGain (s, rate); // the estimate goes on from where it is
        const double error = juce::jlimit (-maxClockEstimate, maxClockEstimate, (s.smoothedFill - s.clockReference) * clockGain (s, rate));
        drift += (error - drift) * std::min (1.0, blockSeconds / estimateSmoothingSeconds);
        s.drift.store (drift, std::memory_order_relaxed);
    }
    // A fuller ring than the cushion plays faster, by at most 200 ppm beyond the clock.
    const double correction = ! settled ? 0.0
                                        : juce::jlimit (-maxFillCorrection, maxFillCorrection,
                                                        (s.smoothedFill - s.playedOff - desiredBeyondNeed - s.fillBias)
                                                            / std::max ((double) cushion, 1.0) * 0.005);
    const double speed = (1.0 + drift + correction) * ratio;
    const int needed = (int) std::ceil (length * speed) + 4;

    s.lastCushion.store (cushion, std::memory_order_relaxed);
    s.lastFill.store (fill, std::memory_order_relaxed);

    int available = fill;
    if (fill > desired + 4 * cushion)
    {
        read = (read + fill - desired) & mask;
        s.readIndex.store (read, std::memory_order_release);
        s.playedOff += fill - desired;
        s.blocksSinceAdjust = 0;
        s.trims.fetch_add (1, std::memory_order_relaxed);
        available = desired;
    }
    else if (++s.blocksSinceAdjust >= decayBlocks)
    {
        s.blocksSinceAdjust = 0;
        s.targetFill = std::max (minCushion, s.targetFill - step);
    }

    // The resampler works on a contiguous copy, so it needs no wrap logic.
    const int scratchLength = (int) scratchLeft.size();
    const int shown = (s.writeIndex.load (std::memory_order_acquire) - s.readIndex.load (std::memory_order_relaxed)) & mask;
    const int copied = std::min ({ available, scratchLength, shown });
    if (copied > 0)
    {
        copyOut (s.left, read, copied, scratchLeft.data());
        copyOut (s.right, read, copied, scratchRight.data());
    }

    int count = length;
    if (available < needed)
    {
        count = std::min (length, (int) std::floor ((available - 4) / speed));
        s.blocksSinceAdjust = 0;
        s.targetFill = std::min (s.targetFill + step, maxCushion);
        s.underruns.fetch_add (1, std::memory_order_relaxed);
        // The ring has run dry: its source is late or away (stopped, between two streams, its
        // server busy). The slot plays what it has, then waits silently until the larger cushion
        // is queued and primes again, keeping its estimate and learning its fill afresh. The
        // blocks it misses say nothing of the source's clock; playing on from an empty ring
        // would instead underrun block after block and refill the cushion by playing slowly, a
        // pitch bent by up to half a percent for the tens of seconds that takes.
        s.primed = false;
        if (count <= 0)
            return;
    }

    const int consumed = s.resamplerLeft.process (speed, scratchLeft.data(), resampledLeft.data(), count);
    s.playedOff += correction * count * ratio;
    s.resamplerRight.process (speed, scratchRight.data(), resampledRight.data(), count);
    read = (read + std::min (consumed, copied)) & mask;
    s.readIndex.store (read, std::memory_order_release);

    if (count < length)
    {
        // A short block ends at silence instead of a click.
        const int fade = std::min (count, 32);
        for (int k = 1; k <= fade; ++k)
        {
            const float g = 1.0f - (float) k / (float) fade;
            resampledLeft[(size_t) (count - fade + k - 1)] *= g;
            resampledRight[(size_t) (count - fade + k - 1)] *= g;
        }
    }

    const float gain = s.gain.load (std::memory_order_relaxed);
    juce::FloatVectorOperations::addWithMultiply (mix.getWritePointer (0), resampledLeft.data(), gain, count);
    juce::FloatVectorOperations::addWithMultiply (mix.getWritePointer (1), resampledRight.data(), gain, count);
    if (tracks != nullptr)
    {
        const uint32_t routed = s.trackMask.load (std::memory_order_relaxed);
        for (int t = 0; t < 4; ++t)
            if ((routed >> t) & 1u)
            {
                juce::FloatVectorOperations::addWithMultiply (tracks->getWritePointer (2 * t), resampledLeft.data(), gain, count);
                juce::FloatVectorOperations::addWithMultiply (tracks->getWritePointer (2 * t + 1), resampledRight.data(), gain, count);
            }
    }
}

bool SourceHub::isSourceActive (int slot) const
{
    return isSlot (slot) && slots[(size_t) slot].active.load();
}

void SourceHub::setSourceActive (int slot, bool on)
{
    if (isSlot (slot))
        slots[(size_t) slot].active = on;
}

bool SourceHub::anyExternalSourceActive() const
{
    for (int i = 1; i < numSlots; ++i)
        if (slots[(size_t) i].active.load (std::memory_order_relaxed))
            return true;
    return false;
}

float SourceHub::getGain (int slot) const
{
    return isSlot (slot) ? slots[(size_t) slot].gain.load() : 0.0f;
}

void SourceHub::setGain (int slot, float g)
{
    if (isSlot (slot))
        slots[(size_t) slot].gain = g;
}

uint32_t SourceHub::getTrackMask (int slot) const
{
    return isSlot (slot) ? slots[(size_t) slot].trackMask.load() : 0u;
}

void SourceHub::setTrackMask (int slot, uint32_t mask)
{
    if (isSlot (slot))
        slots[(size_t) slot].trackMask = mask & 15u;
}

uint32_t SourceHub::usedTrackMask() const
{
    uint32_t used = 0;
    for (const auto& s : slots)
        used |= s.trackMask.load();
    return used & 15u;
}

SourceHub::Stats SourceHub::getStats (int slot) const
{
    Stats st;
    if (! isExternalSlot (slot))
        return st;
    const auto& s = slots[(size_t) slot];
    st.underruns = s.underruns.load();
    st.trims = s.trims.load();
    st.overruns = s.overruns.load();
    st.cushion = (uint32_t) std::max (0, s.lastCushion.load());
    st.fill = (uint32_t) std::max (0, s.lastFill.load());
    st.driftPpm = s.drift.load() * 1000000.0;
    return st;
}

// The source mixer: jitter rings pushed from other threads, pulled through a fill-following
// resampler into the mix and the record tracks.

#include "engine/SourceHub.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

namespace
{
constexpr int desktop = SourceHub::desktopSlot, input = SourceHub::inputSlot;

/** A hub prepared at an output rate, with a mix and record-track buffer of one block. */
struct Rig
{
    Rig (double rate, int block) : blockSize (block)
    {
        hub.prepare (rate, block);
        mix.setSize (2, block);
        tracks.setSize (8, block);
    }

    /** Pushes n frames of a constant (each channel its own) into a slot. */
    void pushConstant (int slot, int n, double rate, float left = 0.5f, float right = -0.25f)
    {
        std::vector<float> l ((size_t) n, left), r ((size_t) n, right);
        const float* ch[2] = { l.data(), r.data() };
        hub.push (slot, ch, 2, n, rate);
    }

    /** One block into cleared buffers; returns the peak of the mix's left channel. */
    float mixBlock (int frames = -1)
    {
        mix.clear();
        tracks.clear();
        hub.mixInto (mix, &tracks, frames < 0 ? blockSize : frames);
        return mix.getMagnitude (0, 0, blockSize);
    }

    int fill (int slot) const
    {
        const auto& s = hub.slots[(size_t) slot];
        return (s.writeIndex.load() - s.readIndex.load()) & (s.capacity - 1);
    }

    SourceHub hub;
    int blockSize;
    juce::AudioBuffer<float> mix, tracks;
};
} // namespace

TEST (SourceHub, PreparedRingsHoldOneSecondAndScratchEightBlocks)
{
    struct Case
    {
        double rate;
        int capacity;
    };
    for (const auto c : { Case { 8000.0, 16384 }, Case { 44100.0, 65536 }, Case { 48000.0, 65536 }, Case { 96000.0, 131072 },
                          Case { 0.0, 65536 } })
    {
        SourceHub hub;
        hub.prepare (c.rate, 0);
        EXPECT_EQ (hub.slots[3].capacity, c.capacity) << c.rate;
        EXPECT_EQ ((int) hub.slots[7].left.size(), c.capacity) << c.rate;
        EXPECT_EQ (hub.getBlockSize(), 1) << "a block size below 1 is taken as 1";
    }
    SourceHub hub;
    EXPECT_TRUE (hub.isSourceActive (0)) << "the app source starts on";
    EXPECT_EQ (hub.usedTrackMask(), 1u) << "slots 0, 1 and 2 go to track 1";
    EXPECT_EQ (hub.getTrackMask (3), 0u);
}

TEST (SourceHub, StartsPlayingOnceCushionPlusOneBlockIsQueued)
{
    // 48 kHz output, 480-frame blocks, a 48 kHz source pushing 480 frames: the cushion is
    // max(960, 384) = 960 and the slot starts with 960 + 480 + 4 = 1444 frames queued.
    Rig rig (48000.0, 480);
    rig.hub.setSourceActive (desktop, true);
    for (int i = 0; i < 3; ++i)
        rig.pushConstant (desktop, 480, 48000.0);
    EXPECT_EQ (rig.mixBlock(), 0.0f) << "1440 frames: still priming";
    EXPECT_EQ (rig.fill (desktop), 1440) << "nothing is taken while priming";
    rig.pushConstant (desktop, 3, 48000.0);
    EXPECT_EQ (rig.mixBlock(), 0.0f) << "1443 frames";
    rig.pushConstant (desktop, 1, 48000.0);
    EXPECT_GT (rig.mixBlock(), 0.0f) << "1444 frames: playing";
    const auto st = rig.hub.getStats (desktop);
    EXPECT_EQ (st.cushion, 960u);
    EXPECT_EQ (st.fill, 1444u);
    EXPECT_EQ (st.underruns, 0u);

    // A 44.1 kHz source into 48 kHz: 480 output frames take exactly 441 source frames; the
    // cushion is max(2 x 441, 352) = 882, so it starts at 882 + 441 + 4 = 1327.
    Rig slow (48000.0, 480);
    slow.hub.setSourceActive (input, true);
    for (int i = 0; i < 3; ++i)
        slow.pushConstant (input, 441, 44100.0);
    slow.pushConstant (input, 3, 44100.0);
    EXPECT_EQ (slow.mixBlock(), 0.0f) << "1326 frames";
    slow.pushConstant (input, 1, 44100.0);
    EXPECT_GT (slow.mixBlock(), 0.0f) << "1327 frames";
    EXPECT_EQ (slow.hub.getStats (input).cushion, 882u);
}

TEST (SourceHub, MixesWithGainIntoTheRoutedRecordTracksOnly)
{
    Rig rig (48000.0, 480);
    rig.hub.setSourceActive (desktop, true);
    rig.hub.setGain (desktop, 0.5f);
    rig.hub.setTrackMask (desktop, 0b10101); // bit 4 is no track: kept to tracks 1 and 3
    EXPECT_EQ (rig.hub.getTrackMask (desktop), 0b0101u);
    for (int i = 0; i < 8; ++i)
        rig.pushConstant (desktop, 480, 48000.0, 0.8f, -0.4f);
    rig.mixBlock();
    for (int i = 0; i < 3; ++i)
        rig.pushConstant (desktop, 480, 48000.0, 0.8f, -0.4f), rig.mixBlock();

    // Past the resampler's start-up, a constant comes through at its level times the gain.
    EXPECT_NEAR (rig.mix.getSample (0, 400), 0.4f, 1e-4f);
    EXPECT_NEAR (rig.mix.getSample (1, 400), -0.2f, 1e-4f);
    for (int t = 0; t < 4; ++t)
    {
        const bool routed = t == 0 || t == 2;
        EXPECT_NEAR (rig.tracks.getSample (2 * t, 400), routed ? 0.4f : 0.0f, 1e-4f) << "track " << t;
        EXPECT_NEAR (rig.tracks.getSample (2 * t + 1, 400), routed ? -0.2f : 0.0f, 1e-4f) << "track " << t;
    }

    // Without a record-track buffer (or one too small) only the mix is written.
    juce::AudioBuffer<float> small (4, 480);
    small.clear();
    rig.pushConstant (desktop, 480, 48000.0, 0.8f, -0.4f);
    rig.mix.clear();
    rig.hub.mixInto (rig.mix, &small, 480);
    EXPECT_GT (rig.mix.getMagnitude (0, 480), 0.0f);
    EXPECT_EQ (small.getMagnitude (0, 480), 0.0f);
}

TEST (SourceHub, StallGivesAShortFadedBlockAndRaisesTheCushionPerUnderrun)
{
    Rig rig (48000.0, 480);
    rig.hub.setSourceActive (desktop, true);
    for (int i = 0; i < 4; ++i)
        rig.pushConstant (desktop, 480, 48000.0);
    ASSERT_GT (rig.mixBlock(), 0.0f);
    rig.pushConstant (desktop, 480, 48000.0);
    rig.mixBlock();
    rig.pushConstant (desktop, 240, 48000.0); // half a block more: the ring runs dry mid-block

    // The source stalls: blocks are mixed until the ring cannot fill one.
    int shortBlocks = 0;
    for (int b = 0; b < 10 && shortBlocks == 0; ++b)
    {
        const int before = rig.fill (desktop);
        rig.mixBlock();
        if (rig.hub.getStats (desktop).underruns > 0)
        {
            ++shortBlocks;
            const int count = (int) std::floor ((before - 4) / 1.0); // speed is 1 within 0.5 %
            // The last frame that carries sound is faded to 0, the rest of the block is silent.
            int last = -1;
            for (int i = 0; i < 480; ++i)
                if (rig.mix.getSample (0, i) != 0.0f)
                    last = i;
            ASSERT_GT (last, 32);
            EXPECT_NEAR (last, count - 2, 3) << "count = floor((available - 4) / speed)";
            EXPECT_NEAR (rig.mix.getSample (0, last - 30), 0.5f * (1.0f - 1.0f / 32.0f), 0.01f) << "linear fade over 32 frames";
            EXPECT_NEAR (rig.mix.getSample (0, last - 31), 0.5f, 0.01f) << "before the fade";
            EXPECT_LT (rig.mix.getSample (0, last), 0.5f / 16.0f);
            EXPECT_EQ (rig.mix.getSample (0, 479), 0.0f);
        }
    }
    ASSERT_EQ (shortBlocks, 1);

    // The slot then waits for its source, silent and counting no underrun, until the raised
    // cushion and a block are queued; each time a trickle runs it dry again the cushion rises
    // one step (480), up to its ceiling of 7200.
    const auto& slot = rig.hub.slots[desktop];
    EXPECT_FALSE (slot.primed);
    int cushion = slot.targetFill;
    EXPECT_EQ (cushion, 1440);
    uint32_t underruns = 1;
    for (int b = 0; b < 5000 && cushion < 7200; ++b)
    {
        rig.pushConstant (desktop, 100, 48000.0);
        const int before = rig.fill (desktop);
        const bool wasPrimed = slot.primed;
        const float peak = rig.mixBlock();
        const auto st = rig.hub.getStats (desktop);
        if (st.underruns != underruns)
        {
            ASSERT_EQ (st.underruns, underruns + 1) << "block " << b;
            ASSERT_TRUE (wasPrimed) << "block " << b;
            EXPECT_EQ (slot.targetFill, cushion + 480) << "block " << b;
            EXPECT_FALSE (slot.primed);
            cushion = slot.targetFill;
            underruns = st.underruns;
        }
        else if (! slot.primed)
        {
            ASSERT_EQ (peak, 0.0f) << "block " << b;
            ASSERT_LT (before, cushion + 484) << "block " << b;
        }
    }
    EXPECT_EQ (cushion, 7200);
    EXPECT_EQ (underruns, 13u);
}

TEST (SourceHub, RaisedCushionDecaysAfterThirtySecondsOfSteadyBlocks)
{
    Rig rig (48000.0, 480);
    rig.hub.setSourceActive (desktop, true);
    for (int i = 0; i < 4; ++i)
        rig.pushConstant (desktop, 480, 48000.0);
    for (int i = 0; i < 4; ++i)
        rig.mixBlock(); // the fourth runs dry: the cushion rises to 1440
    ASSERT_EQ (rig.hub.getStats (desktop).underruns, 1u);

    // Steady feed: 3000 blocks (30 s) after the last adjustment the cushion steps back down.
    for (int i = 0; i < 4; ++i)
        rig.pushConstant (desktop, 480, 48000.0);
    int decayedAt = -1;
    for (int b = 0; b < 3100 && decayedAt < 0; ++b)
    {
        rig.pushConstant (desktop, 480, 48000.0);
        rig.mixBlock();
        if (rig.hub.getStats (desktop).cushion == 960u)
            decayedAt = b;
        else
            ASSERT_EQ (rig.hub.getStats (desktop).cushion, 1440u) << "block " << b;
    }
    EXPECT_NEAR (decayedAt, 3000, 2);
    EXPECT_EQ (rig.hub.getStats (desktop).underruns, 1u);
}

TEST (SourceHub, OverfullRingIsTrimmedBackToTheDesiredFillInOneBlock)
{
    Rig rig (48000.0, 480);
    rig.hub.setSourceActive (desktop, true);
    for (int i = 0; i < 4; ++i)
        rig.pushConstant (desktop, 480, 48000.0);
    rig.mixBlock();
    // desired = 960 + 480 + 4 = 1444; beyond 1444 + 4 x 960 = 5284 the ring is cut back.
    for (int i = 0; i < 12; ++i)
        rig.pushConstant (desktop, 480, 48000.0);
    const int before = rig.fill (desktop);
    ASSERT_GT (before, 5284);
    rig.mixBlock();
    EXPECT_EQ (rig.hub.getStats (desktop).trims, 1u);
    EXPECT_NEAR (rig.fill (desktop), 1444 - 480, 2) << "cut to desired, then one block taken";
    rig.pushConstant (desktop, 480, 48000.0);
    rig.mixBlock();
    EXPECT_EQ (rig.hub.getStats (desktop).trims, 1u);
}

TEST (SourceHub, PushBeyondTheFreeSpaceKeepsTheOldestPartAndCountsAnOverrun)
{
    Rig rig (48000.0, 480);
    rig.pushConstant (desktop, 60000, 48000.0, 0.25f);
    std::vector<float> block (10000, 0.75f);
    std::fill (block.begin(), block.begin() + 5535, 0.5f); // exactly the free space
    const float* ch[1] = { block.data() };
    rig.hub.push (desktop, ch, 1, (int) block.size(), 48000.0);

    const auto& s = rig.hub.slots[desktop];
    EXPECT_EQ (rig.hub.getStats (desktop).overruns, 1u);
    EXPECT_EQ (rig.fill (desktop), 65535) << "a ring of 65536 holds 65535";
    EXPECT_EQ (s.left[65534], 0.5f) << "the start of the block was kept";
    EXPECT_EQ (s.left[59999], 0.25f);
    rig.hub.push (desktop, ch, 1, 1, 48000.0);
    EXPECT_EQ (rig.hub.getStats (desktop).overruns, 2u) << "a full ring takes nothing";
}

TEST (SourceHub, MonoPushFeedsBothChannels)
{
    Rig rig (48000.0, 480);
    std::vector<float> mono (100);
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = (float) i / 100.0f;
    const float* ch[1] = { mono.data() };
    rig.hub.push (input, ch, 1, 100, 48000.0);
    const auto& s = rig.hub.slots[input];
    for (int i = 0; i < 100; ++i)
    {
        EXPECT_EQ (s.left[(size_t) i], mono[(size_t) i]);
        EXPECT_EQ (s.right[(size_t) i], mono[(size_t) i]);
    }
    EXPECT_EQ (s.sourceRate.load(), 48000.0);
    EXPECT_EQ (s.largestPush.load(), 100);
    rig.hub.push (input, ch, 1, 10, 0.0);
    EXPECT_EQ (s.sourceRate.load(), 48000.0) << "a push without a rate keeps the slot's";
}

TEST (SourceHub, IndicesOutsideTheSlotsAreIgnoredBelowAsAbove)
{
    Rig rig (48000.0, 480);
    float sample = 1.0f;
    const float* ch[1] = { &sample };
    for (const int bad : { -1, -7, INT_MIN, 8, 9, INT_MAX })
    {
        rig.hub.setSourceActive (bad, true);
        rig.hub.setGain (bad, 3.0f);
        rig.hub.setTrackMask (bad, 15);
        rig.hub.push (bad, ch, 1, 1, 48000.0);
        rig.hub.reset (bad);
        EXPECT_FALSE (rig.hub.isSourceActive (bad)) << bad;
        EXPECT_EQ (rig.hub.getGain (bad), 0.0f) << bad;
        EXPECT_EQ (rig.hub.getTrackMask (bad), 0u) << bad;
        const auto st = rig.hub.getStats (bad);
        EXPECT_EQ (st.underruns + st.trims + st.overruns + st.cushion + st.fill, 0u) << bad;
    }
    EXPECT_FALSE (rig.hub.anyExternalSourceActive());
    EXPECT_EQ (rig.hub.usedTrackMask(), 1u);
    for (const auto& s : rig.hub.slots)
        EXPECT_EQ (s.gain.load(), 1.0f);

    // Slot 0 takes no pushes and has no statistics.
    rig.hub.push (0, ch, 1, 1, 48000.0);
    EXPECT_EQ (rig.hub.slots[0].writeIndex.load(), 0);
    rig.pushConstant (desktop, 100000, 48000.0);
    EXPECT_EQ (rig.hub.getStats (0).overruns, 0u);
    EXPECT_EQ (rig.hub.getStats (desktop).overruns, 1u);
}

TEST (SourceHub, ResetWhileTheSlotIsMixedIsTakenOverByTheNextMix)
{
    Rig rig (48000.0, 480);
    rig.hub.setSourceActive (desktop, true);
    for (int i = 0; i < 4; ++i)
        rig.pushConstant (desktop, 480, 48000.0, 0.1f);
    rig.mixBlock();
    ASSERT_TRUE (rig.hub.slots[desktop].primed);
    for (int i = 0; i < 20; ++i)
        rig.pushConstant (desktop, 480, 48000.0, 0.1f);

    // The source restarts: its thread resets the slot and pushes at once. The reader's state
    // belongs to the audio thread and is left alone until it next mixes.
    const int readBefore = rig.hub.slots[desktop].readIndex.load();
    rig.hub.reset (desktop);
    EXPECT_EQ (rig.hub.slots[desktop].readIndex.load(), readBefore);
    EXPECT_TRUE (rig.hub.slots[desktop].primed);
    EXPECT_EQ (rig.hub.getStats (desktop).overruns, 0u);
    for (int i = 0; i < 2; ++i)
        rig.pushConstant (desktop, 480, 48000.0, 0.9f);

    EXPECT_EQ (rig.mixBlock(), 0.0f) << "the next mix drops the old audio and primes again";
    EXPECT_FALSE (rig.hub.slots[desktop].primed);
    EXPECT_EQ (rig.fill (desktop), 960) << "what was pushed after the reset is kept";
    for (int i = 0; i < 4; ++i)
    {
        rig.pushConstant (desktop, 480, 48000.0, 0.9f);
        rig.mixBlock();
    }
    EXPECT_NEAR (rig.mix.getSample (0, 400), 0.9f, 1e-4f) << "only the new source is heard";
    EXPECT_EQ (rig.hub.getStats (desktop).trims, 0u);
}

TEST (SourceHub, TwoDriftingClocksForTenMinutesNeitherStarveNorOverflow)
{
    // Output: 48 kHz in 512-frame blocks. Slot 1: a source that says 48 kHz but runs 100 ppm
    // fast, in 480-frame packets. Slot 2: 44.1 kHz in 441-frame packets. Ten simulated minutes,
    // events in time order.
    Rig rig (48000.0, 512);
    rig.hub.setSourceActive (desktop, true);
    rig.hub.setSourceActive (input, true);
    const double fastRate = 48000.0 * (1.0 + 100e-6);
    const double blockPeriod = 512.0 / 48000.0, fastPeriod = 480.0 / fastRate, slowPeriod = 441.0 / 44100.0;

    std::vector<float> fast (480), slow (441);
    double fastPhase = 0.0, slowPhase = 0.0;
    double nextBlock = 0.0, nextFast = 0.0, nextSlow = 0.003;
    const double end = 600.0;
    bool primed1 = false, primed2 = false;
    uint32_t underrunsAtPriming1 = 0, underrunsAtPriming2 = 0;
    while (nextBlock < end)
    {
        if (nextFast <= nextBlock && nextFast <= nextSlow)
        {
            for (auto& v : fast)
                v = (float) std::sin (fastPhase += 2.0 * juce::MathConstants<double>::pi * 300.0 / 48000.0);
            const float* ch[1] = { fast.data() };
            rig.hub.push (desktop, ch, 1, 480, 48000.0);
            nextFast += fastPeriod;
        }
        else if (nextSlow <= nextBlock)
        {
            for (auto& v : slow)
                v = (float) std::sin (slowPhase += 2.0 * juce::MathConstants<double>::pi * 300.0 / 44100.0);
            const float* ch[1] = { slow.data() };
            rig.hub.push (input, ch, 1, 441, 44100.0);
            nextSlow += slowPeriod;
        }
        else
        {
            rig.mixBlock();
            if (! primed1 && rig.hub.slots[desktop].primed)
                primed1 = true, underrunsAtPriming1 = rig.hub.getStats (desktop).underruns;
            if (! primed2 && rig.hub.slots[input].primed)
                primed2 = true, underrunsAtPriming2 = rig.hub.getStats (input).underruns;
            nextBlock += blockPeriod;
        }
    }

    ASSERT_TRUE (primed1 && primed2);
    const auto a = rig.hub.getStats (desktop), b = rig.hub.getStats (input);
    EXPECT_EQ (a.underruns, underrunsAtPriming1) << "no underrun after priming";
    EXPECT_EQ (b.underruns, underrunsAtPriming2);
    EXPECT_EQ (a.trims + b.trims, 0u);
    EXPECT_EQ (a.overruns + b.overruns, 0u);
    EXPECT_NEAR (a.driftPpm, 100.0, 15.0) << "the fast clock's true offset";
    EXPECT_NEAR (b.driftPpm, 0.0, 15.0);
    EXPECT_LT (a.fill, a.cushion + 512u + 4u + a.cushion) << "the fill stays near the cushion";
}

namespace
{
/** A scripted source whose clock is off its nominal rate by a known amount: packets of a fixed
    size, the first at `offset` seconds, into 48 kHz blocks (512 frames, or the given sizes in
    turn). From stallStart for stallLength seconds its server holds the packets back and then
    hands them over in one, as a busy sound server does; from gapStart for gapLength seconds it
    sends nothing at all (a stream that stopped). */
struct ScriptedClockSource
{
    double nominalRate = 44100.0, ppm = 0.0, offset = 0.0;
    int packet = 441;
    double stallStart = 1.0e9, stallLength = 0.0, gapStart = 1.0e9, gapLength = 0.0;
    std::vector<int> blockSizes { 512 };
};

struct ScriptedClockRun
{
    double largestError = 0.0; // the estimate against the source's true clock, ppm, from `from` on
    int largestFillOverDesired = INT_MIN; // frames, from `from` on
    uint32_t underrunsFrom = 0; // from `from` on
};

/** Runs a scripted source in slot 1 until `end` seconds, events in time order; each time is
    worked out from its count, so no rounding builds up and reorders a push and a block that
    fall together. */
ScriptedClockRun runScriptedClock (Rig& rig, const ScriptedClockSource& src, double from, double end)
{
    const double period = src.packet / (src.nominalRate * (1.0 + src.ppm * 1.0e-6));
    std::vector<float> burst;
    long long pushes = 0, blocks = 0, outputFrames = 0;
    double nextPush = src.offset, nextBlock = 0.0;
    int heldBack = 0;
    uint32_t underrunsBefore = 0;
    ScriptedClockRun run;
    while (nextBlock < end)
    {
        if (nextPush <= nextBlock)
        {
            const bool inGap = nextPush >= src.gapStart && nextPush < src.gapStart + src.gapLength;
            if (! inGap && nextPush >= src.stallStart && nextPush < src.stallStart + src.stallLength)
                heldBack += src.packet;
            else if (! inGap)
            {
                burst.assign ((size_t) (heldBack + src.packet), 0.3f);
                const float* ch[1] = { burst.data() };
                rig.hub.push (desktop, ch, 1, heldBack + src.packet, src.nominalRate);
                heldBack = 0;
            }
            nextPush = src.offset + (double) ++pushes * period;
            continue;
        }
        const int frames = src.blockSizes[(size_t) (blocks++ % (long long) src.blockSizes.size())];
        rig.mixBlock (frames);
        outputFrames += frames;
        nextBlock = (double) outputFrames / 48000.0;
        const auto st = rig.hub.getStats (desktop);
        if (nextBlock < from)
            underrunsBefore = st.underruns;
        else
        {
            run.underrunsFrom = st.underruns - underrunsBefore;
            run.largestError = std::max (run.largestError, std::abs (st.driftPpm - src.ppm));
            const int need = (int) std::ceil (frames * src.nominalRate / 48000.0);
            run.largestFillOverDesired = std::max (run.largestFillOverDesired, (int) st.fill - ((int) st.cushion + need + 4));
        }
    }
    return run;
}

/** When a scripted source's estimate has settled: a clock 1000 ppm off is followed within about
    25 s of the first block (the first two seconds learn where the fill sits). */
constexpr double estimateSettledAt = 30.0;
} // namespace

// Two real clocks differ by up to half a percent (cheap interfaces, a sound server resampling
// on a clock of its own). Each is followed for ten minutes: the ring neither runs dry (a
// dropout) nor fills until it is trimmed (a skip), the latency stays at the cushion, and the
// estimate, once settled, is the source's true clock.
TEST (SourceHub, ATrueClockWithinHalfAPercentIsFollowedWithoutDropoutsOrSkips)
{
    for (const double ppm : { -1000.0, -500.0, -300.0, 300.0, 500.0, 1000.0 })
    {
        Rig rig (48000.0, 512);
        rig.hub.setSourceActive (desktop, true);
        ScriptedClockSource src;
        src.ppm = ppm;
        src.offset = 0.0025;
        const auto run = runScriptedClock (rig, src, estimateSettledAt, 600.0);
        const auto st = rig.hub.getStats (desktop);
        EXPECT_EQ (st.underruns, 0u) << ppm << " ppm: no dropout from the first block on";
        EXPECT_EQ (st.trims, 0u) << ppm << " ppm: nothing skipped";
        EXPECT_EQ (st.overruns, 0u) << ppm;
        EXPECT_LT (run.largestError, 50.0) << ppm << " ppm, from " << estimateSettledAt << " s";
        EXPECT_LT (run.largestFillOverDesired, (int) st.cushion / 2) << ppm << " ppm: the latency does not climb";
    }
}

// A source that comes back after a gap (its stream stopped for a moment) runs dry and primes
// again: the gap's missing blocks are no drift, and its clock is the same as before, so the
// estimate stays at the true clock through the gap, at any phase of the packets against the
// blocks.
TEST (SourceHub, ASourceBackFromAGapKeepsItsClockEstimate)
{
    struct Case
    {
        double ppm, gapAt, judgedFrom;
    };
    // A source on the output's clock, judged from its first block (the estimate starts there);
    // one 500 ppm fast, once its estimate has settled.
    for (const auto c : { Case { 0.0, 4.0, 0.0 }, Case { 500.0, 40.0, estimateSettledAt } })
        for (const double offset : { 0.0, 0.0025, 0.005, 0.0075 })
            for (const double gap : { 0.25, 1.2 })
            {
                Rig rig (48000.0, 512);
                rig.hub.setSourceActive (desktop, true);
                ScriptedClockSource src;
                src.ppm = c.ppm;
                src.offset = offset;
                src.gapStart = c.gapAt;
                src.gapLength = gap;
                const auto run = runScriptedClock (rig, src, c.judgedFrom, c.gapAt + gap + 10.0);
                EXPECT_LT (run.largestError, 50.0) << c.ppm << " ppm, offset " << offset << ", gap " << gap;
                EXPECT_EQ (rig.hub.getStats (desktop).underruns, 1u) << "the gap is one stop, not a block-by-block shortfall";
                EXPECT_TRUE (rig.hub.slots[desktop].primed);
            }
}

// A host whose blocks change size (a loop point, automation, a host that splits blocks at
// events): the estimate still settles where the fill sits, and the pitch stays true.
TEST (SourceHub, BlocksOfVaryingSizeStillSettleTheClockEstimate)
{
    const std::vector<std::vector<int>> patterns = {
        { 512, 512, 512, 300 },
        { 512, 256, 384, 128, 448 },
        { 441, 97, 512, 333, 512, 64 },
    };
    for (const auto& sizes : patterns)
        for (const double offset : { 0.0, 0.0025, 0.005, 0.0075 })
        {
            Rig rig (48000.0, 512);
            rig.hub.setSourceActive (desktop, true);
            ScriptedClockSource src;
            src.offset = offset;
            src.blockSizes = sizes;
            const auto run = runScriptedClock (rig, src, 0.0, 6.0);
            EXPECT_LT (run.largestError, 50.0) << "offset " << offset << ", sizes from " << sizes[1];
            EXPECT_EQ (rig.hub.getStats (desktop).underruns, 0u) << offset;
        }
    // A source off the output's clock is followed through them too.
    for (const auto& sizes : patterns)
    {
        Rig rig (48000.0, 512);
        rig.hub.setSourceActive (desktop, true);
        ScriptedClockSource src;
        src.ppm = -500.0;
        src.offset = 0.0025;
        src.blockSizes = sizes;
        const auto run = runScriptedClock (rig, src, estimateSettledAt, 90.0);
        EXPECT_LT (run.largestError, 50.0) << "-500 ppm, sizes from " << sizes[1];
        EXPECT_EQ (run.underrunsFrom, 0u) << "-500 ppm, sizes from " << sizes[1];
    }
}

// A busy machine stalls the sound server: the ring's fill dips, or runs dry, and then jumps with
// the burst of what the server held back (which also raises the cushion with its larger packet).
// Neither says anything about the source's clock: the estimate stays at the true clock through
// both, whether the source runs on the output's clock or 500 ppm off it.
TEST (SourceHub, AStallAndItsBurstLeaveTheClockEstimateAtTheTrueClock)
{
    for (const double ppm : { 0.0, -500.0, 500.0 })
        for (const double offset : { 0.0, 0.005 })
            for (const double stallStart : { 0.3, 40.0 }) // while the estimate settles, and after
                for (const double stall : { 0.015, 0.05, 0.15, 0.4 })
                {
                    Rig rig (48000.0, 512);
                    rig.hub.setSourceActive (desktop, true);
                    ScriptedClockSource src;
                    src.ppm = ppm;
                    src.offset = offset;
                    src.stallStart = stallStart;
                    src.stallLength = stall;
                    // A source on the output's clock is judged from its first block (the estimate
                    // starts there), another once its estimate has settled.
                    const double from = ppm == 0.0 ? 0.0 : estimateSettledAt;
                    const auto run = runScriptedClock (rig, src, from, std::max (stallStart + stall + 12.0, estimateSettledAt + 10.0));
                    EXPECT_LT (run.largestError, 50.0)
                        << ppm << " ppm, offset " << offset << ", stall of " << stall << " s at " << stallStart << " s";
                    EXPECT_TRUE (rig.hub.slots[desktop].primed);
                }
}

TEST (SourceHub, PushAndMixNeitherAllocateNorLock)
{
    if (! harmolux::test::ScopedAllocationCounter::isActive())
        GTEST_SKIP() << "the sanitizer's allocator is in charge";
    Rig rig (48000.0, 512);
    rig.hub.setSourceActive (desktop, true);
    rig.hub.setSourceActive (input, true);
    rig.hub.setTrackMask (input, 0b0110);
    std::vector<float> l (480, 0.3f), r (480, -0.3f);
    const float* ch[2] = { l.data(), r.data() };

    harmolux::test::ScopedAllocationCounter counter;
    for (int b = 0; b < 400; ++b)
    {
        rig.hub.push (desktop, ch, 2, 480, 48000.0);
        rig.hub.push (input, ch, 1, 441, 44100.0);
        if (b == 200)
            rig.hub.reset (input); // a restarted source
        rig.hub.mixInto (rig.mix, &rig.tracks, 512);
        if (b % 50 == 0)
            rig.hub.mixInto (rig.mix, &rig.tracks, 512); // a stall on both
    }
    rig.hub.push (desktop, ch, 2, 480, 48000.0);
    for (int i = 0; i < 200; ++i)
        rig.hub.push (desktop, ch, 2, 480, 48000.0); // overruns
    rig.hub.mixInto (rig.mix, &rig.tracks, 512); // a trim
    EXPECT_EQ (counter.count(), 0u);
    EXPECT_EQ (counter.locks(), 0u);
    EXPECT_GT (rig.hub.getStats (desktop).underruns + rig.hub.getStats (desktop).trims, 0u);
    EXPECT_GT (rig.hub.getStats (desktop).overruns, 0u);
}

// The one answer about ffmpeg that the video takes share: worked out once whoever asks first (a
// preparation on a thread of its own, or a take that cannot wait), waited for by the others, and
// left to the next caller when a preparation is stopped before it has the answer.

#include "capture/FfmpegProbe.h"
#include "engine/StoppableJob.h"
#include "support/GatedFfmpegProbe.h"
#include "support/HangGuard.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace probecachetest
{
using GatedProbe = harmolux::test::GatedFfmpegProbe;

FfmpegProbeCache cacheOf (GatedProbe& probe)
{
    return FfmpegProbeCache ([&probe] (const std::atomic<bool>& stop) { return probe (stop); });
}
} // namespace probecachetest

using probecachetest::GatedProbe;

TEST (FfmpegProbeCache, OneRunAnswersThePreparationAndEveryCallerThatWaitedForIt)
{
    GatedProbe probe;
    probe.answer.path = "/opt/encoders/ffmpeg";
    probe.answer.hasLibx264 = probe.answer.hasAac = true;
    auto cache = probecachetest::cacheOf (probe);

    harmolux::StoppableJob preparation;
    ASSERT_TRUE (preparation.begin ([&cache] (const std::atomic<bool>& stop) { cache.prepare (stop); }));
    EXPECT_FALSE (preparation.begin ([] (const std::atomic<bool>&) {})) << "begun once";
    ASSERT_TRUE (probe.waitForRuns (1));
    EXPECT_EQ (cache.known(), nullptr) << "no answer while the probe runs";

    std::vector<const FfmpegProbeResult*> answers (3, nullptr);
    std::vector<std::thread> callers;
    for (auto& a : answers)
        callers.emplace_back ([&cache, &a] { a = &cache.get(); });
    probe.openGate();
    for (auto& c : callers)
        c.join();
    preparation.stop();

    ASSERT_NE (cache.known(), nullptr);
    for (const auto* a : answers)
        EXPECT_EQ (a, cache.known()) << "every caller has the one answer";
    EXPECT_EQ (cache.known()->path, "/opt/encoders/ffmpeg");
    EXPECT_TRUE (mp4EncodingAvailable (*cache.known()));

    std::atomic<bool> notStopped { false };
    cache.prepare (notStopped);
    EXPECT_EQ (&cache.get(), cache.known());
    EXPECT_EQ (probe.runCount(), 1) << "the answer is kept; nothing probes again";
}

TEST (FfmpegProbeCache, AStoppedPreparationLeavesTheProbeToTheCallerWaitingForIt)
{
    GatedProbe probe;
    probe.answer.path = "/usr/bin/ffmpeg";
    auto cache = probecachetest::cacheOf (probe);

    harmolux::StoppableJob preparation;
    preparation.begin ([&cache] (const std::atomic<bool>& stop) { cache.prepare (stop); });
    ASSERT_TRUE (probe.waitForRuns (1));
    const FfmpegProbeResult* got = nullptr;
    std::thread caller ([&cache, &got] { got = &cache.get(); });

    // The owner goes first: its stop ends the preparation's run without an answer, and the
    // waiting caller takes the work over on its own thread.
    preparation.stop();
    EXPECT_TRUE (preparation.begun());
    EXPECT_FALSE (preparation.begin ([] (const std::atomic<bool>&) {})) << "nothing begins once stopped";
    ASSERT_TRUE (probe.waitForRuns (2));
    EXPECT_EQ (cache.known(), nullptr) << "a stopped run leaves no answer";
    probe.openGate();
    caller.join();

    ASSERT_NE (got, nullptr);
    EXPECT_EQ (got, cache.known());
    EXPECT_EQ (got->path, "/usr/bin/ffmpeg");
    EXPECT_EQ (probe.runCount(), 2);
}

TEST (FfmpegProbeCache, APreparationStoppedBeforeItBeganLeavesEverythingToTheFirstCaller)
{
    GatedProbe probe;
    probe.open = true;
    auto cache = probecachetest::cacheOf (probe);
    std::atomic<bool> stop { true };
    cache.prepare (stop);
    EXPECT_EQ (probe.runCount(), 0);
    EXPECT_EQ (cache.known(), nullptr);
    cache.get();
    EXPECT_EQ (probe.runCount(), 1);
}

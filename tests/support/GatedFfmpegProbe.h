#pragma once

#include "capture/FfmpegProbe.h"
#include "support/HangGuard.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace harmolux::test
{
/** A stand-in for the ffmpeg probe that counts its runs and holds each one until the test opens
    the gate, or until the run's stop is raised (then it gives no answer). Past the hang guard it
    answers anyway, so that a wait that should not happen shows as a failed check rather than a
    hung test. */
struct GatedFfmpegProbe
{
    std::mutex lock;
    std::condition_variable changed;
    int runs = 0;
    bool open = false;
    FfmpegProbeResult answer;

    std::optional<FfmpegProbeResult> operator() (const std::atomic<bool>& stop)
    {
        std::unique_lock<std::mutex> held (lock);
        ++runs;
        changed.notify_all();
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (hangGuardMs);
        while (! open && ! stop.load() && std::chrono::steady_clock::now() < until)
            changed.wait_for (held, std::chrono::milliseconds (5));
        if (stop.load() && ! open)
            return std::nullopt;
        return answer;
    }

    /** Waits (within the hang guard) until the probe has been entered this many times. */
    bool waitForRuns (int n)
    {
        std::unique_lock<std::mutex> held (lock);
        return changed.wait_for (held, std::chrono::milliseconds (hangGuardMs), [&] { return runs >= n; });
    }

    int runCount()
    {
        const std::lock_guard<std::mutex> held (lock);
        return runs;
    }

    void openGate()
    {
        const std::lock_guard<std::mutex> held (lock);
        open = true;
        changed.notify_all();
    }
};
} // namespace harmolux::test

#include "editor/FrameStats.h"

#include "engine/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>

namespace
{
bool switchedOnInEnvironment()
{
    static const bool on = []
    {
        const char* v = std::getenv ("HARMOLUX_FRAME_STATS");
        return v != nullptr && juce::String (v).trim() == "1";
    }();
    return on;
}
} // namespace

FrameStats::FrameStats()
    : report ([] (const juce::String& text) { logMessage (text); }),
      wallClock ([] { return juce::Time::getMillisecondCounterHiRes(); }),
      cpuClock (&FrameStats::threadCpuMs),
      enabled (switchedOnInEnvironment())
{
}

double FrameStats::percentile (std::vector<double>& values, double p)
{
    if (values.empty())
        return 0.0;
    const auto rank = (size_t) juce::jlimit (1.0, (double) values.size(), std::ceil (p / 100.0 * (double) values.size()));
    std::nth_element (values.begin(), values.begin() + (std::ptrdiff_t) (rank - 1), values.end());
    return values[rank - 1];
}

void FrameStats::start (Timing& t)
{
    t.startWall = wallClock();
    t.startCpu = cpuClock();
    t.running = true;
}

void FrameStats::stop (Timing& t)
{
    if (! t.running)
        return;
    t.running = false;
    const double now = wallClock();
    t.wall.push_back (now - t.startWall);
    t.cpu.push_back (cpuClock() - t.startCpu);
}

void FrameStats::tickStarted()
{
    if (! enabled)
        return;
    const double now = wallClock();
    if (windowStartMs < 0.0)
        windowStartMs = now;
    reportIfDue (now);
    start (ticks);
}

void FrameStats::tickEnded()
{
    if (enabled)
        stop (ticks);
}

void FrameStats::paintStarted()
{
    if (enabled)
        start (paints);
}

void FrameStats::paintEnded()
{
    if (enabled)
        stop (paints);
}

juce::String FrameStats::summary (Timing& t) const
{
    return "p50 " + juce::String (percentile (t.wall, 50.0), 2) + " ms, p99 " + juce::String (percentile (t.wall, 99.0), 2)
           + " ms (CPU p50 " + juce::String (percentile (t.cpu, 50.0), 2) + " ms, p99 " + juce::String (percentile (t.cpu, 99.0), 2)
           + " ms)";
}

void FrameStats::reportIfDue (double nowMs)
{
    const double elapsed = nowMs - windowStartMs;
    if (elapsed < reportIntervalMs)
        return;
    const double perSecond = (double) ticks.wall.size() * 1000.0 / elapsed;
    if (report)
        report ("Frame stats: " + juce::String (perSecond, 1) + " ticks/s; tick " + summary (ticks) + "; "
                + juce::String ((int) paints.wall.size()) + " paints, paint " + summary (paints));
    for (auto* t : { &ticks, &paints })
    {
        t->wall.clear();
        t->cpu.clear();
    }
    windowStartMs = nowMs;
}

double FrameStats::threadCpuMs()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
}

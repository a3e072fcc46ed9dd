/*
 * Turns pairs of clock readings into percentile lines for the log. A start call stores the wall
 * and CPU time, the matching stop appends the two differences to that timing's lists, and the
 * first tick after the interval has passed sums the lists up, empties them and opens a new window.
 * Only a tick triggers that report, so paints without ticks just add samples. The first paint
 * measured also writes one line, for which the process's start time is worked out from /proc.
 */
#include "editor/FrameStats.h"

#include "engine/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <unistd.h>
#include <utility>

namespace
{
bool switchedOnInEnvironment()
{
    // Being static, the answer is shared by later probes too, and a change of the environment
    // after the first call has no effect.
    static const bool on = []
    {
        const char* v = std::getenv ("HARMOLUX_FRAME_STATS");
        return v != nullptr && juce::String (v).trim() == "1";
    }();
    return on;
}

/** Milliseconds since this process started and its CPU time so far (all threads); -1 when the
    system does not tell. The start time is in clock ticks since boot, as is /proc/uptime. */
std::pair<double, double> sinceProcessStart()
{
    double cpuMs = -1.0;
    timespec ts {};
    if (clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &ts) == 0)
        cpuMs = (double) ts.tv_sec * 1000.0 + (double) ts.tv_nsec / 1.0e6;
    const auto stat = juce::File ("/proc/self/stat").loadFileAsString();
    const auto uptime = juce::File ("/proc/uptime").loadFileAsString();
    // The process name stands in parentheses and may itself hold spaces or a ")", so the split
    // into fields begins after the last one.
    const auto afterName = stat.fromLastOccurrenceOf (")", false, false);
    juce::StringArray fields;
    fields.addTokens (afterName, " ", "");
    fields.removeEmptyStrings();
    // Field 22 of the line is the start time; the fields after the name begin with field 3.
    const double ticksPerSecond = (double) sysconf (_SC_CLK_TCK);
    // Field 3 is at index 0, so field 22 is at index 19 and at least 20 fields are needed.
    if (fields.size() < 20 || uptime.isEmpty() || ticksPerSecond <= 0.0)
        return { -1.0, cpuMs };
    // At 100 ticks per second a start field of 50000 means 500 s after boot; with an uptime of
    // 512.25 s the process is 12250 ms old.
    const double startS = fields[19].getDoubleValue() / ticksPerSecond;
    return { (uptime.upToFirstOccurrenceOf (" ", false, false).getDoubleValue() - startS) * 1000.0, cpuMs };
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
    // Five values at p = 50 give 2.5, rounded up to rank 3, which is index 2. The lower limit
    // matters for p = 0, where rank 0 would make the index wrap around.
    const auto rank = (size_t) juce::jlimit (1.0, (double) values.size(), std::ceil (p / 100.0 * (double) values.size()));
    // Puts just the wanted rank in its place, which is cheaper than a full sort.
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
    // An end without a start is dropped, as when the probe is switched on halfway through a tick;
    // otherwise the sample would run from a stale start time.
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
    // The window opens with the first tick, so idle time before it does not lower the tick rate.
    if (windowStartMs < 0.0)
        windowStartMs = now;
    // Reporting comes before the tick's clock starts, so the cost of building and writing the text
    // is not counted as part of the tick.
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
    if (! enabled)
        return;
    stop (paints);
    if (firstFrameReported)
        return;
    firstFrameReported = true;
    const auto [wallMs, cpuMs] = sinceProcessStart();
    if (report)
        report ("Frame stats: first frame painted " + juce::String (juce::roundToInt (wallMs)) + " ms after the process started ("
                + juce::String (juce::roundToInt (cpuMs)) + " ms of CPU)");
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
    // Divides by the time that really passed, since the tick that reports may come late: 300 ticks
    // over 6000 ms are 50 per second, not 60.
    const double perSecond = (double) ticks.wall.size() * 1000.0 / elapsed;
    if (report)
        report ("Frame stats: " + juce::String (perSecond, 1) + " ticks/s; tick " + summary (ticks) + "; "
                + juce::String ((int) paints.wall.size()) + " paints, paint " + summary (paints));
    // Emptied even when no report function is set, so the lists do not grow from window to window.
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

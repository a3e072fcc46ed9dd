// The frame-time probe on fake clocks: percentiles, the 5 s report and silence when off.

#include "editor/FrameStats.h"

#include <gtest/gtest.h>

namespace
{
struct ProbeRig
{
    FrameStats stats;
    double wall = 1000.0, cpu = 0.0;
    juce::StringArray reports;

    ProbeRig()
    {
        stats.wallClock = [this] { return wall; };
        stats.cpuClock = [this] { return cpu; };
        stats.report = [this] (const juce::String& text) { reports.add (text); };
        stats.setEnabled (true);
    }

    // One frame: a tick of tickMs (half of it CPU) and a paint of paintMs, 10 ms apart.
    void frame (double tickMs, double paintMs)
    {
        stats.tickStarted();
        wall += tickMs;
        cpu += tickMs / 2.0;
        stats.tickEnded();
        stats.paintStarted();
        wall += paintMs;
        cpu += paintMs;
        stats.paintEnded();
        wall += 10.0 - tickMs - paintMs;
    }
};

TEST (FrameStats, PercentilesByNearestRank)
{
    const struct
    {
        std::vector<double> values;
        double p, expected;
    } cases[] = {
        { {}, 50.0, 0.0 },
        { { 7.0 }, 99.0, 7.0 },
        { { 5, 1, 4, 2, 3 }, 50.0, 3.0 },
        { { 5, 1, 4, 2, 3 }, 99.0, 5.0 },
        { { 4, 3, 2, 1 }, 50.0, 2.0 },
    };
    for (auto c : cases)
        EXPECT_DOUBLE_EQ (FrameStats::percentile (c.values, c.p), c.expected);
}

TEST (FrameStats, ReportsTicksPerSecondAndPercentilesEveryFiveSeconds)
{
    ProbeRig rig;
    // 500 frames of 10 ms: ticks of 1 ms, one in fifty of 6 ms; paints of 2 ms.
    for (int i = 0; i < 500; ++i)
        rig.frame (i % 50 == 49 ? 6.0 : 1.0, 2.0);
    // The first paint says once when it came; nothing else before 5 s have passed.
    ASSERT_EQ (rig.reports.size(), 1);
    EXPECT_TRUE (rig.reports[0].startsWith ("Frame stats: first frame painted ")) << rig.reports[0];
    EXPECT_TRUE (rig.reports[0].contains (" ms after the process started (")) << rig.reports[0];
    EXPECT_GE (rig.reports[0].fromFirstOccurrenceOf ("painted ", false, false).getIntValue(), 0);
    EXPECT_FALSE (rig.reports[0].contains ("-1 ms")) << "the process's start time is known here";
    rig.reports.clear();

    rig.frame (1.0, 2.0); // the first tick after 5 s reports the window before it
    ASSERT_EQ (rig.reports.size(), 1);
    const auto& r = rig.reports[0];
    EXPECT_TRUE (r.startsWith ("Frame stats: 100.0 ticks/s; tick p50 1.00 ms, p99 6.00 ms (CPU p50 0.50 ms, p99 3.00 ms)")) << r;
    EXPECT_TRUE (r.contains ("500 paints, paint p50 2.00 ms, p99 2.00 ms (CPU p50 2.00 ms, p99 2.00 ms)")) << r;

    for (int i = 0; i < 499; ++i)
        rig.frame (1.0, 2.0);
    EXPECT_EQ (rig.reports.size(), 1) << "the next window starts at the report";
    rig.frame (1.0, 2.0);
    EXPECT_EQ (rig.reports.size(), 2);
    EXPECT_TRUE (rig.reports[1].contains ("tick p50 1.00 ms, p99 1.00 ms")) << rig.reports[1];
}

TEST (FrameStats, OffMeasuresAndReportsNothing)
{
    ProbeRig rig;
    rig.stats.setEnabled (false);
    int clockReads = 0;
    rig.stats.wallClock = [&] { ++clockReads; return rig.wall; };
    for (int i = 0; i < 1000; ++i)
        rig.frame (1.0, 2.0);
    EXPECT_TRUE (rig.reports.isEmpty());
    EXPECT_EQ (clockReads, 0);
}
} // namespace

#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

/** The frame-time probe. Switched on with the environment value HARMOLUX_FRAME_STATS=1 (read
    once); off, every call returns at once. On, it times each tick and each paint of the editor
    (wall clock and the message thread's CPU time) and every 5 s reports the ticks per second
    and the 50th and 99th percentiles of both, then starts over. After the first paint it
    reports how long after the process started that frame was painted. Message thread only. */
class FrameStats
{
public:
    FrameStats();

    bool isEnabled() const noexcept { return enabled; }

    void tickStarted();
    void tickEnded();
    void paintStarted();
    void paintEnded();

    /** Where the report goes (the log by default); for tests. */
    std::function<void (const juce::String&)> report;
    /** Clocks in milliseconds (wall, thread CPU); for tests. */
    std::function<double()> wallClock, cpuClock;

    /** Switches the probe on or off whatever the environment says (tests). */
    void setEnabled (bool on) noexcept { enabled = on; }

    static constexpr double reportIntervalMs = 5000.0;

    /** The p-th percentile (0..100) of the values, nearest rank; 0 for none. Reorders them. */
    static double percentile (std::vector<double>& values, double p);

    /** The calling thread's CPU time in milliseconds. */
    static double threadCpuMs();

private:
    struct Timing
    {
        std::vector<double> wall, cpu;
        double startWall = 0.0, startCpu = 0.0;
        bool running = false;
    };

    void start (Timing&);
    void stop (Timing&);
    void reportIfDue (double nowMs);
    juce::String summary (Timing&) const;

    bool enabled = false;
    bool firstFrameReported = false;
    Timing ticks, paints;
    double windowStartMs = -1.0;
};

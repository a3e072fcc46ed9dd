#pragma once

#include <juce_core/juce_core.h>

#include <map>

/** Keeps a failure that repeats (a device that will not open, tried again every second) from
    filling the log: the first failure of a run is reported, then at most one a minute with the
    number held back since. Runs are told apart by a key (the device's name). Message thread only. */
class RepeatedFailureGate
{
public:
    static constexpr double repeatIntervalMs = 60000.0;

    /** A failure of `key`: -1 when it is held back; 0 for the first of a run, to be reported;
        else (a minute or more after the last report) the failures since that report, this one
        included. */
    int failed (const juce::String& key, double nowMs);
    /** `key` worked: ends its run and returns how many failures the run had (0 without a run). */
    int succeeded (const juce::String& key);

private:
    struct Run
    {
        double lastReportMs = 0.0;
        int heldBack = 0;
        int total = 0;
    };
    std::map<juce::String, Run> runs;
};

/*
 * Tracks failures per key in a map entry that the first failure creates and a success erases, so
 * the next failure is reported at once again.
 */
#include "editor/RepeatedFailureGate.h"

int RepeatedFailureGate::failed (const juce::String& key, double nowMs)
{
    auto found = runs.find (key);
    if (found == runs.end())
    {
        runs[key] = { nowMs, 0, 1 };
        return 0;
    }
    auto& run = found->second;
    ++run.total;
    if (nowMs - run.lastReportMs < repeatIntervalMs)
    {
        ++run.heldBack;
        return -1;
    }
    // Failures at 0, 1000 and 60000 ms return 0, -1 and 2: one held back plus this one.
    const int sinceLastReport = run.heldBack + 1;
    run.heldBack = 0;
    run.lastReportMs = nowMs;
    return sinceLastReport;
}

int RepeatedFailureGate::succeeded (const juce::String& key)
{
    auto found = runs.find (key);
    if (found == runs.end())
        return 0;
    const int failures = found->second.total;
    runs.erase (found);
    return failures;
}

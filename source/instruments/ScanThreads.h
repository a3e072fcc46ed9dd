#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

/** One file (or identifier) to examine with one plug-in format. */
struct ScanWorkItem
{
    juce::AudioPluginFormat* format = nullptr;
    juce::String fileOrIdentifier;
};

/** What one scan thread is examining; an empty file when it is idle. */
struct ScanThreadStatus
{
    juce::String file;
    double since = 0.0; // high-resolution milliseconds
};

/** Time budgets of one file: a file that failed in an earlier scan gets the longer one. */
struct ScanBudgets
{
    int normalMs = 30000;
    int retryMs = 90000;
};

/** The state that the scan threads of one scan share with the message thread. Destroying it
    cancels the scan and joins its threads. */
class ScanContext
{
public:
    ScanContext (juce::KnownPluginList& list, juce::File helper, juce::File deadMansPedal, std::vector<ScanWorkItem> work,
                 juce::StringArray failedBefore, int threadCount, juce::StringArray inFlightAtStart, ScanBudgets budgets);
    ~ScanContext();

    /** Starts the scan threads, numbered 0 .. threadCount - 1. */
    void startThreads();

    void setThreadStatus (int thread, const juce::String& file);
    void removeFromInFlight (const juce::String& file);
    /** Rewrites the dead-man's-pedal file from in-flight; call with the pedal lock held. */
    void writeDeadMansPedal();

    std::vector<ScanThreadStatus> statusCopy() const;
    juce::StringArray newlyFailedCopy() const;

    juce::KnownPluginList& list;
    const juce::File helper, deadMansPedal;
    const std::vector<ScanWorkItem> work;
    const int workCount;
    const juce::StringArray failedBefore;
    const ScanBudgets budgets;

    mutable std::mutex statusLock;
    std::vector<ScanThreadStatus> status;

    std::atomic<juce::uint64> nextIndex { 0 };
    std::atomic<int> done { 0 }, threadsFinished { 0 };
    std::atomic<bool> cancel { false }, finished { false }, helperBroken { false };
    const int threadCount;

    mutable std::mutex pedalLock;
    juce::StringArray inFlight, newlyFailed;

private:
    std::vector<std::thread> threads;
};

/** The body of one scan thread: claims files, has its helper worker examine them within their
    budget, and records files that hang or crash the worker. */
void runScanThread (ScanContext& context, int thread);

/** Scan threads for a machine with this many physical cores: cores - 2, from 2 to 6. */
int scanLaneCount (int physicalCores);

/** "A.vst3 (12 s), B.vst3 (3 s), +1 more": the busy threads' files by name, sorted, at most two. */
juce::String inFlightText (const std::vector<ScanThreadStatus>& status, double nowMs);

/** Whether a VST3 bundle may hold an instrument, judged by its moduleinfo.json: only a readable
    description of at most 4 MiB that names neither an instrument nor a synth category rules it
    out. */
bool isInstrumentBundle (const juce::File& bundle);

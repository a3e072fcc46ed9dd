// The memory an idle instance commits: measured in a child process of its own (so nothing the
// other checks left behind counts), as the growth of the process's anonymous resident memory
// when an instance is created, prepared and run without notes until its default instrument has
// loaded. The budget holds for the first instance of the process, which adds what the module
// sets up once per process and the instrument samples that every instance of the process
// shares, and for one more instance beside it that stays alive (what each further instance of a
// project costs; freed memory of another instance cannot be reused meanwhile).

#include "Validator.h"

#include <cmath>
#include <iostream>

namespace validator
{
namespace
{
struct Budget
{
    double rate;
    int limitKiB;
};
constexpr Budget budgets[] = { { 48000.0, 20 * 1024 }, { 192000.0, 40 * 1024 } };
constexpr int idleBlock = 512;

/** Anonymous memory in RAM (RssAnon of /proc/self/status), KiB; -1 when it cannot be read. */
long anonymousKiB()
{
    for (const auto& line : juce::StringArray::fromLines (juce::File ("/proc/self/status").loadFileAsString()))
        if (line.startsWith ("RssAnon:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    return -1;
}

/** Runs blocks without notes at about real time until the instance's default instrument has
    loaded (the count of finished loads passes loadsBefore; 10 s at the most), then one second more. */
void idleUntilLoaded (Rig& rig, int loadsBefore)
{
    const int blocksPerSecond = (int) std::ceil (rig.rate / rig.block);
    for (int b = 0, after = -1; b < 11 * blocksPerSecond && (after < 0 || b < after + blocksPerSecond); ++b)
    {
        rig.run (rig.block);
        if (b % 8 == 0)
        {
            pumpMessages (std::max (1, (int) (8000.0 * rig.block / rig.rate)));
            if (after < 0 && completedInstrumentLoads() > loadsBefore)
                after = b;
        }
    }
}
} // namespace

int runIdleMemory (Subject& subject, double rate)
{
    Rig first, second;
    // Opens an instance and runs it idle until its default instrument has loaded.
    const auto openIdle = [&subject, rate] (Rig& rig)
    {
        juce::String error;
        const int loadsBefore = completedInstrumentLoads();
        if (! rig.open (subject, rate, idleBlock, error))
            return false;
        idleUntilLoaded (rig, loadsBefore);
        pumpMessages (200);
        return true;
    };
    const long start = anonymousKiB();
    if (! openIdle (first))
        return 2;
    const long before = anonymousKiB();
    if (! openIdle (second))
        return 2;
    const long after = anonymousKiB();
    if (before < 0 || after < 0)
        return 3;
    std::cout << "committed-KiB " << (after - before) << " first-KiB " << (before - start) << std::endl;
    second.plugin->releaseResources();
    first.plugin->releaseResources();
    return 0;
}

void idleMemoryCheck (Subject& subject, Report& report, const juce::String& selfPath)
{
    for (const auto& budget : budgets)
    {
        const juce::String name = "memory of an idle instance at " + juce::String ((int) budget.rate) + " Hz";
        juce::ChildProcess child;
        juce::StringArray args { selfPath, subject.options.bundle.getFullPathName(), "--idle-memory-child",
                                 juce::String ((int) budget.rate) };
        if (! child.start (args, juce::ChildProcess::wantStdOut))
        {
            report.fail (name, "could not start the child process");
            continue;
        }
        const auto output = child.readAllProcessOutput();
        child.waitForProcessToFinish (60000);
        if (child.getExitCode() != 0 || ! output.contains ("committed-KiB ") || ! output.contains ("first-KiB "))
        {
            report.fail (name, "the child ended with status " + juce::String ((int) child.getExitCode()));
            continue;
        }
        const auto kib = [&output] (const char* key) { return output.fromFirstOccurrenceOf (key, false, false).getLargeIntValue(); };
        const auto megabytes = [] (juce::int64 k) { return juce::String ((double) k / 1024.0, 1); };
        const auto each = kib ("committed-KiB "), first = kib ("first-KiB ");
        const auto figures = "the first instance " + megabytes (first)
                             + " MB with the module's own set-up and the samples all instances share, one more instance "
                             + megabytes (each) + " MB (each at most " + juce::String (budget.limitKiB / 1024) + " MB); blocks of "
                             + juce::String (idleBlock) + ", default instrument loaded";
        const bool withinBudget = first <= budget.limitKiB && each <= budget.limitKiB;
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizer's allocator keeps freed memory in quarantine and pads every block, so
        // what an instance commits says nothing about the program's own use: reported only.
        if (! withinBudget)
            report.warn (name, figures + " (under AddressSanitizer)");
        else
            report.check (true, name, figures);
#else
        report.check (withinBudget, name, figures);
#endif
    }
}
} // namespace validator

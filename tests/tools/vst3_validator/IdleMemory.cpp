// The memory an idle instance commits: measured in a child process of its own (so nothing the
// other checks left behind counts), as the growth of the process's anonymous resident memory
// when one more instance is created, prepared and run without notes until its default
// instrument has loaded. A first instance stays alive meanwhile, so the module and what lives
// once per process are already there and freed memory of another instance cannot be reused.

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

/** Runs blocks without notes at about real time for the given seconds. */
void idle (Rig& rig, double seconds)
{
    const auto blocks = (int) std::ceil (seconds * rig.rate / rig.block);
    for (int b = 0; b < blocks; ++b)
    {
        rig.run (rig.block);
        if (b % 8 == 0)
            pumpMessages (std::max (1, (int) (8000.0 * rig.block / rig.rate)));
    }
}
} // namespace

int runIdleMemory (Subject& subject, double rate)
{
    Rig first, second;
    juce::String error;
    if (! first.open (subject, rate, idleBlock, error))
        return 2;
    idle (first, 3.0);
    pumpMessages (200);

    const long before = anonymousKiB();
    if (! second.open (subject, rate, idleBlock, error))
        return 2;
    idle (second, 3.0); // the default instrument loads meanwhile
    pumpMessages (200);
    const long after = anonymousKiB();
    if (before < 0 || after < 0)
        return 3;
    std::cout << "committed-KiB " << (after - before) << std::endl;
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
        const auto line = output.fromFirstOccurrenceOf ("committed-KiB ", false, false).upToFirstOccurrenceOf ("\n", false, false);
        if (child.getExitCode() != 0 || line.isEmpty())
        {
            report.fail (name, "the child ended with status " + juce::String ((int) child.getExitCode()));
            continue;
        }
        const auto kib = line.getLargeIntValue();
        report.check (kib <= budget.limitKiB, name,
                      juce::String ((double) kib / 1024.0, 1) + " MB committed (at most " + juce::String (budget.limitKiB / 1024)
                          + " MB), blocks of " + juce::String (idleBlock) + ", default instrument loaded");
    }
}
} // namespace validator

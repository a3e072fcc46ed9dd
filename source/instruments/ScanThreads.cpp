/*
 * Examines plug-in files on several threads, each with a helper process of its own, so a plug-in
 * that crashes or hangs takes down a helper and not the program. The threads share one
 * ScanContext: an atomic counter hands out the work, statusLock guards the per-thread status, and
 * pedalLock guards the in-flight and failed lists. For each file, runScanThread notes the name in
 * the pedal file, sends a request, polls for the reply, then adds the found types or records a
 * failure.
 */
#include "instruments/ScanThreads.h"

#include "engine/CrashHandler.h"
#include "engine/Log.h"
#include "engine/ModulePin.h"
#include "instruments/ScanProtocol.h"
#include "instruments/WorkerReaper.h"

#include <algorithm>

namespace
{
constexpr double slowPluginMs = 5000.0;
// Added to the limit sent to the helper, so the budget on this side runs out first: 30000 ms here
// is 31500 ms there.
constexpr int timeLimitMarginMs = 1500;

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

juce::String seconds (double ms)
{
    return juce::String (ms / 1000.0, 1);
}
} // namespace

// Members are initialised in declaration order, so workCount reads the size of the member work
// after the list has been moved in; declaring it before work would break that.
ScanContext::ScanContext (juce::KnownPluginList& l, juce::File h, juce::File pedal, std::vector<ScanWorkItem> w,
                          juce::StringArray failed, int count, juce::StringArray inFlightAtStart, ScanBudgets b)
    : list (l), helper (std::move (h)), deadMansPedal (std::move (pedal)), work (std::move (w)), workCount ((int) work.size()),
      failedBefore (std::move (failed)), budgets (b), status ((size_t) count), threadCount (count), inFlight (std::move (inFlightAtStart))
{
}

ScanContext::~ScanContext()
{
    // The threads use this object, so they must end before its members go. A thread polling for a
    // reply sees the flag after its current wait of at most 50 ms.
    cancel = true;
    for (auto& thread : threads)
        if (thread.joinable())
            thread.join();
}

void ScanContext::startThreads()
{
    // Like every long-lived thread of ours: the module stays loaded for as long as the process runs.
    harmolux::pinModule();
    for (int n = 0; n < threadCount; ++n)
        threads.emplace_back ([this, n]
        {
            harmolux::prepareThreadForCrashes();
            runScanThread (*this, n);
        });
}

void ScanContext::setThreadStatus (int thread, const juce::String& file)
{
    const std::lock_guard<std::mutex> guard (statusLock);
    if (thread < 0 || thread >= (int) status.size())
        return;
    status[(size_t) thread] = { file, nowMs() };
}

void ScanContext::removeFromInFlight (const juce::String& file)
{
    const std::lock_guard<std::mutex> guard (pedalLock);
    inFlight.removeString (file);
    writeDeadMansPedal();
}

void ScanContext::writeDeadMansPedal()
{
    if (deadMansPedal == juce::File())
        return;
    deadMansPedal.replaceWithText (inFlight.joinIntoString ("\n"), true, true, "\r\n");
}

std::vector<ScanThreadStatus> ScanContext::statusCopy() const
{
    const std::lock_guard<std::mutex> guard (statusLock);
    return status;
}

juce::StringArray ScanContext::newlyFailedCopy() const
{
    const std::lock_guard<std::mutex> guard (pedalLock);
    return newlyFailed;
}

void runScanThread (ScanContext& context, int n)
{
    const juce::String lane = "Scan[" + juce::String (n) + "]";
    std::unique_ptr<ScannerSuperprocess> worker;

    while (! context.cancel.load())
    {
        // Each index goes to exactly one thread. In an uncancelled scan every thread overshoots
        // once before it stops: ten items and four threads leave the counter at 14.
        const auto i = context.nextIndex.fetch_add (1);
        if (i >= (juce::uint64) context.workCount)
            break;

        const auto& item = context.work[(size_t) i];
        const auto formatName = item.format != nullptr ? item.format->getName() : juce::String ("VST3");
        const auto& file = item.fileOrIdentifier;
        const bool retry = context.failedBefore.contains (file);
        const int budget = retry ? context.budgets.retryMs : context.budgets.normalMs;
        const double start = nowMs();
        // Counts from before the helper is started, so a slow launch uses up the file's budget
        // too.
        const auto budgetOver = [&] { return nowMs() >= start + budget; };

        context.setThreadStatus (n, file);
        logMessage (lane + " start (" + juce::String ((juce::int64) i + 1) + "/" + juce::String (context.workCount) + ", budget "
                    + juce::String (juce::roundToInt (budget / 1000.0)) + " s"
                    + (retry ? ", RETRY of a previously-failed plugin" : "") + "): " + file);
        {
            const std::lock_guard<std::mutex> guard (context.pedalLock);
            // Removing first avoids a second entry when the name was already there at the start.
            // The pedal file is written before the request goes out, so the name is on record
            // before the plug-in is touched.
            context.inFlight.removeString (file);
            context.inFlight.add (file);
            context.writeDeadMansPedal();
        }

        bool freshWorker = false;
        if (worker == nullptr)
        {
            worker = std::make_unique<ScannerSuperprocess> (context.helper);
            freshWorker = true;
        }

        const auto request = scanprotocol::makeRequest (formatName, file, budget + timeLimitMarginMs);
        double sent = nowMs();
        bool delivered = worker->send (request);
        if (! delivered && ! freshWorker && ! budgetOver())
        {
            // A worker kept from an earlier file may have gone quietly: one replacement first.
            auto replacement = std::make_unique<ScannerSuperprocess> (context.helper);
            worker = std::move (replacement);
            sent = nowMs();
            delivered = worker->send (request);
        }
        if (! delivered)
        {
            // The request was not delivered, so the file leaves the in-flight list without being
            // recorded as failed. This lane ends; the others go on claiming files.
            context.removeFromInFlight (file);
            context.helperBroken = true;
            logMessage (lane + ": a freshly-spawned worker refused the message -- the scanner helper is broken, not the plugin. "
                               "Stopping this lane; nothing will be blacklisted. Last file: " + file);
            context.setThreadStatus (n, {});
            ++context.done;
            break;
        }

        juce::String failure;
        for (;;)
        {
            auto waited = worker->waitForReply();
            // Handled before the budget is looked at, so a reply collected in the last wait still
            // counts even if time has just run out.
            if (waited.code == 1)
            {
                for (const auto& description : scanprotocol::descriptionsIn (waited.reply.get()))
                    context.list.addType (description);
                context.removeFromInFlight (file);
                const double took = nowMs() - sent;
                if (took > slowPluginMs)
                    logMessage ("Scan: slow plugin (" + seconds (took) + " s): " + file);
                break;
            }
            // A helper that died just before the budget ran out counts as crashed, however late
            // its end was noticed: only one still running at the end of the budget has hung.
            const bool over = budgetOver();
            if (waited.code == 2 || (over && worker->hasWorkerEnded()))
            {
                failure = "worker died (the plugin crashed it)";
                break;
            }
            if (over)
            {
                failure = "timed out";
                break;
            }
            // Leaves failure empty, so a file cut off by cancelling is not recorded as failed.
            if (context.cancel.load())
                break;
        }

        if (failure.isNotEmpty() && ! context.cancel.load())
        {
            logMessage ("Scan: failed after " + seconds (nowMs() - sent) + " s (" + failure + "): " + file);
            if (retry)
                logMessage ("Scan: RETRY failed again -- re-blacklisting: " + file);
            {
                // A failed file stays in inFlight, and so in the pedal file; a reply or an
                // undelivered request takes it out.
                const std::lock_guard<std::mutex> guard (context.pedalLock);
                context.newlyFailed.addIfNotAlreadyThere (file);
            }
        }
        // A crashed or hung worker is not used again. Ending it can take a while, so the reaper
        // gets it and this lane moves on to a new one.
        if (failure.isNotEmpty())
            WorkerReaper::reap (std::move (worker));

        context.setThreadStatus (n, {});
        ++context.done;
    }

    WorkerReaper::reap (std::move (worker));
    context.setThreadStatus (n, {});
    // The increment is atomic and gives the new count, so just the last thread to get here sets
    // finished.
    if (++context.threadsFinished == context.threadCount)
        context.finished = true;
}

int scanLaneCount (int physicalCores)
{
    // 4 cores give 2 lanes, 6 give 4, and 8 or more give 6.
    return juce::jlimit (2, 6, physicalCores - 2);
}

juce::String inFlightText (const std::vector<ScanThreadStatus>& status, double now)
{
    juce::StringArray entries;
    for (const auto& s : status)
        if (s.file.isNotEmpty())
            entries.add (juce::File::createFileWithoutCheckingPath (s.file).getFileName() + " ("
                         + juce::String ((juce::int64) ((now - s.since) / 1000.0)) + " s)");
    entries.sort (false);
    if (entries.size() > 2)
    {
        // With five entries, more is 3: the three from index 2 on go, and the text ends in "+3
        // more".
        const int more = entries.size() - 2;
        entries.removeRange (2, more);
        entries.add ("+" + juce::String (more) + " more");
    }
    return entries.joinIntoString (", ");
}

bool isInstrumentBundle (const juce::File& bundle)
{
    const auto contents = bundle.getChildFile ("Contents");
    auto description = contents.getChildFile ("Resources").getChildFile ("moduleinfo.json");
    if (! description.existsAsFile())
        description = contents.getChildFile ("moduleinfo.json");
    if (! description.existsAsFile())
        return true;
    const auto size = description.getSize();
    // Checked before loading, so a huge file is not read into memory.
    if (size > 4 * 1024 * 1024)
        return true;
    const auto text = description.loadFileAsString();
    if (text.isEmpty())
        return true;
    // A plain text search with the closing quote left off, so "Instrument|Synth" matches too. A
    // match anywhere in the file counts, not just in a category.
    return text.contains ("\"Instrument") || text.contains ("\"Synth");
}

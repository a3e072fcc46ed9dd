// The list side of ExternalInstrument: pluginList.xml, the start of a scan, its progress timer,
// its end, and the in-process fallback used when the scanner helper is missing.

#include "instruments/ExternalInstrument.h"

#include "engine/AppPaths.h"
#include "engine/AtomicFileWriter.h"
#include "engine/Log.h"
#include "engine/RunningModule.h"
#include "engine/SafeXml.h"
#include "instruments/OutOfProcessScanner.h"

namespace
{
// Appears in the log text alone; the budgets handed to the scan come from scanBudgets, so changing
// this number does not change how long a file gets.
constexpr int retryBudgetSecondsForLog = 90;
constexpr double listSaveIntervalMs = 2000.0;
constexpr double stillRunningLogMs = 5000.0;

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// Lists the files named in the pedal file, one per line. A missing file gives an empty list.
juce::StringArray readDeadMansPedal (const juce::File& pedal)
{
    juce::StringArray lines;
    if (pedal.existsAsFile())
        lines.addLines (pedal.loadFileAsString()); // decodes the UTF-16 the scan writes
    lines.removeEmptyStrings();
    return lines;
}

void writeDeadMansPedal (const juce::File& pedal, const juce::StringArray& lines)
{
    // Replaces the whole file, as UTF-16 with a byte order mark, which lets the reader recognise
    // the encoding.
    pedal.replaceWithText (lines.joinIntoString ("\n"), true, true, "\r\n");
}
} // namespace

juce::File ExternalInstrument::pluginListFile()
{
    return harmolux::appDataFolder().getChildFile ("pluginList.xml");
}

juce::File ExternalInstrument::deadMansPedalFile()
{
    return harmolux::appDataFolder().getChildFile ("deadMansPedal.txt");
}

void ExternalInstrument::setUpScanner()
{
    const auto module = harmolux::runningModuleFile();
    setUpScanner (module == juce::File() ? juce::File() : module.getSiblingFile ("HarmoluxPluginScanner"));
}

// Call this once, before a scan: each call adds another VST3 format to the manager, which takes
// ownership of it. The custom scanner is installed even without a helper, since it can examine
// files in this process itself. A missing list file leaves the known plug-ins empty and is not
// logged.
void ExternalInstrument::setUpScanner (const juce::File& helperProgram)
{
    formatManager.addFormat (new juce::VST3PluginFormat());
    helperPath = helperProgram;
    knownPlugins.setCustomScanner (std::make_unique<OutOfProcessScanner> (helperProgram));
    helperPresent = helperProgram != juce::File() && helperProgram.existsAsFile();

    const auto listFile = pluginListFile();
    if (! listFile.existsAsFile())
        return;
    juce::String problem;
    const auto xml = harmolux::parseXmlFile (listFile, problem);
    if (xml == nullptr)
    {
        // Keep the unreadable file for a person to look at; the next save starts afresh.
        const auto keep = listFile.getSiblingFile ("pluginList-unreadable.xml");
        // An earlier kept file is dropped, so just the latest unreadable list remains.
        keep.deleteFile();
        listFile.moveFileTo (keep);
        logMessage ("Plugin list: pluginList.xml could not be read (" + problem + "); starting with an empty list. "
                    "The file was kept as pluginList-unreadable.xml.");
        return;
    }
    knownPlugins.recreateFromXml (*xml);
    // A list without this attribute counts as the result of a completed scan.
    scanCompleted = xml->getBoolAttribute ("harmoluxScanCompleted", true);
}

bool ExternalInstrument::saveListFile (bool completed)
{
    auto xml = knownPlugins.createXml();
    if (xml == nullptr)
        return false;
    xml->setAttribute ("harmoluxScanCompleted", completed ? "1" : "0");
    // Set before the write, so the flag in memory holds for this session even when saving fails.
    scanCompleted = completed;
    juce::String reason;
    if (! harmolux::writeXmlFileAtomically (pluginListFile(), *xml, {}, &reason))
    {
        logMessage ("Plugin list: could not save pluginList.xml (" + reason + "); the previous file is kept.");
        return false;
    }
    return true;
}

// Returns one entry per instrument name, in the order the names first appear. When formats share a
// name the VST3 one takes the place of the kept entry: another format's "Piano" followed by a VST3
// "Piano" gives the VST3 at the first one's position.
juce::Array<juce::PluginDescription> ExternalInstrument::instrumentPlugins() const
{
    juce::Array<juce::PluginDescription> result;
    for (const auto& type : knownPlugins.getTypes())
    {
        if (! type.isInstrument)
            continue;
        bool placed = false;
        for (auto& kept : result)
            if (kept.name == type.name)
            {
                if (type.pluginFormatName == "VST3")
                    kept = type;
                placed = true;
                break;
            }
        if (! placed)
            result.add (type);
    }
    return result;
}

// Gathers the files a scan has to load and counts those it can leave out. Mode 1 is the thorough
// scan; other values are fast. Both leave out files whose listing is up to date. The fast scan
// also leaves out VST3 bundles that are not instruments, and blacklisted files, which enter
// neither count. The bundle test comes first, so an up-to-date non-instrument counts as skipped in
// a fast scan and as cached in a thorough one.
void ExternalInstrument::collectScanWork (int mode, std::vector<ScanWorkItem>& work)
{
    cachedCount = skippedCount = 0;
    const bool fast = mode != 1;
    for (auto* format : formatManager.getFormats())
    {
        const auto candidates = format->searchPathsForPlugins (format->getDefaultLocationsToSearch(), true, false);
        for (const auto& candidate : candidates)
        {
            if (fast && format->getName() == "VST3" && ! isInstrumentBundle (juce::File::createFileWithoutCheckingPath (candidate)))
            {
                ++skippedCount;
                continue;
            }
            if (knownPlugins.isListingUpToDate (candidate, *format))
            {
                ++cachedCount;
                continue;
            }
            if (fast && knownPlugins.getBlacklistedFiles().contains (candidate))
                continue;
            work.push_back ({ format, candidate });
        }
    }
}

void ExternalInstrument::startScan (int mode)
{
    if (scanning)
        return;

    const bool thorough = mode == 1;
    deadMansPedalPath = deadMansPedalFile();
    deadMansPedalPath.getParentDirectory().createDirectory();

    const auto pedalLines = readDeadMansPedal (deadMansPedalPath);
    // Taken before the thorough branch clears the blacklist and deletes the pedal file, because
    // the earlier failures are still needed to tell which files are being retried.
    auto failedBefore = knownPlugins.getBlacklistedFiles();
    for (const auto& line : pedalLines)
        failedBefore.addIfNotAlreadyThere (line);

    if (thorough)
    {
        knownPlugins.clearBlacklistedFiles();
        deadMansPedalPath.deleteFile();
    }
    else
    {
        // A file still named in the pedal file was being loaded when a scan broke off. It must be
        // on the blacklist before collectScanWork runs, or the fast scan would load it again.
        for (const auto& line : pedalLines)
            knownPlugins.addToBlacklist (line);
    }

    std::vector<ScanWorkItem> work;
    collectScanWork (mode, work);
    scanTotal = (int) work.size();

    if (work.empty())
    {
        // With nothing to load the scan is complete at once: no timer starts and scanning stays
        // false.
        saveListFile (true);
        if (onPluginListChanged)
            onPluginListChanged();
        return;
    }

    scanning = true;
    scanStart = lastStillRunningLog = lastListSave = nowMs();

    if (helperPresent)
    {
        const int lanes = scanLaneCount (juce::SystemStats::getNumPhysicalCpus());
        logMessage ("Scan started (" + juce::String (thorough ? "thorough" : "fast") + "): " + juce::String ((int) work.size())
                    + " to load, " + juce::String (cachedCount) + " cached, " + juce::String (skippedCount)
                    + " skipped as non-instruments, " + juce::String (lanes) + " lanes");

        // Counted before work is moved into the scan context. A fast scan has already left out the
        // blacklisted files, so retries arise in a thorough one.
        int retries = 0;
        for (const auto& item : work)
            if (failedBefore.contains (item.fileOrIdentifier))
                ++retries;
        if (retries > 0)
            logMessage ("Scan: " + juce::String (retries) + " of these failed before -- giving them a longer "
                        + juce::String (retryBudgetSecondsForLog)
                        + " s budget, since a previous timeout usually means a big sample instrument was starved rather than broken.");

        // Destroys the previous context before the new one is built; assignment alone would
        // construct the new one first and have both alive for a moment.
        scanContext.reset();
        scanContext = std::make_unique<ScanContext> (knownPlugins, helperPath, deadMansPedalPath, std::move (work), failedBefore,
                                                     lanes, readDeadMansPedal (deadMansPedalPath), scanBudgets);
        scanContext->startThreads();
        startTimer (100);
        return;
    }

    logMessage ("Scan started (in-process fallback, no helper): " + juce::String ((int) work.size()) + " to load, "
                + juce::String (cachedCount) + " cached, " + juce::String (skippedCount) + " skipped as non-instruments");
    inProcessQueue = std::move (work);
    inProcessIndex = 0;
    // Each tick loads one file on the message thread, so the interface gets a turn between files.
    // The short interval keeps the pauses small.
    startTimer (1);
}

// Whether a scan context exists decides which kind of scan is running, so finishScanThreaded has
// to clear it for a later in-process scan to be recognised.
void ExternalInstrument::timerCallback()
{
    if (! scanning)
    {
        stopTimer();
        return;
    }
    if (scanContext != nullptr)
        timerCallbackThreaded();
    else
        timerCallbackInProcess();
}

// Polls the context that the scan threads update: reports progress, logs a sign of life every five
// seconds or so, and either finishes the scan or saves the list so far.
void ExternalInstrument::timerCallbackThreaded()
{
    auto& context = *scanContext;
    const int done = context.done.load();
    const auto inFlight = inFlightText (context.statusCopy(), nowMs());

    if (onScanProgress)
        onScanProgress (scanTotal.load(), done, inFlight);

    if (nowMs() - lastStillRunningLog > stillRunningLogMs)
    {
        lastStillRunningLog = nowMs();
        logMessage ("Scan: still running -- " + juce::String (done) + "/" + juce::String (scanTotal.load())
                    + " done; in flight: " + (inFlight.isEmpty() ? juce::String ("(nothing)") : inFlight));
    }

    if (context.finished.load())
    {
        finishScanThreaded();
        return;
    }

    if (nowMs() - lastListSave > listSaveIntervalMs)
    {
        lastListSave = nowMs();
        // Saved as not completed, so a program that ends mid-scan keeps the plug-ins found so far
        // without the list passing for a full one.
        saveListFile (false);
    }
}

void ExternalInstrument::finishScanThreaded()
{
    // Everything needed from the context is copied out here, before it is destroyed below.
    const auto failed = scanContext->newlyFailedCopy();
    const bool helperBroken = scanContext->helperBroken.load();
    const int done = scanContext->done.load();
    if (helperBroken)
        logMessage ("Scan: scanner helper failed to launch -- aborting scan without blacklisting anything. "
                    "Check that HarmoluxPluginScanner is present next to the app executable.");
    else
        for (const auto& file : failed)
            knownPlugins.addToBlacklist (file);

    scanContext.reset();
    scanning = false;
    stopTimer();

    logMessage ("Scan finished in " + juce::String ((nowMs() - scanStart) / 1000.0, 1) + " s: " + juce::String (done) + "/"
                + juce::String (scanTotal.load()) + " processed, " + juce::String (failed.size()) + " failed, "
                + juce::String (instrumentPlugins().size()) + " instruments available");
    // When the helper could not be launched the list is marked not completed, since files may have
    // gone unexamined.
    saveListFile (! helperBroken);

    // Reports the full total even if fewer files were processed, so a progress display ends at its
    // maximum.
    if (onScanProgress)
        onScanProgress (scanTotal.load(), scanTotal.load(), {});
    if (onPluginListChanged)
        onPluginListChanged();
}

// Handles one file per tick and finishes on the tick after the last one: three files take four
// ticks.
void ExternalInstrument::timerCallbackInProcess()
{
    if (inProcessIndex >= (int) inProcessQueue.size())
    {
        inProcessQueue.clear();
        scanning = false;
        stopTimer();
        logMessage ("Scan finished in " + juce::String ((nowMs() - scanStart) / 1000.0, 1) + " s (in-process): "
                    + juce::String (instrumentPlugins().size()) + " instruments available");
        saveListFile (true);
        if (onPluginListChanged)
            onPluginListChanged();
        return;
    }

    const auto item = inProcessQueue[(size_t) inProcessIndex++];
    auto lines = readDeadMansPedal (deadMansPedalPath);
    lines.removeString (item.fileOrIdentifier);
    lines.add (item.fileOrIdentifier);
    // The file is named on disk before it is loaded. If loading it brings the program down, the
    // name stays behind and the next startScan treats the file as failed; the line is removed
    // again once loading returns. Names left by earlier scans are kept.
    writeDeadMansPedal (deadMansPedalPath, lines);

    juce::OwnedArray<juce::PluginDescription> found;
    item.format->findAllTypesForFile (found, item.fileOrIdentifier);
    for (const auto* description : found)
        knownPlugins.addType (*description);

    lines.removeString (item.fileOrIdentifier);
    writeDeadMansPedal (deadMansPedalPath, lines);

    if (nowMs() - lastListSave > listSaveIntervalMs)
    {
        lastListSave = nowMs();
        saveListFile (false);
    }
    // The index has already moved past this file, so it equals the number of files done: 1 after
    // the first.
    if (onScanProgress)
        onScanProgress (scanTotal.load(), inProcessIndex, {});
}

// Real scans with real helper processes over the fixture bundles: a synthesiser, a module that
// crashes its scanner and one that hangs it.

#include "engine/AppPaths.h"
#include "engine/Log.h"
#include "instruments/ExternalInstrument.h"
#include "instruments/PluginFixtures.h"
#include "support/HangGuard.h"
#include "support/SelfProcess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

using namespace harmolux::test;

namespace
{
// Far beyond what starting a helper and loading the synth or the crash fixture takes on any
// machine: their verdicts come from the helper's answer or its end, never from the clock.
constexpr ScanBudgets answeringBudgets { 120000, 240000 };
// A plug-in that never answers is declared hung when its budget runs out, however fast the
// machine ran the rest: scanned alone, a short budget only decides when.
constexpr ScanBudgets hangingBudgets { 2000, 3000 };

// Returns false if the scan is still running after timeoutMs, so callers assert on it before they
// read the list, the log or the blacklist. It relies on isScanning() being true once startScan()
// returns; otherwise the wait could end before the scan had begun. Mode 0 is the fast scan and
// mode 1 the thorough one.
bool scanAndWait (ExternalInstrument& instrument, int mode, int timeoutMs = 90000)
{
    instrument.startScan (mode);
    return pumpUntil ([&] { return ! instrument.isScanning(); }, timeoutMs);
}

// Reads the saved file and not a live instance, so it shows what a later start would find. A
// missing or unreadable file gives "(no file)" and a file without the attribute gives an empty
// string; neither can pass for "0" or "1".
juce::String listAttribute()
{
    juce::String problem;
    auto xml = juce::parseXML (ExternalInstrument::pluginListFile());
    return xml != nullptr ? xml->getStringAttribute ("harmoluxScanCompleted") : juce::String ("(no file)");
}

bool listsInstrument (const ExternalInstrument& instrument, const juce::String& name)
{
    for (const auto& d : instrument.instrumentPlugins())
        if (d.name == name)
            return true;
    return false;
}
} // namespace

TEST (PluginScanIsolated, FastScanListsTheSynthAndBlacklistsACrashThenThoroughRetriesIt)
{
    initLoggingOnce();
    const auto synth = installFixture ("Harmolux Test Synth");
    const auto crash = installFixture ("Crash Fixture");
    // The text ends with the file's path, so counting it counts the failures of this one fixture.
    const juce::String crashed = "(worker died (the plugin crashed it)): " + crash.getFullPathName();

    {
        ExternalInstrument instrument;
        instrument.setScanBudgets (answeringBudgets);
        instrument.setUpScanner();
        ASSERT_TRUE (instrument.isHelperPresent()) << "HarmoluxPluginScanner must sit next to the test program";

        int progressCalls = 0, listChanges = 0;
        // The total covers both fixtures, the one that crashes its helper included.
        instrument.onScanProgress = [&] (int total, int, const juce::String&) { ++progressCalls; EXPECT_EQ (total, 2); };
        instrument.onPluginListChanged = [&] { ++listChanges; };
        // 600 s outlasts both files using up their 120 s budgets one after the other, so a slow
        // machine does not end the wait early.
        ASSERT_TRUE (scanAndWait (instrument, 0, 600000));

        EXPECT_TRUE (listsInstrument (instrument, "Harmolux Test Synth"));
        EXPECT_EQ (listChanges, 1);
        EXPECT_GT (progressCalls, 0);
        EXPECT_TRUE (logLineWith ("Scan started (fast): 2 to load, 0 cached, 0 skipped as non-instruments").isNotEmpty());
        EXPECT_EQ (logCount (crashed), 1);
        const auto blacklist = instrument.getKnownPlugins().getBlacklistedFiles();
        EXPECT_TRUE (blacklist.contains (crash.getFullPathName()));
        EXPECT_FALSE (blacklist.contains (synth.getFullPathName()));
        EXPECT_TRUE (logLineWith ("Scan finished in").contains ("2/2 processed, 1 failed, 1 instruments available"));
        // Completed means that the scan got to its end, not that each file loaded: one of the two
        // has just failed.
        EXPECT_EQ (listAttribute(), "1");
        EXPECT_TRUE (ExternalInstrument::deadMansPedalFile().loadFileAsString().contains (crash.getFullPathName()))
            << "a failed file stays in the dead-man's pedal until a thorough scan";
    }

    // A new instance reads the list back; a thorough scan retries the crash with the longer budget.
    ExternalInstrument again;
    again.setScanBudgets (answeringBudgets);
    again.setUpScanner();
    // Checked before the second scan starts, so the synth can only come from the saved list.
    EXPECT_TRUE (listsInstrument (again, "Harmolux Test Synth"));
    ASSERT_TRUE (scanAndWait (again, 1, 600000));
    // The synth is the cached one and is not loaded again; the crash fixture is the one to load,
    // although it is blacklisted.
    EXPECT_TRUE (logLineWith ("Scan started (thorough): 1 to load, 1 cached").isNotEmpty());
    EXPECT_TRUE (logLineWith ("Scan: 1 of these failed before -- giving them a longer 90 s budget").isNotEmpty());
    // 240 s is the second of answeringBudgets, 240000 ms; the first, 120000 ms, belongs to
    // plug-ins without an earlier failure.
    EXPECT_TRUE (logLineWith ("budget 240 s, RETRY of a previously-failed plugin): " + crash.getFullPathName()).isNotEmpty());
    // One from each scan: the log runs on across both instances.
    EXPECT_EQ (logCount (crashed), 2);
    EXPECT_TRUE (logLineWith ("Scan: RETRY failed again -- re-blacklisting: " + crash.getFullPathName()).isNotEmpty());
    // Compares the whole list, so a retry that added the file a second time, or dropped it, would
    // fail here.
    EXPECT_EQ (again.getKnownPlugins().getBlacklistedFiles(), juce::StringArray (crash.getFullPathName()));
    EXPECT_EQ (listAttribute(), "1");
}

TEST (PluginScanIsolated, AHangingPluginIsBlacklistedAtTheEndOfItsBudgetThenRetriedWithTheLongerOne)
{
    initLoggingOnce();
    const auto hang = installFixture ("Hang Fixture");
    const juce::String timedOut = "(timed out): " + hang.getFullPathName();

    {
        ExternalInstrument instrument;
        instrument.setScanBudgets (hangingBudgets);
        instrument.setUpScanner();
        ASSERT_TRUE (instrument.isHelperPresent());
        ASSERT_TRUE (scanAndWait (instrument, 0));
        // The budget of a first attempt: 2000 ms, logged in seconds. The retry below gets the 3000
        // ms one.
        EXPECT_TRUE (logLineWith ("budget 2 s): " + hang.getFullPathName()).isNotEmpty());
        EXPECT_EQ (logCount (timedOut), 1);
        EXPECT_EQ (instrument.getKnownPlugins().getBlacklistedFiles(), juce::StringArray (hang.getFullPathName()));
        EXPECT_TRUE (logLineWith ("Scan finished in").contains ("1/1 processed, 1 failed, 0 instruments available"));
        EXPECT_TRUE (ExternalInstrument::deadMansPedalFile().loadFileAsString().contains (hang.getFullPathName()));
    }

    ExternalInstrument again;
    again.setScanBudgets (hangingBudgets);
    again.setUpScanner();
    ASSERT_TRUE (scanAndWait (again, 1));
    EXPECT_TRUE (logLineWith ("budget 3 s, RETRY of a previously-failed plugin): " + hang.getFullPathName()).isNotEmpty());
    EXPECT_EQ (logCount (timedOut), 2);
    EXPECT_TRUE (logLineWith ("Scan: RETRY failed again -- re-blacklisting: " + hang.getFullPathName()).isNotEmpty());
    EXPECT_EQ (again.getKnownPlugins().getBlacklistedFiles(), juce::StringArray (hang.getFullPathName()));
    EXPECT_EQ (listAttribute(), "1");
}

TEST (PluginScanIsolated, BrokenHelperStopsEveryLaneAndBlacklistsNothing)
{
    initLoggingOnce();
    installFixture ("Harmolux Test Synth");
    installFixture ("Crash Fixture");
    installFixture ("Hang Fixture");
    const auto helper = testHome().getChildFile ("broken-helper");
    // This helper starts and ends at once without answering, so the fault shows before a plug-in
    // is loaded.
    helper.replaceWithText ("#!/bin/sh\nexit 0\n");
    helper.setExecutePermission (true);

    ExternalInstrument instrument;
    instrument.setUpScanner (helper);
    // Presence says nothing about whether the helper works; that comes out only when the scan
    // launches it.
    ASSERT_TRUE (instrument.isHelperPresent());
    ASSERT_TRUE (scanAndWait (instrument, 0, 120000));

    const int lanes = scanLaneCount (juce::SystemStats::getNumPhysicalCpus());
    // A lane stops at its first refusal instead of going on to another file, and three files keep
    // at most three lanes busy: 2 lanes give 2 lines, 8 lanes give 3.
    EXPECT_EQ (logCount ("a freshly-spawned worker refused the message -- the scanner helper is broken, not the plugin."),
               juce::jmin (lanes, 3));
    EXPECT_TRUE (logLineWith ("Scan: scanner helper failed to launch -- aborting scan without blacklisting anything.").isNotEmpty());
    EXPECT_FALSE (logLineWith ("is signed").isNotEmpty());
    EXPECT_TRUE (instrument.getKnownPlugins().getBlacklistedFiles().isEmpty());
    EXPECT_EQ (listAttribute(), "0");
    EXPECT_FALSE (instrument.isScanCompleted());
}

TEST (PluginScanIsolated, DestroyingTheInstrumentMidScanEndsEveryLaneQuietly)
{
    initLoggingOnce();
    installFixture ("Hang Fixture");
    // A second copy under another name gives a second lane something to hang on. The wait below
    // needs two helpers hanging at the same time, so it needs at least two lanes.
    installFixture ("Hang Fixture", "Hang Fixture Two");
    // Each helper that enters the hanging module leaves a file named by its process id here.
    const auto markers = testHome().getChildFile ("hang-markers");
    ASSERT_TRUE (markers.createDirectory());
    ::setenv ("HARMOLUX_TEST_HANG_MARKERS", markers.getFullPathName().toRawUTF8(), 1);

    // Written by the destroyer thread and polled by this one, hence atomic.
    std::atomic<bool> shutDown { false };
    {
        ExternalInstrument instrument;
        // Budgets far longer than the guard below: only a lane that answers the cancel ends in time.
        instrument.setScanBudgets ({ 600000, 600000 });
        instrument.setUpScanner();
        ASSERT_TRUE (instrument.isHelperPresent());
        instrument.startScan (0);
        // Two files mean two different processes are inside the module. A shutdown before that
        // could meet a lane that is not hanging yet.
        ASSERT_TRUE (pumpUntil ([&] { return markers.getNumberOfChildFiles (juce::File::findFiles) >= 2; }, hangGuardMs))
            << "both helpers hang inside the module";

        // shutdown() runs on its own thread so that this one can go on pumping messages and put a
        // limit on the wait.
        std::thread destroyer ([&] {
            instrument.shutdown();
            shutDown = true;
        });
        const bool ended = pumpUntil ([&] { return shutDown.load(); }, hangGuardMs);
        EXPECT_TRUE (ended) << "shutdown waits for the hung helpers instead of leaving them to the reaper";
        // Must be reached even when the wait failed, which is why the check above does not return:
        // destroying a joinable std::thread ends the program.
        destroyer.join();
    }
    ::unsetenv ("HARMOLUX_TEST_HANG_MARKERS");
    // A cancelled lane must not be logged as a plug-in that failed.
    EXPECT_EQ (logCount ("Scan: failed after"), 0);
    EXPECT_EQ (listAttribute(), "0") << "an interrupted scan is saved as not completed";
}

TEST (PluginScanIsolated, WithoutHelperACrashInProcessLeavesThePedalAndTheNextFastScanBlacklistsIt)
{
    initLoggingOnce();
    const auto crash = installFixture ("Crash Fixture");
    juce::String output;
    // The crash would take this test program down with it, so the scan runs in a child that shares
    // this test's home folder.
    runTestInChild ("PluginScanChild.ScansInProcess", { { "HARMOLUX_TEST_CHILD_ROLE", "scan" } }, 60000, &output);
    // gtest prints RUN before the test body and OK only after it has passed, so RUN alone means
    // the child did not get through.
    EXPECT_TRUE (output.contains ("[ RUN      ]") && ! output.contains ("[       OK ]")) << "the in-process scan crashes the child";
    const auto pedal = ExternalInstrument::deadMansPedalFile();
    ASSERT_TRUE (pedal.existsAsFile());
    EXPECT_TRUE (pedal.loadFileAsString().contains (crash.getFullPathName()));

    // Installed only now, so the crash fixture was the only one the child could meet.
    installFixture ("Harmolux Test Synth");
    ExternalInstrument instrument;
    instrument.setUpScanner();
    ASSERT_TRUE (scanAndWait (instrument, 0));
    EXPECT_TRUE (instrument.getKnownPlugins().getBlacklistedFiles().contains (crash.getFullPathName()));
    // Two files are installed but one is to load: the file named in the pedal is blacklisted
    // before the counting.
    EXPECT_TRUE (logLineWith ("Scan started (fast): 1 to load").isNotEmpty()) << "the blacklisted file is not examined";
    EXPECT_TRUE (listsInstrument (instrument, "Harmolux Test Synth"));
}

TEST (PluginScanChild, ScansInProcess)
{
    // In an ordinary run of the whole program this test must not scan, as the crash would end the
    // run.
    if (! adoptParentHomeIfChild())
        GTEST_SKIP() << "runs as the child of PluginScan.WithoutHelperACrashInProcess...";
    ExternalInstrument instrument;
    // An empty File leaves the scanner without a helper, so plug-ins load in this process.
    instrument.setUpScanner (juce::File());
    ASSERT_FALSE (instrument.isHelperPresent());
    instrument.startScan (0);
    // The crash is expected during this wait. Should it not come, 20 s ends the child well within
    // the parent's 60 s.
    pumpUntil ([&] { return ! instrument.isScanning(); }, 20000);
}

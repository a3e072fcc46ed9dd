// Harmolux's own validation host for VST3 plug-ins: loads a bundle through JUCE's VST3 hosting,
// as a host would, and puts it through the checks of a strict plug-in validator (description,
// load and unload, every rate and block size, note timing, signal hygiene, pitch, state, editor,
// and the audio thread's heap and lock use). One line per check; the exit status is the number
// of failed checks (0 when all pass).
//
//   harmolux_vst3_validator <bundle.vst3> [--plugin-locks-idle N] [--plugin-locks-with-notes N]
//                           [--no-editor] [--random-states N] [--fresh-home] [--lock-sites]
//
// --fresh-home points HOME and the XDG folders at a new temporary folder first, so the plug-in's
// settings and log of this run touch nothing of the user's.

#include "Validator.h"
#include "editor/X11ErrorGuard.h"
#include "support/SharedTestDisplay.h"

#include <cstdlib>
#include <iostream>

namespace
{
void useFreshHome()
{
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("harmolux-validator-home", "", false);
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    for (const char* name : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME" })
        unsetenv (name);
}

int usage()
{
    std::cerr << "usage: harmolux_vst3_validator <bundle.vst3> [--plugin-locks-idle N] [--plugin-locks-with-notes N]"
                 " [--no-editor] [--random-states N] [--fresh-home] [--instrument-checks-only]\n";
    return 64;
}
} // namespace

namespace validator
{
bool describe (Subject& subject, Report& report)
{
    juce::OwnedArray<juce::PluginDescription> types;
    juce::VST3PluginFormat format;
    format.findAllTypesForFile (types, subject.options.bundle.getFullPathName());
    if (types.size() != 1)
    {
        report.fail ("scan", juce::String (types.size()) + " plug-ins described (one instrument expected)");
        return false;
    }
    subject.description = *types[0];
    return true;
}

void describeAndLoad (Subject& subject, Report& report)
{
    if (! describe (subject, report))
        return;
    const auto& d = subject.description;

    juce::String error;
    auto instance = subject.create (48000.0, 512, error);
    if (instance == nullptr)
    {
        report.fail ("scan", "cannot be created: " + error);
        return;
    }
    const int outputs = instance->getMainBusNumOutputChannels();
    report.check (d.isInstrument && instance->acceptsMidi() && instance->producesMidi() && outputs == 2,
                  "scan and describe",
                  "\"" + d.name + "\" " + d.version + " by " + d.manufacturerName + ", instrument " + (d.isInstrument ? "yes" : "no")
                      + ", MIDI in " + (instance->acceptsMidi() ? "yes" : "no") + ", MIDI out "
                      + (instance->producesMidi() ? "yes" : "no") + ", main output channels " + juce::String (outputs)
                      + ", input buses " + juce::String (instance->getBusCount (true)));
    instance.reset();
    pumpMessages (100);

    // Load and unload ten times: the first round settles what lives for the whole process
    // (message thread helpers, the module itself); after it nothing may grow.
    auto cycle = [&subject]
    {
        Rig rig;
        juce::String e;
        if (! rig.open (subject, 48000.0, 512, e))
            return false;
        rig.playNote();
        rig.plugin->releaseResources();
        rig.plugin.reset();
        pumpMessages (20);
        return true;
    };
    if (! cycle())
    {
        report.fail ("load and unload x10", "the first load failed");
        return;
    }
    pumpMessages (300);
    const int threadsBefore = countThreads(), fdsBefore = countFileDescriptors();
    bool allLoaded = true;
    for (int i = 0; i < 10; ++i)
        allLoaded = cycle() && allLoaded;
    // Threads that a plug-in ends as it goes may take a moment to leave.
    int threadsAfter = countThreads(), fdsAfter = countFileDescriptors();
    for (int wait = 0; wait < 40 && (threadsAfter > threadsBefore || fdsAfter > fdsBefore); ++wait)
    {
        pumpMessages (50);
        threadsAfter = countThreads();
        fdsAfter = countFileDescriptors();
    }
    report.check (allLoaded && threadsAfter <= threadsBefore && fdsAfter <= fdsBefore, "load and unload x10",
                  "threads " + juce::String (threadsBefore) + " -> " + juce::String (threadsAfter) + ", file descriptors "
                      + juce::String (fdsBefore) + " -> " + juce::String (fdsAfter));
}
} // namespace validator

namespace
{
void runAllChecks (validator::Subject& subject, validator::Report& report)
{
    validator::processingChecks (subject, report);
    validator::stateChecks (subject, report);
    validator::programNameCheck (subject, report);
    validator::instrumentChecks (subject, report);
    if (subject.options.withEditor)
        validator::editorChecks (subject, report);
    else
        report.skip ("editor", "--no-editor");
    validator::audioThreadChecks (subject, report);
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    validator::oversizedBlockCheck (subject, report, self);
    validator::idleMemoryCheck (subject, report, self);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc == 5 && juce::String (argv[1]) == "--focus-churn-child")
        return validator::runFocusChurn (atoi (argv[2]), atoi (argv[3]), atoi (argv[4]));

    validator::Options options;
    bool freshHome = false, oversizedChild = false;
    double idleMemoryRate = 0.0;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        const auto next = [&] { return i + 1 < argc ? juce::String (argv[++i]).getIntValue() : 0; };
        if (arg == "--plugin-locks-idle")
            options.pluginLocksIdle = next();
        else if (arg == "--plugin-locks-with-notes")
            options.pluginLocksWithNotes = next();
        else if (arg == "--random-states")
            options.randomStates = next();
        else if (arg == "--lock-sites")
            options.lockSites = true;
        else if (arg == "--no-editor")
            options.withEditor = false;
        else if (arg == "--fresh-home")
            freshHome = true;
        else if (arg == "--instrument-checks-only")
            options.instrumentChecksOnly = true;
        else if (arg == "--oversized-blocks-child")
            oversizedChild = true;
        else if (arg == "--idle-memory-child")
            idleMemoryRate = next();
        else if (arg.startsWith ("--"))
            return usage();
        else if (char* resolved = realpath (argv[i], nullptr))
        {
            options.bundle = juce::File (juce::String::fromUTF8 (resolved));
            free (resolved);
        }
    }
    if (! options.bundle.exists())
        return usage();
    if (freshHome)
        useFreshHome();
    // A desktop's window manager creates the atoms JUCE's windows are set up with; this host
    // runs on a bare X server.
    harmolux::test::prepareWindowManagerAtoms();

    juce::ScopedJuceInitialiser_GUI juce;
    validator::Subject subject;
    subject.options = options;
    subject.formats.addFormat (new juce::VST3PluginFormat());
    validator::Report report;

    // A child measures from a clean start: nothing loaded before its own instances.
    if (idleMemoryRate > 0.0)
        return validator::describe (subject, report) ? validator::runIdleMemory (subject, idleMemoryRate) : 2;

    validator::describeAndLoad (subject, report);
    if (report.failures > 0 && subject.description.name.isEmpty())
        return report.failures;

    if (oversizedChild)
        return validator::runOversizedBlocks (subject);

    // This host's own JUCE gets the rule JUCE gives every program of its own: X errors on its
    // connection (the focus races of its windows with other clients') are ignored. An X error
    // on any other connection, the plug-in's among them, still ends the run through Xlib's
    // default handler, as it would end a host that set none. (Not in the children above, which
    // open no window and measure memory.)
    harmolux::guardOwnDisplayConnection();
    if (options.instrumentChecksOnly)
        validator::instrumentChecks (subject, report);
    else
        runAllChecks (subject, report);

    std::cout << report.lines << " checks: " << report.failures << " failed, " << report.warnings << " warnings" << std::endl;
    return std::min (report.failures, 63);
}

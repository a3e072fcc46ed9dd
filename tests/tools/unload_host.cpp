// Test tool: a plug-in host that loads the built Harmolux.vst3 through JUCE's VST3 hosting, lets
// it start work on its own threads, and unloads it while that work may still be winding down.
//
// Each round initialises JUCE, creates a Harmolux instance, plays a note, opens its editor (the
// editor's first start scans the installed plug-ins in helper processes: scan threads, worker
// processes and the process-wide worker reaper, all threads of the plug-in module), waits for
// the scan to end, closes the editor and the instance and shuts JUCE down, which is when JUCE
// unloads a VST3 module (its ModuleExit, then dlclose). The test synthesiser is hosted beside
// it; it is asked to queue a job on the background pool when it is created. After every round
// both modules must still be mapped (they pinned themselves when their threads started), the
// next round loads them again, and the program exits with 0. With "control" the synthesiser
// queues no job and must be gone after the first round: the host really unloads a module that
// did not pin itself, so a module still mapped means it did.
//
//   harmolux_unload_host HARMOLUX_VST3 TEST_SYNTH_VST3 [ROUNDS | control]
//   exit 0: passed, 1: failed, 77: skipped (no display for the editor)

#include "support/SharedTestDisplay.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <iostream>

namespace
{
int failures = 0;

void fail (const juce::String& what)
{
    std::cerr << "FAIL: " << what << std::endl;
    ++failures;
}

void pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! condition() && juce::Time::getMillisecondCounterHiRes() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
}

/** The shared object inside a Linux VST3 bundle, as JUCE opens it. */
juce::File moduleOf (const juce::File& bundle)
{
    return bundle.getChildFile ("Contents/x86_64-linux").getChildFile (bundle.getFileNameWithoutExtension() + ".so");
}

bool isMapped (const juce::File& module)
{
    const auto maps = juce::File ("/proc/self/maps").loadFileAsString();
    return maps.contains (module.getLinkedTarget().getFullPathName());
}

std::unique_ptr<juce::AudioPluginInstance> create (juce::VST3PluginFormat& format, const juce::File& bundle)
{
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());
    if (types.isEmpty())
    {
        fail ("no plug-in found in " + bundle.getFullPathName());
        return {};
    }
    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
    if (instance == nullptr)
        fail ("could not create " + types[0]->name + ": " + error);
    return instance;
}

float playNote (juce::AudioPluginInstance& instance)
{
    instance.enableAllBuses();
    instance.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (juce::jmax (2, instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels()), 512);
    juce::MidiBuffer midi;
    float peak = 0.0f;
    for (int block = 0; block < 8; ++block)
    {
        buffer.clear();
        midi.clear();
        if (block == 1)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 110), 0);
        instance.processBlock (buffer, midi);
        peak = juce::jmax (peak, buffer.getMagnitude (0, 0, 512));
    }
    instance.releaseResources();
    return peak;
}

bool scanCompleted (const juce::File& listFile)
{
    const auto text = listFile.loadFileAsString();
    return text.contains ("harmoluxScanCompleted=\"1\"");
}

void runRound (int round, const juce::File& harmolux, const juce::File& synth, const juce::File& appData)
{
    const auto listFile = appData.getChildFile ("pluginList.xml");
    const auto logFile = appData.getChildFile ("Harmolux.log");
    listFile.deleteFile(); // so that this round's editor scans again
    const int scansBefore = logFile.loadFileAsString().length();

    const juce::ScopedJuceInitialiser_GUI juceInit;
    juce::VST3PluginFormat format;
    auto instance = create (format, harmolux);
    auto synthInstance = create (format, synth);
    if (instance == nullptr || synthInstance == nullptr)
        return;
    if (playNote (*instance) < 0.05f)
        fail ("round " + juce::String (round) + ": a played note did not sound");
    if (playNote (*synthInstance) < 0.05f)
        fail ("round " + juce::String (round) + ": the test synthesiser did not sound");

    {
        juce::DocumentWindow window ("Unload host", juce::Colours::black, 0, true);
        auto* editor = instance->createEditorIfNeeded();
        if (editor == nullptr)
        {
            fail ("Harmolux made no editor");
            return;
        }
        window.setContentOwned (editor, true);
        window.setVisible (true);
        pumpUntil ([&] { return scanCompleted (listFile); }, 120000);
        if (! scanCompleted (listFile))
            fail ("round " + juce::String (round) + ": the editor's scan did not complete");
        const auto log = logFile.loadFileAsString().substring (scansBefore);
        if (! log.contains ("Scan finished in "))
            fail ("round " + juce::String (round) + ": no scan ran in helper processes:\n" + log);
        if (! listFile.loadFileAsString().contains ("Harmolux Test Synth"))
            fail ("round " + juce::String (round) + ": the scan did not list the test synthesiser");
        window.clearContentComponent();
    }
    instance.reset();
    synthInstance.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    // JUCE unloads both modules when this scope's initialiser shuts it down.
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::cerr << "usage: harmolux_unload_host HARMOLUX_VST3 TEST_SYNTH_VST3 [ROUNDS]" << std::endl;
        return 2;
    }
    if (std::getenv ("DISPLAY") == nullptr)
    {
        std::cerr << "SKIP: the editor needs a display" << std::endl;
        return 77;
    }
    const juce::File harmolux (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const juce::File synth (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    const bool control = argc > 3 && juce::String (argv[3]) == "control";
    const int rounds = control ? 1 : (argc > 3 ? juce::jmax (1, std::atoi (argv[3])) : 3);

    // An empty HOME of our own, with the test synthesiser installed for the scan to find.
    char pattern[] = "/tmp/harmolux-unload-host-XXXXXX";
    if (::mkdtemp (pattern) == nullptr)
        return 1;
    const juce::File home (pattern);
    ::setenv ("HOME", pattern, 1);
    ::setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_DATA_HOME", home.getChildFile (".local/share").getFullPathName().toRawUTF8(), 1);
    if (control)
        ::unsetenv ("HARMOLUX_TEST_SYNTH_BACKGROUND_JOB");
    else
        ::setenv ("HARMOLUX_TEST_SYNTH_BACKGROUND_JOB", "1", 1);
    const auto installed = home.getChildFile (".vst3").getChildFile (synth.getFileName());
    if (! synth.copyDirectoryTo (installed))
    {
        std::cerr << "FAIL: could not install " << synth.getFullPathName() << std::endl;
        return 1;
    }
    const auto appData = home.getChildFile (".config/Harmolux");
    harmolux::test::prepareWindowManagerAtoms();
    harmolux::test::tolerateVanishedWindows();

    for (int round = 0; round < rounds && failures == 0; ++round)
    {
        runRound (round, harmolux, installed, appData);
        // JUCE has called ModuleExit and dlclose on both modules by now.
        if (! isMapped (moduleOf (harmolux)))
            fail ("round " + juce::String (round) + ": Harmolux.so was unmapped although its threads had run");
        if (control && isMapped (moduleOf (installed)))
            fail ("the test synthesiser ran no job, yet it stayed mapped: the host did not unload it");
        if (! control && ! isMapped (moduleOf (installed)))
            fail ("round " + juce::String (round) + ": the test synthesiser was unmapped although its background job had run");
        std::cout << "round " << round << " done" << std::endl;
    }

    if (failures == 0)
        home.deleteRecursively();
    else
        std::cerr << "files kept in " << home.getFullPathName() << std::endl;
    return failures == 0 ? 0 : 1;
}

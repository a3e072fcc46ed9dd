// A fast scan of twelve copies of the test synthesiser on two lanes with the real helper program,
// workers reused across files: the figure to watch is the wall time of one whole scan (goal: at
// most 6 s). Needs the helper (scanner/) and the fixture (test-fixtures/) built in this tree.

#include "engine/RunningModule.h"
#include "instruments/ScanThreads.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

static void BM_FastScanTwelveSynthsOnTwoLanes (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto tree = harmolux::runningModuleFile().getParentDirectory().getParentDirectory();
    const auto helper = tree.getChildFile ("scanner/HarmoluxPluginScanner");
    const auto fixture = tree.getChildFile ("test-fixtures/vst3/Harmolux Test Synth.vst3");
    if (! helper.existsAsFile() || ! fixture.isDirectory())
    {
        state.SkipWithError ("build HarmoluxPluginScanner and harmolux_test_synth in this tree first");
        return;
    }

    const auto folder = juce::File::createTempFile ("scanbench");
    std::vector<ScanWorkItem> work;
    juce::VST3PluginFormat format;
    for (int i = 0; i < 12; ++i)
    {
        const auto name = "Synth " + juce::String (i + 1).paddedLeft ('0', 2);
        const auto bundle = folder.getChildFile (name + ".vst3");
        fixture.copyDirectoryTo (bundle);
        const auto binaries = bundle.getChildFile ("Contents/x86_64-linux");
        binaries.getChildFile ("Harmolux Test Synth.so").moveFileTo (binaries.getChildFile (name + ".so"));
        work.push_back ({ &format, bundle.getFullPathName() });
    }

    int found = 0;
    for (auto _ : state)
    {
        juce::KnownPluginList list;
        {
            ScanContext context (list, helper, {}, work, {}, 2, {}, {});
            context.startThreads();
            while (! context.finished.load())
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        found = list.getNumTypes();
    }
    state.counters["plugins found"] = found;
    folder.deleteRecursively();
}
BENCHMARK (BM_FastScanTwelveSynthsOnTwoLanes)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();

// What a bug report costs: the editor's diagnostics snapshot on the message thread with 16 MIDI
// inputs and 5 crash records (goal: 2 ms), and fitting a 200 KB snapshot to the 14000-character
// budget (goal: 20 ms).

#include "BenchStandaloneEditor.h"
#include "engine/CrashHistory.h"
#include "engine/PluginProcessor.h"
#include "midi/MidiPorts.h"
#include "services/BugReporter.h"

#include <benchmark/benchmark.h>

namespace
{
/** Sixteen MIDI inputs that never open. */
class SixteenInputs final : public MidiPorts
{
public:
    juce::Array<juce::MidiDeviceInfo> getInputs() override
    {
        juce::Array<juce::MidiDeviceInfo> list;
        // Names count from 1 and identifiers from 0: the first input is "Controller 1" with
        // "bench-in-0", the last "Controller 16" with "bench-in-15".
        for (int i = 0; i < 16; ++i)
            list.add ({ "Controller " + juce::String (i + 1), "bench-in-" + juce::String (i) });
        return list;
    }
    juce::Array<juce::MidiDeviceInfo> getOutputs() override { return {}; }
    std::unique_ptr<MidiInputPort> openInput (const juce::String&, juce::MidiInputCallback&) override { return {}; }
    std::unique_ptr<MidiOutputPort> openOutput (const juce::String&) override { return {}; }
    void setDeviceManager (juce::AudioDeviceManager*) override {}
    bool hasDeviceManager() const override { return false; }
    bool isInputEnabled (const juce::String&) const override { return false; }
    void setInputEnabled (const juce::String&, bool) override {}
    juce::MidiDeviceInfo getDefaultOutput() const override { return {}; }
    void clearDefaultOutput() override {}
};

// Records run from now (i = 0) back to four days ago (i = 4), newest first. Each summary repeats
// six characters 600 times, 3600 in all, so the five hold 18,000 characters of text.
juce::Array<CrashRecord> fiveCrashes()
{
    juce::Array<CrashRecord> records;
    for (int i = 0; i < 5; ++i)
    {
        CrashRecord r;
        r.when = juce::Time::getCurrentTime() - juce::RelativeTime::days (i);
        r.version = "0.1.8";
        r.exception = "0x0000000B";
        r.summary = juce::String::repeatedString ("frame ", 600);
        records.add (r);
    }
    return records;
}

void BM_BugReportSnapshot (benchmark::State& state)
{
    // The order of these locals matters: they are destroyed in reverse, so the editor and its
    // processor go first, then the scoped override, and the ports object last.
    SixteenInputs ports;
    ScopedMidiPorts scoped (ports);
    replaceCrashHistory (fiveCrashes());
    BenchStandaloneEditor rig;
    auto& editor = rig.editor;

    for (auto _ : state)
    {
        auto snapshot = editor->diagnosticsSnapshot();
        benchmark::DoNotOptimize (snapshot);
        // A property that is missing or is no array has size 0, so it fails here too: an
        // incomplete snapshot cannot pass as a fast one.
        if (snapshot->getProperty ("midiInputs").size() != 16 || snapshot->getProperty ("recentCrashes").size() != 5)
            state.SkipWithError ("the snapshot lacks its inputs or crashes");
    }

    // The history is set through a free function and does not belong to the rig, so benchmarks
    // later in this process would still find the five made-up records without this.
    replaceCrashHistory ({});
}
BENCHMARK (BM_BugReportSnapshot)->Unit (benchmark::kMillisecond);

/** About 200 KB of JSON: many MIDI inputs and crash records, as a runaway system might list. */
juce::var twoHundredKilobyteSnapshot()
{
    juce::DynamicObject::Ptr info (new juce::DynamicObject());
    info->setProperty ("appVersion", "0.1.8");
    info->setProperty ("os", "Linux");
    juce::Array<juce::var> inputs;
    for (int i = 0; i < 1500; ++i)
    {
        juce::DynamicObject::Ptr input (new juce::DynamicObject());
        input->setProperty ("name", "Virtual MIDI port number " + juce::String (i) + " of a long list");
        input->setProperty ("listening", i % 2 == 0);
        // The var holds its own reference to the object, which keeps it alive once the local Ptr
        // goes at the end of the pass.
        inputs.add (juce::var (input.get()));
    }
    info->setProperty ("midiInputs", inputs);
    juce::Array<juce::var> crashes;
    // These summaries alone come to 40 x 3000 = 120,000 characters, over eight times the budget,
    // so the snapshot cannot fit untrimmed.
    for (int i = 0; i < 40; ++i)
    {
        juce::DynamicObject::Ptr crash (new juce::DynamicObject());
        crash->setProperty ("when", "2026-12-14T09:00:00.000+00:00");
        crash->setProperty ("summary", juce::String::repeatedString ("x", 3000));
        crashes.add (juce::var (crash.get()));
    }
    info->setProperty ("recentCrashes", crashes);
    return juce::var (info.get());
}

void BM_BugReportTrimSystemInfo (benchmark::State& state)
{
    const auto snapshot = twoHundredKilobyteSnapshot();
    // A KB is 1000 characters here; the counter shows the input's real size beside the time.
    state.counters["jsonKB"] = BugReporter::jsonLength (snapshot) / 1000.0;
    for (auto _ : state)
    {
        auto trimmed = BugReporter::trimSystemInfo (snapshot);
        benchmark::DoNotOptimize (trimmed);
        // A result without this property reads as false, so it counts as untrimmed.
        if (! (bool) trimmed["truncated"])
            state.SkipWithError ("nothing was trimmed");
    }
}
BENCHMARK (BM_BugReportTrimSystemInfo)->Unit (benchmark::kMillisecond);
} // namespace

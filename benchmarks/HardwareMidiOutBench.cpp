// Audio-thread cost of HardwareMidiOut::queueMessage while its 4 ms drainer thread runs and sends
// to a port. The goal is at most 100 ns per event.

#include "midi/HardwareMidiOut.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
/** One output port that accepts everything and sends nowhere. */
class NullPorts final : public MidiPorts
{
public:
    struct Port final : MidiOutputPort
    {
        void sendMessageNow (const juce::MidiMessage&) override {}
        void sendBlockOfMessages (const juce::MidiBuffer& b, double, double) override { benchmark::DoNotOptimize (b.getNumEvents()); }
        void startBackgroundThread() override {}
        void stopBackgroundThread() override {}
        juce::MidiDeviceInfo getDeviceInfo() const override { return { "Null", "null" }; }
    };

    juce::Array<juce::MidiDeviceInfo> getInputs() override { return {}; }
    juce::Array<juce::MidiDeviceInfo> getOutputs() override { return { juce::MidiDeviceInfo ("Null", "null") }; }
    std::unique_ptr<MidiInputPort> openInput (const juce::String&, juce::MidiInputCallback&) override { return nullptr; }
    std::unique_ptr<MidiOutputPort> openOutput (const juce::String&) override { return std::make_unique<Port>(); }
    void setDeviceManager (juce::AudioDeviceManager*) override {}
    bool hasDeviceManager() const override { return false; }
    bool isInputEnabled (const juce::String&) const override { return false; }
    void setInputEnabled (const juce::String&, bool) override {}
    juce::MidiDeviceInfo getDefaultOutput() const override { return {}; }
    void clearDefaultOutput() override {}
};

// Blocks of 32 note events, as a dense chord passage gives; between blocks the queue is drained
// (untimed), so every timed event is accepted, while the drainer thread contends for the lock.
void BM_QueueMessageAcceptedWhileDrainerRuns (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    NullPorts ports;
    HardwareMidiOut out (ports);
    out.prepare (48000.0);
    out.selectDevice ("null", "Null");
    const auto on = juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100);
    constexpr int block = 32;

    for (auto _ : state)
    {
        // Timed by hand: the benchmark library's pause and resume cost more than what is measured.
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < block; ++i)
            out.queueMessage (on.getRawData(), 3);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime (std::chrono::duration<double> (end - start).count());
        out.drain(); // untimed; the drainer thread keeps draining on its own as well
    }
    state.SetItemsProcessed (state.iterations() * block);
    state.counters["ns_per_event"] = benchmark::Counter ((double) state.iterations() * block,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                         benchmark::Counter::kIs1000);
    out.release();
}
BENCHMARK (BM_QueueMessageAcceptedWhileDrainerRuns)->UseManualTime();

// Events back to back: most find the queue full (512 waiting) and are dropped, the rest accepted;
// the drainer empties the queue every 4 ms under the same spin lock.
void BM_QueueMessageFloodWhileDrainerRuns (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    NullPorts ports;
    HardwareMidiOut out (ports);
    out.prepare (48000.0);
    out.selectDevice ("null", "Null");
    const auto on = juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100);

    for (auto _ : state)
        out.queueMessage (on.getRawData(), 3);
    state.SetItemsProcessed (state.iterations());
    out.release();
}
BENCHMARK (BM_QueueMessageFloodWhileDrainerRuns);
} // namespace

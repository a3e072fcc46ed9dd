// processBlock cost at 48 kHz with 512-frame blocks and twelve sounding voices, reported also as a
// share of the block's real-time budget (10.67 ms).

#include "engine/PluginProcessor.h"

#include <benchmark/benchmark.h>

static void BM_ProcessBlock12Voices (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    auto processor = std::make_unique<AudioPluginAudioProcessor>();
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    processor->prepareToPlay (rate, block);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    midi.ensureSize (8192);

    // First block runs the panic; the next one presses twelve keys that stay down.
    processor->processBlock (buffer, midi);
    for (int i = 0; i < 12; ++i)
        midi.addEvent (juce::MidiMessage::noteOn (1, 48 + i * 2, (juce::uint8) 100), 0);
    processor->processBlock (buffer, midi);

    for (auto _ : state)
    {
        midi.clear();
        processor->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
    }

    const double blockSeconds = block / rate;
    // (seconds per block) / (block duration / 100) = percent of the real-time budget.
    state.counters["share_of_block_%"] = benchmark::Counter (
        blockSeconds / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    processor.reset();
}
BENCHMARK (BM_ProcessBlock12Voices)->Unit (benchmark::kMicrosecond);


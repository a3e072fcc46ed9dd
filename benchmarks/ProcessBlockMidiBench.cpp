// processBlock with a busy MIDI stream: 48 kHz, 512-frame blocks, every block carrying 64 channel
// events (notes across the channels, pedal, wheel, bend) and two SysEx messages, so the cost of
// looking at each event shows beside the synthesiser's.

#include "engine/PluginProcessor.h"

#include <benchmark/benchmark.h>

static void BM_ProcessBlockBusyMidi (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    auto processor = std::make_unique<AudioPluginAudioProcessor>();
    constexpr int block = 512;
    processor->prepareToPlay (48000.0, block);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi, events;
    midi.ensureSize (65536);
    processor->processBlock (buffer, midi); // the panic after preparation

    juce::uint8 sysExBody[32] {};
    for (int i = 0; i < 16; ++i)
    {
        const int channel = 1 + i % 16, note = 40 + i * 3;
        events.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) 90), i * 30);
        events.addEvent (juce::MidiMessage::noteOff (channel, note), i * 30 + 12);
        events.addEvent (juce::MidiMessage::controllerEvent (channel, i % 2 == 0 ? 64 : 1, i * 8), i * 30 + 5);
        events.addEvent (juce::MidiMessage::pitchWheel (channel, 8192 + i * 100), i * 30 + 7);
    }
    events.addEvent (juce::MidiMessage::createSysExMessage (sysExBody, (int) sizeof (sysExBody)), 100);
    events.addEvent (juce::MidiMessage::createSysExMessage (sysExBody, (int) sizeof (sysExBody)), 300);

    for (auto _ : state)
    {
        midi.clear();
        midi.addEvents (events, 0, -1, 0);
        processor->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
    }
    processor.reset();
}
BENCHMARK (BM_ProcessBlockBusyMidi)->Unit (benchmark::kMicrosecond);

#pragma once

#include "engine/PluginProcessor.h"
#include "support/HangGuard.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace harmolux::test
{
/** A processor as a given wrapper would create it, prepared at 48 kHz with 512-frame blocks, plus
    helpers to run blocks with MIDI. */
struct ProcessorHarness
{
    explicit ProcessorHarness (juce::AudioProcessor::WrapperType type = juce::AudioProcessor::wrapperType_Standalone,
                               double rate = 48000.0, int block = 512)
        : blockSize (block)
    {
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = type;
        juce::AudioProcessor::setTypeOfNextNewPlugin (type);
        processor = std::make_unique<AudioPluginAudioProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        processor->setRateAndBufferSizeDetails (rate, block);
        processor->prepareToPlay (rate, block);
        buffer.setSize (juce::jmax (2, processor->getTotalNumInputChannels()), block);
        midi.ensureSize (16384);
        run(); // the first block after preparation runs the panic
        lastPanicMidi = lastOutputMidi;
    }

    ~ProcessorHarness()
    {
        processor.reset();
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Undefined;
    }

    /** Runs one block with these events (all at sample 0 unless given) and keeps the MIDI it left. */
    void run (std::initializer_list<juce::MidiMessage> events = {})
    {
        midi.clear();
        for (const auto& e : events)
            midi.addEvent (e, 0);
        buffer.clear();
        processor->processBlock (buffer, midi);
        lastOutputMidi = midi;
    }

    static juce::MidiMessage on (int note, int velocity = 100, int channel = 1)
    {
        return juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity);
    }
    static juce::MidiMessage off (int note, int channel = 1) { return juce::MidiMessage::noteOff (channel, note, (juce::uint8) 0); }
    static juce::MidiMessage cc (int number, int value, int channel = 1)
    {
        return juce::MidiMessage::controllerEvent (channel, number, value);
    }

    float peak() const { return buffer.getMagnitude (0, buffer.getNumSamples()); }

    std::unique_ptr<AudioPluginAudioProcessor> processor;
    int blockSize;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi, lastOutputMidi, lastPanicMidi;
};

/** Pumps the message loop until the input tap's device work has ended and its outcome came back
    (the tap opens and closes on a thread of its own); false when it never did. */
inline bool inputTapSettles (AudioPluginAudioProcessor& processor)
{
    return pumpUntil ([&] { return processor.inputTap.isSettled(); }, hangGuardMs);
}
} // namespace harmolux::test

// Loads the built VST3 bundle through JUCE's own VST3 hosting, as a host would.

#include "engine/AppPaths.h"
#include "support/TestSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

TEST (Vst3Plugin, LoadsPlaysANoteAndLogsItsFormat)
{
    const auto bundle = harmolux::test::builtVst3Bundle();
    ASSERT_TRUE (bundle.isDirectory()) << "build the Harmolux_VST3 target first";

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    // Scanning the bundle fills types. The count is asserted, not just expected, because the lines
    // below index types[0].
    format.findAllTypesForFile (types, bundle.getFullPathName());
    ASSERT_EQ (types.size(), 1);
    EXPECT_EQ (types[0]->name, "Harmolux");
    EXPECT_TRUE (types[0]->isInstrument);
    EXPECT_EQ (types[0]->version, "0.1.8");

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
    ASSERT_NE (instance, nullptr) << error;
    EXPECT_EQ (instance->getBusCount (true), 0);
    EXPECT_EQ (instance->getBusCount (false), 1);

    // The buses are enabled before prepareToPlay, since a processor's layout may only change while
    // it is not prepared, and the channel counts read for the buffer depend on it.
    instance->enableAllBuses();
    instance->prepareToPlay (48000.0, 512);
    // processBlock works in place, so the buffer needs the larger of the two channel counts.
    juce::AudioBuffer<float> buffer (juce::jmax (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels()), 512);
    juce::MidiBuffer midi;
    float peak = 0.0f;
    // Eight blocks of 512 are 4096 samples, about 85 ms at 48 kHz. The note starts with block 1,
    // so it has seven blocks, about 75 ms, to pass the peak of 0.05.
    for (int block = 0; block < 8; ++block)
    {
        buffer.clear();
        midi.clear();
        if (block == 1)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 110), 0);
        instance->processBlock (buffer, midi);
        peak = juce::jmax (peak, buffer.getMagnitude (0, 0, 512));
    }
    EXPECT_GT (peak, 0.05f) << "a played note must sound";
    instance->releaseResources();
    instance.reset();

    const auto log = harmolux::appDataFolder().getChildFile ("Harmolux.log").loadFileAsString();
    EXPECT_TRUE (log.contains ("--- Harmolux starting (format: VST3) ---"));
}

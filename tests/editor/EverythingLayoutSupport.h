#pragma once

// The "Everything" test layout (every widget type on one canvas) and what the program-level tests
// feed the processor: a song for the player, a held chord and a block loop that runs the way an
// audio device's thread would.

#include "canvas/LayoutStore.h"
#include "engine/CrashHandler.h"
#include "midi/MidiFixtures.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace harmolux::test
{
inline const juce::String everythingPresetName { "Everything" };

/** The fixture file of the layout, in the source tree. */
inline juce::File everythingLayoutFixture()
{
    return juce::File (juce::String (HARMOLUX_SOURCE_DIR)).getChildFile ("tests/editor/fixtures/EverythingLayout.xml");
}

/** Copies the fixture into the presets folder as "Everything", as a user's saved layout would be. */
inline bool installEverythingPreset()
{
    const auto text = everythingLayoutFixture().loadFileAsString();
    return text.isNotEmpty() && writeLayoutStoreText (presetFileFor (everythingPresetName), text);
}

/** Eight bars at 120 bpm, 4/4: a chord on each bar's first beat and a melody in eighths above it,
    so the piano roll always has notes coming. */
inline juce::File writeEverythingSong (const juce::File& file)
{
    juce::MidiMessageSequence notes;
    const int chords[4][3] = { { 48, 52, 55 }, { 45, 48, 52 }, { 41, 45, 48 }, { 43, 47, 50 } };
    const int melody[8] = { 72, 74, 76, 79, 77, 76, 74, 71 };
    for (int bar = 0; bar < 8; ++bar)
    {
        const double start = bar * 1920.0;
        for (int n : chords[bar % 4])
        {
            notes.addEvent (noteOn (start, n, 90));
            notes.addEvent (noteOff (start + 1800.0, n));
        }
        for (int i = 0; i < 8; ++i)
        {
            notes.addEvent (noteOn (start + i * 240.0, melody[(i + bar) % 8], 100, 2));
            notes.addEvent (noteOff (start + i * 240.0 + 200.0, melody[(i + bar) % 8], 2));
        }
    }
    notes.updateMatchedPairs();
    return writeMidi (file, { track ({ tempo (0, 120), meter (0, 4, 4) }), notes });
}

/** Runs processBlock on a thread of its own, paced like a 48 kHz device with 512-frame blocks.
    The first block carries the held chord's note-ons; with `feedInput` the input channels carry a
    220 Hz tone (a host's audio through the plug-in); every `midiEveryBlocks` blocks (0: never) a
    short note is played as a host's MIDI track would. */
class LiveBlockFeed
{
public:
    LiveBlockFeed (juce::AudioProcessor& p, std::vector<int> chord, bool feedInput, int midiEveryBlocks = 0)
        : processor (p), heldChord (std::move (chord)), withInput (feedInput), noteEvery (midiEveryBlocks)
    {
    }

    ~LiveBlockFeed() { stop(); }

    void start()
    {
        running = true;
        worker = std::thread ([this] { run(); });
    }

    void stop()
    {
        running = false;
        if (worker.joinable())
            worker.join();
    }

    std::atomic<int> blocks { 0 };
    std::atomic<float> loudestOutput { 0.0f };

private:
    void run()
    {
        prepareThreadForCrashes();
        const int block = 512;
        const double rate = 48000.0;
        juce::AudioBuffer<float> buffer (juce::jmax (2, juce::jmax (processor.getTotalNumInputChannels(),
                                                                    processor.getTotalNumOutputChannels())),
                                         block);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);
        const auto period = std::chrono::microseconds ((long long) (1.0e6 * block / rate));
        auto next = std::chrono::steady_clock::now();
        double phase = 0.0;
        int n = 0;
        while (running)
        {
            midi.clear();
            if (n == 0)
                for (int note : heldChord)
                    midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
            if (noteEvery > 0 && n % noteEvery == 0)
                midi.addEvent (juce::MidiMessage::noteOn (3, 84 + (n / noteEvery) % 12, (juce::uint8) 90), 16);
            if (noteEvery > 0 && n % noteEvery == noteEvery / 2)
                midi.addEvent (juce::MidiMessage::noteOff (3, 84 + (n / noteEvery) % 12, (juce::uint8) 0), 0);
            buffer.clear();
            if (withInput)
                for (int i = 0; i < block; ++i)
                {
                    const auto v = (float) (0.3 * std::sin (phase));
                    phase += juce::MathConstants<double>::twoPi * 220.0 / rate;
                    for (int c = 0; c < juce::jmin (2, processor.getTotalNumInputChannels()); ++c)
                        buffer.setSample (c, i, c == 0 ? v : 0.5f * v);
                }
            processor.processBlock (buffer, midi);
            loudestOutput = juce::jmax (loudestOutput.load(), buffer.getMagnitude (0, block));
            blocks = ++n;
            next += period;
            std::this_thread::sleep_until (next);
        }
    }

    juce::AudioProcessor& processor;
    std::vector<int> heldChord;
    bool withInput;
    int noteEvery;
    std::atomic<bool> running { false };
    std::thread worker;
};
} // namespace harmolux::test

// What a host may do to the processor, and what it must still do: sound a note that starts a
// song at sample 0 of the first block after any restart, keep quiet blocks free of heap calls and
// locks, play on after a damaged state, report its release tail, and keep a stack of loud voices
// within full scale.

#include "engine/ProcessorFixture.h"
#include "support/AllocationCounter.h"

#include <cmath>

using harmolux::test::ProcessorHarness;
using harmolux::test::ScopedAllocationCounter;
using H = ProcessorHarness;

namespace
{
/** Runs one block of the harness's size with these events at the given samples; the peak. */
float runBlock (H& h, std::initializer_list<std::pair<int, juce::MidiMessage>> events = {})
{
    h.midi.clear();
    for (const auto& [at, message] : events)
        h.midi.addEvent (message, at);
    h.buffer.clear();
    h.processor->processBlock (h.buffer, h.midi);
    h.lastOutputMidi = h.midi;
    return h.peak();
}

/** Blocks until the note has sounded and died away. */
void letRingOut (H& h, int note)
{
    runBlock (h, { { 0, H::off (note) } });
    for (int b = 0; b < 40; ++b)
        runBlock (h);
}

const juce::AudioProcessor::WrapperType wrappers[] = { juce::AudioProcessor::wrapperType_Standalone,
                                                        juce::AudioProcessor::wrapperType_VST3 };
} // namespace

TEST (HostRestart, ANoteAtSampleZeroOfTheFirstBlockSounds)
{
    for (const auto wrapper : wrappers)
    {
        H h (wrapper);
        struct Restart
        {
            const char* name;
            std::function<void (AudioPluginAudioProcessor&)> apply;
        };
        const Restart restarts[] = {
            { "prepare again", [] (AudioPluginAudioProcessor& p) { p.prepareToPlay (48000.0, 512); } },
            { "release and prepare", [] (AudioPluginAudioProcessor& p) { p.releaseResources(); p.prepareToPlay (48000.0, 512); } },
            { "panic request", [] (AudioPluginAudioProcessor& p) { p.panicRequested = true; } },
        };
        for (const auto& restart : restarts)
        {
            runBlock (h, { { 0, H::on (64) } }); // a note still held when the host restarts
            restart.apply (*h.processor);
            const float peak = runBlock (h, { { 0, H::on (60, 110) } });
            EXPECT_GT (peak, 0.01f) << restart.name << " in " << h.processor->getFormatName();
            EXPECT_EQ (h.processor->getHeldNotes(), std::vector<int> ({ 60 })) << restart.name;

            // The restart's all-notes-off reaches the host ahead of its own note.
            int lastAllNotesOff = -1, noteAt = -1, index = 0;
            for (const auto e : h.lastOutputMidi)
            {
                const auto m = e.getMessage();
                if (m.isControllerOfType (123))
                    lastAllNotesOff = index;
                if (m.isNoteOn() && m.getNoteNumber() == 60)
                    noteAt = index;
                ++index;
            }
            EXPECT_GE (lastAllNotesOff, 0) << restart.name;
            EXPECT_GT (noteAt, lastAllNotesOff) << restart.name;
            letRingOut (h, 60);
        }
    }
}

TEST (QuietBlocks, TouchNeitherTheHeapNorAnyLock)
{
    if (! ScopedAllocationCounter::isActive())
        GTEST_SKIP() << "the sanitizer's allocator is in charge";

    for (const auto wrapper : wrappers)
    {
        H h (wrapper);
        h.processor->setInternalInstrument ("synth");
        runBlock (h, { { 0, H::on (60) } });
        letRingOut (h, 60); // voices finished, buffers at their size
        std::size_t heapCalls = 0, locks = 0;
        for (int b = 0; b < 50; ++b)
        {
            h.midi.clear();
            ScopedAllocationCounter counter;
            h.processor->processBlock (h.buffer, h.midi);
            heapCalls += counter.count();
            locks += counter.locks();
        }
        EXPECT_EQ (heapCalls, 0u) << h.processor->getFormatName();
        EXPECT_EQ (locks, 0u) << h.processor->getFormatName();

        // Released notes that still ring need no lock either.
        runBlock (h, { { 0, H::on (67) } });
        h.midi.clear();
        h.midi.addEvent (H::off (67), 0);
        h.processor->processBlock (h.buffer, h.midi);
        ScopedAllocationCounter counter;
        h.midi.clear();
        h.processor->processBlock (h.buffer, h.midi);
        EXPECT_GT (h.peak(), 0.0f) << "the release is still sounding";
        EXPECT_EQ (counter.locks(), 0u);
        EXPECT_EQ (counter.count(), 0u);
    }
}

TEST (QuietBlocks, OnScreenKeysStillSoundAndCountAsKeyboardNotes)
{
    H h (juce::AudioProcessor::wrapperType_VST3);
    const auto noteOns = h.processor->noteOnCounter.load();
    h.processor->keyboardState.noteOn (1, 62, 0.8f); // the on-screen keyboard, between blocks
    EXPECT_GT (runBlock (h), 0.01f);
    EXPECT_EQ (h.processor->getHeldNotes(), std::vector<int> ({ 62 }));
    // Not an input key: the activity light and the held-input count stay as they were.
    EXPECT_EQ (h.processor->noteOnCounter.load(), noteOns);
    EXPECT_EQ (h.processor->heldKeyCount.load(), 0);
    h.processor->keyboardState.noteOff (1, 62, 0.0f);
    runBlock (h);
    EXPECT_TRUE (h.processor->getHeldNotes().empty());
}

TEST (SilentInputs, ABlockWithNothingQueuedLeavesTheCollectorAlone)
{
    H h;
    h.processor->silentInputs.handleIncomingMidiMessage (
        nullptr, H::on (64).withTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001));
    runBlock (h);
    EXPECT_EQ (h.processor->getHeldNotes(), std::vector<int> ({ 64 }));
    if (! ScopedAllocationCounter::isActive())
        return;
    ScopedAllocationCounter counter;
    runBlock (h);
    EXPECT_EQ (counter.locks(), 0u);
}

namespace
{
juce::MemoryBlock stateWith (AudioPluginAudioProcessor& p, const juce::String& name, const juce::String& value)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    xml->setAttribute (name, value);
    juce::MemoryBlock damaged;
    juce::AudioProcessor::copyXmlToBinary (*xml, damaged);
    return damaged;
}

juce::String savedAttribute (AudioPluginAudioProcessor& p, const juce::String& name)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize())->getStringAttribute (name);
}
} // namespace

TEST (DamagedState, OddSoundSourceAndVolumeStillPlayAndSaveBackFinite)
{
    H h (juce::AudioProcessor::wrapperType_VST3);
    struct Case
    {
        const char* attribute;
        const char* value;
        double expected; // the setting after the read
    };
    const Case cases[] = {
        { "soundSource", "-1", 0 },          { "soundSource", "3.5", 0 },    { "soundSource", "2147483647", 0 },
        { "soundSource", "99999999999999", 0 }, { "soundSource", "1e308", 0 }, { "soundSource", "abc", 0 },
        { "synthVolume", "", 0.7 },          { "synthVolume", "nan", 0.7 },  { "synthVolume", "NaN", 0.7 },
        { "synthVolume", "abc", 0.7 },       { "synthVolume", "-6e8", 0.7 }, { "synthVolume", "1e308", 1.0 },
        { "synthVolume", "inf", 0.7 },       { "synthVolume", "0x1F", 0.7 }, { "synthVolume", "0.25", 0.25 },
    };
    for (const auto& c : cases)
    {
        h.processor->synth.level = 0.5f; // neither default: the read must set it
        const auto block = stateWith (*h.processor, c.attribute, c.value);
        h.processor->setStateInformation (block.getData(), (int) block.getSize());

        const double got = juce::String (c.attribute) == "soundSource" ? (double) h.processor->soundSource.load()
                                                                        : (double) h.processor->getSynthVolume();
        EXPECT_NEAR (got, c.expected, 1.0e-6) << c.attribute << "=\"" << c.value << "\"";
        EXPECT_GT (runBlock (h, { { 0, H::on (60) } }), 0.01f) << c.attribute << "=\"" << c.value << "\" left it silent";
        letRingOut (h, 60);

        const auto saved = savedAttribute (*h.processor, c.attribute);
        EXPECT_TRUE (saved.containsOnly ("0123456789.-e") && std::isfinite (saved.getDoubleValue()))
            << c.attribute << " saved back as \"" << saved << "\"";
    }
}

TEST (TailLength, FollowsTheInstrumentAndTheOutputDiesWithinIt)
{
    H h (juce::AudioProcessor::wrapperType_VST3);
    h.processor->setInternalInstrument ("synth");
    // A note struck before a switch of source plays to its end where it began, so the tail never
    // drops below the synthesiser's release, whatever the source.
    h.processor->soundSource = 2;
    EXPECT_NEAR (h.processor->getTailLengthSeconds(), VorlaSynth::releaseSeconds, 1.0e-6) << "hardware MIDI out";
    h.processor->soundSource = 1;
    EXPECT_NEAR (h.processor->getTailLengthSeconds(), VorlaSynth::releaseSeconds, 1.0e-6) << "no hosted plug-in";
    h.processor->soundSource = 0;
    const double tail = h.processor->getTailLengthSeconds();
    EXPECT_NEAR (tail, VorlaSynth::releaseSeconds, 1.0e-6);

    runBlock (h, { { 0, H::on (60, 127) } });
    runBlock (h);
    runBlock (h, { { 0, H::off (60) } });
    // Still sounding a while into the tail, silent once it has passed.
    const int blocksInTail = (int) std::ceil (tail * 48000.0 / 512);
    float midTail = 0.0f, afterTail = 0.0f;
    for (int b = 0; b < blocksInTail + 4; ++b)
    {
        const float peak = runBlock (h);
        if (b == blocksInTail / 2)
            midTail = peak;
        if (b > blocksInTail)
            afterTail = std::max (afterTail, peak);
    }
    EXPECT_GT (midTail, 1.0e-3f);
    EXPECT_LT (afterTail, 1.0e-6f);
}

TEST (OversizedBlock, OurBuffersKeepToTheirSize)
{
    // VST3 forbids blocks above the prepared size, but a host may still send one.
    H h (juce::AudioProcessor::wrapperType_VST3, 48000.0, 256);
    juce::AudioBuffer<float> big (2, 2048);
    juce::MidiBuffer midi;
    for (int b = 0; b < 4; ++b)
    {
        big.clear();
        midi.clear();
        midi.addEvent (H::on (60 + b), 1500);
        h.processor->processBlock (big, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < big.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (big.getSample (ch, i)));
    }
    EXPECT_GT (big.getMagnitude (0, 2048), 0.01f);
    EXPECT_GT (runBlock (h, { { 0, H::on (72) } }), 0.01f) << "a prepared-size block after it still plays";
}

// The audio callback in steady state: no heap call (malloc, calloc, realloc, free, new, delete)
// and no mutex beyond those an ordinary block takes, on the paths a full voice pool, a held
// pedal, SysEx and a panic take, in both wrappers.

#include "engine/ProcessorFixture.h"
#include "support/AllocationCounter.h"

#include <mutex>
#include <set>

using harmolux::test::ProcessorHarness;
using harmolux::test::ScopedAllocationCounter;
using H = ProcessorHarness;

namespace
{
/** Hands the address to code the optimiser cannot see into, so an allocation whose result is
    otherwise unused is still made (at -O3 a new and delete pair of an unused object goes). */
void escapeFromOptimiser (const void* p)
{
    asm volatile ("" : : "g"(p) : "memory");
}
} // namespace

TEST (AllocationCounter, SeesEveryHeapCallAndMutexLock)
{
    if (! ScopedAllocationCounter::isActive())
        GTEST_SKIP() << "the sanitizer's allocator is in charge";

    std::mutex mutex;
    ScopedAllocationCounter counter;
    {
        juce::HeapBlock<char> block (16);       // malloc
        escapeFromOptimiser (block.get());
        block.realloc (64 * 1024);              // realloc
        escapeFromOptimiser (block.get());
        juce::HeapBlock<int> zeroed (8, true);  // calloc
        escapeFromOptimiser (zeroed.get());
        auto owned = std::make_unique<int> (3); // operator new
        escapeFromOptimiser (owned.get());
        const std::lock_guard<std::mutex> lock (mutex);
    }                                           // free and operator delete
    counter.stop(); // a failed check below allocates its message on this thread
    EXPECT_EQ (counter.allocations(), 4u);
    EXPECT_EQ (counter.frees(), 3u);
    EXPECT_EQ (counter.locks(), 1u);
    ASSERT_EQ (counter.numLockedMutexes(), 1u);
    EXPECT_EQ (counter.lockedMutexes()[0], static_cast<const void*> (mutex.native_handle()));
}

namespace
{
enum class Scenario
{
    heldPedalTwentyNotes,
    sysExInTheInput,
    panicOfNinetyHeldNotes
};

struct Case
{
    juce::AudioProcessor::WrapperType wrapper;
    Scenario scenario;
};

juce::MidiMessage sysEx (int length)
{
    juce::HeapBlock<juce::uint8> body ((size_t) length);
    for (int i = 0; i < length; ++i)
        body[i] = (juce::uint8) (i & 0x7f);
    return juce::MidiMessage::createSysExMessage (body.get(), length);
}

/** Fills block b of the scenario (a cycle is 40 blocks). */
void fillBlock (Scenario scenario, int b, juce::MidiBuffer& midi, AudioPluginAudioProcessor& processor)
{
    switch (scenario)
    {
        case Scenario::heldPedalTwentyNotes:
            if (b == 0)
                midi.addEvent (H::cc (64, 127), 0);
            // Twenty keys struck one after another under the pedal: every voice stays busy, so
            // each new note steals.
            midi.addEvent (H::on (40 + b % 20, 90), 5);
            midi.addEvent (H::off (40 + (b + 19) % 20), 9);
            break;

        case Scenario::sysExInTheInput:
            midi.addEvent (sysEx (48), 0);
            midi.addEvent (H::on (60 + b % 12, 90), 4);
            midi.addEvent (sysEx (200), 7);
            midi.addEvent (H::off (60 + (b + 11) % 12), 12);
            break;

        case Scenario::panicOfNinetyHeldNotes:
            if (b == 0)
                for (int n = 0; n < 90; ++n)
                    midi.addEvent (H::on (20 + n, 80, 1 + n % 16), n % 64);
            if (b == 10)
                processor.panicRequested = true;
            break;
    }
}

/** The mutexes ordinary blocks take (the synthesiser's and the keyboard state's locks). */
std::set<const void*> mutexesOfOrdinaryBlocks (H& h)
{
    std::set<const void*> seen;
    juce::MidiBuffer midi;
    for (int b = 0; b < 6; ++b)
    {
        midi.clear();
        midi.addEvent (b % 2 == 0 ? H::on (72, 100) : H::off (72), 3);
        midi.addEvent (H::cc (1, b * 10), 5);
        ScopedAllocationCounter counter;
        h.processor->processBlock (h.buffer, midi);
        for (std::size_t i = 0; i < counter.numLockedMutexes(); ++i)
            seen.insert (counter.lockedMutexes()[i]);
    }
    return seen;
}

class SteadyAudioThread : public ::testing::TestWithParam<Case>
{
};
} // namespace

TEST_P (SteadyAudioThread, NoHeapCallAndNoOtherLock)
{
    if (! ScopedAllocationCounter::isActive())
        GTEST_SKIP() << "the sanitizer's allocator is in charge";

    const auto param = GetParam();
    H h (param.wrapper);
    const auto allowedMutexes = mutexesOfOrdinaryBlocks (h);

    juce::MidiBuffer midi;
    std::size_t heapCalls = 0, otherLocks = 0;
    // The first cycle warms up (voices start and steal, buffers meet their largest block); the
    // second is measured.
    for (int cycle = 0; cycle < 2; ++cycle)
    {
        for (int b = 0; b < 40; ++b)
        {
            midi.clear();
            fillBlock (param.scenario, b, midi, *h.processor);
            ScopedAllocationCounter counter;
            h.processor->processBlock (h.buffer, midi);
            if (cycle == 0)
                continue;
            heapCalls += counter.count();
            for (std::size_t i = 0; i < counter.numLockedMutexes(); ++i)
                otherLocks += allowedMutexes.count (counter.lockedMutexes()[i]) == 0 ? 1u : 0u;
        }
    }
    EXPECT_EQ (heapCalls, 0u);
    EXPECT_EQ (otherLocks, 0u);
    if (param.scenario == Scenario::panicOfNinetyHeldNotes)
    {
        EXPECT_GE (h.processor->panicReleasedCount.load(), 180u); // both cycles released all 90
    }
}

INSTANTIATE_TEST_SUITE_P (
    Wrappers, SteadyAudioThread,
    ::testing::Values (Case { juce::AudioProcessor::wrapperType_Standalone, Scenario::heldPedalTwentyNotes },
                       Case { juce::AudioProcessor::wrapperType_Standalone, Scenario::sysExInTheInput },
                       Case { juce::AudioProcessor::wrapperType_Standalone, Scenario::panicOfNinetyHeldNotes },
                       Case { juce::AudioProcessor::wrapperType_VST3, Scenario::heldPedalTwentyNotes },
                       Case { juce::AudioProcessor::wrapperType_VST3, Scenario::sysExInTheInput },
                       Case { juce::AudioProcessor::wrapperType_VST3, Scenario::panicOfNinetyHeldNotes }),
    [] (const ::testing::TestParamInfo<Case>& caseInfo) { return "case" + std::to_string (caseInfo.index); });

TEST (SysExInTheBlock, ReachesTheOutputAndLeavesTheNotesAlone)
{
    H h;
    const auto message = sysEx (40);
    h.run ({ message, H::on (64, 77) });
    EXPECT_EQ (h.processor->getHeldNotes(), std::vector<int> ({ 64 }));
    EXPECT_EQ (h.processor->noteSummary.lastVelocity[64].load(), 77);
    int sysExSeen = 0;
    for (const auto e : h.lastOutputMidi)
        if (e.numBytes == message.getRawDataSize() && std::memcmp (e.data, message.getRawData(), (size_t) e.numBytes) == 0)
            ++sysExSeen;
    EXPECT_EQ (sysExSeen, 1);
    EXPECT_GT (h.peak(), 0.0f);
}

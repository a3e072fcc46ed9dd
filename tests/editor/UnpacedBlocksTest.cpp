// An audio callback that runs unpaced (a null device, an offline render) must not flood the
// message thread: processBlock posts nothing to it per block. JUCE's message queue on Linux
// writes one byte into a socket for each message posted (up to 128 waiting), on the posting
// thread; so the write calls the kernel counts for the thread that runs the blocks are the
// messages those blocks posted, apart from what JUCE's timer thread posts meanwhile, however
// long the blocks take.

#include "editor/EditorRig.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

using namespace editortest;
using harmolux::test::ProcessorHarness;

namespace
{
class UnpacedBlocksTest : public EditorTest
{
};

/** The write calls this thread has made so far, as the kernel counts them per task. */
std::optional<long long> writeCallsOfThisThread()
{
    std::ifstream io ("/proc/thread-self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "syscw:")
            return value;
    return std::nullopt;
}

/** Runs these blocks on a thread of their own, as an audio device would, while the message thread
    waits (nothing it would post in reply can run meanwhile). Returns the write calls they made. */
std::optional<long long> writeCallsOfBlocks (ProcessorHarness& harness, int firstBlock, int blocks)
{
    std::optional<long long> writes;
    std::thread audio ([&]
    {
        const auto before = writeCallsOfThisThread();
        for (int block = firstBlock; block < firstBlock + blocks; ++block)
        {
            if (block % 8 == 0)
                harness.run ({ ProcessorHarness::on (60), ProcessorHarness::on (64), ProcessorHarness::on (67) });
            else if (block % 8 == 4)
                harness.run ({ ProcessorHarness::off (60), ProcessorHarness::off (64), ProcessorHarness::off (67) });
            else
                harness.run();
        }
        const auto after = writeCallsOfThisThread();
        if (before && after)
            writes = *after - *before;
    });
    audio.join();
    return writes;
}
} // namespace

TEST_F (UnpacedBlocksTest, ThousandsOfBlocksPostAlmostNothingToTheMessageThread)
{
    EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    rig.editor->setSize (1265, 821);
    for (int i = 0; i < 3; ++i)
        rig.editor->tick();
    harmolux::test::pumpMessages (50);
    if (! writeCallsOfThisThread())
        GTEST_SKIP() << "this kernel keeps no per-thread I/O counts (/proc/thread-self/io)";

    // Ten rounds of 100 blocks with chords going on and off and no frame in between; the message
    // thread runs its queue between rounds, so whatever the blocks coalesce into one pending
    // message may post again in the next round. A post per block makes 100 a round.
    constexpr int rounds = 10, blocksPerRound = 100, allowedPerRound = 2;
    long long mostInARound = 0;
    for (int round = 0; round < rounds; ++round)
    {
        const auto writes = writeCallsOfBlocks (rig.harness, round * blocksPerRound, blocksPerRound);
        ASSERT_TRUE (writes.has_value());
        mostInARound = std::max (mostInARound, *writes);
        harmolux::test::pumpMessages (20);
    }
    EXPECT_LE (mostInARound, allowedPerRound) << "a round of " << blocksPerRound << " blocks posted up to "
                                              << mostInARound << " messages (or wrote that often)";

    // The editor still follows the notes on its next frame.
    rig.harness.run ({ ProcessorHarness::on (62) });
    rig.editor->tick();
    EXPECT_EQ (rig.processor().getHeldNotes().size(), 1u);
}

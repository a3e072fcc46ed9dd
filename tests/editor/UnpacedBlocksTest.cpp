// An audio callback that runs unpaced (a null device, an offline render) must not flood the
// message thread: processBlock posts nothing to it per block. JUCE's message queue on Linux
// writes one byte into a socket for each posted message (up to 128 waiting); the bytes waiting
// on its read end count the posts made while the message loop did not run. JUCE's timer thread
// posts too while the loop is held up (about one message per 150 ms), so the bound allows that
// much for the time the blocks took; a post per block fills the queue.

#include "editor/EditorRig.h"

#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>

using namespace editortest;
using harmolux::test::ProcessorHarness;

namespace
{
class UnpacedBlocksTest : public EditorTest
{
};

/** The read end of the message queue's socket pair: an unnamed local stream socket among the
    event loop's descriptors (the display connection has a peer address). */
int messageQueueFd()
{
    for (const int fd : juce::LinuxEventLoopInternal::getRegisteredFds())
    {
        sockaddr_un address {};
        socklen_t length = sizeof (address);
        if (getsockname (fd, reinterpret_cast<sockaddr*> (&address), &length) != 0 || address.sun_family != AF_UNIX)
            continue;
        sockaddr_un peer {};
        socklen_t peerLength = sizeof (peer);
        if (getpeername (fd, reinterpret_cast<sockaddr*> (&peer), &peerLength) == 0
            && peerLength > (socklen_t) offsetof (sockaddr_un, sun_path))
            continue; // a named peer: the display server
        return fd;
    }
    return -1;
}

int waitingPosts (int fd)
{
    int bytes = 0;
    return ioctl (fd, FIONREAD, &bytes) == 0 ? bytes : -1;
}
} // namespace

TEST_F (UnpacedBlocksTest, ThousandsOfBlocksPostAlmostNothingToTheMessageThread)
{
    EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    rig.editor->setSize (1265, 821);
    for (int i = 0; i < 3; ++i)
        rig.editor->tick();
    harmolux::test::pumpMessages (50);
    const int fd = messageQueueFd();
    if (fd < 0)
        GTEST_SKIP() << "the message queue's socket is not among the event loop's descriptors";

    // Drain what is queued now, so that the count starts from an empty queue.
    harmolux::test::pumpMessages (20);
    const int before = waitingPosts (fd);
    ASSERT_GE (before, 0);

    // Blocks as fast as they can run, chords going on and off, no frame in between.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    for (int block = 0; block < 1000; ++block)
    {
        if (block % 8 == 0)
            rig.harness.run ({ ProcessorHarness::on (60), ProcessorHarness::on (64), ProcessorHarness::on (67) });
        else if (block % 8 == 4)
            rig.harness.run ({ ProcessorHarness::off (60), ProcessorHarness::off (64), ProcessorHarness::off (67) });
        else
            rig.harness.run();
    }
    const int posted = waitingPosts (fd) - before;
    const double elapsedMs = juce::Time::getMillisecondCounterHiRes() - started;
    const int timerPosts = 3 + (int) (elapsedMs / 100.0);
    ASSERT_LT (timerPosts, 100) << "the blocks ran too slowly to tell posts per block from the timer's";
    EXPECT_LE (posted, timerPosts) << "1000 blocks in " << elapsedMs << " ms posted " << posted
                                   << " messages (128 means at least one per block)";

    // The editor still follows the notes on its next frame.
    rig.harness.run ({ ProcessorHarness::on (62) });
    rig.editor->tick();
    EXPECT_EQ (rig.processor().getHeldNotes().size(), 1u);
}

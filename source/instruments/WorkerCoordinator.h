#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <memory>

namespace harmolux
{
class HelperExit;
}

/** The program's end of a link to a helper process that runs a juce::ChildProcessWorker: the same
    command line, named pipe, message framing, start, ping and kill messages as
    juce::ChildProcessCoordinator, but the helper starts through posix_spawn. JUCE's own launch
    forks and then allocates in the child before exec: a lock another thread held at the fork
    stays held in the child (AddressSanitizer's allocator does not release its locks there), and
    such a child spins for ever without starting. The pipe is made before the helper starts, so
    the helper never looks for it too early. */
class WorkerCoordinator
{
public:
    WorkerCoordinator();
    /** Subclasses call killWorkerProcess() in their destructor: the link's threads call the
        handlers below. */
    virtual ~WorkerCoordinator();

    /** Makes the pipe and starts the helper with "--" + commandLineUniqueID + ":" + the pipe's
        name as its argument. False when the pipe could not be made or the helper could not be
        started; the helper's own connection is seen only by its answers and pings. */
    bool launchWorkerProcess (const juce::File& executable, const juce::String& commandLineUniqueID, int timeoutMs);

    /** Tells the helper to quit and closes the link (the helper then leaves on its own). */
    void killWorkerProcess();

    /** False when there is no link or the message could not be written in time. */
    bool sendMessageToWorker (const juce::MemoryBlock& message);

    /** True once the helper started last has ended (crashed, killed or quit), also before the
        link has noticed; false while it runs or when none was started. */
    bool hasWorkerEnded() const;

    /** Called on the link's reading thread with each message from the helper (not pings). */
    virtual void handleMessageFromWorker (const juce::MemoryBlock& message) = 0;
    /** Called on a link thread when the helper stopped answering pings or the link was closed. */
    virtual void handleConnectionLost() = 0;

private:
    class Link;
    std::unique_ptr<Link> link;
    std::shared_ptr<harmolux::HelperExit> helperExit;

    JUCE_DECLARE_NON_COPYABLE (WorkerCoordinator)
};

/*
 * Starts a helper process, exchanges messages with it over a named pipe and notices when it is
 * gone. A launch makes the pipe, starts the helper with the pipe's name, then begins the pings and
 * sends the start message. Ending it stops the pings first, then sends the kill message and closes
 * the pipe. Messages arrive on the connection's own thread and refill a countdown that the ping
 * thread runs down; either thread may find the link lost.
 */
#include "instruments/WorkerCoordinator.h"

#include "engine/CrashHandler.h"
#include "services/ProgramLauncher.h"

#include <atomic>
#include <mutex>

namespace
{
// What juce::ChildProcessWorker expects on its side of the pipe.
constexpr juce::uint32 workerLinkMagicHeader = 0x712baf04;
// Each word below has exactly this many characters and is sent without its closing zero.
constexpr size_t workerLinkSpecialSize = 8;
constexpr const char* workerLinkStart = "__ipc_st";
constexpr const char* workerLinkKill = "__ipc_k_";
constexpr const char* workerLinkPing = "__ipc_p_";
constexpr int workerLinkDefaultTimeoutMs = 8000;
} // namespace

/** The pipe to one helper, and the thread that pings it every second: a helper that answers
    nothing (not even pings) for the time-out counts as lost. */
class WorkerCoordinator::Link final : public juce::InterprocessConnection, private juce::Thread
{
public:
    Link (WorkerCoordinator& coordinator, int timeout)
        : juce::InterprocessConnection (false, workerLinkMagicHeader),
          juce::Thread ("Harmolux worker ping"),
          owner (coordinator),
          timeoutMs (timeout)
    {
        // Fills the countdown before the thread can run; left at 0, the first pass of run() would
        // report a loss at once.
        pingReceived();
    }

    ~Link() override
    {
        // Both threads use this object, so both must have ended before its members go. The -1
        // waits without a limit, and Notify::no keeps this wanted close from being reported as a
        // loss.
        stopPinging();
        disconnect (-1, Notify::no);
    }

    /** A name already taken fails rather than sharing someone else's pipe. */
    bool open (const juce::String& pipeName) { return createPipe (pipeName, timeoutMs, true); }

    void startPinging() { startThread (juce::Thread::Priority::low); }
    // A ping may sit in a pipe write for up to timeoutMs, so the wait is longer than that before
    // JUCE ends the thread by force.
    void stopPinging() { stopThread (timeoutMs + 2000); }

    /** One writer at a time, so a long message is never split by a ping. */
    bool send (const juce::MemoryBlock& message)
    {
        const std::lock_guard<std::mutex> guard (sendLock);
        return sendMessage (message);
    }

    bool sendSpecial (const char* which) { return send (juce::MemoryBlock (which, workerLinkSpecialSize)); }

private:
    // With 8000 ms this gives 9. run() subtracts before it tests, so the ninth pass, about eight
    // seconds after the last message, finds 0.
    void pingReceived() { countdown = timeoutMs / 1000 + 1; }

    void reportLost()
    {
        // The reading thread and the ping thread can both find the same loss; the exchange lets
        // only the first of them call the owner.
        if (! lostReported.exchange (true))
            owner.handleConnectionLost();
    }

    void connectionMade() override {}
    void connectionLost() override { reportLost(); }

    void messageReceived (const juce::MemoryBlock& message) override
    {
        pingReceived();
        // Size and content must both match, so a longer message that begins like a ping still
        // reaches the owner.
        if (! (message.getSize() == workerLinkSpecialSize && message.matches (workerLinkPing, workerLinkSpecialSize)))
            owner.handleMessageFromWorker (message);
    }

    void run() override
    {
        harmolux::prepareThreadForCrashes();
        while (! threadShouldExit())
        {
            if (--countdown <= 0 || ! sendSpecial (workerLinkPing))
            {
                // A ping that fails while the thread is being stopped belongs to the shutdown and
                // is not a loss.
                if (! threadShouldExit())
                    reportLost();
                return;
            }
            wait (1000);
        }
    }

    WorkerCoordinator& owner;
    const int timeoutMs;
    std::atomic<int> countdown { 0 };
    std::atomic<bool> lostReported { false };
    std::mutex sendLock;
};

WorkerCoordinator::WorkerCoordinator() = default;

WorkerCoordinator::~WorkerCoordinator()
{
    killWorkerProcess();
}

bool WorkerCoordinator::launchWorkerProcess (const juce::File& executable, const juce::String& commandLineUniqueID, int timeoutMs)
{
    killWorkerProcess();
    helperExit.reset();

    const auto pipeName = "p" + juce::String::toHexString (juce::Random().nextInt64());
    // Held locally until the helper has started: an early return then closes the pipe and leaves
    // link null.
    auto made = std::make_unique<Link> (*this, timeoutMs > 0 ? timeoutMs : workerLinkDefaultTimeoutMs);
    if (! made->open (pipeName))
        return false;

    juce::String problem;
    if (! harmolux::startHelperProgram (executable, { "--" + commandLineUniqueID + ":" + pipeName }, problem, &helperExit))
        return false;

    link = std::move (made);
    link->startPinging();
    link->sendSpecial (workerLinkStart);
    return true;
}

void WorkerCoordinator::killWorkerProcess()
{
    if (link == nullptr)
        return;
    // Stopped before the kill message, so the ping thread cannot take the helper's leaving for a
    // loss.
    link->stopPinging();
    link->sendSpecial (workerLinkKill);
    link.reset();
}

bool WorkerCoordinator::sendMessageToWorker (const juce::MemoryBlock& message)
{
    return link != nullptr && link->send (message);
}

bool WorkerCoordinator::hasWorkerEnded() const
{
    return helperExit != nullptr && helperExit->hasEnded();
}

#pragma once

#include "instruments/WorkerCoordinator.h"

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <memory>
#include <mutex>

/** The program's end of one scanner helper process (a worker): starts it, sends it requests and
    collects its replies and the loss of its connection for the thread that owns it. Deleting it
    ends the worker, which may take a while: hung or dead workers go to the WorkerReaper. */
class ScannerSuperprocess : public WorkerCoordinator
{
public:
    /** Starts the helper. When it cannot be started or connected, every send fails. */
    explicit ScannerSuperprocess (const juce::File& helper);
    ~ScannerSuperprocess() override;

    struct WaitResult
    {
        int code = 0; // 0 nothing yet, 1 reply, 2 connection lost
        std::unique_ptr<juce::XmlElement> reply;
    };

    /** False when there is no connection or the message could not be written. */
    bool send (const juce::MemoryBlock& request);

    /** Waits at most 50 ms for a reply or a lost connection (the link lost or the helper
        ended); a lost connection wins over a reply that came with it. Clears what it returns. */
    WaitResult waitForReply();

    bool isConnected() const;

    void handleMessageFromWorker (const juce::MemoryBlock& message) override;
    void handleConnectionLost() override;

private:
    mutable std::mutex lock;
    std::condition_variable wakeUp;
    std::unique_ptr<juce::XmlElement> reply;
    bool connectionLost = false;
    bool replyReceived = false;
    bool launched = false;
};

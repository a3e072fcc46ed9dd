#include "instruments/ScannerSuperprocess.h"

#include "instruments/ScanProtocol.h"

#include <chrono>

ScannerSuperprocess::ScannerSuperprocess (const juce::File& helper)
{
    if (helper.existsAsFile())
        launched = launchWorkerProcess (helper, scanprotocol::workerId, 8000);
}

ScannerSuperprocess::~ScannerSuperprocess()
{
    // End the link before this object's members go: its thread calls the handlers below.
    killWorkerProcess();
}

bool ScannerSuperprocess::isConnected() const
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (! launched || connectionLost)
            return false;
    }
    return ! hasWorkerEnded();
}

bool ScannerSuperprocess::send (const juce::MemoryBlock& request)
{
    if (! isConnected())
        return false;
    return sendMessageToWorker (request);
}

ScannerSuperprocess::WaitResult ScannerSuperprocess::waitForReply()
{
    // The link notices a dead helper only when a ping fails, up to a second later; the helper's
    // own end is seen at once, so a plug-in that crashed it is never taken for one that hangs.
    std::unique_lock<std::mutex> guard (lock);
    wakeUp.wait_for (guard, std::chrono::milliseconds (50), [this] { return replyReceived || connectionLost || hasWorkerEnded(); });

    WaitResult result;
    const bool lost = connectionLost || hasWorkerEnded();
    if (! replyReceived && ! lost)
        return result;
    result.code = lost ? 2 : 1;
    result.reply = std::move (reply);
    replyReceived = false;
    connectionLost = false;
    launched = launched && result.code != 2;
    return result;
}

void ScannerSuperprocess::handleMessageFromWorker (const juce::MemoryBlock& message)
{
    auto parsed = scanprotocol::parseReply (message);
    const std::lock_guard<std::mutex> guard (lock);
    reply = std::move (parsed);
    replyReceived = true;
    wakeUp.notify_all();
}

void ScannerSuperprocess::handleConnectionLost()
{
    const std::lock_guard<std::mutex> guard (lock);
    connectionLost = true;
    wakeUp.notify_all();
}

#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace harmolux
{
/** Cancels a web request that has not finished within its time. JUCE's own time-out only covers
    making the connection and a stalled transfer measured over several seconds, so a server that
    accepts the request and then says nothing would hold the caller far longer. A watcher thread
    waits for the deadline or for this object to go, whichever comes first. */
class WebRequestDeadline
{
public:
    WebRequestDeadline (juce::WebInputStream& streamToWatch, int timeoutMs);
    ~WebRequestDeadline();

    /** Whether the deadline passed and the request was cancelled. */
    bool expired() const noexcept { return cancelled.load(); }

private:
    juce::WebInputStream& stream;
    std::mutex lock;
    std::condition_variable wake;
    bool finished = false;
    std::atomic<bool> cancelled { false };
    std::thread watcher;

    JUCE_DECLARE_NON_COPYABLE (WebRequestDeadline)
};

/** Reads a response body to its end into `out`, but no more than maxBytes: returns false as soon
    as the body would pass them (a server could otherwise send without end until the deadline). */
bool readBodyUpTo (juce::InputStream& stream, size_t maxBytes, juce::MemoryBlock& out);
} // namespace harmolux

/*
 * Bounds a web request in time and its body in size: a watcher thread cancels the stream at the
 * deadline unless the destructor first sets the shared flag and wakes it.
 */
#include "engine/WebRequestDeadline.h"

#include "engine/CrashHandler.h"

#include <chrono>

namespace harmolux
{
WebRequestDeadline::WebRequestDeadline (juce::WebInputStream& streamToWatch, int timeoutMs) : stream (streamToWatch)
{
    watcher = std::thread ([this, timeoutMs]
    {
        prepareThreadForCrashes();
        std::unique_lock<std::mutex> guard (lock);
        if (! wake.wait_for (guard, std::chrono::milliseconds (juce::jmax (1, timeoutMs)), [this] { return finished; }))
        {
            cancelled = true;
            stream.cancel();
        }
    });
}

bool readBodyUpTo (juce::InputStream& stream, size_t maxBytes, juce::MemoryBlock& out)
{
    out.reset();
    char buffer[16384];
    for (;;)
    {
        const int n = stream.read (buffer, (int) sizeof (buffer));
        if (n <= 0)
            return true;
        // Checked before appending: with 10 bytes allowed and 8 held, a 3-byte chunk is refused
        // and out keeps its 8.
        if (out.getSize() + (size_t) n > maxBytes)
            return false;
        out.append (buffer, (size_t) n);
    }
}

WebRequestDeadline::~WebRequestDeadline()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        finished = true;
    }
    wake.notify_all();
    // After the join the watcher can no longer touch the stream.
    watcher.join();
}
} // namespace harmolux

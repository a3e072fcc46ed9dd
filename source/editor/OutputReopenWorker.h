#pragma once

#include <atomic>
#include <functional>
#include <thread>

/** Runs one device reopen (a close and an open, which a sick sound server can hold for a second
    or more) on a thread of its own, so the message thread never waits for it. The owner polls
    `finished` from its tick and then calls `collect`, which returns at once. Destroying the
    worker waits for a reopen that still runs: the device it works on must outlive it. */
class OutputReopenWorker
{
public:
    OutputReopenWorker() = default;
    ~OutputReopenWorker() { collect(); }

    /** Starts `reopen` on the worker thread; false (and nothing started) while one still runs. */
    bool start (std::function<void()> reopen);
    /** A reopen was started and has not been collected yet. */
    bool busy() const { return thread.joinable(); }
    /** The started reopen has returned. */
    bool finished() const { return busy() && done.load (std::memory_order_acquire); }
    /** Joins the worker thread (waits when the reopen still runs). */
    void collect();

private:
    std::thread thread;
    std::atomic<bool> done { false };

    OutputReopenWorker (const OutputReopenWorker&) = delete;
    OutputReopenWorker& operator= (const OutputReopenWorker&) = delete;
};

#pragma once

#include <functional>
#include <memory>
#include <thread>

namespace harmolux
{
/** One background thread of its own that runs posted jobs in order, for work that may stall in
    the kernel (a read from a slow or dead disk), where nothing can make a stalled job end sooner.
    Its owner can leave without waiting for such a job: stop() drops the queued jobs, waits a short
    while for the running one, and when that one has not ended by then leaves the thread to end it
    alone (the module that holds the code stays loaded for it). A job must therefore reach its owner
    only through state it shares with it, never through a plain pointer. */
class LeavableWorker
{
public:
    LeavableWorker();
    /** stop (defaultWaitMs). */
    ~LeavableWorker();

    /** Any thread: queues the job (the thread starts with the first one). Ignored once stopped. */
    void post (std::function<void()> job);

    /** No job queued or running. */
    bool isIdle() const;

    /** Drops the queued jobs and waits up to waitMs for the running one. True when the thread has
        ended (or never started); false when a job was still running and was left to end alone.
        Later calls return at once. */
    bool stop (int waitMs = defaultWaitMs);
    static constexpr int defaultWaitMs = 500;

private:
    struct Shared;
    static void runJobs (Shared& shared);

    std::shared_ptr<Shared> shared; // the thread holds it too, so one left running still has it
    std::thread thread;
    bool leftRunning = false;
};
} // namespace harmolux

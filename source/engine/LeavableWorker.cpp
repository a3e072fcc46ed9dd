#include "engine/LeavableWorker.h"

#include "engine/ModulePin.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace harmolux
{
/** Owned jointly by the worker and its thread, so a thread left running still has it. */
struct LeavableWorker::Shared
{
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::function<void()>> jobs;
    bool running = false, stopping = false, ended = false;
};

void LeavableWorker::runJobs (Shared& s)
{
    std::unique_lock<std::mutex> hold (s.lock);
    for (;;)
    {
        s.changed.wait (hold, [&s] { return s.stopping || ! s.jobs.empty(); });
        if (s.stopping)
            break;
        auto job = std::move (s.jobs.front());
        s.jobs.pop_front();
        s.running = true;
        hold.unlock();
        job();
        job = nullptr; // what it holds goes before anyone is told the job ended
        hold.lock();
        s.running = false;
        s.changed.notify_all();
    }
    s.ended = true;
    s.changed.notify_all();
}

LeavableWorker::LeavableWorker() : shared (std::make_shared<Shared>()) {}

LeavableWorker::~LeavableWorker()
{
    stop();
}

void LeavableWorker::post (std::function<void()> job)
{
    if (! job)
        return;
    {
        // The thread starts under the lock: two first posts from two threads at once must not
        // both find it unstarted (assigning to a running std::thread ends the process).
        const std::lock_guard<std::mutex> hold (shared->lock);
        if (shared->stopping)
            return;
        shared->jobs.push_back (std::move (job));
        if (! thread.joinable())
            thread = std::thread ([s = shared] { runJobs (*s); });
    }
    shared->changed.notify_all();
}

bool LeavableWorker::isIdle() const
{
    const std::lock_guard<std::mutex> hold (shared->lock);
    return shared->jobs.empty() && ! shared->running;
}

bool LeavableWorker::stop (int waitMs)
{
    std::deque<std::function<void()>> dropped; // destroyed outside the lock
    {
        const std::lock_guard<std::mutex> hold (shared->lock);
        if (shared->stopping)
            return ! leftRunning;
        shared->stopping = true;
        dropped.swap (shared->jobs);
    }
    shared->changed.notify_all();
    if (! thread.joinable())
        return true;

    bool ended = false;
    {
        std::unique_lock<std::mutex> hold (shared->lock);
        ended = shared->changed.wait_for (hold, std::chrono::milliseconds (std::max (0, waitMs)),
                                          [this] { return shared->ended; });
    }
    if (ended)
    {
        thread.join();
        return true;
    }
    // The job may stay in the kernel for as long as the disk likes; the code it returns to must
    // still be there when it does, even in a host that unloads the plug-in meanwhile.
    pinModule();
    thread.detach();
    leftRunning = true;
    return false;
}
} // namespace harmolux

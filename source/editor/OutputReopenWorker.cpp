/*
 * Runs one blocking device open at a time on a detached thread while the owner polls for its end.
 * The thread and the owner share a state block, so a thread stuck in a driver can outlive the
 * worker. After start, busy stays true until collect or abandon drops the block, even once the job
 * has finished.
 */
#include "editor/OutputReopenWorker.h"

#include <mutex>
#include <thread>

/** One open's state, shared by its thread and its owner; the next open gets a new one. */
struct OutputReopenWorker::Shared
{
    std::mutex lock;
    bool done = false, abandoned = false;
    Result result;
};

OutputReopenWorker::OutputReopenWorker() = default;

bool OutputReopenWorker::start (Open open)
{
    if (busy() || ! open)
        return false;
    shared = std::make_shared<Shared>();
    std::thread ([s = shared, job = std::move (open)]
                 {
                     auto result = job();
                     // Locked only after the job has returned, so finished and abandon never wait
                     // for the open itself.
                     std::unique_lock<std::mutex> hold (s->lock);
                     if (s->abandoned)
                     {
                         hold.unlock();
                         result.device.reset(); // nobody wants it: closed here, where waiting harms no one
                         return;
                     }
                     s->result = std::move (result);
                     s->done = true;
                 })
        .detach();
    return true;
}

bool OutputReopenWorker::busy() const
{
    return shared != nullptr;
}

bool OutputReopenWorker::finished() const
{
    if (shared == nullptr)
        return false;
    const std::lock_guard<std::mutex> hold (shared->lock);
    return shared->done;
}

OutputReopenWorker::Result OutputReopenWorker::collect()
{
    // An early call gets an error result and leaves the open in progress untouched.
    if (! finished())
        return { nullptr, "the open has not finished" };
    Result result;
    {
        const std::lock_guard<std::mutex> hold (shared->lock);
        result = std::move (shared->result);
    }
    shared.reset();
    return result;
}

void OutputReopenWorker::abandon()
{
    if (shared == nullptr)
        return;
    std::unique_ptr<juce::AudioIODevice> unwanted;
    {
        const std::lock_guard<std::mutex> hold (shared->lock);
        // Under one lock, either the result is already there and its device is taken here, or the
        // thread later sees the flag and closes the device itself.
        shared->abandoned = true;
        unwanted = std::move (shared->result.device);
    }
    shared.reset();
    if (unwanted != nullptr)
        std::thread ([device = std::move (unwanted)]() mutable { device.reset(); }).detach();
}

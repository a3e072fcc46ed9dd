/*
 * Hands one job at a time to a single worker: call() stores a pointer to it under the lock, wakes
 * run() and sleeps until finished is set, so the job object outlives its use.
 */
#include "fx/GlDeviceThread.h"

#include <pthread.h>

GlDeviceThread::GlDeviceThread()
{
    worker = std::thread ([this] { run(); });
}

GlDeviceThread::~GlDeviceThread()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        stopping = true;
    }
    changed.notify_all();
    worker.join();
}

void GlDeviceThread::call (const std::function<void()>& job)
{
    // The device thread would wait for itself forever, so a nested job runs in place.
    if (isDeviceThread())
    {
        job();
        return;
    }
    const std::lock_guard<std::mutex> one (callers);
    std::unique_lock<std::mutex> guard (lock);
    pending = &job;
    finished = false;
    changed.notify_all();
    changed.wait (guard, [this] { return finished; });
}

void GlDeviceThread::run()
{
    ::pthread_setname_np (::pthread_self(), "GL effects");
    std::unique_lock<std::mutex> guard (lock);
    for (;;)
    {
        changed.wait (guard, [this] { return pending != nullptr || stopping; });
        if (pending == nullptr)
            return;
        const auto* job = pending;
        guard.unlock();
        (*job)();
        guard.lock();
        pending = nullptr;
        finished = true;
        changed.notify_all();
    }
}

#include "editor/OutputReopenWorker.h"

bool OutputReopenWorker::start (std::function<void()> reopen)
{
    if (busy())
        return false;
    done.store (false, std::memory_order_relaxed);
    thread = std::thread ([this, job = std::move (reopen)]
                          {
                              if (job)
                                  job();
                              done.store (true, std::memory_order_release);
                          });
    return true;
}

void OutputReopenWorker::collect()
{
    if (thread.joinable())
        thread.join();
}

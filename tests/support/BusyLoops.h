#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include <sched.h>

namespace harmolux::test
{
/** A thread for each processor this test may run on, each spinning until it is destroyed: a
    machine whose every core is busy with other work. */
struct BusyLoops
{
    BusyLoops()
    {
        cpu_set_t allowed;
        CPU_ZERO (&allowed);
        const int count = sched_getaffinity (0, sizeof (allowed), &allowed) == 0 ? CPU_COUNT (&allowed) : 8;
        for (int i = 0; i < count; ++i)
            threads.emplace_back ([this]
            {
                volatile uint64_t x = 0;
                while (! stop.load (std::memory_order_relaxed))
                    x = x + 1;
            });
    }
    ~BusyLoops()
    {
        stop = true;
        for (auto& t : threads)
            t.join();
    }
    BusyLoops (const BusyLoops&) = delete;
    BusyLoops& operator= (const BusyLoops&) = delete;

    std::atomic<bool> stop { false };
    std::vector<std::thread> threads;
};
} // namespace harmolux::test

#include "engine/ThreadIds.h"

#include <string>

#include <sys/syscall.h>
#include <unistd.h>

int ThreadIds::current()
{
    return (int) ::syscall (SYS_gettid);
}

bool ThreadIds::hasEnded (int id)
{
    if (id <= 0)
        return false;
    // A thread of this process is listed under /proc/self/task while it runs. Numbers are handed
    // out in turn up to pid_max before one comes back, so a listed number is that thread's.
    const auto path = "/proc/self/task/" + std::to_string (id);
    return ::access (path.c_str(), F_OK) != 0;
}

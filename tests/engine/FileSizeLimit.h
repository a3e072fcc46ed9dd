#pragma once

#include <csignal>
#include <sys/resource.h>

namespace harmolux::test
{
/** While it exists, no file of this process can grow beyond the given size: a write past it fails
    (EFBIG) as on a full disk. This works for root too, where a read-only folder would not. */
class FileSizeLimit
{
public:
    explicit FileSizeLimit (rlim_t bytes)
    {
        previousHandler = std::signal (SIGXFSZ, SIG_IGN); // report EFBIG instead of killing us
        getrlimit (RLIMIT_FSIZE, &previous);
        rlimit limited = previous;
        limited.rlim_cur = bytes;
        active = setrlimit (RLIMIT_FSIZE, &limited) == 0;
    }

    ~FileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

    bool isActive() const { return active; }

private:
    rlimit previous {};
    void (*previousHandler) (int) = nullptr;
    bool active = false;
};
} // namespace harmolux::test

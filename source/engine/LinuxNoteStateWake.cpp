// Linux: an eventfd. A write adds to its counter and makes it readable; a read returns the
// counter and clears it. Both are non-blocking, so the audio thread never waits on it.
#include "engine/NoteStateWake.h"

#include <sys/eventfd.h>
#include <unistd.h>

NoteStateWake::NoteStateWake() : fd (eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC))
{
}

NoteStateWake::~NoteStateWake()
{
    if (fd >= 0)
        ::close (fd);
}

void NoteStateWake::changed() noexcept
{
    changes.fetch_add (1, std::memory_order_acq_rel);
    // The load first: while the frames run (not armed) a change costs no read-modify-write.
    if (fd < 0 || ! armed.load (std::memory_order_relaxed) || ! armed.exchange (false, std::memory_order_acq_rel))
        return;
    const uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write (fd, &one, sizeof (one)); // full only after 2^64 - 1 wakes
}

bool NoteStateWake::take() noexcept
{
    uint64_t count = 0;
    return fd >= 0 && ::read (fd, &count, sizeof (count)) == (ssize_t) sizeof (count) && count > 0;
}

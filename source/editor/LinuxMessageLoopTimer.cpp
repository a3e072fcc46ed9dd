// Linux: a timerfd among the descriptors the message loop polls. JUCE's loop (and, in a plug-in,
// the host's run loop that JUCE registers its descriptors with) wakes when it becomes readable
// and runs the callback on the message thread.
#include "editor/MessageLoopTimer.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>
#include <utility>

namespace
{
timespec toTimespec (double ms)
{
    const auto ns = (int64_t) std::llround (std::max (ms, 0.001) * 1.0e6);
    return timespec { (time_t) (ns / 1000000000), (long) (ns % 1000000000) };
}

class LinuxMessageLoopTimer final : public MessageLoopTimer
{
public:
    explicit LinuxMessageLoopTimer (int descriptor) : fd (descriptor)
    {
        juce::LinuxEventLoop::registerFdCallback (fd, [this] (int) { fired(); });
    }

    ~LinuxMessageLoopTimer() override
    {
        juce::LinuxEventLoop::unregisterFdCallback (fd);
        ::close (fd);
    }

    void startPeriodic (double periodMs) override { arm (periodMs, periodMs); }
    void startOnce (double delayMs) override { arm (delayMs, 0.0); }
    void stop() override
    {
        itimerspec off {};
        timerfd_settime (fd, 0, &off, nullptr);
        running = false;
    }
    bool isRunning() const override { return running; }

private:
    void arm (double firstMs, double periodMs)
    {
        itimerspec armed {};
        armed.it_value = toTimespec (firstMs);
        if (periodMs > 0.0)
            armed.it_interval = toTimespec (periodMs);
        periodic = periodMs > 0.0;
        running = timerfd_settime (fd, 0, &armed, nullptr) == 0;
    }

    void fired()
    {
        // The expirations must be read, or the descriptor stays readable and the loop spins.
        // Several expirations at once (the loop was busy) give one callback: no burst.
        uint64_t expirations = 0;
        if (::read (fd, &expirations, sizeof (expirations)) != (ssize_t) sizeof (expirations) || expirations == 0)
            return;
        if (! periodic)
            running = false;
        if (onFire)
            onFire();
    }

    const int fd;
    bool running = false, periodic = false;
};

class LinuxMessageLoopWatch final : public MessageLoopWatch
{
public:
    LinuxMessageLoopWatch (int descriptor, std::function<void()> callback) : fd (descriptor), onReadable (std::move (callback))
    {
        juce::LinuxEventLoop::registerFdCallback (fd, [this] (int)
        {
            if (onReadable)
                onReadable();
        });
    }

    ~LinuxMessageLoopWatch() override { juce::LinuxEventLoop::unregisterFdCallback (fd); }

private:
    const int fd;
    std::function<void()> onReadable;
};
} // namespace

std::unique_ptr<MessageLoopWatch> watchMessageLoopDescriptor (int descriptor, std::function<void()> onReadable)
{
    if (descriptor < 0)
        return nullptr;
    return std::make_unique<LinuxMessageLoopWatch> (descriptor, std::move (onReadable));
}

std::unique_ptr<MessageLoopTimer> createMessageLoopTimer()
{
    const int fd = timerfd_create (CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd < 0)
        return nullptr;
    return std::make_unique<LinuxMessageLoopTimer> (fd);
}

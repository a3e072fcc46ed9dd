// Linux: sigaction handlers that write to a self-pipe, read by a descriptor callback of JUCE's
// message loop. The handler does only what is safe in a signal handler: clock_gettime, lock-free
// atomics, write, and (for a late second signal) sigaction and raise.
#include "editor/QuitSignals.h"

#include "engine/Log.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace
{
constexpr int quitSignalNumbers[] = { SIGTERM, SIGINT, SIGHUP };

enum QuitStage : int
{
    quitNotTaken = 0,  // no signal yet, or the message thread has not read the first one
    quitBeingHandled,  // the message thread runs the quit's start (the save) now
    quitHandedOver     // the quit is on its way
};

int quitPipeRead = -1, quitPipeWrite = -1;
std::atomic<long long> firstSignalMs { 0 };
std::atomic<int> quitStage { quitNotTaken };
std::function<void (int)> quitHandler; // message thread only
static_assert (std::atomic<long long>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
               "the signal handler needs lock-free atomics");

long long quitClockMs() noexcept
{
    timespec now {};
    clock_gettime (CLOCK_MONOTONIC, &now);
    return (long long) now.tv_sec * 1000 + now.tv_nsec / 1000000 + 1; // never 0: 0 means "none yet"
}

void onQuitSignal (int signalNumber)
{
    const int savedErrno = errno;
    const long long now = quitClockMs();
    long long first = 0;
    if (! firstSignalMs.compare_exchange_strong (first, now)
        && quitStage.load() != quitBeingHandled && now - first >= QuitSignals::graceMs)
    {
        // The quit has not ended in time: end as this signal would have without a handler. It is
        // blocked while its handler runs, so it is delivered, with its default action, on return.
        struct sigaction defaultAction {};
        defaultAction.sa_handler = SIG_DFL;
        sigemptyset (&defaultAction.sa_mask);
        sigaction (signalNumber, &defaultAction, nullptr);
        raise (signalNumber);
    }
    const auto byte = (unsigned char) signalNumber;
    [[maybe_unused]] const auto written = write (quitPipeWrite, &byte, 1); // a full pipe already holds a quit
    errno = savedErrno;
}

void readQuitSignals (int fd)
{
    unsigned char bytes[64];
    for (;;)
    {
        const auto count = read (fd, bytes, sizeof (bytes));
        if (count <= 0)
            return; // EAGAIN: all read
        for (ssize_t i = 0; i < count; ++i)
        {
            const int signalNumber = bytes[i];
            int expected = quitNotTaken;
            if (quitStage.compare_exchange_strong (expected, quitBeingHandled))
            {
                if (quitHandler)
                    quitHandler (signalNumber);
                quitStage.store (quitHandedOver);
            }
            else
            {
                logMessage ("shutdown: " + juce::String (QuitSignals::name (signalNumber))
                            + " again while quitting; the quit goes on");
            }
        }
    }
}
} // namespace

namespace QuitSignals
{
bool install (std::function<void (int)> onQuit)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (quitPipeRead >= 0)
        return false;
    int ends[2];
    if (pipe2 (ends, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        logMessage ("shutdown: no pipe for the quit signals (" + juce::String (std::strerror (errno))
                    + "); SIGTERM, SIGINT and SIGHUP keep their default actions");
        return false;
    }
    quitPipeRead = ends[0];
    quitPipeWrite = ends[1];
    quitHandler = std::move (onQuit);
    juce::LinuxEventLoop::registerFdCallback (quitPipeRead, readQuitSignals);

    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset (&action.sa_mask);
    for (const int signalNumber : quitSignalNumbers) // one handler at a time
        sigaddset (&action.sa_mask, signalNumber);
    for (const int signalNumber : quitSignalNumbers)
        sigaction (signalNumber, &action, nullptr);
    return true;
}

const char* name (int signalNumber)
{
    switch (signalNumber)
    {
        case SIGTERM: return "SIGTERM";
        case SIGINT: return "SIGINT";
        case SIGHUP: return "SIGHUP";
        default: return "a signal";
    }
}
} // namespace QuitSignals

// HarmoluxEncoderGuard: starts the video encoder (ffmpeg) as its own child and stands between it
// and Harmolux, so that the encoder never outlives the program, even one ended by SIGKILL.
//
//   HarmoluxEncoderGuard REPORT_FD LIFELINE_FD FIFO_COUNT FIFO... PROGRAM ARGUMENT...
//
// REPORT_FD: the write end of Harmolux's report pipe. When the encoder cannot be started, the
//   errno value (an int) is written there; the descriptor closes when the encoder's exec
//   succeeds, so Harmolux reads either a number or the end of the pipe.
// LIFELINE_FD: the read end of a pipe whose write end only Harmolux holds. Its end (EOF) tells
//   that Harmolux ended, however it ended, without watching the parent's process id.
// FIFO...: the encoder's input FIFOs. Once Harmolux has ended nobody writes to them, and an
//   encoder still waiting to open one is released by a momentary writer.
//
// Harmolux starts this program with posix_spawn (no copy of Harmolux's pages), standard input
// from /dev/null and standard output and error into the encoder's log. It passes SIGTERM and
// SIGINT on to the encoder and exits with the encoder's status (128 + the signal when a signal
// ended it). After Harmolux ends it lets the encoder encode what it had read, then asks it to
// finish (which writes a playable file), then kills it. If this guard itself is killed, the
// encoder's parent-death signal kills the encoder.
//
// Plain C++ and system calls only: this program links nothing of Harmolux.

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
/** After Harmolux ended: how long the encoder may spend on what it read but did not encode yet
    (its inputs ended with the program), before it is asked to finish, which drops that queue... */
constexpr long orphanDrainMs = 900;
/** ...and how long it gets in all before it is killed. */
constexpr long orphanGraceMs = 1500;
/** While orphaned, how often an encoder waiting to open a FIFO is released: it opens its inputs
    one after another, so each release may bring it to the next one. */
constexpr long releaseEveryMs = 10;

constexpr int failedToStart = 127;

long monotonicMs()
{
    timespec t {};
    clock_gettime (CLOCK_MONOTONIC, &t);
    return (long) t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

void report (int fd, int code)
{
    [[maybe_unused]] auto written = ::write (fd, &code, sizeof (code));
}

bool parseDescriptor (const char* text, int& fd)
{
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol (text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 3 || value > 1 << 20)
        return false;
    fd = (int) value;
    return fcntl (fd, F_GETFD) >= 0;
}

struct Command
{
    int reportFd = -1;
    int lifelineFd = -1;
    std::vector<const char*> fifos;
    char** program = nullptr; // the encoder's argument vector, ended by argv's own null
};

bool parse (int argc, char** argv, Command& c)
{
    if (argc < 5 || ! parseDescriptor (argv[1], c.reportFd) || ! parseDescriptor (argv[2], c.lifelineFd))
        return false;
    char* end = nullptr;
    const long count = std::strtol (argv[3], &end, 10);
    if (end == argv[3] || *end != '\0' || count < 0 || count > argc - 5)
        return false;
    for (long i = 0; i < count; ++i)
        c.fifos.push_back (argv[4 + i]);
    c.program = argv + 4 + count;
    return c.program[0] != nullptr;
}

/** Opens each FIFO for writing for an instant: an encoder blocked opening one for reading gets
    it and reads its end at once. A FIFO without a reader refuses (ENXIO), which is harmless. */
void releaseWaitingOpens (const Command& c)
{
    for (const auto* path : c.fifos)
    {
        const int fd = open (path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            close (fd);
    }
}

int exitStatusOf (int status)
{
    if (WIFEXITED (status))
        return WEXITSTATUS (status);
    return 128 + (WIFSIGNALED (status) ? WTERMSIG (status) : 0);
}

/** The encoder's side of the fork: default signals, the parent-death signal, then exec. */
[[noreturn]] void becomeEncoder (const Command& c, pid_t guard)
{
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigaction (SIGPIPE, &standard, nullptr);
    sigset_t none;
    sigemptyset (&none);
    sigprocmask (SIG_SETMASK, &none, nullptr);
    // A guard that died before this line would leave the encoder with no parent to watch it.
    if (prctl (PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != guard)
    {
        report (c.reportFd, errno != 0 ? errno : ESRCH);
        _exit (failedToStart);
    }
    execve (c.program[0], c.program, environ);
    report (c.reportFd, errno);
    _exit (failedToStart);
}
} // namespace

int main (int argc, char** argv)
{
    Command c;
    if (! parse (argc, argv, c))
    {
        if (c.reportFd >= 0)
            report (c.reportFd, EINVAL);
        return failedToStart;
    }
    // Neither pipe goes on to the encoder: the report closes at its exec, the lifeline is ours.
    fcntl (c.reportFd, F_SETFD, FD_CLOEXEC);
    fcntl (c.lifelineFd, F_SETFD, FD_CLOEXEC);
    fcntl (c.lifelineFd, F_SETFL, fcntl (c.lifelineFd, F_GETFL) | O_NONBLOCK);

    // A report into a pipe whose reader is gone must not end the guard; the encoder's end is
    // collected here, so it must not be reaped by the system.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction (SIGPIPE, &ignore, nullptr);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigaction (SIGCHLD, &standard, nullptr);

    // The signals the guard waits for arrive through a descriptor, beside the lifeline.
    sigset_t watched;
    sigemptyset (&watched);
    sigaddset (&watched, SIGCHLD);
    sigaddset (&watched, SIGTERM);
    sigaddset (&watched, SIGINT);
    const int signals = signalfd (-1, &watched, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signals < 0 || sigprocmask (SIG_BLOCK, &watched, nullptr) != 0)
    {
        report (c.reportFd, errno);
        return failedToStart;
    }

    const pid_t guard = getpid();
    const pid_t encoder = fork();
    if (encoder == 0)
        becomeEncoder (c, guard);
    if (encoder < 0)
    {
        report (c.reportFd, errno);
        return failedToStart;
    }
    close (c.reportFd); // Harmolux reads the report's end once the encoder's copy closes at exec

    bool orphaned = false;
    long terminateAt = -1, killAt = -1, releaseAt = -1;
    for (;;)
    {
        int status = 0;
        const pid_t ended = waitpid (encoder, &status, WNOHANG);
        if (ended == encoder)
            return exitStatusOf (status);
        if (ended < 0 && errno != EINTR)
            return failedToStart;

        const long now = monotonicMs();
        if (orphaned)
        {
            if (terminateAt >= 0 && now >= terminateAt)
            {
                terminateAt = -1;
                kill (encoder, SIGTERM);
            }
            if (killAt >= 0 && now >= killAt)
            {
                killAt = -1;
                kill (encoder, SIGKILL);
            }
            if (releaseAt >= 0 && now >= releaseAt)
            {
                releaseWaitingOpens (c);
                releaseAt = killAt >= 0 ? now + releaseEveryMs : -1;
            }
        }

        long wakeAt = -1;
        for (const long at : { terminateAt, killAt, releaseAt })
            if (at >= 0 && (wakeAt < 0 || at < wakeAt))
                wakeAt = at;
        pollfd waits[2] = { { signals, POLLIN, 0 }, { c.lifelineFd, POLLIN, 0 } };
        const int waitCount = orphaned ? 1 : 2;
        const int timeout = wakeAt < 0 ? -1 : (int) (wakeAt > now ? wakeAt - now : 0);
        if (poll (waits, (nfds_t) waitCount, timeout) < 0 && errno != EINTR)
            return failedToStart;

        signalfd_siginfo info {};
        while (read (signals, &info, sizeof (info)) == (ssize_t) sizeof (info))
            if (info.ssi_signo == SIGTERM || info.ssi_signo == SIGINT)
                kill (encoder, (int) info.ssi_signo);

        if (! orphaned && (waits[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
        {
            char byte = 0;
            const auto got = read (c.lifelineFd, &byte, 1);
            if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
            {
                orphaned = true;
                close (c.lifelineFd);
                const long at = monotonicMs();
                terminateAt = at + orphanDrainMs;
                killAt = at + orphanGraceMs;
                releaseAt = at;
            }
        }
    }
}

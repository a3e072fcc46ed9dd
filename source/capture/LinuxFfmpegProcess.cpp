// The ffmpeg child and its FIFOs on Linux: fork and exec with an argument vector (never a shell)
// under a guard process that ends ffmpeg when the program ends, FIFOs and the log in a private
// mkdtemp folder, and writes that poll with an eventfd so that another thread can cancel them.

#include "capture/FfmpegProcess.h"

#include "engine/Log.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{
std::atomic<int> startCounter { 0 };

int64_t nowMs()
{
    return (int64_t) juce::Time::getMillisecondCounterHiRes();
}

volatile sig_atomic_t forwardedSignal = 0;

void rememberSignal (int signalNumber)
{
    forwardedSignal = signalNumber;
}

int64_t monotonicMs()
{
    timespec t {};
    clock_gettime (CLOCK_MONOTONIC, &t);
    return (int64_t) t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

void reportErrno (int fd)
{
    const int code = errno;
    [[maybe_unused]] auto r = ::write (fd, &code, sizeof (code));
}

/** How long the guard lets ffmpeg finish its file after the program ended, before it kills it. */
constexpr int64_t orphanGraceMs = 1500;
/** How long of that ffmpeg may spend on what it read but did not encode yet (its inputs end
    with the program), before it is asked to stop, which drops that. */
constexpr int64_t orphanDrainMs = 900;

/** The guard: the forked copy of the program that starts ffmpeg as its own child and stays
    between the two. It passes a SIGTERM or SIGINT from the program on to ffmpeg and exits with
    ffmpeg's status. When the program ends, even by SIGKILL, it asks ffmpeg to finish (which
    writes a playable file from what it read) and kills it if it has not ended by the grace time
    (ffmpeg waiting to open a FIFO that will never be opened ignores the request). The program's
    end closes ffmpeg's inputs, so ffmpeg first gets a while to encode what it had read but not
    yet encoded (a loaded machine leaves much of it queued), as a stop by the program lets it;
    a request to finish drops that queue. If the guard
    itself is killed, ffmpeg's parent-death signal kills it. Only async-signal-safe calls here. */
[[noreturn]] void runGuard (char* const* argv, int outFd, int reportFd, pid_t program)
{
    const int in = open ("/dev/null", O_RDONLY);
    const int out = outFd >= 0 ? outFd : open ("/dev/null", O_WRONLY);
    if (in < 0 || out < 0 || dup2 (in, 0) < 0 || dup2 (out, 1) < 0 || dup2 (out, 2) < 0 || dup2 (reportFd, 3) < 0)
    {
        reportErrno (reportFd);
        _exit (127);
    }
    // Nothing else of the program's stays open here: not its other pipes, sockets or files.
    if (close_range (4, ~0u, 0) != 0)
        for (int fd = 4; fd < 65536; ++fd)
            close (fd);
    fcntl (3, F_SETFD, FD_CLOEXEC);

    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s)
        if (s != SIGKILL && s != SIGSTOP)
            sigaction (s, &standard, nullptr);
    struct sigaction forward {};
    forward.sa_handler = rememberSignal;
    sigaction (SIGTERM, &forward, nullptr);
    sigaction (SIGINT, &forward, nullptr);
    sigset_t none;
    sigemptyset (&none);
    sigprocmask (SIG_SETMASK, &none, nullptr);

    const pid_t guard = getpid();
    const pid_t encoder = fork();
    if (encoder == 0)
    {
        if (prctl (PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != guard)
            _exit (127);
        sigaction (SIGTERM, &standard, nullptr);
        sigaction (SIGINT, &standard, nullptr);
        execve (argv[0], argv, environ);
        reportErrno (3);
        _exit (127);
    }
    if (encoder < 0)
    {
        reportErrno (3);
        _exit (127);
    }
    close (3); // the program reads the end of the report once ffmpeg's copy closes at exec

    int64_t killAt = -1, terminateAt = -1;
    for (;;)
    {
        int status = 0;
        const pid_t ended = waitpid (encoder, &status, WNOHANG);
        if (ended == encoder)
            _exit (WIFEXITED (status) ? WEXITSTATUS (status) : 128 + (WIFSIGNALED (status) ? WTERMSIG (status) : 0));
        if (ended < 0 && errno != EINTR)
            _exit (127);
        if (const int s = forwardedSignal; s != 0)
        {
            forwardedSignal = 0;
            kill (encoder, s);
        }
        if (killAt < 0 && getppid() != program)
        {
            terminateAt = monotonicMs() + orphanDrainMs;
            killAt = monotonicMs() + orphanGraceMs;
        }
        if (terminateAt >= 0 && monotonicMs() >= terminateAt)
        {
            terminateAt = -1;
            kill (encoder, SIGTERM);
        }
        if (killAt >= 0 && monotonicMs() >= killAt)
            kill (encoder, SIGKILL);
        const timespec pause { 0, 10 * 1000 * 1000 };
        nanosleep (&pause, nullptr);
    }
}

/** Starts ffmpeg under its guard with standard input from /dev/null and standard output and
    error into outFd (or /dev/null). Returns the guard, which stands for ffmpeg (signals, exit
    status), or -1 with the errno value of what failed in error. */
pid_t forkChild (char* const* argv, int outFd, int& error)
{
    int report[2];
    if (pipe2 (report, O_CLOEXEC) != 0)
    {
        error = errno;
        return -1;
    }
    const pid_t program = getpid();
    const pid_t child = fork();
    if (child == 0)
        runGuard (argv, outFd, report[1], program);
    close (report[1]);
    if (child < 0)
    {
        error = errno;
        close (report[0]);
        return -1;
    }
    int code = 0;
    ssize_t got = 0;
    do
        got = read (report[0], &code, sizeof (code));
    while (got < 0 && errno == EINTR);
    close (report[0]);
    if (got == (ssize_t) sizeof (code))
    {
        waitpid (child, nullptr, 0);
        error = code;
        return -1;
    }
    return child;
}
} // namespace

FfmpegProcess::FfmpegProcess()
{
    eventFd = eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);
}

FfmpegProcess::~FfmpegProcess()
{
    cancelWrites();
    finish();
    removeFiles();
    if (eventFd >= 0)
        close (eventFd);
}

void FfmpegProcess::blockBrokenPipeSignal()
{
    sigset_t set;
    sigemptyset (&set);
    sigaddset (&set, SIGPIPE);
    pthread_sigmask (SIG_BLOCK, &set, nullptr);
}

bool FfmpegProcess::prepare (int pipeCount, juce::String& error)
{
    removeFiles();
    aborted = false;
    exited = false;
    exitStatus = -1;
    if (eventFd >= 0)
    {
        uint64_t drained = 0;
        [[maybe_unused]] auto r = read (eventFd, &drained, sizeof (drained));
    }

    sequence = ++startCounter;
    const auto base = juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName();
    std::string pattern = (base + "/harmolux-ffmpeg-XXXXXX").toStdString();
    if (mkdtemp (pattern.data()) == nullptr)
    {
        error = "Could not create the encoder pipe (" + juce::String (errno) + ").";
        return false;
    }
    privateFolder = juce::File (juce::String (pattern));
    chmod (pattern.c_str(), 0700);

    const auto pidText = juce::String ((int) getpid());
    logFile = privateFolder.getChildFile ("harmolux-ffmpeg-" + pidText + "-" + juce::String (sequence) + ".log");

    pipes.clear();
    fds.reset (new std::atomic<int>[(size_t) juce::jmax (pipeCount, 1)]);
    for (int i = 0; i < pipeCount; ++i)
    {
        fds[(size_t) i] = -1;
        const auto path = privateFolder.getChildFile ("harmolux_" + pidText + "_" + juce::String (sequence) + "_"
                                                      + juce::String (i)).getFullPathName();
        if (mkfifo (path.toRawUTF8(), 0600) != 0)
        {
            error = "Could not create the encoder pipe (" + juce::String (errno) + ").";
            removeFiles();
            return false;
        }
        pipes.push_back (path);
    }
    return true;
}

juce::String FfmpegProcess::pipePath (int index) const
{
    return juce::isPositiveAndBelow (index, (int) pipes.size()) ? pipes[(size_t) index] : juce::String();
}

bool FfmpegProcess::launch (const juce::StringArray& arguments, juce::String& error)
{
    if (arguments.isEmpty())
    {
        error = "Could not start ffmpeg (" + juce::String (EINVAL) + ").";
        return false;
    }

    // The log is ours alone: never an existing file or a link someone planted.
    const int logFd = logFile != juce::File()
                          ? open (logFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)
                          : -1;

    std::vector<std::string> storage;
    for (const auto& a : arguments)
        storage.push_back (a.toStdString());
    std::vector<char*> argv;
    for (auto& s : storage)
        argv.push_back (s.data());
    argv.push_back (nullptr);

    int result = 0;
    pid_t child = -1;
    child = forkChild (argv.data(), logFd, result);
    if (logFd >= 0)
        close (logFd);

    if (result != 0)
    {
        error = "Could not start ffmpeg (" + juce::String (result) + ").";
        return false;
    }
    std::lock_guard<std::mutex> lock (childLock);
    pid = child;
    exited = false;
    exitStatus = -1;
    return true;
}

bool FfmpegProcess::hasProcess() const
{
    std::lock_guard<std::mutex> lock (childLock);
    return pid > 0;
}

int FfmpegProcess::exitCode() const
{
    std::lock_guard<std::mutex> lock (childLock);
    return exited ? exitStatus : -1;
}

bool FfmpegProcess::reap (bool wait)
{
    std::lock_guard<std::mutex> lock (childLock);
    if (pid <= 0)
        return true;
    if (exited)
        return true;
    int status = 0;
    const pid_t r = waitpid (pid, &status, wait ? 0 : WNOHANG);
    if (r == pid)
    {
        exited = true;
        exitStatus = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + (WIFSIGNALED (status) ? WTERMSIG (status) : 0);
        return true;
    }
    return r < 0 && errno == ECHILD;
}

bool FfmpegProcess::waitForPipe (int index, int timeoutMs)
{
    if (! juce::isPositiveAndBelow (index, (int) pipes.size()) || aborted.load())
        return false;
    if (fds[(size_t) index].load() >= 0)
        return true;

    const auto deadline = nowMs() + juce::jmax (0, timeoutMs);
    for (;;)
    {
        const int fd = open (pipes[(size_t) index].toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
        {
            if (index == 0)
                fcntl (fd, F_SETPIPE_SZ, 1 << 20); // about a quarter frame more slack; the system may cap it
            int expected = -1;
            if (! fds[(size_t) index].compare_exchange_strong (expected, fd))
                close (fd);
            return true;
        }
        if (errno != ENXIO && errno != EINTR)
            break;
        if (timeoutMs <= 0)
            return false;
        if (reap (false) && hasProcess())
        {
            if (! aborted.load())
                logMessage ("Video: encoder pipe " + juce::String (index) + " -- ffmpeg exited (code "
                            + juce::String (exitCode()) + ")");
            return false;
        }
        if (aborted.load())
            return false;
        if (nowMs() >= deadline)
            break;
        pollfd p { eventFd, POLLIN, 0 };
        poll (&p, 1, 2);
    }
    if (timeoutMs > 0 && ! aborted.load())
        logMessage ("Video: encoder pipe " + juce::String (index) + " was never opened by ffmpeg.");
    return false;
}

bool FfmpegProcess::write (int index, const void* data, size_t bytes, int deadlineMs)
{
    if (! juce::isPositiveAndBelow (index, (int) pipes.size()) || data == nullptr)
        return false;
    const int fd = fds[(size_t) index].load();
    if (fd < 0)
        return false;
    const auto deadline = nowMs() + (deadlineMs < 0 ? timeouts.writeMs : deadlineMs);
    auto* bytePointer = static_cast<const char*> (data);
    while (bytes > 0)
    {
        if (aborted.load())
            return false;
        const auto n = ::write (fd, bytePointer, juce::jmin (bytes, (size_t) 1 << 20));
        if (n > 0)
        {
            bytePointer += n;
            bytes -= (size_t) n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return false; // EPIPE: ffmpeg closed its end
        const auto left = deadline - nowMs();
        if (left <= 0)
            return false;
        pollfd p[2] = { { fd, POLLOUT, 0 }, { eventFd, POLLIN, 0 } };
        poll (p, 2, (int) juce::jmin<int64_t> (left, 100));
    }
    return true;
}

int64_t FfmpegProcess::writeAvailable (int index, const void* data, size_t bytes)
{
    if (! juce::isPositiveAndBelow (index, (int) pipes.size()) || data == nullptr || aborted.load())
        return -1;
    const int fd = fds[(size_t) index].load();
    if (fd < 0)
        return -1;
    auto* bytePointer = static_cast<const char*> (data);
    int64_t done = 0;
    while ((size_t) done < bytes)
    {
        const auto piece = juce::jmin (bytes - (size_t) done, (size_t) 4096);
        const auto n = ::write (fd, bytePointer + done, piece);
        if (n > 0)
        {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            break;
        return -1;
    }
    return done;
}

void FfmpegProcess::cancelWrites()
{
    aborted = true;
    if (eventFd >= 0)
    {
        const uint64_t one = 1;
        [[maybe_unused]] auto r = ::write (eventFd, &one, sizeof (one));
    }
}

void FfmpegProcess::closePipes()
{
    for (size_t i = 0; i < pipes.size(); ++i)
    {
        const int fd = fds[i].exchange (-1);
        if (fd >= 0)
            close (fd);
    }
}

int FfmpegProcess::finish()
{
    if (fds != nullptr)
        closePipes();

    // A stream ffmpeg is blocked opening gets a writer for an instant, so the open returns and
    // ffmpeg sees the end of that input instead of waiting forever. ffmpeg opens its inputs one
    // after another, so this repeats until it exits: a later input it had not reached yet gets
    // its end too.
    auto releaseWaitingOpens = [this]
    {
        for (const auto& path : pipes)
        {
            const int fd = open (path.toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                close (fd);
        }
    };
    releaseWaitingOpens();

    if (! hasProcess())
        return -1;

    auto waitUntil = [this, &releaseWaitingOpens] (int ms)
    {
        const auto end = nowMs() + ms;
        while (! reap (false))
        {
            if (nowMs() >= end)
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
            releaseWaitingOpens();
        }
        return true;
    };

    int childPid = -1;
    {
        std::lock_guard<std::mutex> lock (childLock);
        childPid = pid;
    }
    if (! waitUntil (timeouts.exitMs))
    {
        logMessage ("Video: ffmpeg did not exit within " + juce::String (timeouts.exitMs / 1000) + " s; terminating.");
        kill (childPid, SIGTERM);
        if (! waitUntil (timeouts.terminateMs))
        {
            kill (childPid, SIGKILL);
            reap (true);
        }
    }
    std::lock_guard<std::mutex> lock (childLock);
    pid = -1;
    return exited ? exitStatus : 1;
}

juce::String FfmpegProcess::summariseLog (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return {};
    juce::StringArray lines;
    lines.addLines (trimmed);
    lines.removeRange (6, lines.size());
    return lines.joinIntoString (" | ");
}

juce::String FfmpegProcess::logSummary() const
{
    if (logFile == juce::File() || ! logFile.existsAsFile())
        return {};
    return summariseLog (logFile.loadFileAsString());
}

void FfmpegProcess::removeFiles()
{
    if (fds != nullptr)
        closePipes();
    for (const auto& path : pipes)
        unlink (path.toRawUTF8());
    pipes.clear();
    if (logFile != juce::File())
        unlink (logFile.getFullPathName().toRawUTF8());
    if (privateFolder != juce::File())
        rmdir (privateFolder.getFullPathName().toRawUTF8());
    logFile = juce::File();
    privateFolder = juce::File();
}

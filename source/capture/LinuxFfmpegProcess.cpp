// The ffmpeg child and its FIFOs on Linux: ffmpeg runs with an argument vector (never a shell)
// under the guard program (guard/), which ends it when this program ends; FIFOs and the log in a
// private mkdtemp folder, and writes that poll with an eventfd so that another thread can cancel
// them.

#include "capture/FfmpegProcess.h"

#include "engine/Log.h"
#include "engine/RunningModule.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/eventfd.h>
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

/** A copy of fd at or above 10 (close-on-exec): the descriptors the guard gets are placed at 3
    and 4 by dup2, which must not overwrite one another's source. */
int raisedCopy (int fd)
{
    return fcntl (fd, F_DUPFD_CLOEXEC, 10);
}

// Ties both spawn objects to a scope, so the failure returns destroy them too; copying is deleted
// because two owners would destroy the same objects twice.
struct SpawnSetUp
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetUp()
    {
        posix_spawn_file_actions_init (&actions);
        posix_spawnattr_init (&attributes);
    }
    ~SpawnSetUp()
    {
        posix_spawn_file_actions_destroy (&actions);
        posix_spawnattr_destroy (&attributes);
    }
    SpawnSetUp (const SpawnSetUp&) = delete;
    SpawnSetUp& operator= (const SpawnSetUp&) = delete;
};

/** Starts the guard program with posix_spawn (no copy of this program's pages, unlike a fork),
    which starts ffmpeg as its own child: standard input from /dev/null, standard output and error
    into outFd (or /dev/null), the report pipe at 3 and the lifeline's read end at 4, nothing else
    of ours open, default signals. Returns the guard, which stands for ffmpeg (signals, exit
    status), or -1 with the errno value of what failed in error; lifeline gets the write end,
    which this program holds until the guard has ended. */
pid_t spawnUnderGuard (const juce::File& guardProgram, const std::vector<juce::String>& fifos, char* const* argv,
                       int outFd, int& lifeline, int& error)
{
    // The report pipe brings an errno value back from the guard. The life pipe tells the guard
    // when this program is gone, because the kernel closes the write end along with the process.
    // Close-on-exec keeps a program started meanwhile by another thread from holding either of
    // them open.
    int report[2] = { -1, -1 }, life[2] = { -1, -1 };
    if (pipe2 (report, O_CLOEXEC) != 0 || pipe2 (life, O_CLOEXEC) != 0)
    {
        error = errno;
        for (const int fd : { report[0], report[1] })
            if (fd >= 0)
                close (fd);
        return -1;
    }
    const int reportOut = raisedCopy (report[1]);
    const int lifeIn = raisedCopy (life[0]);
    close (report[1]);
    close (life[0]);

    const auto guardPath = guardProgram.getFullPathName().toStdString();
    // The guard's arguments are its own path, the two descriptor numbers, the FIFO count, the FIFO
    // paths and then ffmpeg's vector. With two FIFOs that is guard 3 4 2 first second ffmpeg ...,
    // so the count marks where ffmpeg's part begins.
    std::vector<std::string> head { guardPath, "3", "4", std::to_string (fifos.size()) };
    for (const auto& f : fifos)
        head.push_back (f.toStdString());
    // The pointers are taken once head is complete: a push_back that reallocates would move the
    // strings and leave earlier pointers dangling.
    std::vector<char*> guardArgv;
    for (auto& h : head)
        guardArgv.push_back (h.data());
    for (auto* a = argv; *a != nullptr; ++a)
        guardArgv.push_back (*a);
    guardArgv.push_back (nullptr);

    SpawnSetUp spawn;
    // The child carries out these actions in the order they are added. outFd may itself be 3 or 4,
    // so it is copied to 1 and 2 before those numbers are overwritten.
    posix_spawn_file_actions_addopen (&spawn.actions, 0, "/dev/null", O_RDONLY, 0);
    if (outFd >= 0)
    {
        posix_spawn_file_actions_adddup2 (&spawn.actions, outFd, 1);
        posix_spawn_file_actions_adddup2 (&spawn.actions, outFd, 2);
    }
    else
    {
        posix_spawn_file_actions_addopen (&spawn.actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2 (&spawn.actions, 1, 2);
    }
    posix_spawn_file_actions_adddup2 (&spawn.actions, reportOut, 3);
    posix_spawn_file_actions_adddup2 (&spawn.actions, lifeIn, 4);
    posix_spawn_file_actions_addclosefrom_np (&spawn.actions, 5);
    sigset_t none, all;
    sigemptyset (&none);
    sigfillset (&all);
    // A child inherits the signal mask of the thread that starts it. Without the empty mask, the
    // SIGPIPE blocked by blockBrokenPipeSignal would stay blocked in the guard.
    posix_spawnattr_setsigmask (&spawn.attributes, &none);
    posix_spawnattr_setsigdefault (&spawn.attributes, &all);
    posix_spawnattr_setflags (&spawn.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t child = -1;
    // posix_spawn returns its error number instead of setting errno. A failed raisedCopy is
    // reported as EMFILE, so both failures share one clean-up.
    const int spawned = reportOut < 0 || lifeIn < 0
                            ? EMFILE
                            : posix_spawn (&child, guardPath.c_str(), &spawn.actions, &spawn.attributes, guardArgv.data(), environ);
    // These copies must be closed before the read below: a write end still open here would keep
    // the report pipe from ever reaching its end, and the read would not return.
    for (const int fd : { reportOut, lifeIn })
        if (fd >= 0)
            close (fd);
    if (spawned != 0)
    {
        error = spawned;
        close (report[0]);
        close (life[1]);
        return -1;
    }

    // Blocks until the guard sends an errno value or its write end closes. A whole int means that
    // the start failed; end of file gives 0 bytes and counts as started.
    int code = 0;
    ssize_t got = 0;
    do
        got = read (report[0], &code, sizeof (code));
    while (got < 0 && errno == EINTR);
    close (report[0]);
    if (got == (ssize_t) sizeof (code))
    {
        close (life[1]);
        waitpid (child, nullptr, 0);
        error = code;
        return -1;
    }
    lifeline = life[1];
    return child;
}
} // namespace

juce::File FfmpegProcess::defaultGuardProgram()
{
    const auto module = harmolux::runningModuleFile();
    return module == juce::File() ? juce::File() : module.getSiblingFile ("HarmoluxEncoderGuard");
}

juce::String FfmpegProcess::guardProblem (const juce::File& guard)
{
    if (guard != juce::File() && guard.existsAsFile() && access (guard.getFullPathName().toRawUTF8(), X_OK) == 0)
        return {};
    const auto where = guard == juce::File() ? juce::String ("beside Harmolux") : "in " + guard.getParentDirectory().getFullPathName();
    return "Video takes need the helper program HarmoluxEncoderGuard, which is missing " + where
           + ". Reinstall Harmolux to record video.";
}

FfmpegProcess::FfmpegProcess()
{
    eventFd = eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);
}

FfmpegProcess::~FfmpegProcess()
{
    // Writers waiting in poll are told to leave first, then ffmpeg is ended, then its files go.
    // The eventfd is closed last because cancelWrites and those polls use it.
    cancelWrites();
    finish();
    removeFiles();
    if (eventFd >= 0)
        close (eventFd);
}

// Works on the calling thread and on threads it starts later, so the thread that writes must be
// covered. With SIGPIPE blocked, writing to a FIFO without a reader fails with EPIPE; the signal's
// default action would end the program.
void FfmpegProcess::blockBrokenPipeSignal()
{
    sigset_t set;
    sigemptyset (&set);
    sigaddset (&set, SIGPIPE);
    pthread_sigmask (SIG_BLOCK, &set, nullptr);
}

// Readies the object for one run and must come before launch, which passes the FIFO paths on. It
// is also what lifts an earlier cancelWrites. If one FIFO cannot be made, the whole folder goes
// again.
bool FfmpegProcess::prepare (int pipeCount, juce::String& error)
{
    removeFiles();
    aborted = false;
    exited = false;
    exitStatus = -1;
    if (eventFd >= 0)
    {
        // Reading resets the eventfd to zero. A count left from an earlier cancel would make each
        // poll of the new run return at once, turning its waits into a busy loop.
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
    // A slot holds -1 before its FIFO is opened, the descriptor while it is open, and endedStream
    // once endStream has closed it for this run.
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
    if (const auto problem = guardProblem (guardProgram); problem.isNotEmpty())
    {
        error = problem;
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
    int lifeline = -1;
    const pid_t child = spawnUnderGuard (guardProgram, pipes, argv.data(), logFd, lifeline, result);
    if (logFd >= 0)
        close (logFd);

    if (result != 0)
    {
        error = "Could not start ffmpeg (" + juce::String (result) + ").";
        return false;
    }
    std::lock_guard<std::mutex> lock (childLock);
    pid = child;
    lifelineFd = lifeline;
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

// Tells whether there is nothing left to wait for, which is also true without a process, so
// waitForPipe asks hasProcess as well. waitpid yields a status once; the exited flag, under
// childLock, lets later callers use the stored one. With wait set, the lock is held until the
// process ends.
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
        // A normal exit keeps its own code, and a signal gives 128 plus its number: SIGKILL is 9,
        // so the status is 137.
        exitStatus = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + (WIFSIGNALED (status) ? WTERMSIG (status) : 0);
        return true;
    }
    return r < 0 && errno == ECHILD;
}

// A non-blocking open for writing fails with ENXIO while the FIFO has no reader, so this retries
// until ffmpeg opens its end, exits, the wait is cancelled or the deadline passes. A timeoutMs of
// 0 or less makes a single try and logs nothing.
bool FfmpegProcess::waitForPipe (int index, int timeoutMs)
{
    if (! juce::isPositiveAndBelow (index, (int) pipes.size()) || aborted.load())
        return false;
    if (const int fd = fds[(size_t) index].load(); fd >= 0 || fd == endedStream)
        return fd >= 0;

    const auto deadline = nowMs() + juce::jmax (0, timeoutMs);
    for (;;)
    {
        const int fd = open (pipes[(size_t) index].toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
        {
            if (index == 0)
                fcntl (fd, F_SETPIPE_SZ, 1 << 20); // about a quarter frame more slack; the system may cap it
            // Stores fd only if the slot is still -1. If another thread opened or ended the stream
            // meanwhile, its value stays and this descriptor is closed instead of leaking.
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

// Returns true once all bytes are in the FIFO. After false, part of the data may already have gone
// out. The deadline covers the whole call rather than one piece, and a negative deadlineMs selects
// timeouts.writeMs.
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
        // A full FIFO (EAGAIN) leads here. Time is checked at this point alone, so data that still
        // fits is written even after the deadline.
        const auto left = deadline - nowMs();
        if (left <= 0)
            return false;
        pollfd p[2] = { { fd, POLLOUT, 0 }, { eventFd, POLLIN, 0 } };
        poll (p, 2, (int) juce::jmin<int64_t> (left, 100));
    }
    return true;
}

// Writes what fits without waiting and returns that count, 0 for a full FIFO. The result is -1
// after a cancel, on a closed stream or on a failed write, even if earlier pieces went out.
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
        // Linux takes a FIFO write of up to 4096 bytes whole or refuses it with EAGAIN. So 10000
        // bytes go as 4096, 4096 and 1808, and if the last piece finds no room the result is 8192.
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
    // The flag is set before the wake, so a woken thread sees it. Waiters do not read the count
    // back, so the eventfd stays readable for the others too, until prepare drains it.
    aborted = true;
    if (eventFd >= 0)
    {
        const uint64_t one = 1;
        [[maybe_unused]] auto r = ::write (eventFd, &one, sizeof (one));
    }
}

void FfmpegProcess::endStream (int index)
{
    if (! juce::isPositiveAndBelow (index, (int) pipes.size()) || fds == nullptr)
        return;
    // The exchange gives the descriptor to one caller, so it is closed once even when closePipes
    // runs at the same time. The mark left behind makes waitForPipe refuse to open this stream
    // again.
    const int fd = fds[(size_t) index].exchange (endedStream);
    if (fd >= 0)
        close (fd);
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

// Ends the run in stages: the inputs are closed, ffmpeg gets exitMs to finish, then SIGTERM and
// terminateMs, then SIGKILL. Returns -1 without a process and 1 if no status could be collected.
// The log stays, so logSummary works until removeFiles.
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
        // waitUntil gave up, so the process has not been collected and its pid cannot belong to
        // another one yet.
        kill (childPid, SIGTERM);
        if (! waitUntil (timeouts.terminateMs))
        {
            kill (childPid, SIGKILL);
            reap (true);
        }
    }
    std::lock_guard<std::mutex> lock (childLock);
    // The lifeline is closed only now that the wait is over: closed earlier, it would look to the
    // guard like the end of this program.
    pid = -1;
    if (lifelineFd >= 0)
        close (lifelineFd);
    lifelineFd = -1;
    return exited ? exitStatus : 1;
}

// Keeps the first six lines: a log of eight gives six joined by five separators, and a shorter one
// stays whole.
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

// The FIFOs and the log go before the folder, because rmdir takes only an empty one. The paths are
// then cleared, so a second call finds nothing to remove.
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

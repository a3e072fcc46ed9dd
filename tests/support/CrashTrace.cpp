/*
 * Writes the stack of a crashing thread to stderr from inside a signal handler. Installing loads
 * what backtrace needs, gives the calling thread an alternate stack and registers one handler for
 * the listed signals. The handler prints the raw frames first, then passes each run of frames from
 * one module to a child addr2line, and last hands the signal back to its default action.
 */
#include "support/CrashTrace.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace harmolux::test
{
namespace
{
constexpr int fatalSignals[] = { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT };
constexpr int maxFrames = 64;

void writeText (const char* text)
{
    const auto ignored = ::write (STDERR_FILENO, text, std::strlen (text));
    (void) ignored;
}

/** Runs addr2line on one module's offsets, its output going to stderr as ours does. */
void resolveWithAddr2line (const char* module, char* const* offsets, int count)
{
    // Seven fixed words, at most 64 offsets and the closing null fill exactly these 72 places.
    const char* argv[maxFrames + 8] = { "addr2line", "-C", "-f", "-i", "-p", "-e", module };
    int n = 7;
    for (int i = 0; i < count && n < maxFrames + 7; ++i)
        argv[n++] = offsets[i];
    argv[n] = nullptr;
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::execv ("/usr/bin/addr2line", const_cast<char* const*> (argv));
        ::_exit (127);
    }
    if (child > 0)
    {
        // Waiting keeps the runs in stack order on stderr, as the next child starts only after
        // this one ends.
        int status = 0;
        ::waitpid (child, &status, 0);
    }
}

void onFatalSignal (int signalNumber, siginfo_t* info, void*)
{
    char line[256];
    std::snprintf (line, sizeof (line), "\n*** test program: signal %d (%s) at address %p on thread %ld\n", signalNumber,
                   strsignal (signalNumber), info != nullptr ? info->si_addr : nullptr, (long) ::syscall (SYS_gettid));
    writeText (line);

    void* frames[maxFrames];
    const int count = ::backtrace (frames, maxFrames);
    ::backtrace_symbols_fd (frames, count, STDERR_FILENO);

    // Group the frames by module, in order, and resolve each run with one addr2line.
    static char offsetText[maxFrames][24];
    char* offsets[maxFrames];
    const char* module = nullptr;
    int run = 0;
    writeText ("*** resolved:\n");
    // The extra pass at i == count flushes the last run: for modules A, A, B, pass 2 resolves two
    // offsets of A and pass 3 the one of B.
    for (int i = 0; i <= count; ++i)
    {
        Dl_info where {};
        // A frame holds a return address, which may already belong to the next line or function;
        // one byte back lies inside the call itself.
        const bool known = i < count && ::dladdr ((char*) frames[i] - 1, &where) != 0 && where.dli_fname != nullptr;
        if (run > 0 && (! known || i == count || std::strcmp (where.dli_fname, module) != 0))
        {
            resolveWithAddr2line (module, offsets, run);
            run = 0;
        }
        if (! known)
            continue;
        module = where.dli_fname;
        std::snprintf (offsetText[run], sizeof (offsetText[run]), "%#lx",
                       (unsigned long) ((char*) frames[i] - 1 - (char*) where.dli_fbase));
        offsets[run] = offsetText[run];
        ++run;
    }

    // With the handler still in place, the raise would only lead back here.
    std::signal (signalNumber, SIG_DFL);
    ::raise (signalNumber);
}
} // namespace

void installCrashTrace()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return;
#else
    // backtrace() loads libgcc on its first call: done now, not inside the handler.
    void* warmUp[2];
    ::backtrace (warmUp, 2);

    static char alternateStack[1 << 16];
    stack_t stack {};
    // Gives the handler room to run after this thread has overflowed its normal stack.
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof (alternateStack);
    ::sigaltstack (&stack, nullptr);

    struct sigaction action {};
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset (&action.sa_mask);
    for (const int signalNumber : fatalSignals)
        ::sigaction (signalNumber, &action, nullptr);
#endif
}
} // namespace harmolux::test

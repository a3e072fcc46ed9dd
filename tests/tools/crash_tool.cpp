// Test tool: opens the log as the processor does (which installs the crash handler) and then,
// by its argument, crashes in one of the ways a real run can, or reads the previous crash.
//   harmolux_crash_tool null-write | abort | divide | illegal | bus | overflow | overflow-thread
//                       | uncaught | caught | logger-lock | chained | marker-blocked
//                       | check [--as-nobody]
// "check" turns a crash marker into the crash history and prints recentCrashesAsVar as JSON on
// one line after "HISTORY ". The crashing functions are exported (the tool links with
// -rdynamic), so the handler can name them.

#include "engine/CrashHandler.h"
#include "engine/CrashHistory.h"
#include "engine/Log.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

extern "C"
{
__attribute__ ((noinline, visibility ("default"))) void harmoluxCrashNullWrite()
{
    volatile int* volatile p = nullptr;
    *p = 1;
}

__attribute__ ((noinline, visibility ("default"))) void harmoluxCrashAbort()
{
    std::abort();
}

__attribute__ ((noinline, visibility ("default"))) int harmoluxCrashDivide()
{
    volatile int a = 1, b = 0;
    return a / b;
}

__attribute__ ((noinline, visibility ("default"))) void harmoluxCrashIllegal()
{
    __builtin_trap();
}

__attribute__ ((noinline, visibility ("default"))) int harmoluxCrashBus (const char* folder)
{
    const auto path = std::string (folder) + "/truncated.bin";
    const int fd = ::open (path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ftruncate (fd, 8192) != 0)
        return 2;
    auto* bytes = static_cast<volatile char*> (mmap (nullptr, 8192, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    if (bytes == MAP_FAILED || ftruncate (fd, 0) != 0)
        return 2;
    bytes[4096] = 1; // the page behind it no longer exists in the file
    return 0;
}

// Recurses until the stack runs out: the crash this tool exists to cause.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
__attribute__ ((noinline, visibility ("default"))) int harmoluxCrashOverflow (int depth)
{
    volatile char frame[512];
    frame[depth % 512] = (char) depth;
    return harmoluxCrashOverflow (depth + 1) + frame[(depth * 7) % 512];
}
#pragma GCC diagnostic pop

__attribute__ ((noinline, visibility ("default"))) void harmoluxCrashUncaught()
{
    throw std::runtime_error ("nobody catches this");
}

__attribute__ ((noinline, visibility ("default"))) void harmoluxCrashInLogger()
{
    // A string whose text pointer is wild: the file logger faults on it while it holds its lock.
    alignas (juce::String) unsigned char raw[sizeof (juce::String)];
    const char* wild = reinterpret_cast<const char*> (static_cast<uintptr_t> (64));
    std::memcpy (raw, &wild, sizeof (wild));
    juce::Logger::writeToLog (*reinterpret_cast<const juce::String*> (raw));
}
}

namespace
{
void previousHandler (int, siginfo_t*, void*)
{
    const char text[] = "previous handler ran\n";
    (void) ::write (1, text, sizeof (text) - 1);
    _exit (42);
}

int checkPreviousRun (bool asNobody)
{
    if (asNobody && geteuid() == 0)
        if (setgid (65534) != 0 || setuid (65534) != 0)
            return 3;
    initLoggingOnce();
    logMessage ("--- Harmolux starting (format: crash tool) ---");
    checkPreviousCrash();
    checkPreviousCrash(); // a second processor in the same process
    std::printf ("HISTORY %s\n", juce::JSON::toString (recentCrashesAsVar(), true).toRawUTF8());
    std::printf ("MARKER %s\n", crashMarkerFile().existsAsFile() ? "present" : "gone");
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    const juce::String mode = argc > 1 ? argv[1] : "";
    if (mode == "check")
        return checkPreviousRun (argc > 2 && juce::String (argv[2]) == "--as-nobody");

    if (mode == "chained")
    {
        // A host's own crash handler, installed before ours.
        struct sigaction action {};
        action.sa_sigaction = previousHandler;
        action.sa_flags = SA_SIGINFO;
        sigaction (SIGSEGV, &action, nullptr);
    }

    initLoggingOnce();
    logMessage ("--- Harmolux starting (format: crash tool) ---");
    std::fflush (stdout);

    if (mode == "marker-blocked")
        crashMarkerFile().createDirectory(); // the marker cannot be created, even by root

    if (mode == "null-write" || mode == "chained" || mode == "marker-blocked")
        harmoluxCrashNullWrite();
    else if (mode == "abort")
        harmoluxCrashAbort();
    else if (mode == "divide")
        return harmoluxCrashDivide();
    else if (mode == "illegal")
        harmoluxCrashIllegal();
    else if (mode == "bus")
        return harmoluxCrashBus (crashMarkerFile().getParentDirectory().getFullPathName().toRawUTF8());
    else if (mode == "overflow")
        return harmoluxCrashOverflow (0);
    else if (mode == "overflow-thread")
    {
        int result = 0;
        std::thread worker ([&result] {
            harmolux::prepareThreadForCrashes();
            result = harmoluxCrashOverflow (0);
        });
        worker.join();
        return result;
    }
    else if (mode == "uncaught")
        harmoluxCrashUncaught();
    else if (mode == "caught")
    {
        try
        {
            harmoluxCrashUncaught();
        }
        catch (const std::exception&)
        {
        }
        return 0;
    }
    else if (mode == "logger-lock")
        harmoluxCrashInLogger();
    else
    {
        std::fprintf (stderr, "unknown mode\n");
        return 2;
    }
    return 1; // still alive: the crash did not happen
}

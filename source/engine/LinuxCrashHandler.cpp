// The crash handler on Linux: sigaction for the fatal signals, run on an alternate signal stack.
// Everything on the crash path is async-signal-safe: the marker path, the log's descriptor and the
// local-time offset are prepared at installation, text is built in a buffer on the signal stack,
// and files are written with open/write/close. backtrace() is called once at installation so that
// its unwinder library is already loaded when a crash needs it.

#include "engine/CrashHandler.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
 #define HARMOLUX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer)
  #define HARMOLUX_ADDRESS_SANITIZER 1
 #endif
#endif

namespace
{
constexpr int handledSignals[] = { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT };
constexpr int handledCount = (int) (sizeof (handledSignals) / sizeof (handledSignals[0]));
constexpr int maxFrames = 24;
constexpr size_t maxSymbolLength = 200;

struct sigaction previousActions[handledCount];
std::atomic<bool> installed { false };
int logDescriptor = -1;
char markerPath[PATH_MAX] = {}; // empty: no marker is written
long utcOffsetSeconds = 0;      // local time = UTC + this, taken at installation

//==============================================================================
/** A line built in a fixed buffer; text past the capacity is dropped. */
struct LineText
{
    char* data;
    size_t capacity;
    size_t length = 0;

    LineText (char* buffer, size_t size) : data (buffer), capacity (size) { data[0] = 0; }

    void add (char c)
    {
        if (length + 1 < capacity)
        {
            data[length++] = c;
            data[length] = 0;
        }
    }

    void add (const char* text, size_t maxLength = (size_t) -1)
    {
        for (size_t i = 0; text != nullptr && text[i] != 0 && i < maxLength; ++i)
            add (text[i]);
    }

    void hex (uint64_t value, int minDigits = 1, bool upper = false)
    {
        const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
        char reversed[16];
        int n = 0;
        do
        {
            reversed[n++] = digits[value & 0xf];
            value >>= 4;
        } while (value != 0 && n < 16);
        while (n < minDigits && n < 16)
            reversed[n++] = '0';
        while (n > 0)
            add (reversed[--n]);
    }

    void decimal (int64_t value, int minDigits = 1)
    {
        if (value < 0)
        {
            add ('-');
            value = -value;
        }
        char reversed[20];
        int n = 0;
        do
        {
            reversed[n++] = (char) ('0' + value % 10);
            value /= 10;
        } while (value != 0 && n < 20);
        while (n < minDigits && n < 20)
            reversed[n++] = '0';
        while (n > 0)
            add (reversed[--n]);
    }
};

void writeAll (int fd, const char* text, size_t length)
{
    while (length > 0)
    {
        const ssize_t n = ::write (fd, text, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text += n;
        length -= (size_t) n;
    }
}

/** The log's timestamp, "yyyy-mm-dd hh:mm:ss.mmm | ", in local time from the offset cached at
    installation (days to a civil date by the proleptic Gregorian calendar). */
void addTimestamp (LineText& line)
{
    timespec now {};
    clock_gettime (CLOCK_REALTIME, &now);
    const int64_t local = (int64_t) now.tv_sec + utcOffsetSeconds;
    int64_t days = local / 86400;
    int64_t secondOfDay = local % 86400;
    if (secondOfDay < 0)
    {
        secondOfDay += 86400;
        --days;
    }
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t dayOfEra = z - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

    line.decimal (year, 4);
    line.add ('-');
    line.decimal (month, 2);
    line.add ('-');
    line.decimal (day, 2);
    line.add (' ');
    line.decimal (secondOfDay / 3600, 2);
    line.add (':');
    line.decimal ((secondOfDay / 60) % 60, 2);
    line.add (':');
    line.decimal (secondOfDay % 60, 2);
    line.add ('.');
    line.decimal (now.tv_nsec / 1000000, 3);
    line.add (" | ");
}

/** module + "+0x" + offset, and " [" + symbol (+ "+0x" displacement) + "]" where the module
    exports one; "?" for an address outside every module. A return address is looked up one byte
    earlier, inside its call: after a call that never returns (abort) it would otherwise name the
    next function. */
void addPlace (LineText& line, const void* address, bool isReturnAddress = false)
{
    Dl_info info {};
    const void* lookup = isReturnAddress && address != nullptr ? static_cast<const char*> (address) - 1 : address;
    if (address == nullptr || dladdr (lookup, &info) == 0 || info.dli_fbase == nullptr)
    {
        line.add ('?');
        return;
    }
    const char* name = info.dli_fname != nullptr ? info.dli_fname : "";
    if (const char* slash = std::strrchr (name, '/'))
        name = slash + 1;
    line.add (*name != 0 ? name : "?");
    line.add ("+0x");
    line.hex ((uint64_t) ((uintptr_t) address - (uintptr_t) info.dli_fbase));
    if (info.dli_sname != nullptr && *info.dli_sname != 0)
    {
        line.add (" [");
        line.add (info.dli_sname, maxSymbolLength);
        const auto displacement = (uintptr_t) address - (uintptr_t) info.dli_saddr;
        if (info.dli_saddr != nullptr && displacement != 0)
        {
            line.add ("+0x");
            line.hex ((uint64_t) displacement);
        }
        line.add (']');
    }
}

const void* programCounter (const void* context)
{
    if (context == nullptr)
        return nullptr;
    const auto* uc = static_cast<const ucontext_t*> (context);
#if defined(__x86_64__)
    return reinterpret_cast<const void*> (uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return reinterpret_cast<const void*> (uc->uc_mcontext.pc);
#else
    (void) uc;
    return nullptr;
#endif
}

uintptr_t stackPointer (const void* context)
{
    if (context == nullptr)
        return 0;
    const auto* uc = static_cast<const ucontext_t*> (context);
#if defined(__x86_64__)
    return (uintptr_t) uc->uc_mcontext.gregs[REG_RSP];
#elif defined(__aarch64__)
    return (uintptr_t) uc->uc_mcontext.sp;
#else
    (void) uc;
    return 0;
#endif
}

/** A fault at the edge of the interrupted stack: the access ran into the guard below the thread's
    stack (or past the main stack's limit), which is what running out of stack looks like. */
bool isStackOverflow (int signalNumber, const siginfo_t* info, const void* context)
{
    if (signalNumber != SIGSEGV || info == nullptr || info->si_code <= 0)
        return false;
    const uintptr_t sp = stackPointer (context);
    const auto fault = (uintptr_t) info->si_addr;
    if (sp == 0)
        return false;
    return fault < sp + 4096 && (fault >= sp || sp - fault <= 65536);
}

int indexOfSignal (int signalNumber)
{
    for (int i = 0; i < handledCount; ++i)
        if (handledSignals[i] == signalNumber)
            return i;
    return -1;
}

void onCrashSignal (int signalNumber, siginfo_t* info, void* context)
{
    const int savedErrno = errno;

    // The marker first: whatever goes wrong later, the next start knows this run crashed.
    if (markerPath[0] != 0)
    {
        char marker[64];
        const size_t length = harmolux::formatCrashMarker (marker, sizeof (marker), signalNumber);
        const int fd = ::open (markerPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0)
        {
            writeAll (fd, marker, length);
            ::close (fd);
        }
    }

    if (logDescriptor >= 0)
    {
        char buffer[12288];
        LineText line (buffer, sizeof (buffer) - 2);
        addTimestamp (line);
        line.add ("!! CRASH: code 0x");
        line.hex ((uint64_t) (unsigned) signalNumber);
        line.add (" (");
        line.add (harmolux::crashSignalName (signalNumber));
        line.add (") at ");
        const void* faultingPlace = programCounter (context);
        addPlace (line, faultingPlace);

        if (isStackOverflow (signalNumber, info, context))
        {
            line.add (" | stack overflow (backtrace skipped: no stack left to walk)");
        }
        else
        {
            void* frames[maxFrames];
            const int count = backtrace (frames, maxFrames);
            if (count > 0)
            {
                line.add (" | stack: ");
                for (int i = 0; i < count; ++i)
                {
                    if (i > 0)
                        line.add (" < ");
                    addPlace (line, frames[i], frames[i] != faultingPlace);
                }
            }
        }
        // The capacity kept two bytes back, so the line always ends whole.
        buffer[line.length++] = '\r';
        buffer[line.length++] = '\n';
        writeAll (logDescriptor, buffer, line.length);
    }

    // Hand the signal on: to the handler that was there before ours (a host's own crash handler)
    // or to the default action. A fault returns to the faulting instruction, which faults again
    // under the restored action with its real details; a signal that was sent (abort, kill) is
    // raised again, and stays pending until this handler returns.
    const int index = indexOfSignal (signalNumber);
    if (index >= 0)
        sigaction (signalNumber, &previousActions[index], nullptr);
    else
        signal (signalNumber, SIG_DFL);
    if (info == nullptr || info->si_code <= 0)
        raise (signalNumber);
    errno = savedErrno;
}

//==============================================================================
// Per-thread state goes through a pthread key, not thread_local: inside the plug-in module the
// first touch of a thread_local on a thread may allocate, and the audio thread prepares itself on
// its first block.
pthread_key_t stackKey;
bool stackKeyMade = false;
size_t mappingSize = 0; // the signal stack and its guard page

/** Thread exit: gives back the signal stack this code gave the thread. */
void releaseThreadSignalStack (void* mapping)
{
    stack_t off {};
    off.ss_flags = SS_DISABLE;
    sigaltstack (&off, nullptr);
    munmap (mapping, mappingSize);
}

void giveThisThreadASignalStack()
{
    stack_t current {};
    if (sigaltstack (nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0)
        return; // the thread has one already (its own, a host's or ours)

    const auto page = (size_t) sysconf (_SC_PAGESIZE);
    void* mapping = mmap (nullptr, mappingSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED)
        return;
    mprotect (mapping, page, PROT_NONE); // a guard below, so an overflow of the handler itself faults

    stack_t stack {};
    stack.ss_sp = static_cast<char*> (mapping) + page;
    stack.ss_size = mappingSize - page;
    if (sigaltstack (&stack, nullptr) != 0)
    {
        munmap (mapping, mappingSize);
        return;
    }

    // The main thread keeps its stack until the process is gone (static destructors may still
    // crash); other threads give theirs back when they end.
    if ((pid_t) syscall (SYS_gettid) != getpid() && stackKeyMade)
        pthread_setspecific (stackKey, mapping);
}
} // namespace

namespace harmolux
{
const char* crashSignalName (int signalNumber)
{
    switch (signalNumber)
    {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGFPE: return "SIGFPE";
        case SIGILL: return "SIGILL";
        case SIGABRT: return "SIGABRT";
        default: return "signal";
    }
}

size_t formatCrashMarker (char* destination, size_t capacity, int signalNumber)
{
    if (destination == nullptr || capacity == 0)
        return 0;
    LineText text (destination, capacity);
    text.add ("0x");
    text.hex ((uint64_t) (uint32_t) signalNumber, 8, true);
    text.add (' ');
    text.add (HARMOLUX_VERSION_STRING);
    return text.length;
}

bool crashHandlerInstalled()
{
    return installed.load (std::memory_order_acquire);
}

void prepareThreadForCrashes()
{
    if (! installed.load (std::memory_order_acquire))
        return;
    giveThisThreadASignalStack(); // one sigaltstack query once the thread has its stack
}

void installCrashHandler (const juce::File& logFile, const juce::File& markerFile)
{
#if defined(HARMOLUX_ADDRESS_SANITIZER)
    // The address sanitizer owns the fatal signals in its builds and reports them itself.
    juce::ignoreUnused (logFile, markerFile);
    return;
#else
    static std::atomic<bool> once { false };
    if (once.exchange (true))
        return;

    logDescriptor = ::open (logFile.getFullPathName().toRawUTF8(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);

    const auto path = markerFile.getFullPathName();
    if ((size_t) path.getNumBytesAsUTF8() < sizeof (markerPath))
        std::memcpy (markerPath, path.toRawUTF8(), (size_t) path.getNumBytesAsUTF8() + 1);

    const time_t now = time (nullptr);
    tm local {};
    if (localtime_r (&now, &local) != nullptr)
        utcOffsetSeconds = local.tm_gmtoff;

    // Load the unwinder and the symbol tables now, not inside a crash.
    void* warmUp[2];
    backtrace (warmUp, 2);
    Dl_info info {};
    dladdr (reinterpret_cast<void*> (&installCrashHandler), &info);

    const long minimum = sysconf (_SC_MINSIGSTKSZ);
    const auto page = (size_t) sysconf (_SC_PAGESIZE);
    const size_t stackSize = std::max<size_t> ((size_t) 128 * 1024, minimum > 0 ? (size_t) minimum * 4 : 0);
    mappingSize = (stackSize + page - 1) / page * page + page;
    stackKeyMade = pthread_key_create (&stackKey, releaseThreadSignalStack) == 0;

    installed.store (true, std::memory_order_release);
    prepareThreadForCrashes();

    struct sigaction action {};
    action.sa_sigaction = onCrashSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // A fault inside the handler itself meets its own signal blocked, and the kernel then ends
    // the process at once instead of running the handler again.
    sigemptyset (&action.sa_mask);
    for (int s : handledSignals)
        sigaddset (&action.sa_mask, s);
    for (int i = 0; i < handledCount; ++i)
        sigaction (handledSignals[i], &action, &previousActions[i]);
#endif
}
} // namespace harmolux

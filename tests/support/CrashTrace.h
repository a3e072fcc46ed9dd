#pragma once

namespace harmolux::test
{
/** On a fatal signal in the test program (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT), prints the
    crashing thread's stack to stderr, with file and line from addr2line where it can, and then
    dies of the same signal. A crash that shows only under load (a static torn down under a
    thread at exit, say) then names its place in the ctest output of the run that met it. Not
    installed under a sanitizer, whose own report is better. */
void installCrashTrace();
} // namespace harmolux::test

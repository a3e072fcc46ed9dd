// Compiled into the standalone program only. Before the application object exists it checks that
// an X display can be opened: without one the class library's window code crashes on start, which
// also leaves a crash record for the next start. The program says so in one line and exits 1.

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

namespace
{
struct DisplayCheck
{
    DisplayCheck()
    {
        XInitThreads(); // must be the first Xlib call of the process; the window code relies on it
        if (auto* display = XOpenDisplay (nullptr))
        {
            XCloseDisplay (display);
            return;
        }
        const char* name = std::getenv ("DISPLAY");
        std::fprintf (stderr, "Harmolux: no display could be opened (DISPLAY is %s%s%s); start it from a desktop session or set DISPLAY.\n",
                      name != nullptr ? "\"" : "", name != nullptr ? name : "not set", name != nullptr ? "\"" : "");
        std::fflush (stderr);
        std::_Exit (1); // nothing else has started: no clean-up to run
    }
};

const DisplayCheck displayCheck;
} // namespace

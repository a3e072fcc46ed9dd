// X11 answers of the desktop probes. libX11 is opened at run time (JUCE does the same), and a
// connection of our own is used, so nothing here depends on JUCE's window internals. Xlib's
// headers are not included: their macros clash with JUCE's names, and the handful of types
// needed are plain integers and pointers.

#include "editor/DesktopProbes.h"

#if defined(__linux__)

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace
{
using XDisplay = void;
using XID = unsigned long;
using XAtom = unsigned long;

constexpr XAtom xaWindow = 33;   // XA_WINDOW
constexpr XAtom xaCardinal = 6;  // XA_CARDINAL

struct X11Library
{
    using OpenDisplayFn = XDisplay* (*) (const char*);
    using CloseDisplayFn = int (*) (XDisplay*);
    using InternAtomFn = XAtom (*) (XDisplay*, const char*, int);
    using GetSelectionOwnerFn = XID (*) (XDisplay*, XAtom);
    using DefaultScreenFn = int (*) (XDisplay*);
    using DefaultRootWindowFn = XID (*) (XDisplay*);
    using GetWindowPropertyFn = int (*) (XDisplay*, XID, XAtom, long, long, int, XAtom, XAtom*, int*,
                                         unsigned long*, unsigned long*, unsigned char**);
    using FreeFn = int (*) (void*);
    using MatchVisualInfoFn = int (*) (XDisplay*, int, int, int, void*);

    X11Library()
    {
        handle = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        if (handle == nullptr)
            return;
        openDisplay = (OpenDisplayFn) dlsym (handle, "XOpenDisplay");
        closeDisplay = (CloseDisplayFn) dlsym (handle, "XCloseDisplay");
        internAtom = (InternAtomFn) dlsym (handle, "XInternAtom");
        getSelectionOwner = (GetSelectionOwnerFn) dlsym (handle, "XGetSelectionOwner");
        defaultScreen = (DefaultScreenFn) dlsym (handle, "XDefaultScreen");
        defaultRootWindow = (DefaultRootWindowFn) dlsym (handle, "XDefaultRootWindow");
        getWindowProperty = (GetWindowPropertyFn) dlsym (handle, "XGetWindowProperty");
        free = (FreeFn) dlsym (handle, "XFree");
        matchVisualInfo = (MatchVisualInfoFn) dlsym (handle, "XMatchVisualInfo");
        if (openDisplay == nullptr || closeDisplay == nullptr || internAtom == nullptr || getSelectionOwner == nullptr
            || defaultScreen == nullptr || defaultRootWindow == nullptr || getWindowProperty == nullptr || free == nullptr
            || matchVisualInfo == nullptr)
            return;
        display = openDisplay (nullptr); // null when there is no display: every answer is then "none"
    }

    ~X11Library()
    {
        if (display != nullptr)
            closeDisplay (display);
        // The library stays loaded: JUCE holds its own reference to it.
    }

    /** One 32-bit-format property item (Xlib hands them over as longs), or 0 when missing. */
    unsigned long readLongProperty (XID window, const char* name, XAtom type)
    {
        const XAtom property = internAtom (display, name, 1 /* only if exists */);
        if (property == 0)
            return 0;
        XAtom actualType = 0;
        int actualFormat = 0;
        unsigned long items = 0, bytesAfter = 0;
        unsigned char* data = nullptr;
        const int status = getWindowProperty (display, window, property, 0, 1, 0, type, &actualType, &actualFormat,
                                              &items, &bytesAfter, &data);
        unsigned long value = 0;
        if (status == 0 /* Success */ && data != nullptr && actualType == type && actualFormat == 32 && items >= 1)
            value = *reinterpret_cast<unsigned long*> (data);
        if (data != nullptr)
            free (data);
        return value;
    }

    /** XMatchVisualInfo for depth 32, TrueColor (class 4). The XVisualInfo it fills is about
        64 bytes; a larger, aligned buffer stands in for it. */
    bool hasDepth32Visual()
    {
        alignas (16) unsigned char info[256] = {};
        return matchVisualInfo (display, defaultScreen (display), 32, 4, info) != 0;
    }

    void* handle = nullptr;
    XDisplay* display = nullptr;
    OpenDisplayFn openDisplay = nullptr;
    CloseDisplayFn closeDisplay = nullptr;
    InternAtomFn internAtom = nullptr;
    GetSelectionOwnerFn getSelectionOwner = nullptr;
    DefaultScreenFn defaultScreen = nullptr;
    DefaultRootWindowFn defaultRootWindow = nullptr;
    GetWindowPropertyFn getWindowProperty = nullptr;
    FreeFn free = nullptr;
    MatchVisualInfoFn matchVisualInfo = nullptr;
    std::mutex lock;
};

X11Library& x11()
{
    static X11Library library;
    return library;
}

class X11CompositorProbe final : public CompositorProbe
{
public:
    bool isCompositing() override
    {
        {
            auto& x = x11();
            const std::lock_guard<std::mutex> guard (x.lock);
            if (x.display == nullptr)
                return false;
            // A compositing manager owns the selection _NET_WM_CM_S<screen> while it runs.
            char name[32];
            std::snprintf (name, sizeof (name), "_NET_WM_CM_S%d", x.defaultScreen (x.display));
            const XAtom selection = x.internAtom (x.display, name, 0);
            if (selection == 0 || x.getSelectionOwner (x.display, selection) == 0)
                return false;
            // The see-through window also needs a 32-bit visual (one with an alpha channel).
            return x.hasDepth32Visual();
        }
    }
};

class X11ForegroundWindowProbe final : public ForegroundWindowProbe
{
public:
    ForegroundOwner foregroundOwner() override
    {
        auto& x = x11();
        const std::lock_guard<std::mutex> guard (x.lock);
        if (x.display == nullptr)
            return ForegroundOwner::none;
        const XID active = x.readLongProperty (x.defaultRootWindow (x.display), "_NET_ACTIVE_WINDOW", xaWindow);
        if (active == 0)
            return ForegroundOwner::none;
        const unsigned long pid = x.readLongProperty (active, "_NET_WM_PID", xaCardinal);
        if (pid != 0 && pid == (unsigned long) getpid())
            return ForegroundOwner::thisProcess;
        return ForegroundOwner::otherProcess;
    }
};
} // namespace

CompositorProbe& platformCompositorProbe()
{
    static X11CompositorProbe probe;
    return probe;
}

ForegroundWindowProbe& platformForegroundWindowProbe()
{
    static X11ForegroundWindowProbe probe;
    return probe;
}

#endif

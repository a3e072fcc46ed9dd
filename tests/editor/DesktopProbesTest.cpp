// The X11 probes against the real test display: a compositor is "running" exactly while some
// client owns _NET_WM_CM_S<screen>, and the foreground owner follows _NET_ACTIVE_WINDOW and the
// active window's _NET_WM_PID. The test plays window manager with a connection of its own and
// puts every property back.

#include "editor/DesktopProbes.h"
#include "support/TestSupport.h"

#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
using XID = unsigned long;

// Xlib is loaded at run time, so the members below hold function pointers with hand-written
// signatures that must match the library's C functions. Window and atom ids are unsigned long
// there, and the display is passed around as an opaque pointer.
struct FakeWindowManager
{
    // A missing library or a display that can't be opened leaves display null, which ok() reports
    // and the destructor checks before it makes any call.
    FakeWindowManager()
    {
        lib = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        if (lib == nullptr)
            return;
        load (openDisplay, "XOpenDisplay");
        load (closeDisplay, "XCloseDisplay");
        load (internAtom, "XInternAtom");
        load (setSelectionOwner, "XSetSelectionOwner");
        load (createSimpleWindow, "XCreateSimpleWindow");
        load (destroyWindow, "XDestroyWindow");
        load (defaultRoot, "XDefaultRootWindow");
        load (defaultScreen, "XDefaultScreen");
        load (changeProperty, "XChangeProperty");
        load (deleteProperty, "XDeleteProperty");
        load (sync, "XSync");
        display = openDisplay != nullptr ? openDisplay (nullptr) : nullptr;
        if (display == nullptr)
            return;
        root = defaultRoot (display);
        // The window is never mapped, so nothing appears on screen; it exists to own the selection
        // and to carry the pid property.
        window = createSimpleWindow (display, root, 0, 0, 10, 10, 0, 0, 0);
        sync (display, 0);
    }

    ~FakeWindowManager()
    {
        if (display != nullptr)
        {
            // The active window property goes first, so that it doesn't go on naming a window that
            // no longer exists.
            deleteProperty (display, root, internAtom (display, "_NET_ACTIVE_WINDOW", 0));
            destroyWindow (display, window); // also gives up any selection it owned
            sync (display, 0);
            closeDisplay (display);
        }
    }

    // The target pointer's own type supplies the cast, so each call needs only the symbol's name.
    // A symbol that isn't found leaves the pointer null.
    template <typename Fn>
    void load (Fn& fn, const char* name) { fn = reinterpret_cast<Fn> (dlsym (lib, name)); }

    bool ok() const { return display != nullptr; }

    // Giving the selection up means setting its owner to 0, X's None.
    void ownCompositorSelection (bool own)
    {
        // Twelve characters of prefix, at most eleven for an int and the terminator make 24, so 32
        // is enough. Screen 0 gives _NET_WM_CM_S0.
        char name[32];
        std::snprintf (name, sizeof (name), "_NET_WM_CM_S%d", defaultScreen (display));
        setSelectionOwner (display, internAtom (display, name, 0), own ? window : 0, 0);
        // Xlib buffers requests. XSync sends them and waits until the server has handled them, so
        // a probe reading over another connection sees the new state.
        sync (display, 0);
    }

    void setActiveWindow (XID active)
    {
        // Xlib takes format 32 property data as an array of long, even where long has 64 bits, so
        // a 32-bit integer here would make it read past the value.
        long value = (long) active;
        changeProperty (display, root, internAtom (display, "_NET_ACTIVE_WINDOW", 0), 33 /* XA_WINDOW */, 32,
                        0 /* PropModeReplace */, reinterpret_cast<unsigned char*> (&value), 1);
        sync (display, 0);
    }

    // Replaces any earlier pid, so one window can stand for different processes in turn.
    void setPid (XID target, long pid)
    {
        changeProperty (display, target, internAtom (display, "_NET_WM_PID", 0), 6 /* XA_CARDINAL */, 32, 0,
                        reinterpret_cast<unsigned char*> (&pid), 1);
        sync (display, 0);
    }

    void* lib = nullptr;
    void* display = nullptr;
    XID root = 0, window = 0;
    void* (*openDisplay) (const char*) = nullptr;
    int (*closeDisplay) (void*) = nullptr;
    unsigned long (*internAtom) (void*, const char*, int) = nullptr;
    int (*setSelectionOwner) (void*, unsigned long, XID, unsigned long) = nullptr;
    XID (*createSimpleWindow) (void*, XID, int, int, unsigned, unsigned, unsigned, unsigned long, unsigned long) = nullptr;
    int (*destroyWindow) (void*, XID) = nullptr;
    XID (*defaultRoot) (void*) = nullptr;
    int (*defaultScreen) (void*) = nullptr;
    int (*changeProperty) (void*, XID, unsigned long, unsigned long, int, int, const unsigned char*, int) = nullptr;
    int (*deleteProperty) (void*, XID, unsigned long) = nullptr;
    int (*sync) (void*, int) = nullptr;
};
} // namespace

TEST (DesktopProbes, CompositorFollowsTheOwnerOfTheCompositingSelection)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "needs a display";
    FakeWindowManager wm;
    ASSERT_TRUE (wm.ok());
    auto& probe = platformCompositorProbe();
    // With a real compositor running, taking the selection would take it away from that program,
    // and the final check for no compositor would mean nothing.
    if (probe.isCompositing())
        GTEST_SKIP() << "the test display already runs a compositor";

    wm.ownCompositorSelection (true);
    EXPECT_TRUE (probe.isCompositing());
    wm.ownCompositorSelection (false);
    EXPECT_FALSE (probe.isCompositing());
}

TEST (DesktopProbes, ForegroundOwnerFollowsTheActiveWindowsProcess)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "needs a display";
    FakeWindowManager wm;
    ASSERT_TRUE (wm.ok());
    auto& probe = platformForegroundWindowProbe();

    // The property is present but names window 0, which has to count as no foreground window.
    wm.setActiveWindow (0);
    EXPECT_EQ (probe.foregroundOwner(), ForegroundOwner::none);

    wm.setActiveWindow (wm.window); // no _NET_WM_PID: cannot be ours
    EXPECT_EQ (probe.foregroundOwner(), ForegroundOwner::otherProcess);

    // The pid is now present but differs from ours, so the answer must come from comparing the
    // values and not from finding the property.
    wm.setPid (wm.window, (long) getpid() + 100000);
    EXPECT_EQ (probe.foregroundOwner(), ForegroundOwner::otherProcess);

    wm.setPid (wm.window, (long) getpid());
    EXPECT_EQ (probe.foregroundOwner(), ForegroundOwner::thisProcess);

    // A JUCE window of this process carries our pid itself.
    juce::Component ours;
    ours.setBounds (0, 0, 50, 50);
    ours.addToDesktop (0);
    // JUCE returns the native handle as a void pointer, and on X11 it holds the window's id, hence
    // the cast through an integer of pointer size.
    wm.setActiveWindow ((XID) (juce::pointer_sized_uint) ours.getWindowHandle());
    EXPECT_EQ (probe.foregroundOwner(), ForegroundOwner::thisProcess);
    EXPECT_TRUE (programIsInForeground());
    ours.removeFromDesktop();
}

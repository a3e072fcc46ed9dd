// The X11 CLIPBOARD owner for file lists. Xlib's headers stay out of every file that includes
// JUCE: their macros (None, Status, ...) clash with JUCE's names.

#include "capture/X11Clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <poll.h>
#include <thread>
#include <vector>

namespace harmolux
{
// Declared here by hand, so it must keep matching the definition's signature and namespace.
void prepareThreadForCrashes(); // engine/CrashHandler.h, which this file can't include with Xlib
}

namespace
{
// Holds the selection with a window on its own X connection, while a thread answers paste requests
// for as long as the owner lives, because the X server stores no clipboard data itself. The
// display passes from take() to the thread and, after the join, to the destructor, so two threads
// never use it at once.
class ClipboardOwner
{
public:
    explicit ClipboardOwner (const ClipboardFileOffer& o) : offer (o) {}

    // The join comes first because serve() uses the display and the window until it returns, which
    // can take one 50 ms poll after quit is set. What a failed take() never opened is skipped.
    ~ClipboardOwner()
    {
        quit = true;
        if (thread.joinable())
            thread.join();
        if (display != nullptr)
        {
            if (window != 0)
                XDestroyWindow (display, window);
            XCloseDisplay (display);
        }
    }

    bool take()
    {
        display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return false;
        clipboard = XInternAtom (display, "CLIPBOARD", False);
        targets = XInternAtom (display, "TARGETS", False);
        utf8 = XInternAtom (display, "UTF8_STRING", False);
        uriList = XInternAtom (display, "text/uri-list", False);
        gnomeCopied = XInternAtom (display, "x-special/gnome-copied-files", False);
        window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1, 1, 0, 0, 0);

        bool owned = false;
        // XSetSelectionOwner doesn't tell whether it worked, so each try asks the server who the
        // owner is. Ten tries with nine pauses of 25 ms hold the caller for about 225 ms at worst,
        // plus the round trips.
        for (int attempt = 0; attempt < 10 && ! owned; ++attempt)
        {
            if (attempt > 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (25));
            XSetSelectionOwner (display, clipboard, window, CurrentTime);
            owned = XGetSelectionOwner (display, clipboard) == window;
        }
        if (! owned)
            return false;
        XFlush (display);
        thread = std::thread ([this] { serve(); });
        return true;
    }

private:
    void serve()
    {
        harmolux::prepareThreadForCrashes();
        pollfd connection { ConnectionNumber (display), POLLIN, 0 };
        while (! quit)
        {
            // Xlib's own queue is emptied before the wait, as events it has already read from the
            // socket no longer wake poll(). The 50 ms time-out is what lets the loop notice quit.
            while (XPending (display) > 0)
            {
                XEvent event;
                XNextEvent (display, &event);
                if (event.type == SelectionClear && event.xselectionclear.selection == clipboard)
                    return; // another program owns the clipboard now
                if (event.type == SelectionRequest)
                    answer (event.xselectionrequest);
            }
            poll (&connection, 1, 50);
        }
    }

    // Sends a SelectionNotify even when it refuses, so the pasting program isn't left waiting. The
    // data must be in the requestor's property before the event goes out, since the event tells it
    // to read there.
    void answer (const XSelectionRequestEvent& request)
    {
        XEvent reply {};
        reply.xselection.type = SelectionNotify;
        reply.xselection.display = request.display;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        reply.xselection.property = None; // refused unless served below

        // A request from an old client may name no property; the convention is then to use the
        // target's atom.
        const Atom property = request.property != None ? request.property : request.target;
        const std::string* data = nullptr;
        if (request.target == uriList)
            data = &offer.uriList;
        else if (request.target == gnomeCopied)
            data = &offer.gnomeCopied;
        else if (request.target == utf8)
            data = &offer.text;

        if (request.selection == clipboard && request.target == targets)
        {
            // For format 32 Xlib reads an array of C longs, even where long has 64 bits, which is
            // what Atom is. The 4 counts items, not bytes, and must match this list.
            const Atom list[] = { targets, uriList, gnomeCopied, utf8 };
            XChangeProperty (display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                             reinterpret_cast<const unsigned char*> (list), 4);
            reply.xselection.property = property;
        }
        else if (request.selection == clipboard && data != nullptr)
        {
            XChangeProperty (display, request.requestor, property, request.target, 8, PropModeReplace,
                             reinterpret_cast<const unsigned char*> (data->data()), (int) data->size());
            reply.xselection.property = property;
        }
        XSendEvent (display, request.requestor, False, NoEventMask, &reply);
        XFlush (display);
    }

    ClipboardFileOffer offer;
    Display* display = nullptr;
    Window window = 0;
    Atom clipboard = 0, targets = 0, utf8 = 0, uriList = 0, gnomeCopied = 0;
    std::atomic<bool> quit { false };
    std::thread thread;
};

std::mutex ownerLock;
std::unique_ptr<ClipboardOwner> currentOwner;
} // namespace

// The new owner takes the selection before the lock is held, so a failure leaves currentOwner in
// place. On success the assignment destroys the previous owner under the lock and waits for its
// thread.
bool offerFilesOnX11Clipboard (const ClipboardFileOffer& offer)
{
    auto owner = std::make_unique<ClipboardOwner> (offer);
    if (! owner->take())
        return false;
    const std::lock_guard<std::mutex> guard (ownerLock);
    currentOwner = std::move (owner); // the previous owner has lost the selection to this one
    return true;
}

void withdrawX11ClipboardOffer()
{
    // Destroying the window makes the server drop a selection it still owns; another program's
    // clipboard stays untouched.
    const std::lock_guard<std::mutex> guard (ownerLock);
    currentOwner.reset();
}

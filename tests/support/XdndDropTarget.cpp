/*
 * Plays the receiving side of an Xdnd drag on a separate X connection. The constructor shows a
 * window marked as a drop target, and the test then calls service() repeatedly, which answers
 * positions and, after a drop, asks for the data. That data comes back as a later event, so a drop
 * may need more than one service() call before `dropFinished` is set.
 */
#include "support/XdndDropTarget.h"

#include <chrono>
#include <cstring>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xatom.h>

namespace harmolux::test
{
namespace
{
Atom xdndAtom (Display* d, const char* name)
{
    return XInternAtom (d, name, False);
}

std::string xdndAtomName (Display* d, Atom atom)
{
    // XGetAtomName raises an X error for None, and Xlib's default handler ends the program.
    if (atom == None)
        return "None";
    char* name = XGetAtomName (d, atom);
    std::string text = name != nullptr ? name : "";
    if (name != nullptr)
        XFree (name);
    return text;
}

bool sourceListsAction (Display* d, Window source, Atom action)
{
    // Reads at most the first 64 atoms of the list. Xlib hands back format 32 items as longs
    // whatever their size on the wire, which is why the data can be read as an array of Atom.
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool listed = false;
    if (XGetWindowProperty (d, source, xdndAtom (d, "XdndActionList"), 0, 64, False, XA_ATOM, &type, &format, &count,
                            &after, &data) == Success && data != nullptr)
    {
        for (unsigned long i = 0; i < count; ++i)
            listed = listed || reinterpret_cast<Atom*> (data)[i] == action;
        XFree (data);
    }
    return listed;
}

void sendXdndMessage (Display* d, Window to, Window from, Atom type, long l1, long l2, long l3, long l4)
{
    XEvent reply;
    std::memset (&reply, 0, sizeof (reply));
    reply.xclient.type = ClientMessage;
    reply.xclient.display = d;
    reply.xclient.window = to;
    reply.xclient.message_type = type;
    reply.xclient.format = 32;
    reply.xclient.data.l[0] = (long) from;
    reply.xclient.data.l[1] = l1;
    reply.xclient.data.l[2] = l2;
    reply.xclient.data.l[3] = l3;
    reply.xclient.data.l[4] = l4;
    // With an empty event mask the server delivers the event to the client that created the window
    // `to`. The flush is needed because the caller may make no further Xlib call for a while.
    XSendEvent (d, to, False, NoEventMask, &reply);
    XFlush (d);
}
} // namespace

XdndDropTarget::XdndDropTarget (int x, int y, int width, int height)
{
    auto* d = XOpenDisplay (nullptr);
    if (d == nullptr)
        return;
    display = d;
    XSetWindowAttributes attributes;
    std::memset (&attributes, 0, sizeof (attributes));
    attributes.override_redirect = True; // exactly where asked, with or without a window manager
    attributes.background_pixel = WhitePixel (d, DefaultScreen (d));
    attributes.event_mask = StructureNotifyMask;
    const auto w = XCreateWindow (d, DefaultRootWindow (d), x, y, (unsigned) width, (unsigned) height, 0, CopyFromParent,
                                  InputOutput, nullptr, CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
    window = w;
    // Format 32 property data must be passed as long, even on 64-bit systems. The property is set
    // before the window is mapped, so a drag source that sees the window also finds it ready for
    // drops.
    long version = 5;
    XChangeProperty (d, w, xdndAtom (d, "XdndAware"), XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*> (&version), 1);
    XMapRaised (d, w);
    XSync (d, False);
    // Waits at most 200 times 5 ms, about a second, and then carries on even if the window is not
    // viewable.
    for (int i = 0; i < 200; ++i)
    {
        XWindowAttributes state;
        if (XGetWindowAttributes (d, w, &state) != 0 && state.map_state == IsViewable)
            break;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
}

XdndDropTarget::~XdndDropTarget()
{
    if (display == nullptr)
        return;
    auto* d = static_cast<Display*> (display);
    XDestroyWindow (d, (Window) window);
    XCloseDisplay (d);
}

void XdndDropTarget::service()
{
    if (display == nullptr)
        return;
    auto* d = static_cast<Display*> (display);
    const auto w = (Window) window;
    // XPending does not block, so service() returns as soon as no event is left.
    while (XPending (d) > 0)
    {
        XEvent e;
        XNextEvent (d, &e);
        if (e.type == ClientMessage)
        {
            const auto& m = e.xclient;
            const auto name = xdndAtomName (d, m.message_type);
            // rfind from position 0 can match only at the start, so this is a prefix test. Other
            // client messages are skipped before they can overwrite `source`.
            if (name.rfind ("Xdnd", 0) != 0)
                continue;
            messages.push_back (name);
            // Kept in a member because the SelectionNotify that follows a drop does not name the
            // drag's source window, yet XdndFinished has to go there.
            source = (unsigned long) m.data.l[0];
            if (name == "XdndPosition")
            {
                const Atom move = xdndAtom (d, "XdndActionMove");
                const Atom action = sourceListsAction (d, (Window) source, move) ? move : (Atom) m.data.l[4];
                answeredActions.push_back (xdndAtomName (d, action));
                // The 1 accepts the drop here, and the empty rectangle asks the source to keep
                // sending positions as the pointer moves.
                sendXdndMessage (d, (Window) source, w, xdndAtom (d, "XdndStatus"), 1, 0, 0, (long) action);
            }
            else if (name == "XdndDrop")
            {
                // The source's own drop timestamp goes with the request, so that the selection is
                // asked for as it was at the drop. The answer arrives as SelectionNotify.
                XConvertSelection (d, xdndAtom (d, "XdndSelection"), xdndAtom (d, "text/uri-list"),
                                   xdndAtom (d, "HARMOLUX_TEST_DROP"), w, (Time) m.data.l[2]);
                XFlush (d);
            }
        }
        else if (e.type == SelectionNotify && e.xselection.property != None)
        {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            // The length counts four-byte units, so up to 4 MB is read. True deletes the property
            // once it has been read to its end.
            if (XGetWindowProperty (d, w, e.xselection.property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count,
                                    &after, &data) == Success && data != nullptr)
            {
                droppedUriList.assign (reinterpret_cast<const char*> (data), count);
                XFree (data);
            }
            dropFinished = true;
            // Reports a copy whatever action was answered to the positions, so the source is not
            // told that its file was moved.
            sendXdndMessage (d, (Window) source, w, xdndAtom (d, "XdndFinished"), 1, (long) xdndAtom (d, "XdndActionCopy"), 0, 0);
        }
    }
}
} // namespace harmolux::test

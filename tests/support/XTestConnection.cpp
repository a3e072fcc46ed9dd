/*
 * Opens a separate X connection and keeps it only if the server also offers XTest, so a non-null
 * `display` stands for both; methods here and in the derived classes test that pointer before they
 * send a request.
 */
#include "support/XTestConnection.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace harmolux::test
{
XTestConnection::XTestConnection (const char* displayName)
{
    auto* d = XOpenDisplay (displayName);
    if (d == nullptr)
        return;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (! XTestQueryExtension (d, &eventBase, &errorBase, &major, &minor))
    {
        XCloseDisplay (d);
        return;
    }
    display = d;
}

XTestConnection::~XTestConnection()
{
    if (display != nullptr)
        XCloseDisplay (static_cast<Display*> (display));
}

unsigned long XTestConnection::selectionOwner (const char* selection) const
{
    if (display == nullptr)
        return 0;
    auto* d = static_cast<Display*> (display);
    // False lets XInternAtom create the atom, so the name need not exist yet.
    return (unsigned long) XGetSelectionOwner (d, XInternAtom (d, selection, False));
}
} // namespace harmolux::test

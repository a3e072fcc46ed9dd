/*
 * Turns characters into fake key events on the inherited connection; they may wait in Xlib's
 * buffer until sync().
 */
#include "support/XTestKeys.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace harmolux::test
{
void XTestKeys::key (char c, bool down)
{
    if (display == nullptr)
        return;
    auto* d = static_cast<Display*> (display);
    // Letter keysyms are consecutive, so 'c' gives XK_a + 2; other characters except ';' would
    // give an unrelated keysym.
    const KeySym sym = c == ';' ? XK_semicolon : (KeySym) (XK_a + (c - 'a'));
    const auto code = XKeysymToKeycode (d, sym);
    if (code != 0)
        XTestFakeKeyEvent (d, code, down ? True : False, 0);
}

void XTestKeys::press (char c)
{
    key (c, true);
}

void XTestKeys::release (char c)
{
    key (c, false);
}

void XTestKeys::sync()
{
    if (display != nullptr)
        XSync (static_cast<Display*> (display), False);
}
} // namespace harmolux::test

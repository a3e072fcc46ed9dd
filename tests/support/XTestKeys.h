#pragma once

// Real key events for GUI tests, typed through the XTest extension (see XTestConnection.h), so
// they reach the program exactly as a person's typing would.

#include "support/XTestConnection.h"

namespace harmolux::test
{
class XTestKeys : public XTestConnection
{
public:
    /** Presses or releases the key that types this lower-case letter or ';'. */
    void press (char c);
    void release (char c);
    /** Sends everything queued to the server and waits until it has handled it. */
    void sync();

private:
    void key (char c, bool down);
};
} // namespace harmolux::test

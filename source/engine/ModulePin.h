#pragma once

namespace harmolux
{
/** Keeps the module (shared object or executable) that holds this code loaded until the process
    ends, so a host that unloads the plug-in never leaves one of our threads running code that has
    gone. Called before the first start of every long-lived background thread. Returns whether
    the module is pinned. */
bool pinModule();
} // namespace harmolux

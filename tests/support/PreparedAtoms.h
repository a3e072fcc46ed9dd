#pragma once

namespace harmolux::test
{
/** The atoms a test's X server is given before any program's window shows (the window-closing
    tool's --prepare, the shared test display, the standalone tests' own servers), so that every
    test sees the same server whether or not another has run on it before. */
inline constexpr const char* preparedAtomNames[] = { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING",
                                                     "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_PID", "_NET_WM_NAME",
                                                     "_NET_WM_STATE", "_MOTIF_WM_HINTS", "_NET_WM_WINDOW_TYPE",
                                                     "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_ACTIVE_WINDOW", "_NET_FRAME_EXTENTS",
                                                     "_NET_WM_ICON", "UTF8_STRING", "CLIPBOARD", "TARGETS" };
} // namespace harmolux::test

#pragma once

/** Makes sure the window system can show any character in a window title. On X11 the title is
    converted through the C library's character type, and a program starts in the "C" locale,
    where characters beyond ASCII (the em dash of "Harmolux — name") are dropped: this switches the
    process's character type (only that) to the user's locale, or to C.UTF-8 when that is not a
    UTF-8 one. Called by the standalone window before it sets a title; done once. */
void prepareWindowTitleText();

/*
 * Sets the C library's character type to UTF-8 at most once per process: a locale already in UTF-8
 * is kept, otherwise the environment's is tried, then C.UTF-8. Only LC_CTYPE changes, so number
 * formatting stays as it was.
 */
#include "editor/WindowTitleText.h"

#include <clocale>
#include <cstring>
#include <langinfo.h>

namespace
{
bool characterTypeIsUtf8()
{
    const char* codeset = nl_langinfo (CODESET);
    return codeset != nullptr && (std::strcmp (codeset, "UTF-8") == 0 || std::strcmp (codeset, "utf8") == 0);
}
} // namespace

void prepareWindowTitleText()
{
    static const bool prepared = []
    {
        if (characterTypeIsUtf8())
            return true;
        if (std::setlocale (LC_CTYPE, "") != nullptr && characterTypeIsUtf8())
            return true;
        return std::setlocale (LC_CTYPE, "C.UTF-8") != nullptr && characterTypeIsUtf8();
    }();
    (void) prepared;
}

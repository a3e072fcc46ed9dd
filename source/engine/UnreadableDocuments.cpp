/*
 * Renames an unreadable document to a free name beside it and words the message for the user,
 * which differs by whether the rename gave a file.
 */
#include "engine/UnreadableDocuments.h"

#include "engine/Log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace harmolux
{
juce::File moveUnreadableAside (const juce::File& document)
{
    const auto stem = document.getFileNameWithoutExtension() + "-unreadable";
    const auto extension = document.getFileExtension();
    for (int n = 1; n < 1000; ++n)
    {
        const auto target = document.getSiblingFile (stem + (n == 1 ? juce::String() : "-" + juce::String (n)) + extension);
        // On POSIX, rename replaces an existing target, so a taken name is skipped; exists()
        // follows links, so a dangling link needs its own test.
        if (target.exists() || target.isSymbolicLink())
            continue;
        if (std::rename (document.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
            return target;
        logMessage ("State: " + document.getFullPathName() + " could not be moved aside ("
                    + juce::String (std::strerror (errno)) + ")");
        // Only a taken name leads to the next number; a failed rename ends the search.
        return {};
    }
    // All 999 names were taken: the same invalid File as after a failed rename, but nothing is
    // logged.
    return {};
}

juce::String unreadableDocumentMessage (const juce::File& document, const juce::String& problem,
                                        const juce::File& movedTo, const juce::String& whatHappensNow)
{
    juce::String text = document.getFileName() + " could not be read (" + problem + "). ";
    if (movedTo != juce::File())
        text << "It was kept as " << movedTo.getFullPathName() << "; " << whatHappensNow << ".";
    else
        text << "It could not be moved aside either, so it is left untouched and nothing will overwrite it.";
    return text;
}
} // namespace harmolux

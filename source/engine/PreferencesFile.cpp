/*
 * Reads prefs.xml into a PreferencesDocument and writes it back, refusing to overwrite a file that
 * could be neither parsed nor moved aside. Both halves share a process-wide list of blocked paths:
 * a read whose move fails adds to it, and each write checks it first. That protection exists only
 * once the read has run, so load before saving.
 */
#include "engine/PreferencesFile.h"

#include "engine/AppPaths.h"
#include "engine/AtomicFileWriter.h"
#include "engine/Log.h"
#include "engine/SafeXml.h"
#include "engine/UnreadableDocuments.h"
#include "engine/UserNotices.h"

namespace harmolux
{
namespace
{
/** Preference files that could not be read nor moved aside: never overwritten in this process. */
juce::StringArray& untouchableFiles()
{
    // Nothing removes a path, so a file repaired while the program runs stays blocked until a
    // restart.
    static juce::StringArray paths;
    return paths;
}
} // namespace

juce::File getPreferencesFile()
{
    return ensureAppDataFolder().getChildFile ("prefs.xml");
}

PreferencesDocument readPreferencesDocument (const juce::File& file)
{
    PreferencesDocument document;
    if (! file.existsAsFile())
        return document;

    document.root = parseXmlFile (file, document.problem);
    // Well-formed XML with another root joins the unreadable case below. The message needs the tag
    // name, so it is built before reset() destroys the tree.
    if (document.root != nullptr && ! document.root->hasTagName ("HarmoluxPrefs"))
    {
        document.problem = "its root element is <" + document.root->getTagName() + ">, not <HarmoluxPrefs>";
        document.root.reset();
    }

    if (document.root == nullptr)
    {
        document.status = PreferencesDocument::Status::unreadable;
        // Moved, not copied: a file without read permission cannot be copied, and the next
        // save must not overwrite what the user may still want.
        const auto movedTo = moveUnreadableAside (file);
        // A default File means that the move failed.
        if (movedTo == juce::File())
            untouchableFiles().addIfNotAlreadyThere (file.getFullPathName());
        const auto message = unreadableDocumentMessage (file, document.problem, movedTo,
                                                        "the settings keep their defaults and a fresh file is written");
        logMessage ("State: " + message);
        postUserNotice (message);
        return document;
    }

    document.status = PreferencesDocument::Status::ok;
    return document;
}

bool writePreferencesDocument (const juce::File& file, const juce::XmlElement& root, juce::String* failureReason)
{
    if (untouchableFiles().contains (file.getFullPathName()))
    {
        logMessage ("State: " + file.getFullPathName() + " is not written: it could not be read nor moved aside.");
        if (failureReason != nullptr)
            *failureReason = "the old settings file could not be read nor moved aside";
        return false;
    }
    return writeXmlFileAtomically (file, root, {}, failureReason);
}
} // namespace harmolux

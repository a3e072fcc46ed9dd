#include "engine/PreferencesFile.h"

#include "engine/AppPaths.h"
#include "engine/AtomicFileWriter.h"
#include "engine/Log.h"
#include "engine/SafeXml.h"

namespace harmolux
{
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
    if (document.root != nullptr && ! document.root->hasTagName ("HarmoluxPrefs"))
    {
        document.problem = "its root element is <" + document.root->getTagName() + ">, not <HarmoluxPrefs>";
        document.root.reset();
    }

    if (document.root == nullptr)
    {
        document.status = PreferencesDocument::Status::unreadable;
        const auto copy = file.getSiblingFile ("prefs-unreadable.xml");
        const bool copied = file.copyFileTo (copy);
        logMessage ("State: " + file.getFullPathName() + " could not be read: " + document.problem
                    + ". The settings keep their values"
                    + (copied ? ", a copy of the file is kept as " + copy.getFileName() : juce::String())
                    + " and the next save writes a fresh file.");
        return document;
    }

    document.status = PreferencesDocument::Status::ok;
    return document;
}

bool writePreferencesDocument (const juce::File& file, const juce::XmlElement& root)
{
    return writeXmlFileAtomically (file, root);
}
} // namespace harmolux

/*
 * Keeps layout state in small files of the app-data folder and maps preset names to paths there.
 * Text writes go through writeLayoutStoreText, which converts line ends and hands the bytes to an
 * atomic file write, while clearing a name or marker deletes its file directly. A missing name
 * file therefore reads as an empty name, and a marker counts by existing. The one state held in
 * memory is the replaceable content writer.
 */
#include "canvas/LayoutStore.h"

#include "engine/AppPaths.h"
#include "engine/AtomicFileWriter.h"

namespace
{
// The writer is a function-local static, built on first use and returned by reference so that the
// setter can assign to it.
LayoutStoreContentWriter& contentWriter()
{
    static LayoutStoreContentWriter writer;
    return writer;
}

juce::File storeFile (const char* name)
{
    return harmolux::ensureAppDataFolder().getChildFile (name);
}

/** Every "\n" not already preceded by "\r" becomes "\r\n". */
juce::String withCrLf (const juce::String& text)
{
    if (! text.containsChar ('\n'))
        return text;
    juce::String result;
    result.preallocateBytes (text.getNumBytesAsUTF8() + 64);
    juce::juce_wchar previous = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        // Remembering the previous character keeps existing pairs whole: "a\nb\r\n" becomes
        // "a\r\nb\r\n", and a second pass changes nothing.
        if (c == '\n' && previous != '\r')
            result << '\r';
        result << juce::String::charToString (c);
        previous = c;
    }
    return result;
}

juce::String readNameFile (const juce::File& file)
{
    return file.existsAsFile() ? file.loadFileAsString().trim() : juce::String();
}

bool writeNameFile (const juce::File& file, const juce::String& name)
{
    const auto trimmed = name.trim();
    if (trimmed.isEmpty())
    {
        file.deleteFile();
        // Success is judged by the file being gone, so clearing a name that was never stored also
        // returns true.
        return ! file.exists();
    }
    return writeLayoutStoreText (file, trimmed);
}
} // namespace

juce::File layoutFile() { return storeFile ("layout.xml"); }
juce::File activePresetFile() { return storeFile ("active-preset.txt"); }
juce::File presetDirtyMarkerFile() { return storeFile ("active-preset-dirty"); }
juce::File defaultPresetFile() { return storeFile ("default-preset.txt"); }
juce::File factorySeededMarkerFile() { return storeFile (".factory-seeded-v2"); }

juce::File presetsFolder()
{
    auto folder = storeFile ("presets");
    folder.createDirectory();
    return folder;
}

juce::String presetStoredName (const juce::String& name)
{
    // Different names can share one stored name, and so one file: "a:b" and "ab" both give "ab".
    return juce::File::createLegalFileName (name).trim();
}

juce::File presetFileFor (const juce::String& name)
{
    const auto stored = presetStoredName (name);
    if (stored.isEmpty())
        return {};
    const auto folder = presetsFolder();
    const auto file = folder.getChildFile (stored + ".xml");
    // The legal name holds no separators; this keeps it so whatever the platform's rules are.
    if (file.getParentDirectory() != folder)
        return {};
    return file;
}

bool presetExists (const juce::String& name)
{
    const auto file = presetFileFor (name);
    return file != juce::File() && file.existsAsFile();
}

juce::StringArray listPresets()
{
    juce::StringArray names;
    for (const auto& file : presetsFolder().findChildFiles (juce::File::findFiles, false, "*.xml"))
        names.add (file.getFileNameWithoutExtension());
    names.sort (true);
    return names;
}

void deletePreset (const juce::String& name)
{
    const auto file = presetFileFor (name);
    if (file != juce::File())
        file.deleteFile();

    const auto trimmed = name.trim();
    // The name files are read back trimmed, so the given name is trimmed too before the
    // comparison, which is case-sensitive.
    if (trimmed == readDefaultPresetName())
        writeDefaultPresetName ({});
    if (trimmed == readActivePresetName())
        writeActivePresetName ({});
}

juce::String readActivePresetName() { return readNameFile (activePresetFile()); }
juce::String readDefaultPresetName() { return readNameFile (defaultPresetFile()); }
bool writeActivePresetName (const juce::String& name) { return writeNameFile (activePresetFile(), name); }
bool writeDefaultPresetName (const juce::String& name) { return writeNameFile (defaultPresetFile(), name); }

bool readPresetDirtyMarker()
{
    // Only existence counts; the "1" inside is never read.
    return presetDirtyMarkerFile().existsAsFile();
}

bool writePresetDirtyMarker (bool dirty)
{
    const auto file = presetDirtyMarkerFile();
    if (dirty)
        return writeLayoutStoreText (file, "1");
    file.deleteFile();
    return ! file.exists();
}

bool writeLayoutStoreText (const juce::File& target, const juce::String& text, juce::String* failureReason)
{
    const auto converted = withCrLf (text);
    // The byte count leaves out the string's terminating zero, so none ends up in the file.
    juce::MemoryBlock bytes (converted.toRawUTF8(), converted.getNumBytesAsUTF8());
    // A copy is taken, so replacing the writer during a write cannot affect the one in progress.
    const auto writer = contentWriter();

    return harmolux::writeFileAtomically (
        target,
        [&] (juce::OutputStream& out)
        {
            if (writer)
                return writer (target, out, bytes);
            return out.write (bytes.getData(), bytes.getSize());
        },
        failureReason);
}

void setLayoutStoreContentWriter (LayoutStoreContentWriter writer)
{
    contentWriter() = std::move (writer);
}

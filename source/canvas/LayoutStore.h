#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/*  The layout files on disk, in the program's folder of the per-user application-data folder
    (shared by both programs and every instance): the working layout "layout.xml", one file per
    named preset in "presets", the name files "active-preset.txt" and "default-preset.txt", and
    the markers "active-preset-dirty" and ".factory-seeded-v2".

    Every file is written whole or not at all: the text (UTF-8 without a byte-order mark, line
    ends as "\r\n") goes to a hidden temporary file beside the target, which replaces the target
    only after every write and the flush succeeded. A failed write keeps the old file, is logged,
    and returns false with its reason. Message thread only. */

// File names. Each creates the program's folder when it is missing; presetsFolder also creates
// "presets".
juce::File layoutFile();
juce::File presetsFolder();
juce::File activePresetFile();
juce::File presetDirtyMarkerFile();
juce::File defaultPresetFile();
juce::File factorySeededMarkerFile();

/** The name a preset is stored and listed under: the name made a legal file name (quote, #, @,
    comma, semicolon, colon, angle brackets, *, ^, |, ?, backslash and slash removed; shortened
    past 128 characters), then trimmed. Empty when nothing usable is left. */
juce::String presetStoredName (const juce::String& name);

/** The preset's file in presetsFolder, or an empty File when the name has no stored name. A
    preset name never reaches outside the presets folder. */
juce::File presetFileFor (const juce::String& name);

/** Whether the preset's file exists (false for a name without a stored name). */
bool presetExists (const juce::String& name);

/** The presets: the ".xml" files directly in presetsFolder, without the extension, sorted
    ignoring case. */
juce::StringArray listPresets();

/** Deletes the preset's file, and the default and active name files when they name it. */
void deletePreset (const juce::String& name);

juce::String readActivePresetName();
juce::String readDefaultPresetName();
/** The trimmed name is written; an empty name deletes the file. False when the write failed. */
bool writeActivePresetName (const juce::String& name);
bool writeDefaultPresetName (const juce::String& name);
bool readPresetDirtyMarker();
/** true writes "1", false deletes the marker. */
bool writePresetDirtyMarker (bool dirty);

/** Writes a text file of the store (see above); false with the reason when the old file was
    kept. */
bool writeLayoutStoreText (const juce::File& target, const juce::String& text, juce::String* failureReason = nullptr);

/** How the bytes of a store file reach the temporary file; false when not all could be written.
    Tests replace it to make a write fail part-way; an empty function restores the plain write. */
using LayoutStoreContentWriter = std::function<bool (const juce::File& target, juce::OutputStream& out,
                                                     const juce::MemoryBlock& bytes)>;
void setLayoutStoreContentWriter (LayoutStoreContentWriter writer);

/*
 * Holds the fixed table of widget types and finds entries in it by id, the lookup scanning the
 * same static vector that the list function returns.
 */
#include "engine/WidgetTypes.h"

// Rows fill WidgetTypeInfo by position, default size before smallest size, so reordering its
// fields would silently swap numbers: the keyboard defaults to 12 by 1 cells with a minimum of 4
// by 1.
const std::vector<WidgetTypeInfo>& allWidgetTypes()
{
    // A function-local static: C++ guarantees a one-time, thread-safe initialisation.
    static const std::vector<WidgetTypeInfo> types {
        { "keyboard",       "Keyboard",         12, 1, 4, 1 },
        { "pianoRoll",      "Piano Roll",       12, 3, 4, 1 },
        { "chordName",      "Chord Name",        4, 2, 2, 1 },
        { "circleOfFifths", "Circle of Fifths",  4, 4, 2, 2 },
        { "notePills",      "Now Playing",       6, 1, 2, 1 },
        { "chromaticStrip", "Chromatic Strip",   4, 1, 2, 1 },
        { "keyBadge",       "Key Badge",         2, 1, 1, 1 },
        { "musicStaff",     "Staff",             6, 4, 2, 1 },
        { "padGrid",        "Pad Grid",          4, 4, 2, 2 },
        { "metronome",      "Metronome",         5, 1, 1, 1 },
        { "beatBar",        "Beat Bar",          5, 1, 1, 1 },
        { "spectrum",       "Spectrum",          6, 3, 3, 2 },
        { "spectrogram",    "Spectrogram",       8, 4, 4, 2 },
        { "oscilloscope",   "Oscilloscope",      6, 3, 3, 2 },
        { "waveform",       "Waveform",          8, 2, 4, 1 },
        { "vuMeter",        "VU Meter",          2, 4, 1, 2 },
        { "loudness",       "Loudness",          3, 3, 2, 2 },
        { "stereometer",    "Stereometer",       4, 4, 2, 2 },
        { "camera",         "Camera",            4, 3, 2, 2 },
    };
    return types;
}

const WidgetTypeInfo* findWidgetType (const juce::String& typeId)
{
    // Iterates by reference because the address of the entry is returned; a loop copy would leave
    // the caller a dangling pointer.
    for (const auto& info : allWidgetTypes())
        if (info.id == typeId)
            return &info;
    return nullptr;
}

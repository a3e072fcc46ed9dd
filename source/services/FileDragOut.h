#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/*  Dragging files out of the program into another one (a file manager, a DAW), offering a copy
    only: the files stay where they are. */
namespace harmolux
{
/** The file's "file://" URI for a drop: every byte of the UTF-8 path other than letters, digits,
    "-._~" and "/" is written as %XX, so a space, "#" or "%" in a folder name reaches the other
    program as the same path (a bare "#" or "%" makes GLib's file managers refuse the drop). */
juce::String fileUriForDrop (const juce::File& file);

/** Starts the drag of these files (absolute paths) from the window the pointer is dragging in.
    Call it from a mouseDown or mouseDrag. False when no drag was started (no paths, no window,
    a drag already running). */
bool dragFilesOutOfProgram (const juce::StringArray& paths);

/** Makes the window's drags offer the copy action alone (platform side; false without a
    window or a display). JUCE's windows list every action, move included, while its drags only
    carry out a copy: a file manager that picks a move then gets no drop at all. */
bool offerOnlyCopyWhenDragging (void* nativeWindowHandle);
} // namespace harmolux

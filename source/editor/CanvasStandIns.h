#pragma once

#include "widgets/music/MusicSnapshot.h"

class WidgetCanvas;

/*  Canvas steps the editor needs before the canvas offers them itself. Each does the plainest
    form of its job and is replaced by the canvas's own operation when that arrives:
      stepCanvasWidgets        -> WidgetCanvas::tick
      broadcastSnapshotToCanvas -> WidgetCanvas::broadcastSnapshot (no note bursts here)
      loadBuiltInLayout        -> WidgetCanvas::loadDefaultLayout                            */

/** Every showing widget: its own snapshot (own MIDI source), pitch bend and mod wheel (its own
    input's, else the canvas's), then its per-frame tick. */
void stepCanvasWidgets (WidgetCanvas& canvas);

/** Every widget without its own MIDI source gets the held snapshot when it shows held chords
    and is the chord label or hold applies to every widget, else the live one; a change of the
    performer track it shows refreshes its accent. */
void broadcastSnapshotToCanvas (WidgetCanvas& canvas, const MusicSnapshot& live, const MusicSnapshot& held);

/** The six widgets of the built-in default layout on a cleared canvas. Saves nothing. */
void loadBuiltInLayout (WidgetCanvas& canvas);

#include "canvas/WidgetCanvas.h"

// The points at which the canvas saves the layout and records undo steps. The layout store
// (layout.xml, presets) and the undo history attach here; until they do, the canvas keeps no
// history and writes no file, and every caller already calls at the right moment.

void WidgetCanvas::saveLayoutFile() {}

void WidgetCanvas::pushUndo() {}

void WidgetCanvas::pushUndoCoalesced() {}

void WidgetCanvas::beginGestureCheckpoint() {}

void WidgetCanvas::commitGestureCheckpoint() {}

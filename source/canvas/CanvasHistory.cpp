// Undo and redo of whole layouts. A step is the layout text of the canvas (grid and widgets with
// the editor's attributes); applying one brings back its grid and widgets and keeps the editor's
// current settings, window size and audio sources (mergeLayouts).

#include "canvas/WidgetCanvas.h"

#include "canvas/LayoutFormat.h"

juce::String WidgetCanvas::currentLayoutText()
{
    return layout::layoutText (*writeLayout (false));
}

void WidgetCanvas::pushWithCap (const juce::String& text)
{
    undoStack.add (text);
    while (undoStack.size() > maxUndoSteps)
        undoStack.remove (0);
    redoStack.clear();
}

void WidgetCanvas::pushUndo()
{
    pushWithCap (currentLayoutText());
    gestureArmed = false; // a structural edit closes an open gesture without a step of its own
}

void WidgetCanvas::beginGestureCheckpoint()
{
    gestureBaselineText = currentLayoutText();
    gestureArmed = true;
}

void WidgetCanvas::commitGestureCheckpoint()
{
    if (! gestureArmed)
        return;
    gestureArmed = false;
    if (currentLayoutText() != gestureBaselineText)
        pushWithCap (gestureBaselineText);
}

void WidgetCanvas::pushUndoCoalesced()
{
    const auto now = millisecondClock ? millisecondClock() : juce::Time::getMillisecondCounter();
    const auto previous = lastCoalescedEdit;
    lastCoalescedEdit = now;

    if ((juce::uint32) (now - previous) <= coalesceWindowMs)
        return; // part of the running burst
    if (savedLayoutText.isEmpty())
        return;
    // Every setting change is followed by a save, so this is the state before the burst began.
    pushWithCap (savedLayoutText);
}

void WidgetCanvas::applySnapshot (const juce::String& text)
{
    auto current = writeLayout (false);
    if (auto snapshot = juce::parseXML (text))
    {
        const juce::ScopedValueSetter<int> applying (snapshotDepth, snapshotDepth + 1);
        readLayout (*mergeLayouts (*snapshot, *current), false);
    }
    // A snapshot that does not parse is used up all the same; the layout stays as it is.
    saveAndAnnounceLayout();
}

void WidgetCanvas::stepHistory (juce::StringArray& from, juce::StringArray& to)
{
    if (from.isEmpty())
        return;
    to.add (currentLayoutText());
    const auto text = from[from.size() - 1];
    from.remove (from.size() - 1);
    applySnapshot (text);
}

void WidgetCanvas::undo()
{
    stepHistory (undoStack, redoStack);
}

void WidgetCanvas::redo()
{
    stepHistory (redoStack, undoStack);
}

void WidgetCanvas::clearUndoHistory()
{
    undoStack.clear();
    redoStack.clear();
    gestureBaselineText.clear();
    gestureArmed = false;
}

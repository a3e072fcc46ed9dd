#include "editor/CanvasStandIns.h"

#include "canvas/WidgetCanvas.h"

namespace
{
bool widgetShowing (VizWidget& widget)
{
    if (! widget.isVisible())
        return false;
    if (auto* peer = widget.getPeer())
        return ! peer->isMinimised();
    return true; // not on a window yet: still advanced, like a hidden-parent frame is not
}
} // namespace

void stepCanvasWidgets (WidgetCanvas& canvas)
{
    for (auto* frame : canvas.frames)
    {
        auto* widget = frame->widget.get();
        if (widget == nullptr || ! widgetShowing (*widget))
            continue;
        widget->updateOwnSnapshot();
        if (widget->midiSourceId.isNotEmpty())
            widget->setBendAndWheel (widget->midiInput.pitchBend.load(), widget->midiInput.modWheel.load());
        else
            widget->setBendAndWheel (canvas.pitchBend, canvas.modWheel);
        widget->tick();
    }
}

void broadcastSnapshotToCanvas (WidgetCanvas& canvas, const MusicSnapshot& live, const MusicSnapshot& held)
{
    for (auto* frame : canvas.frames)
    {
        auto* widget = frame->widget.get();
        if (widget == nullptr || widget->midiSourceId.isNotEmpty())
            continue;
        const bool useHeld = widget->showsHeldChord() && (widget->isChordLabel() || ! isHoldLabelOnly());
        const auto& snapshot = useHeld ? held : live;
        auto* track = snapshot.trackNotes.empty() ? nullptr : snapshot.track;
        if (track != widget->snapshotTrack)
        {
            widget->snapshotTrack = track;
            widget->accentChanged();
            widget->repaint();
        }
        widget->setMusicSnapshot (snapshot);
    }
}

void loadBuiltInLayout (WidgetCanvas& canvas)
{
    canvas.clearFrames();
    struct Cell
    {
        const char* type;
        float gx, gy, gw, gh;
    };
    for (const auto& c : { Cell { "keyBadge", 0, 0, 2, 1 }, Cell { "chordName", 3, 0, 6, 2 },
                           Cell { "circleOfFifths", 0, 2, 4, 4 }, Cell { "chromaticStrip", 4, 3, 8, 1 },
                           Cell { "notePills", 4, 4, 8, 1 }, Cell { "keyboard", 0, 6.5f, 12, 1.5f } })
        canvas.createFrame (c.type, c.gx, c.gy, c.gw, c.gh, {});
    canvas.layoutFrames();
}

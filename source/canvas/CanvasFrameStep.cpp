// The canvas's per-frame step, the snapshot broadcast, the whole-canvas refreshes and the
// inspector's setters for the selected widget.

#include "canvas/WidgetCanvas.h"

#include "look/ColourMaps.h"

namespace
{
/** Visible itself and in every parent up to (and including) the ancestor. */
bool visibleUpTo (const juce::Component& component, const juce::Component& ancestor)
{
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
    {
        if (! c->isVisible())
            return false;
        if (c == &ancestor)
            return true;
    }
    return false;
}
} // namespace

// A popped-out widget is asked through its own window. A docked one is checked only as far up as
// the canvas, and canvasShows() answers for the canvas itself.
bool WidgetCanvas::widgetShows (const WidgetFrame& frame) const
{
    auto* widget = frame.widget.get();
    if (widget == nullptr)
        return false;
    if (frame.poppedOut)
        return widget->isShowing();
    return visibleUpTo (*widget, *this) && canvasShows();
}

// Callers place widgets in canvas coordinates, which a popped-out one does not have, so it yields
// null just like a hidden widget or an empty frame.
VizWidget* WidgetCanvas::dockedShowingWidget (const WidgetFrame& frame) const
{
    return ! frame.poppedOut && widgetShows (frame) ? frame.widget.get() : nullptr;
}

bool WidgetCanvas::showingThisTick()
{
    const juce::Component* top = this;
    for (const auto* c = static_cast<const juce::Component*> (this); c != nullptr; c = c->getParentComponent())
    {
        if (! c->isVisible())
            return false;
        top = c;
    }
    const auto* peer = top->getPeer();
    if (peer == nullptr)
        return false;
    const double now = juce::Time::getMillisecondCounterHiRes();
    // A changed window is asked at once, the same one again after 250 ms: at 16 ms a tick that is
    // about every sixteenth tick. The remembered peer is only compared, not called, since its
    // window may be gone by now.
    if (peer != minimisedPeer || now - minimisedAskedMs >= 250.0)
    {
        peerMinimised = peer->isMinimised(); // a round trip to the window system
        minimisedPeer = peer;
        minimisedAskedMs = now;
    }
    return ! peerMinimised;
}

void WidgetCanvas::tick()
{
    // isShowing (visible up to a window that exists and is not minimised) would ask the window
    // system every time: here the canvas asks it at most every 250 ms, a popped-out widget's
    // own window on each tick.
    canvasShownThisTick = showingThisTick();
    canvasShownKnown = true;

    for (auto* frame : frames)
    {
        auto* widget = frame->widget.get();
        if (widget == nullptr || ! widgetShows (*frame))
            continue;

        // The widget's own snapshot, bend and wheel are brought up to date before its tick, so
        // that it works with this frame's input. Hidden widgets skip all of this.
        widget->updateOwnSnapshot();
        if (widget->midiSourceId.isNotEmpty())
            widget->setBendAndWheel (widget->midiInput.pitchBend.load(), widget->midiInput.modWheel.load());
        else
            widget->setBendAndWheel (pitchBend, modWheel);
        widget->tick();
    }

    runEffectsStep();
}

// False while a widget with its own source has a chord pending or a bass hold that is not idle.
// Widgets on the shared input are not looked at, and an empty canvas counts as settled.
bool WidgetCanvas::ownSourcesSettled() const
{
    for (auto* frame : frames)
        if (const auto* widget = frame->widget.get(); widget != nullptr && widget->midiSourceId.isNotEmpty())
            if (widget->ownChordHold.pendingActive || widget->ownBassHold.state != BassHoldFilter::State::Idle)
                return false;
    return true;
}

void WidgetCanvas::broadcastSnapshot (const MusicSnapshot& live, const MusicSnapshot& held)
{
    for (auto* frame : frames)
    {
        auto* widget = frame->widget.get();
        if (widget == nullptr || widget->midiSourceId.isNotEmpty())
            continue;

        // A widget that shows the held chord gets it if it is a chord label or the hold is not
        // limited to labels; under a label-only hold the other widgets get the live snapshot.
        const bool useHeld = widget->showsHeldChord() && (widget->isChordLabel() || ! isHoldLabelOnly());
        const auto& snapshot = useHeld ? held : live;

        auto* track = snapshot.trackNotes.empty() ? nullptr : snapshot.track;
        // A track without notes counts as no track. The pointer is stored before accentChanged(),
        // so that call already finds the new track.
        if (track != widget->snapshotTrack)
        {
            widget->snapshotTrack = track;
            widget->accentChanged();
            widget->repaint();
        }
        widget->setMusicSnapshot (snapshot);
    }

    emitNoteBursts (live);
}

//==============================================================================
void WidgetCanvas::setColourMapAll (int index)
{
    colourMap = index;
    if (index >= 0)
        for (auto* frame : frames)
            if (frame->widget != nullptr)
                frame->widget->setColourMap (juce::jmin (index, numColourMaps - 1));
    saveLayoutFile();
}

void WidgetCanvas::refreshFonts()
{
    for (auto* frame : frames)
        if (auto* w = frame->widget.get())
        {
            w->fontChanged();
            // Called directly because the bounds have not changed, so no resize would bring about
            // a new layout for the new font.
            w->resized();
            w->repaint();
        }
    repaint();
}

void WidgetCanvas::refreshSpelling()
{
    for (auto* frame : frames)
        if (auto* w = frame->widget.get())
            w->refreshSpelling();
    repaint();
}

void WidgetCanvas::refreshAccents()
{
    for (auto* frame : frames)
        if (auto* w = frame->widget.get())
            w->accentChanged();
    repaint();
}

void WidgetCanvas::repaintAll()
{
    for (auto* frame : frames)
        if (auto* w = frame->widget.get())
            w->repaint();
    repaint();
}

//==============================================================================
template <typename Apply>
void WidgetCanvas::applyToSelected (Apply&& apply)
{
    // Needs exactly one selected frame that is still on the canvas and holds a widget; otherwise
    // neither an undo step nor a save is made.
    if (selection.size() != 1 || ! contains (selection.getFirst()) || selection.getFirst()->widget == nullptr)
        return;
    auto* widget = selection.getFirst()->widget.get();
    // The undo step is taken from the last saved layout, so it has to come before the change; the
    // save below then gives the next burst of edits its starting point.
    pushUndoCoalesced();
    apply (*widget);
    saveAndAnnounceLayout();
}

void WidgetCanvas::setSelectedFont (const juce::String& name)
{
    applyToSelected ([&name] (VizWidget& w) { w.setFont (name); });
}

void WidgetCanvas::setSelectedGlow (int mode, float amount)
{
    applyToSelected ([mode, amount] (VizWidget& w) { w.setGlow (mode, amount); });
}

void WidgetCanvas::setSelectedNoteNames (int naming)
{
    applyToSelected ([naming] (VizWidget& w) { w.setNoteNames (naming); });
}

void WidgetCanvas::setSelectedAccentPaint (const juce::String& text)
{
    applyToSelected ([&text] (VizWidget& w) { w.setAccentPaint (text); });
}

void WidgetCanvas::setSelectedMidiSource (const juce::String& id, const juce::String& name)
{
    applyToSelected ([&id, &name] (VizWidget& w) { w.setMidiSource (id, name); });
}

void WidgetCanvas::saveSelectedAsDefault()
{
    if (selection.size() != 1 || ! contains (selection.getFirst()) || selection.getFirst()->widget == nullptr)
        return;
    auto* frame = selection.getFirst();
    juce::XmlElement element (frame->typeId.isNotEmpty() ? frame->typeId : juce::String ("Widget"));
    frame->widget->saveSettings (element);
    // Stripping has to follow saveSettings, which may have written values that belong to this one
    // widget. The element ends with this method, so the callback must copy what it wants to keep.
    frame->widget->stripInstanceSettings (element);
    frame->widget->writeLookAttributes (element);
    if (onSaveWidgetDefaults)
        onSaveWidgetDefaults (frame->typeId, element);
}

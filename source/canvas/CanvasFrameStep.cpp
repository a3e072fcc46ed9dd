// The canvas's per-frame step, the snapshot broadcast, the whole-canvas refreshes and the
// inspector's setters for the selected widget.

#include "canvas/WidgetCanvas.h"

#include "look/ColourMaps.h"

void WidgetCanvas::tick()
{
    for (auto* frame : frames)
    {
        auto* widget = frame->widget.get();
        // isShowing: visible all the way up to a window that exists and is not minimised; a
        // popped-out widget answers for its pop-out window.
        if (widget == nullptr || ! widget->isShowing())
            continue;

        widget->updateOwnSnapshot();
        if (widget->midiSourceId.isNotEmpty())
            widget->setBendAndWheel (widget->midiInput.pitchBend.load(), widget->midiInput.modWheel.load());
        else
            widget->setBendAndWheel (pitchBend, modWheel);
        widget->tick();
    }

    runEffectsStep();
}

void WidgetCanvas::broadcastSnapshot (const MusicSnapshot& live, const MusicSnapshot& held)
{
    for (auto* frame : frames)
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
    if (selection.size() != 1 || ! contains (selection.getFirst()) || selection.getFirst()->widget == nullptr)
        return;
    auto* widget = selection.getFirst()->widget.get();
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
    frame->widget->stripInstanceSettings (element);
    frame->widget->writeLookAttributes (element);
    if (onSaveWidgetDefaults)
        onSaveWidgetDefaults (frame->typeId, element);
}

/*
 * Manages the widget frames on a grid of columns and rows, along with their selection, dragging,
 * pop-out windows and edit mode. Grid cells are the lasting position of a frame: layoutFrames
 * derives pixel bounds from them, and commitDrag converts dragged pixels back. Frames own their
 * widgets, while the selection and the pop-out windows only borrow, so both must let go before a
 * frame is deleted. createFrame wires each new widget's and frame's callbacks back to the canvas.
 * A press opens an undo checkpoint that commitDrag or commitClick closes.
 */
#include "canvas/WidgetCanvas.h"

#include "canvas/LayoutFormat.h"
#include "engine/WidgetTypes.h"
#include "look/ColourMaps.h"
#include "look/ThemePalette.h"

#include <juce_audio_processors/juce_audio_processors.h>

WidgetCanvas::WidgetCanvas (WidgetFactory factory)
    : widgetFactory (std::move (factory))
{
    addAndMakeVisible (particleLayer);
    // The frames are painted into a picture kept between paints, and the particles over it:
    // their repaints go to the window around the picture, which they leave as it was.
    auto* picture = new CanvasPicture (*this, particleLayer);
    // Looks up the canvas's backdropLook at each call, so a callback assigned after construction
    // is used; until then a default look is returned.
    picture->backdropLook = [this] { return backdropLook ? backdropLook() : CanvasBackdropLook {}; };
    setCachedComponentImage (picture);
    particleLayer.onRepaintArea = [this] (juce::Rectangle<int> area)
    {
        // Translates the area from the particle layer to the canvas and then to the parent: an
        // area at (10, 10) in a layer at (0, 0) on a canvas at (100, 50) becomes (110, 60).
        // Without a parent, the layer repaints itself.
        if (auto* parent = getParentComponent())
            parent->repaint (area + particleLayer.getPosition() + getPosition());
        else
            particleLayer.repaint (area);
    };
}

WidgetCanvas::~WidgetCanvas()
{
    // The callback and the cached picture both refer back to this canvas, and the picture also
    // refers to particleLayer. They are dropped here, while those objects still exist; left to the
    // base class, the picture would be deleted after the members.
    particleLayer.onRepaintArea = nullptr;
    setCachedComponentImage (nullptr);
    stopTimer();
    // Windows first: their holders only borrow the widgets, which the frames own.
    popOuts.clear (true);
    // The selection holds plain pointers into frames, so it is emptied before the frames are
    // deleted.
    selection.clear();
    frames.clear (true);
}

//==============================================================================
VizWidget* WidgetCanvas::createFrame (const juce::String& typeId, float gx, float gy, float gw, float gh,
                                      const juce::String& fontName)
{
    // Returns null without adding anything when there is no factory or the factory does not know
    // the type, so callers must check the result.
    if (! widgetFactory)
        return nullptr;
    auto made = widgetFactory (typeId);
    if (made == nullptr)
        return nullptr;

    // Taken before ownership moves into the frame below; the pointer stays valid for as long as
    // that frame keeps the widget.
    auto* widget = made.get();
    if (fontName.isNotEmpty())
        widget->setFont (fontName);

    // The widget's callbacks hold a safe pointer, so a call that arrives after the canvas is gone
    // does nothing.
    juce::Component::SafePointer<WidgetCanvas> self (this);
    widget->onChanged = [self]
    {
        if (self != nullptr)
        {
            self->pushUndoCoalesced();
            self->saveLayoutFile();
        }
    };
    widget->onSaveAsDefault = [self, widget, typeId] (const juce::XmlElement& element)
    {
        if (self == nullptr || ! self->onSaveWidgetDefaults)
            return;
        // The element passed in is const, so the shared look attributes are added to a copy, and
        // the saved defaults hold both the widget's settings and its look.
        juce::XmlElement copy (element);
        widget->writeLookAttributes (copy);
        self->onSaveWidgetDefaults (typeId, copy);
    };
    widget->onSetGlobalKey = [self] (int key)
    {
        if (self != nullptr && self->onSetGlobalKey)
            self->onSetGlobalKey (key);
    };
    widget->onChordLabelRequest = [self] (const VizWidget::ChordLabelRequest& request)
    {
        if (self != nullptr && self->onChordLabelRequest)
            self->onChordLabelRequest (request);
    };

    widget->host = this;
    widget->uid = juce::Uuid().toString();

    // A type that the factory can build but the type table does not list still gets a frame, with
    // its id as the name and a minimum size of 1 by 1.
    const auto* info = findWidgetType (typeId);
    auto* frame = new WidgetFrame (std::move (made), typeId, info != nullptr ? info->displayName : typeId,
                                   info != nullptr ? info->minWidth : 1, info != nullptr ? info->minHeight : 1);
    frame->gx = gx;
    frame->gy = gy;
    frame->gw = gw;
    frame->gh = gh;

    frame->onPressed = [this] (WidgetFrame* f, const juce::ModifierKeys& mods) { pressFrame (f, mods); };
    frame->onDragging = [this] (WidgetFrame* f) { dragStep (f); };
    frame->onMoveFinished = [this] (WidgetFrame* f) { commitDrag (f); };
    frame->onClicked = [this] (WidgetFrame* f) { commitClick (f); };
    frame->onOpenSettings = [this] (WidgetFrame* f)
    {
        if (f != nullptr && f->widget != nullptr && onOpenSettings)
            onOpenSettings (f->widget.get(), f->typeId, f->widget->fontName);
    };
    frame->onContextMenu = [this] (WidgetFrame* f, juce::Point<int> p) { showFrameMenu (f, p); };
    frame->onBringBack = [this] (WidgetFrame* f) { bringBack (f); };
    frame->setEditMode (editMode);

    addAndMakeVisible (frame);
    frames.add (frame);
    // The new frame was added on top of the children, so the particle layer has to be raised again
    // to stay above it.
    particleLayer.toFront (false);

    frame->setBounds (gridToPixels (*frame));

    // A negative colourMap means none was chosen, and the widget keeps its own. Larger values are
    // capped at the last map.
    if (colourMap >= 0)
        widget->setColourMap (juce::jmin (colourMap, numColourMaps - 1));
    widget->setKeyIndex (globalKey);
    // setKeyIndex returns early when the global key equals the widget's initial 0, so this call
    // makes sure that spellingChanged runs for a new widget.
    widget->refreshSpelling();
    return widget;
}

void WidgetCanvas::addWidgetOfType (const juce::String& typeId)
{
    const auto* info = findWidgetType (typeId);
    if (info == nullptr)
        return;

    pushUndo();
    const auto w = (float) info->defaultWidth, h = (float) info->defaultHeight;
    // Centres the widget: 24 columns and a width of 6 give (24 - 6) / 2 = 9. For a widget wider
    // than the grid the centre is negative, and the limits collapse to 0, so it starts at the left
    // edge. Rows work the same way.
    const float gx = juce::jlimit (0.0f, juce::jmax (0.0f, (float) cols - w), ((float) cols - w) / 2.0f);
    const float gy = juce::jlimit (0.0f, juce::jmax (0.0f, (float) rows - h), ((float) rows - h) / 2.0f);

    auto* widget = createFrame (typeId, gx, gy, w, h, {});
    if (widget == nullptr)
        return;

    if (widgetDefaults)
        if (const auto* defaults = widgetDefaults (typeId))
        {
            // The widget's own settings are loaded first and the shared look attributes second, so
            // the look values in the defaults have the last word.
            widget->loadSettings (*defaults);
            applyLookAttributes (*widget, *defaults);
        }

    // createFrame appends to frames, so the last one is the frame just made.
    selectFrame (frames.getLast());
}

// Only attributes that are present are applied; the others leave the widget as it is. glowAmount
// is read only along with glowMode, and the current values serve as fallbacks. An empty font or
// accent that is present clears the widget's override.
void WidgetCanvas::applyLookAttributes (VizWidget& widget, const juce::XmlElement& e)
{
    if (e.hasAttribute ("font"))
        widget.setFont (e.getStringAttribute ("font"));
    if (e.hasAttribute ("glowMode"))
        widget.setGlow (layout::readInt (e, "glowMode", widget.glowMode), layout::readFloat (e, "glowAmount", widget.glowAmount));
    if (e.hasAttribute ("noteNames"))
        widget.setNoteNames (layout::readInt (e, "noteNames", widget.noteNames));
    if (e.hasAttribute ("accentPaint"))
        widget.setAccentPaint (e.getStringAttribute ("accentPaint"));
}

void WidgetCanvas::duplicateSelected()
{
    if (selection.isEmpty())
        return;
    pushUndo();

    const auto sources = selection;
    for (auto* source : sources)
    {
        if (! contains (source) || source->widget == nullptr)
            continue;
        const float gw = source->gw, gh = source->gh;
        // Places the copy one cell right and down, held inside the grid. With 12 columns and a
        // width of 4, a source at 8 would go to 9 but is held at 8, so a copy at the edge keeps
        // its column. The outer jmax covers a widget larger than the grid.
        const float gx = juce::jmax (0.0f, juce::jmin (source->gx + 1.0f, (float) cols - gw));
        const float gy = juce::jmax (0.0f, juce::jmin (source->gy + 1.0f, (float) rows - gh));

        auto& from = *source->widget;
        auto* copy = createFrame (source->typeId, gx, gy, gw, gh, from.fontName);
        if (copy == nullptr)
            continue;

        // Class-specific settings travel through XML. Glow, accent, naming and MIDI source are
        // shared base state and are copied by setters; the font was already given to createFrame.
        juce::XmlElement settings ("Widget");
        from.saveSettings (settings);
        copy->loadSettings (settings);
        copy->setGlow (from.glowMode, from.glowAmount);
        copy->setAccentPaint (from.accentPaintText);
        copy->setNoteNames (from.noteNames);
        copy->setMidiSource (from.midiSourceId, from.midiSourceName);
    }

    saveAndAnnounceLayout();
}

void WidgetCanvas::deleteSelected()
{
    if (selection.isEmpty())
        return;
    pushUndo();

    // The selection is copied and emptied before any deletion, so it holds no pointer to a deleted
    // frame when selectionChanged runs.
    const auto doomed = selection;
    selection.clear();
    for (auto* frame : doomed)
    {
        if (! contains (frame))
            continue;
        // A window must never outlive the widget it shows: dock the widget before it goes.
        if (frame->poppedOut)
            bringBack (frame);
        frames.removeObject (frame, true);
    }

    selectionChanged();
    saveAndAnnounceLayout();
}

void WidgetCanvas::clearFrames()
{
    // Pop-outs are docked first, since their windows borrow widgets that the frames are about to
    // delete. selectionChanged also runs before the deletion, so its listeners can let go of a
    // widget that still exists.
    bringAllBack();
    selection.clear();
    selectionChanged();
    frames.clear (true);
}

//==============================================================================
juce::Rectangle<int> WidgetCanvas::gridToPixels (const WidgetFrame& f) const
{
    return grid().toPixels ({ f.gx, f.gy, f.gw, f.gh });
}

// Works in two passes: anchored frames first take the column and width of the widget they are
// attached to, then all cells become pixels. An anchored frame keeps its own row and height, and
// an anchor uid that matches no other widget leaves the frame where it is.
void WidgetCanvas::layoutFrames()
{
    for (auto* frame : frames)
    {
        if (frame->widget == nullptr)
            continue;
        const auto anchor = frame->widget->getAnchorUid();
        if (anchor.isEmpty())
            continue;
        for (auto* other : frames)
            if (other != frame && other->widget != nullptr && other->widget->uid == anchor)
            {
                frame->gx = other->gx;
                frame->gw = other->gw;
                break;
            }
    }

    for (auto* frame : frames)
        frame->setBounds (insetByGutter (gridToPixels (*frame), gutter));

    particleLayer.setBounds (getLocalBounds());
}

void WidgetCanvas::setGutter (int px)
{
    gutter = juce::jlimit (0, 24, px);
    layoutFrames();
    repaint();
    saveLayoutFile();
}

// Changes only the dot spacing and the step of later snapped drags; frames already placed do not
// move, so no layout pass is needed.
void WidgetCanvas::setGridPx (int px)
{
    gridPx = juce::jlimit (8, 48, px);
    repaint();
}

//==============================================================================
void WidgetCanvas::selectFrame (WidgetFrame* frame)
{
    selection.clear();
    // A frame that is not on this canvas leaves the selection empty, and listeners are still told.
    if (contains (frame))
        selection.add (frame);
    selectionChanged();
}

void WidgetCanvas::toggleSelected (WidgetFrame* frame)
{
    if (! contains (frame))
        return;
    if (selection.contains (frame))
        selection.removeFirstMatchingValue (frame);
    else
        selection.add (frame);
    selectionChanged();
}

void WidgetCanvas::selectAll()
{
    selection.clear();
    for (auto* frame : frames)
        selection.add (frame);
    selectionChanged();
}

void WidgetCanvas::clearSelection()
{
    if (selection.isEmpty())
        return;
    selection.clear();
    selectionChanged();
}

void WidgetCanvas::selectionChanged()
{
    for (auto* frame : frames)
        frame->setSelected (selection.contains (frame));

    // Listeners hear of a widget only when exactly one frame is selected. None or several are both
    // reported through onSelectionCleared, so a group looks like no selection to them.
    if (selection.size() == 1 && selection.getFirst()->widget != nullptr)
    {
        auto* frame = selection.getFirst();
        if (onWidgetSelected)
            onWidgetSelected (frame->widget.get(), frame->typeId, frame->widget->fontName);
    }
    else if (onSelectionCleared)
    {
        onSelectionCleared();
    }
}

void WidgetCanvas::setEditMode (bool on)
{
    editMode = on;
    for (auto* frame : frames)
        frame->setEditMode (on);
    // Leaving edit mode drops the selection, so no frame stays marked as selected outside it.
    if (! on && ! selection.isEmpty())
    {
        selection.clear();
        selectionChanged();
    }
    if (onEditModeChanged)
        onEditModeChanged (on);
    repaint();
}

//==============================================================================
void WidgetCanvas::pressFrame (WidgetFrame* frame, const juce::ModifierKeys& mods)
{
    // A null frame stands for a press on nothing and clears the selection without opening a
    // checkpoint.
    if (frame == nullptr)
    {
        clearSelection();
        return;
    }
    if (! contains (frame))
        return;

    // Shift or Ctrl toggles the frame in the selection. A plain press on a frame that is already
    // selected falls through both branches, which keeps the group together so that it can be
    // dragged.
    if (mods.isShiftDown() || mods.isCtrlDown())
    {
        if (selection.contains (frame))
            selection.removeFirstMatchingValue (frame);
        else
            selection.add (frame);
        selectionChanged();
    }
    else if (! selection.contains (frame))
    {
        selectFrame (frame);
    }

    // Each selected frame records where it stood at the press. commitDrag measures the group's
    // movement from these cells, so they must be set after the selection is final.
    for (auto* f : selection)
    {
        f->groupDragBounds = f->getBounds();
        f->groupDragCell = { f->gx, f->gy };
    }
    beginGestureCheckpoint();
}

void WidgetCanvas::commitDrag (WidgetFrame* frame)
{
    if (! contains (frame))
        return;

    const bool snap = snapToGrid && ! frame->snapSuppressed;
    // An empty result leaves the cells unchanged, and layoutFrames below then returns the frame to
    // its old place.
    if (const auto r = grid().fromPixels (frame->getBounds(), snap, gridPx))
    {
        frame->gx = r->gx;
        frame->gy = r->gy;
        frame->gw = r->gw;
        frame->gh = r->gh;

        // The rest of the group follows only when dragZones is 0; otherwise the new cell applies
        // to the dragged frame alone.
        if (selection.size() > 1 && selection.contains (frame) && frame->dragZones == 0)
        {
            for (auto* other : selection)
            {
                if (other == frame)
                    continue;
                // Applies the dragged frame's shift to the other frame's starting cell: a drag
                // from column 2 to 5 moves a frame from 6 to 9. Each frame is then held inside the
                // grid separately, so with 12 columns and a width of 4 that frame stops at 8.
                const float nx = frame->gx - frame->groupDragCell.x + other->groupDragCell.x;
                const float ny = frame->gy - frame->groupDragCell.y + other->groupDragCell.y;
                other->gx = juce::jmax (0.0f, juce::jmin (nx, (float) cols - other->gw));
                other->gy = juce::jmax (0.0f, juce::jmin (ny, (float) rows - other->gh));
            }
        }
    }

    // Must precede the save, because it can also rewrite the columns and widths of anchored
    // frames.
    layoutFrames();
    saveLayoutFile();
    guides.clear();
    gapMarkers.clear();
    snapped = false;
    commitGestureCheckpoint();
    repaint();
    if (onLayoutChanged)
        onLayoutChanged();
}

// Ends a press that did not move anything: layoutFrames puts frames back on their unchanged cells,
// the drag guides go and the checkpoint is closed. The cells were not edited by a drag, so nothing
// is saved here.
void WidgetCanvas::commitClick (WidgetFrame*)
{
    layoutFrames();
    guides.clear();
    gapMarkers.clear();
    snapped = false;
    commitGestureCheckpoint();
    repaint();
}

//==============================================================================
bool WidgetCanvas::popOutsStayOnTop()
{
    // Inside a plug-in host a pop-out must stay above the host's windows.
    return juce::PluginHostType::getPluginLoadedAs() != juce::AudioProcessor::wrapperType_Standalone;
}

void WidgetCanvas::popOut (WidgetFrame* frame)
{
    if (! contains (frame) || frame->poppedOut)
        return;

    // A popped-out frame leaves the selection first, so group operations on the canvas no longer
    // include it.
    if (selection.contains (frame))
    {
        selection.removeFirstMatchingValue (frame);
        selectionChanged();
    }

    frame->poppedOut = true;
    frame->popBackButton.setVisible (true);

    auto* window = new WidgetPopOut (frame->displayName, frame->widget.get(), frame->getWidth(), frame->getHeight(),
                                     popOutsStayOnTop());
    juce::Component::SafePointer<WidgetCanvas> safeCanvas (this);
    juce::Component::SafePointer<WidgetFrame> safeFrame (frame);
    juce::Component::SafePointer<WidgetPopOut> safeWindow (window);
    // A close request is posted: by the time it runs the frame may be docked and out again in
    // another window, which this request must leave alone.
    window->onClose = [safeCanvas, safeFrame, safeWindow]
    {
        if (safeCanvas != nullptr && safeFrame != nullptr && safeWindow != nullptr
            && safeFrame->popOut == safeWindow.getComponent())
            safeCanvas->bringBack (safeFrame.getComponent());
    };
    // In its own window the widget takes its own clicks, whatever the canvas's edit mode.
    if (frame->widget != nullptr)
        frame->widget->setInterceptsMouseClicks (true, true);

    // popOuts owns the window, while the frame keeps a plain pointer that bringBack must reset
    // after deleting it.
    frame->popOut = window;
    popOuts.add (window);
    frame->refreshGearButton();
    frame->resized();
    frame->repaint();
}

// Reverses popOut and does nothing for a docked frame, so it may be called twice. The order
// matters: the widget is made a child of the frame again before its window is deleted.
void WidgetCanvas::bringBack (WidgetFrame* frame)
{
    if (! contains (frame) || ! frame->poppedOut)
        return;

    frame->poppedOut = false;
    frame->popBackButton.setVisible (false);
    if (frame->widget != nullptr)
    {
        frame->widget->setVisible (true);
        frame->addAndMakeVisible (*frame->widget);
        // Adding the widget back puts it above the frame's other children, so the gear button is
        // raised over it.
        frame->gearButton.toFront (false);
    }

    if (frame->popOut != nullptr)
    {
        popOuts.removeObject (frame->popOut, true);
        frame->popOut = nullptr;
    }

    // popOut made the widget take its own clicks; this applies the canvas's current edit mode,
    // which may have changed while the widget was out.
    frame->setEditMode (editMode);
    frame->repaint();
}

void WidgetCanvas::bringAllBack()
{
    juce::Array<WidgetFrame*> out;
    for (auto* frame : frames)
        if (frame->poppedOut)
            out.add (frame);
    for (auto* frame : out)
        bringBack (frame);
}

//==============================================================================
void WidgetCanvas::setGlobalKey (int key)
{
    // Kept for widgets created later, which createFrame sets to the same key. Each widget clamps
    // the index itself.
    globalKey = key;
    for (auto* frame : frames)
        if (frame->widget != nullptr)
            frame->widget->setKeyIndex (key);
}

// The first widget in frame order with a saved key wins. Since 0 is a valid key, only negative
// values count as none.
int WidgetCanvas::findStoredKey() const
{
    for (auto* frame : frames)
        if (frame->widget != nullptr)
        {
            const int key = frame->widget->getStoredKey();
            if (key >= 0)
                return key;
        }
    return -1;
}

std::vector<VizWidget*> WidgetCanvas::widgetsOfType (const juce::String& typeId)
{
    std::vector<VizWidget*> result;
    for (const auto& ref : findWidgetsOfType (typeId))
        result.push_back (ref.widget);
    return result;
}

WidgetFrame* WidgetCanvas::frameOf (const VizWidget* widget) const
{
    // The null test keeps a null argument from matching a frame that has no widget.
    for (auto* frame : frames)
        if (widget != nullptr && frame->widget.get() == widget)
            return frame;
    return nullptr;
}

// The result holds plain widget pointers, valid only until the frames they belong to are deleted.
std::vector<CanvasWidgetRef> WidgetCanvas::findWidgetsOfType (const juce::String& typeId)
{
    std::vector<CanvasWidgetRef> result;
    for (auto* frame : frames)
        if (frame->typeId == typeId && frame->widget != nullptr)
            result.push_back ({ frame->widget.get(), frame->widget->uid, frame->gx, frame->gy });
    return result;
}

VizWidget* WidgetCanvas::findWidgetByUid (const juce::String& uid)
{
    if (uid.isEmpty())
        return nullptr;
    for (auto* frame : frames)
        if (frame->widget != nullptr && frame->widget->uid == uid)
            return frame->widget.get();
    return nullptr;
}

void WidgetCanvas::layoutChanged()
{
    layoutFrames();
    saveAndAnnounceLayout();
}

//==============================================================================
void WidgetCanvas::resized()
{
    layoutFrames();
}

void WidgetCanvas::paint (juce::Graphics& g)
{
    if (paintBackdrop)
    {
        // Keeps clip, transform or colour changes made by the backdrop callback from affecting the
        // grid dots drawn after it.
        juce::Graphics::ScopedSaveState state (g);
        paintBackdrop (g);
    }
    if (! editMode)
        return;

    // Grid dots: a dark halo under a faint light dot at every snap step.
    const auto& p = themePalette();
    const int step = juce::jmax (gridPx, 8);
    const auto halo = juce::Colour (p.windowBackground).withAlpha ((juce::uint8) 0x73);
    const auto dot = juce::Colour (p.text).withAlpha ((juce::uint8) 0x6B);
    const int W = getWidth();
    // One row of dots is rendered to an image and reused for every row. It is rebuilt when the
    // step, width or either colour changes, so a theme change is picked up. With a step of 20 and
    // a width of 100, the dots stand at 20, 40, 60 and 80.
    if (gridRow.isNull() || gridRowStep != step || gridRowWidth != W || gridRowHalo != halo.getARGB() || gridRowDot != dot.getARGB())
    {
        // Dot centres at x = step, 2 step, ... below the width, and 2 px from the strip's top.
        gridRow = juce::Image (juce::Image::ARGB, juce::jmax (1, W), 4, true);
        juce::Graphics row (gridRow);
        for (int x = step; x < W; x += step)
        {
            row.setColour (halo);
            row.fillEllipse ((float) x - 1.65f, 2.0f - 1.65f, 3.3f, 3.3f);
            row.setColour (dot);
            row.fillEllipse ((float) x - 0.95f, 2.0f - 0.95f, 1.9f, 1.9f);
        }
        gridRowStep = step;
        gridRowWidth = W;
        gridRowHalo = halo.getARGB();
        gridRowDot = dot.getARGB();
    }
    const auto clip = g.getClipBounds();
    // The strip is 4 px high with its dots in the middle, so it covers y - 2 to y + 2, and rows
    // outside the clip are skipped.
    for (int y = step; y < getHeight(); y += step)
        if (y + 2 > clip.getY() && y - 2 < clip.getBottom())
            g.drawImageAt (gridRow, 0, y - 2);
}

// Alignment guides and gap markers are drawn here and not in paint, because the frames would
// otherwise cover them.
void WidgetCanvas::paintOverChildren (juce::Graphics& g)
{
    if (! editMode || (guides.empty() && gapMarkers.empty()))
        return;

    const auto accent = juce::Colour (themePalette().accent);
    g.setColour (accent);
    for (const auto& guide : guides)
    {
        if (guide.vertical)
            g.drawLine (guide.position, guide.start, guide.position, guide.end, 1.0f);
        else
            g.drawLine (guide.start, guide.position, guide.end, guide.position, 1.0f);
    }
    g.setColour (accent.withAlpha ((juce::uint8) 0xE6));
    for (const auto& m : gapMarkers)
        g.fillRoundedRectangle (m.x, m.y, 6.0f, 4.0f, 3.0f);
}

// Outside edit mode, a press on the empty canvas starts the long-press timer; releasing or
// dragging before it fires cancels it. In edit mode the same press clears the selection.
void WidgetCanvas::mouseDown (const juce::MouseEvent&)
{
    if (! editMode)
    {
        editModePending = true;
        startTimer (longPressMs);
    }
    else
    {
        clearSelection();
    }
}

void WidgetCanvas::mouseDrag (const juce::MouseEvent&)
{
    editModePending = false;
    stopTimer();
}

void WidgetCanvas::mouseUp (const juce::MouseEvent&)
{
    editModePending = false;
    stopTimer();
}

void WidgetCanvas::timerCallback()
{
    // JUCE timers repeat until stopped, so this makes the long press fire once. editMode is tested
    // again because it may have been switched on by other means while the timer ran.
    stopTimer();
    if (editModePending && ! editMode)
    {
        editModePending = false;
        setEditMode (true);
    }
}

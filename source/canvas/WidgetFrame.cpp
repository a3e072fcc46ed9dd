/*
 * Frames one widget on the canvas and turns mouse events on it into moves, resizes and callbacks.
 * Painting is a pair: paint sets the process-wide colour override, the children paint under it,
 * and paintOverChildren clears it. An edit-mode gesture starts in mouseDown, which stores the
 * bounds and edge zones that mouseDrag works from, and ends in mouseUp. The poppedOut flag
 * switches layout, painting and double-clicks to the placeholder's behaviour.
 */
#include "canvas/WidgetFrame.h"

#include "look/ColourOverride.h"
#include "look/Fonts.h"
#include "look/ThemePalette.h"

// A negative glowMode takes both the switch and the amount from the theme. Otherwise only 1 turns
// the glow on, so 0 or 2 means off, and the amount is the widget's own. The accent comes from the
// widget in either case.
void beginWidgetColourOverride (const VizWidget& widget)
{
    const auto& p = themePalette();
    const bool follow = widget.glowMode < 0;
    setColourOverride (follow ? p.glowEnabled : widget.glowMode == 1,
                       follow ? p.glowAmount : widget.glowAmount,
                       widget.effectiveAccent());
}

WidgetFrame::WidgetFrame (std::unique_ptr<VizWidget> w, juce::String type, juce::String name, int minW, int minH)
    : typeId (std::move (type)),
      displayName (std::move (name)),
      minWidth (minW),
      minHeight (minH),
      widget (std::move (w))
{
    // Both buttons are added hidden; refreshGearButton decides later when the gear shows.
    addChildComponent (popBackButton);
    addChildComponent (gearButton);
    popBackButton.onClick = [this]
    {
        if (onBringBack)
            onBringBack (this);
    };
    gearButton.onClick = [this]
    {
        if (onOpenSettings)
            onOpenSettings (this);
    };

    if (widget != nullptr)
    {
        addAndMakeVisible (*widget);
        // Events heard this way carry the widget or one of its children as eventComponent, which
        // is why the press, drag and release handlers compare it with this.
        widget->addMouseListener (this, true);
        // The widget was added after the gear and would otherwise cover it.
        gearButton.toFront (false);
    }
}

WidgetFrame::~WidgetFrame()
{
    // The widget must drop its pointer to this listener first. Resetting it in the body lets its
    // destructor run while the frame's members still exist.
    if (widget != nullptr)
        widget->removeMouseListener (this);
    widget.reset();
}

// In a 100 x 60 frame the point (95, 3) gives right and top, 2 | 4 = 6. In a frame 16 px high, y =
// 8 sets both top and bottom.
int WidgetFrame::zonesAt (juce::Point<int> p, int width, int height)
{
    int zones = 0;
    if (p.x <= 8)          zones |= zoneLeft;
    if (p.x >= width - 8)  zones |= zoneRight;
    if (p.y <= 8)          zones |= zoneTop;
    if (p.y >= height - 8) zones |= zoneBottom;
    return zones;
}

juce::MouseCursor::StandardCursorType WidgetFrame::cursorForZones (int zones)
{
    const bool l = (zones & zoneLeft) != 0, r = (zones & zoneRight) != 0;
    const bool t = (zones & zoneTop) != 0, b = (zones & zoneBottom) != 0;
    // Corners come first, since a corner would also pass the single-edge tests below.
    if (l && t) return juce::MouseCursor::TopLeftCornerResizeCursor;
    if (r && t) return juce::MouseCursor::TopRightCornerResizeCursor;
    if (l && b) return juce::MouseCursor::BottomLeftCornerResizeCursor;
    if (r && b) return juce::MouseCursor::BottomRightCornerResizeCursor;
    if (l || r) return juce::MouseCursor::LeftRightResizeCursor;
    if (t || b) return juce::MouseCursor::UpDownResizeCursor;
    return juce::MouseCursor::DraggingHandCursor;
}

void WidgetFrame::setEditMode (bool on)
{
    editMode = on;
    // While popped out, the widget sits in another window and keeps its clicks and bounds; only
    // the flag is stored. Docked, the inset depends on the mode, so the layout has to run again
    // although the frame's size is unchanged.
    if (! poppedOut)
    {
        if (widget != nullptr)
            widget->setInterceptsMouseClicks (! on, ! on);
        resized();
    }
    refreshGearButton();
    repaint();
}

void WidgetFrame::setSelected (bool isSelected)
{
    if (selected == isSelected)
        return;
    selected = isSelected;
    refreshGearButton();
    repaint();
}

void WidgetFrame::refreshGearButton()
{
    gearButton.setVisible (editMode && selected && ! poppedOut && getWidth() >= 66 && getHeight() >= 44);
}

void WidgetFrame::resized()
{
    const int w = getWidth(), h = getHeight();
    if (! poppedOut)
    {
        // In edit mode a 100 x 60 frame gives its widget 98 x 58, one pixel in from each side.
        const int inset = editMode ? 1 : 0;
        if (widget != nullptr)
            widget->setBounds (inset, inset, juce::jmax (0, w - 2 * inset), juce::jmax (0, h - 2 * inset));
        gearButton.setBounds (w - 30, 8, 22, 22);
        refreshGearButton();
    }
    else
    {
        // A 140 x 90 placeholder gets a button of 116 x 30 at (12, 53), just under the title,
        // which ends at the middle line.
        const int bw = juce::jlimit (96, 150, w - 24);
        const int bh = juce::jlimit (0, 30, h - 8);
        popBackButton.setBounds ((w - bw) / 2, h / 2 + juce::jmin (h / 6, 8), bw, bh);
    }
}

void WidgetFrame::paint (juce::Graphics& g)
{
    if (widget != nullptr)
        beginWidgetColourOverride (*widget);

    if (! poppedOut)
        return;

    const auto& p = themePalette();
    const int w = getWidth(), h = getHeight();
    g.setColour (juce::Colour (p.frameBorder));
    g.drawRoundedRectangle (2.0f, 2.0f, (float) juce::jmax (0, w - 4), (float) juce::jmax (0, h - 4), 6.0f, 1.2f);

    g.setColour (juce::Colour (p.iconFaint));
    g.setFont (uiFont (12.0f, 400));
    g.drawText (juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x97  ")) + displayName
                    + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 popped out")),
                juce::Rectangle<int> (0, 0, w, h - h / 2), juce::Justification::centredBottom, true);
}

void WidgetFrame::paintOverChildren (juce::Graphics& g)
{
    // This has to come before the early return, or outside edit mode the override would carry over
    // to whatever paints next.
    clearColourOverride();
    if (! editMode)
        return;

    const auto& p = themePalette();
    const float w = (float) juce::jmax (0, getWidth() - 2), h = (float) juce::jmax (0, getHeight() - 2);
    const auto outline = juce::Rectangle<float> (1.0f, 1.0f, w, h);

    if (selected)
    {
        const auto accent = juce::Colour (p.accent);
        g.setColour (accent.withAlpha ((juce::uint8) 46));
        // The faint halo is centred half a pixel outside the frame, from -0.5 to 100.5 for a width
        // of 100, and goes first so that the solid outline lies on top.
        g.drawRoundedRectangle (-0.5f, -0.5f, w + 3.0f, h + 3.0f, 5.0f, 3.0f);
        g.setColour (accent);
        g.drawRoundedRectangle (outline, 4.0f, 1.5f);
    }
    else
    {
        // The theme's "disabled" role carries the hover-outline tone (40FFFFFF / 55000000).
        g.setColour (juce::Colour (hovered ? p.disabled : p.frameBorder));
        g.drawRoundedRectangle (outline, 4.0f, 1.0f);
    }
}

void WidgetFrame::mouseMove (const juce::MouseEvent& e)
{
    if (! editMode)
    {
        setMouseCursor (juce::MouseCursor::NormalCursor);
        return;
    }
    // The event may be in the coordinates of the widget or its child, so it is converted before
    // the zones are tested.
    const auto local = e.getEventRelativeTo (this).getPosition();
    setMouseCursor (cursorForZones (zonesAt (local, getWidth(), getHeight())));
}

void WidgetFrame::mouseEnter (const juce::MouseEvent&)
{
    if (editMode && ! hovered)
    {
        hovered = true;
        repaint();
    }
}

void WidgetFrame::mouseExit (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::NormalCursor);
    // Cleared whatever the mode, so a hover begun in edit mode does not outlast it.
    if (hovered)
    {
        hovered = false;
        repaint();
    }
}

void WidgetFrame::mouseDown (const juce::MouseEvent& e)
{
    // Every press starts with no gesture, so one that returns early below leaves the drag and
    // release handlers idle.
    gestureActive = false;

    if (e.mods.isPopupMenu())
    {
        if (onContextMenu)
        {
            // Docked, the point is taken in the frame's own coordinates; popped out, the widget
            // lives in another window, so its own coordinates stand in for the frame's.
            const bool docked = e.eventComponent == this || isParentOf (e.eventComponent);
            const auto local = docked ? e.getEventRelativeTo (this).getPosition() : e.getPosition();
            // Adding the frame's position gives a point in its parent: (10, 20) in a frame at
            // (200, 100) is reported as (210, 120).
            onContextMenu (this, local + getPosition());
        }
        return;
    }

    if (! editMode || poppedOut || e.eventComponent != this)
        return;

    if (onPressed)
        onPressed (this, e.mods);

    // Read after onPressed, so a change of bounds made by that callback is the starting point.
    boundsAtPress = getBounds();
    dragZones = zonesAt (e.getPosition(), getWidth(), getHeight());
    gestureActive = true;
    if (dragZones == 0)
        dragger.startDraggingComponent (this, e);
}

void WidgetFrame::mouseDrag (const juce::MouseEvent& e)
{
    if (! editMode || ! gestureActive || e.eventComponent != this)
        return;

    // Updated before onDragging so the callback sees the current Ctrl state; mouseUp leaves it, so
    // onMoveFinished sees that of the last drag.
    snapSuppressed = e.mods.isCtrlDown();

    if (dragZones != 0)
    {
        const auto offset = e.getOffsetFromDragStart();
        // Each event starts again from the bounds at the press, since the offset is the total
        // since then and would otherwise add up.
        int left = boundsAtPress.getX(), top = boundsAtPress.getY();
        int right = boundsAtPress.getRight(), bottom = boundsAtPress.getBottom();

        // The opposite edge stays put and at least 20 x 16 px remain: with edges at 100 and 200,
        // dragging the left one by 95 stops at 180.
        if ((dragZones & zoneLeft) != 0)   left = juce::jmin (right - 20, left + offset.x);
        if ((dragZones & zoneRight) != 0)  right = juce::jmax (left + 20, right + offset.x);
        if ((dragZones & zoneTop) != 0)    top = juce::jmin (bottom - 16, top + offset.y);
        if ((dragZones & zoneBottom) != 0) bottom = juce::jmax (top + 16, bottom + offset.y);

        setBounds (left, top, right - left, bottom - top);
    }
    else
    {
        dragger.dragComponent (this, e, nullptr);
    }

    if (onDragging)
        onDragging (this);
}

void WidgetFrame::mouseUp (const juce::MouseEvent& e)
{
    if (! editMode || ! gestureActive || e.eventComponent != this)
        return;
    gestureActive = false;

    // Resizes end in onMoveFinished too. A drag is not reported as a click, even when
    // onMoveFinished is empty.
    if (e.mouseWasDraggedSinceMouseDown())
    {
        if (onMoveFinished)
            onMoveFinished (this);
    }
    else if (onClicked)
    {
        onClicked (this);
    }
}

void WidgetFrame::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (poppedOut)
    {
        if (! onBringBack)
            return;
        // A double-click on the widget itself arrives from inside its pop-out window, which
        // bringing it back deletes: let that window finish handling the click first.
        if (e.eventComponent == this || isParentOf (e.eventComponent))
            onBringBack (this);
        else
            juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<WidgetFrame> (this)]
            {
                // By the time this runs the frame may be deleted or already docked again, so
                // everything is checked anew.
                if (safe != nullptr && safe->poppedOut && safe->onBringBack)
                    safe->onBringBack (safe.getComponent());
            });
    }
    else if (editMode && onOpenSettings)
    {
        onOpenSettings (this);
    }
}

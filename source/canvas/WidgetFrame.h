#pragma once

#include "canvas/FrameButtons.h"
#include "canvas/VizWidget.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class WidgetPopOut;

/** The canvas's holder of one widget. It owns the widget, carries its place on the grid, draws
    the edit-mode outline and selection, turns edit-mode gestures into moves and resizes, and
    stands in as a placeholder while the widget is shown in a pop-out window.

    The canvas creates and deletes frames, fills every callback, and performs popping out and
    bringing back; the frame only reports. Message thread only. */
class WidgetFrame : public juce::Component
{
public:
    /** Takes the widget, shows it, and listens to its (and its children's) mouse events, so that
        right presses on the widget reach onContextMenu outside edit mode too. */
    WidgetFrame (std::unique_ptr<VizWidget> widget, juce::String typeId, juce::String displayName,
                 int minWidth, int minHeight);
    ~WidgetFrame() override;

    /** Edge bits of the edit-mode hit zones. */
    enum Zone
    {
        zoneLeft = 1,
        zoneRight = 2,
        zoneTop = 4,
        zoneBottom = 8
    };

    /** The zones of a point in a frame of that size: within 8 px of an edge. */
    static int zonesAt (juce::Point<int> p, int width, int height);

    /** The resize cursor for a set of zones; the dragging hand for none. */
    static juce::MouseCursor::StandardCursorType cursorForZones (int zones);

    /** Stores the mode; while docked, the widget stops taking clicks in edit mode so every press
        lands on the frame. */
    void setEditMode (bool on);
    void setSelected (bool isSelected);
    /** The gear shows only on a selected, docked frame in edit mode of at least 66 x 44 px. */
    void refreshGearButton();

    void resized() override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;

    juce::String typeId;
    juce::String displayName;
    float gx = 0.0f, gy = 0.0f, gw = 1.0f, gh = 1.0f;
    int minWidth = 1, minHeight = 1;
    bool snapSuppressed = false;
    bool poppedOut = false;
    WidgetPopOut* popOut = nullptr; // owned by the canvas
    std::function<void (WidgetFrame*)> onBringBack;
    PopBackButton popBackButton;
    WidgetGearButton gearButton;
    juce::Rectangle<int> groupDragBounds;
    juce::Point<float> groupDragCell;
    std::function<void (WidgetFrame*)> onMoveFinished;
    std::function<void (WidgetFrame*, const juce::ModifierKeys&)> onPressed;
    std::function<void (WidgetFrame*)> onDragging;
    std::function<void (WidgetFrame*)> onClicked;
    std::function<void (WidgetFrame*)> onOpenSettings;
    std::function<void (WidgetFrame*, juce::Point<int>)> onContextMenu;
    bool selected = false;
    bool hovered = false;
    std::unique_ptr<VizWidget> widget;
    bool editMode = false;
    int dragZones = 0;
    juce::Rectangle<int> boundsAtPress;
    juce::ComponentDragger dragger;

private:
    void beginColourOverride() const;
    /** True between an edit-mode press that the frame took and the release. */
    bool gestureActive = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WidgetFrame)
};

/** Sets the process-wide colour override for a widget about to paint: its glow (or the app's
    when it follows the app) and its effective accent. */
void beginWidgetColourOverride (const VizWidget& widget);

#pragma once

#include "canvas/CanvasGeometry.h"
#include "canvas/CanvasPicture.h"
#include "canvas/CanvasHost.h"
#include "canvas/EffectsSwitches.h"
#include "fx/ParticleLayer.h"
#include "canvas/VizWidget.h"
#include "canvas/WidgetFrame.h"
#include "canvas/WidgetPopOut.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

/** A line the canvas shows while a frame is dragged (canvas pixels). */
struct SnapGuide
{
    bool vertical = false;
    float position = 0.0f, start = 0.0f, end = 0.0f;
};

/** A line a dragged frame may snap to: its position along the axis and its extent across. */
struct SnapCandidate
{
    float position = 0.0f, start = 0.0f, end = 0.0f;
};

/** A small mark in an equal gap between frames (canvas pixels; always 6 x 4). */
struct GapMarker
{
    float x = 0.0f, y = 0.0f, width = 6.0f, height = 4.0f;
};

/** The surface on which the widgets stand. It owns one frame per widget in z-order (first is
    the bottom), places every frame on a grid of cols x rows cells that follows its size, keeps
    the selection and edit mode, turns frame gestures into moves, resizes and selections, pops
    widgets out into windows and back, and keeps the particle layer above every frame.

    It knows no widget class (widgets come from the factory) and nothing of the editor: the editor
    fills the callback members right after constructing it, for example

        canvas = std::make_unique<WidgetCanvas> (makeWidgetFactory (processor, repaintCanvas));
        canvas->writeLayoutAttributes = [this] (juce::XmlElement& root, bool forFile) { ... };
        canvas->readLayoutAttributes = [this] (const juce::XmlElement& root) { ... };
        canvas->onLayoutSize = [this] (int w, int h) { ... };
        canvas->onLayoutChanged = [this] { ... mark the preset dirty ... };
        canvas->onWidgetSelected = ...; canvas->onSelectionCleared = ...; canvas->onEditModeChanged = ...;
        addAndMakeVisible (*canvas);

    and clears them in its destructor. Message thread only. */
class WidgetCanvas : public juce::Component,
                     private juce::Timer,
                     public CanvasHost
{
public:
    explicit WidgetCanvas (WidgetFactory factory);
    ~WidgetCanvas() override;

    //==============================================================================
    // Callbacks to the editor; each is skipped while empty.
    std::function<void (bool)> onEditModeChanged;
    std::function<void()> onLayoutChanged;
    std::function<void (VizWidget*, const juce::String& typeId, const juce::String& fontName)> onWidgetSelected;
    std::function<void()> onSelectionCleared;
    std::function<void (VizWidget*, const juce::String& typeId, const juce::String& fontName)> onOpenSettings;
    std::function<void (juce::XmlElement&, bool forFile)> writeLayoutAttributes;
    std::function<void (const juce::XmlElement&)> readLayoutAttributes;
    std::function<void (int, int)> onLayoutSize;
    std::function<void (int)> onSetGlobalKey;
    std::function<void (const VizWidget::ChordLabelRequest&)> onChordLabelRequest;
    std::function<void (const juce::String& typeId, const juce::XmlElement&)> onSaveWidgetDefaults;
    std::function<const juce::XmlElement* (const juce::String& typeId)> widgetDefaults;
    /** The backdrop under the grid and the frames (the canvas colour and picture): backdropLook
        says what it paints now, paintBackdrop paints it over the canvas's bounds. The canvas keeps
        its picture between paints and paints it anew when the look changes. */
    std::function<CanvasBackdropLook()> backdropLook;
    std::function<void (juce::Graphics&)> paintBackdrop;

    int pitchBend = 0, modWheel = 0;
    WidgetFactory widgetFactory;
    juce::OwnedArray<WidgetFrame> frames;
    Fx::ParticleLayer particleLayer;
    juce::OwnedArray<WidgetPopOut> popOuts;
    juce::Array<WidgetFrame*> selection;
    int cols = 12, rows = 8;
    bool snapToGrid = true;
    int gridPx = 24;
    int gutter = 0;
    std::vector<SnapGuide> guides;
    std::vector<GapMarker> gapMarkers;
    bool snapped = false;
    int documentWidth = 0, documentHeight = 0;
    int colourMap = -1;  // colour map given to new widgets; -1 none
    int globalKey = 0;   // key index given to new widgets
    bool editMode = false;
    bool editModePending = false;

    static constexpr int longPressMs = 550;

    //==============================================================================
    // Frames.
    /** Makes a widget of that type in a new topmost frame at the grid rectangle; null when the
        factory does not know the type. Saves nothing and takes no undo step. */
    VizWidget* createFrame (const juce::String& typeId, float gx, float gy, float gw, float gh,
                            const juce::String& fontName);
    /** Adds a widget of a known type at its default size, centred, and selects it. */
    void addWidgetOfType (const juce::String& typeId);
    /** Copies every selected frame one cell down and right, with its settings and MIDI source. */
    void duplicateSelected();
    /** Deletes the selected frames; a popped-out one is brought back first. */
    void deleteSelected();
    /** Brings every widget back, clears the selection and deletes every frame. */
    void clearFrames();
    /** font, glowMode (with glowAmount), noteNames and accentPaint of the element, where present. */
    void applyLookAttributes (VizWidget& widget, const juce::XmlElement& element);

    //==============================================================================
    // Geometry.
    CanvasGrid grid() const { return { getWidth(), getHeight(), cols, rows }; }
    juce::Rectangle<int> gridToPixels (const WidgetFrame& frame) const;
    /** Anchored widgets take their anchor's columns; every frame gets its gutter-inset bounds. */
    void layoutFrames();
    void setGutter (int px);
    void setGridPx (int px);

    //==============================================================================
    // Selection and edit mode.
    void selectFrame (WidgetFrame* frame);
    void toggleSelected (WidgetFrame* frame);
    void selectAll();
    void clearSelection();
    /** Pushes the selection into the frames and tells the editor (exactly one, or not). */
    void selectionChanged();
    void setEditMode (bool on);

    //==============================================================================
    // Frame gestures.
    void pressFrame (WidgetFrame* frame, const juce::ModifierKeys& mods);
    /** After every drag step of a frame (which has moved or resized itself): anchored frames
        follow; in edit mode without grid snapping or Ctrl, edges and centres snap to the canvas
        and the other frames within 6 px (with guides), a frame between two neighbours whose gaps
        differ by at most 12 px is centred (with gap markers), and nearly equal sizes become
        equal; a moved group follows pixel for pixel. */
    void dragStep (WidgetFrame* frame);
    /** The offset that moves the nearest tested of a, b, c onto the nearest candidate within
        6 px, or 0; ties go to the earlier candidate, then to a before b before c. A snap adds
        the candidate's guide and sets snapped. */
    float nearestSnap (const std::vector<SnapCandidate>& candidates, bool vertical, float a, float b, float c,
                       bool testA, bool testB, bool testC);
    /** Turns the released pixel bounds into the grid rectangle (snapped unless Ctrl was held) and
        moves the rest of a dragged group by the same cells. */
    void commitDrag (WidgetFrame* frame);
    void commitClick (WidgetFrame* frame);
    /** Shows the frame's menu at the mouse; its result reaches handleFrameMenu later, unless the
        canvas is gone by then. */
    void showFrameMenu (WidgetFrame* frame, juce::Point<int> point);

    //==============================================================================
    // Arrangement (the edit bar's commands); each is one undo step, saves and reports.
    /** Every frame into a near-square table of equal cells in reading order, 85 % of a cell
        each (at least its minimum size). */
    void tidyUp();
    /** Every frame's centre spread evenly along the axis (0 horizontal, 1 vertical). */
    void distribute (int axis);
    /** The selected frames against the canvas: 0 left, 1 centre, any other value right. */
    void alignSelected (int mode);

    //==============================================================================
    // Pop-out windows.
    void popOut (WidgetFrame* frame);
    void bringBack (WidgetFrame* frame);
    void bringAllBack();
    bool hasPopOuts() const { return ! popOuts.isEmpty(); }

    //==============================================================================
    // The frame step and the snapshot broadcast (the editor's tick drives both).
    /** Once per display frame, after pitchBend and modWheel were set: every showing widget takes
        its own snapshot (own MIDI source), its bend and wheel (its input's, else the canvas's)
        and its tick, in frame order; then the effects step. Hidden widgets and widgets in a
        minimised window are not advanced. */
    void tick();
    /** No widget with its own MIDI source waits on a hold filter's timer (a thinning chord's
        150 ms, a kept bass): until then its frames must run, or the change shows a slow tick late. */
    bool ownSourcesSettled() const;
    /** Hands every widget without an own MIDI source (popped-out and hidden ones included) the
        held snapshot when it shows held chords and is the chord label or hold applies to every
        widget, else the live one; a change of the performer track it shows refreshes its
        accent. Then the note bursts of the live snapshot. */
    void broadcastSnapshot (const MusicSnapshot& live, const MusicSnapshot& held);

    /** Stores the colour map for new widgets; 0 or more also goes to every widget. Saves. */
    void setColourMapAll (int index);
    void refreshFonts();
    void refreshSpelling();
    void refreshAccents();
    void repaintAll();

    /** The inspector's setters for the one selected widget; nothing unless exactly one frame is
        selected. Each takes a coalesced undo step, applies, saves and reports the change. */
    void setSelectedFont (const juce::String& name);
    void setSelectedGlow (int mode, float amount);
    void setSelectedNoteNames (int naming);
    void setSelectedAccentPaint (const juce::String& text);
    void setSelectedMidiSource (const juce::String& id, const juce::String& name);
    /** The selected widget's settings and look, without its instance settings, as its type's
        defaults (through onSaveWidgetDefaults). No undo step, nothing saved here. */
    void saveSelectedAsDefault();

    //==============================================================================
    // The effects feed (key glows, chord links and note bursts for the particle layer).
    void emitChordEffects();
    void emitNoteBursts (const MusicSnapshot& snapshot);
    /** Each showing docked widget's distance to the canvas top, or to the nearest widget above
        it that covers at least a fifth of its width. */
    void computeHeadroom();
    /** computeHeadroom when the docked widgets, their places or the canvas size changed since
        the last pass. */
    void updateHeadroomIfMoved();

    MusicSnapshot effectsSnapshot;
    std::vector<int> lastBurstHeld;
    int lastBurstRoot = -1;
    double lastEffectsTime = 0.0;
    /** The developer switches; the process's (read once from the environment) from the first
        tick on unless set before it. */
    std::optional<EffectsSwitches> effectsSwitches;
    /** The effects' clock in milliseconds; JUCE's high-resolution counter when empty. */
    std::function<double()> effectsClock;

    //==============================================================================
    // Keys and lookups.
    /** Stores the key unclamped; every widget clamps it to the key table. */
    void setGlobalKey (int key);
    /** The first stored key (frame order) of 0 or more; -1 when no widget has one. */
    int findStoredKey() const;
    std::vector<VizWidget*> widgetsOfType (const juce::String& typeId);
    WidgetFrame* frameOf (const VizWidget* widget) const;

    std::vector<CanvasWidgetRef> findWidgetsOfType (const juce::String& typeId) override;
    VizWidget* findWidgetByUid (const juce::String& uid) override;
    void layoutChanged() override;

    //==============================================================================
    // The layout document.
    /** The canvas's grid and widgets as a new document, then the editor's attributes. */
    std::unique_ptr<juce::XmlElement> writeLayout (bool forFile);
    /** Replaces the canvas content with the document's widgets, then hands the root to the
        editor; damaged values are clamped or replaced by their defaults. */
    void readLayout (const juce::XmlElement& document, bool applySize);
    /** True while readLayout applies a document: nothing is saved until the whole document is in
        (the editor's reader sets the gutter before the window has its size). */
    bool isApplyingDocument() const noexcept { return documentDepth > 0; }
    /** True while undo or redo applies a snapshot: the editor's own settings stay as they are. */
    bool isApplyingSnapshot() const noexcept { return snapshotDepth > 0; }

    //==============================================================================
    // The layout store (layout.xml and the presets; see LayoutStore.h for the files).
    /** Writes "layout.xml", then refreshes savedLayoutText (also when the write failed). A
        failed write keeps the old file and tells the user through onUserMessage (once until a
        save succeeds again). */
    bool saveLayoutFile();
    /** Reads "layout.xml" (start-up); true when it was read and left at least one widget. */
    bool loadLayoutFile();
    /** Replaces the layout with the preset and saves "layout.xml"; the history starts anew.
        False (canvas untouched) when the preset is missing or unreadable, with the reason. */
    bool loadPreset (const juce::String& name, juce::String* failureReason = nullptr);
    /** Writes the current layout as a preset under its stored name (see presetStoredName). False
        with the reason, and nothing replaced, for a name without a stored name or a failed
        write. */
    bool savePreset (const juce::String& name, juce::String* failureReason = nullptr);
    /** The built-in six widgets on the current grid; the history starts anew; nothing saved. */
    void loadDefaultLayout();

    /** The layout text as of the last save or load (what a coalesced undo step restores). */
    juce::String savedLayoutText;
    /** A sentence with its remedy for the user (a failed save); the editor shows it as a toast. */
    std::function<void (const juce::String&)> onUserMessage;

    //==============================================================================
    // Undo and redo of whole layouts (grid and widgets; the editor's settings stay).
    static constexpr int maxUndoSteps = 50;
    static constexpr juce::uint32 coalesceWindowMs = 1500;

    /** Before a structural change: the current layout goes on the undo stack. */
    void pushUndo();
    /** Before or after a setting change: the last saved layout goes on the stack once per burst
        of changes less than 1500 ms apart. */
    void pushUndoCoalesced();
    /** At a press that may move or resize frames, and at the end of that gesture: one step,
        only when the gesture changed the layout. */
    void beginGestureCheckpoint();
    void commitGestureCheckpoint();
    void undo();
    void redo();
    void clearUndoHistory();
    bool canUndo() const { return ! undoStack.isEmpty(); }
    bool canRedo() const { return ! redoStack.isEmpty(); }

    juce::StringArray undoStack, redoStack;
    juce::uint32 lastCoalescedEdit = 0;
    juce::String gestureBaselineText;
    bool gestureArmed = false;
    /** The millisecond counter of the coalescing; JUCE's when empty. */
    std::function<juce::uint32()> millisecondClock;

    //==============================================================================
    // Z-order and the frame menu.
    enum ZOrderMove
    {
        bringToFront = 0,
        bringForward = 1,
        sendBackward = 2,
        sendToBack = 3
    };
    /** Moves the frame in the z-order (one undo step when it moves), re-stacks, saves. */
    void moveInZOrder (WidgetFrame* frame, int kind);
    /** Every selected frame in turn; to the front and forward the topmost goes first. */
    void moveSelectionInZOrder (int kind);
    /** The frame's context menu: pop out or bring back, the z-order moves, "Select behind". */
    juce::PopupMenu buildFrameMenu (WidgetFrame* frame, juce::Point<int> point);
    /** The frames under the point other than this one, topmost first (the "Select behind" list). */
    juce::Array<WidgetFrame*> framesBehind (WidgetFrame* frame, juce::Point<int> point) const;
    void handleFrameMenu (int result, WidgetFrame* frame, juce::Point<int> point);

    //==============================================================================
    void resized() override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    void timerCallback() override;
    void runEffectsStep();
    juce::String currentLayoutText();
    void pushWithCap (const juce::String& text);
    void applySnapshot (const juce::String& text);
    /** Saves "layout.xml" and tells the owner through onLayoutChanged: the close of a user edit. */
    void saveAndAnnounceLayout();
    /** Undo or redo: moves the current layout onto `to` and applies the newest step of `from`. */
    void stepHistory (juce::StringArray& from, juce::StringArray& to);
    void restack();
    void finishArrangement();
    std::vector<SnapCandidate> snapXs, snapYs; // the drag step's candidates, storage kept
    /** One row of grid dots, drawn once per row: thousands of small ellipses per paint are far
        too slow on the software renderer, and the strip blends only the pixels near the dots. */
    juce::Image gridRow;
    int gridRowStep = 0, gridRowWidth = 0;
    juce::uint32 gridRowHalo = 0, gridRowDot = 0;
    bool lastSaveFailed = false;
    int documentDepth = 0, snapshotDepth = 0;
    /** Set when layout.xml could not be read nor moved aside: it is never overwritten. */
    bool layoutFileKeptUnreadable = false;
    double effectsNowMs() const;
    /** Not popped out, showing, and without an own MIDI source. */
    bool takesPartInEffects (const WidgetFrame& frame) const;
    /** Lets every widget that takes part in the effects collect its emitters (collect (widget,
        out)) and hands each to emit, moved into the canvas's coordinates. */
    template <typename Collect, typename Emit>
    void forEachEffectsEmitter (Collect&& collect, Emit&& emit);
    template <typename Apply>
    void applyToSelected (Apply&& apply);
    std::vector<ParticleEmitter> emitterScratch;
    std::vector<std::pair<VizWidget*, juce::Rectangle<float>>> headroomScratch; // reused every frame
    juce::uint64 headroomLayoutHash = 0;
    /** Whether the canvas shows, found once per tick: visible up to its window (local flags)
        and the window not minimised. Before the first tick every check asks for itself. */
    bool canvasShownThisTick = false;
    bool canvasShownKnown = false;
    /** isShowing without a round trip to the window system on most ticks: the window's
        minimised state is asked at most every 250 ms (a restored window's widgets resume their
        animations within that); the visibility flags every time. */
    bool showingThisTick();
    const juce::ComponentPeer* minimisedPeer = nullptr;
    bool peerMinimised = false;
    double minimisedAskedMs = -1.0e9;
    bool canvasShows() const { return canvasShownKnown ? canvasShownThisTick : isShowing(); }
    /** The widget shows: a popped-out one asks its own window, a docked one is visible up to
        the canvas while the canvas shows. */
    bool widgetShows (const WidgetFrame& frame) const;
    /** The frame's widget when it is docked (not popped out) and showing, else null. */
    VizWidget* dockedShowingWidget (const WidgetFrame& frame) const;
    bool contains (const WidgetFrame* frame) const { return frame != nullptr && frames.contains (frame); }
    static bool popOutsStayOnTop();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WidgetCanvas)
};

/** The document that undo and redo apply: the snapshot's grid size and widgets with the current
    document's other root attributes and non-widget children. */
std::unique_ptr<juce::XmlElement> mergeLayouts (const juce::XmlElement& snapshot, const juce::XmlElement& current);

/** The root attributes that "New layout" takes from the default preset. */
const juce::StringArray& presetLookAttributes();

/** Gives the canvas the look of a preset (theme, accent, background, fonts, UI size, gutter,
    colour map) through the editor's attribute reader; its widgets, grid and audio sources stay.
    Nothing for an empty name, a missing or unreadable preset, or without the reader. */
void applyPresetLook (WidgetCanvas& canvas, const juce::String& name);

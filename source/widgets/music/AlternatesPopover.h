#pragma once

#include <limits>

#include "theory/ChordDefinition.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/** What a chord widget asks the editor to do with a chord label (the action codes of
    VizWidget::ChordLabelRequest). */
namespace ChordLabelAction
{
enum : int
{
    create = 0,
    edit = 1,
    save = 2,
    disable = 3,
    openSettings = 4
};
} // namespace ChordLabelAction

/** The panel that lists the readings of the sounding chord (the user's labels for the shape and
    the identifier's readings), marks the one shown, and reports the one the player picks, or
    "add label", "edit label" or "chord definitions". Shown in a juce::CallOutBox, which owns it;
    the choice is reported after the box has closed, through the message loop. */
class AlternatesPopover : public juce::Component
{
public:
    /** One row of the list. */
    struct Reading
    {
        juce::String name;
        juce::String tag;                      // "YOURS", "OFF", "DETECTED" or empty
        juce::uint32 tagColour = defaultTagColour();
        ChordDefinition definition;            // what choosing the row passes on
        int action = ChordLabelAction::save;   // save or disable
        bool current = false;                  // the reading the widget shows
        bool disabled = false;                 // a user definition that is turned off
    };

    /** Hot spots other than rows. */
    enum HotSpot : int
    {
        none = -1,
        addLabel = -2,
        editLabel = -3,
        definitionsLink = -4
    };

    /** maxWidth: how wide the popover may grow to show a long name whole (the canvas width). */
    AlternatesPopover (std::vector<Reading> readings, bool hasDefinition, bool chordValid,
                       int maxWidth = std::numeric_limits<int>::max());
    ~AlternatesPopover() override;

    /** Called (asynchronously, after the popover has gone) with the action and definition chosen. */
    std::function<void (int action, const ChordDefinition& definition)> onAction;
    /** Called from the destructor. */
    std::function<void()> onDismiss;

    const std::vector<Reading>& getReadings() const noexcept { return readings; }
    int getHoverIndex() const noexcept { return hoverIndex; }

    /** The hot spot under a point of a W × H popover (a row index, or a HotSpot code). */
    static int hotSpotAt (int width, int height, int rowCount, bool chordValid, bool hasDefinition, int x, int y);

    /** The row a typed character picks: the digits 1 to 9 pick rows 0 to 8 (when that many rows
        exist); every other character picks nothing (−1). */
    static int rowForCharacter (juce::juce_wchar character, int rowCount);

    /** The size for these rows: width the largest of 210 and, per row, tag width + name width +
        52, widened (up to maxWidth) until the name column holds the longest name; height 30 per
        row + 60 with a chord, 102 for the empty state. */
    static juce::Point<int> preferredSize (const std::vector<Reading>& readings, bool chordValid,
                                           int maxWidth = std::numeric_limits<int>::max());

    /** Width of the name column in a popover of that width (names that still do not fit end in
        an ellipsis). */
    static int nameColumnWidth (int width) noexcept;

    /** Performs what a hot spot stands for (as a release of the mouse on it would). */
    void activate (int code);

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;

    static juce::uint32 defaultTagColour();

private:
    void setHover (int code);
    void paintFooterButton (juce::Graphics&, const juce::String& text, juce::Rectangle<int> area, bool enabled,
                            bool hovered) const;

    // A choice made inside a call-out box, reported once the box has deleted the popover.
    struct PendingChoice
    {
        std::function<void (int, const ChordDefinition&)> callback;
        int action = -1;
        ChordDefinition definition;
    };
    void postPendingChoice();

    std::unique_ptr<PendingChoice> pending;
    std::vector<Reading> readings;
    bool hasDefinition = false;
    bool chordValid = false;
    int hoverIndex = none;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AlternatesPopover)
};

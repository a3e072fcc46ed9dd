/*
 * Saves and restores the roll's options and builds the panel that edits them. Loading limits
 * numbers to the ranges that painting and the panel work with, and keeps the current value for a
 * missing attribute. The panel's callbacks write straight into the widget, repaint it and report
 * the change. Some rows depend on others: the keyboard choice and the mode decide which rows show,
 * and the key count decides which start notes are offered.
 */
#include "widgets/music/PianoRollWidget.h"

#include "canvas/SettingsStack.h"
#include "engine/SafeXml.h"
#include "look/ColourMaps.h"
#include "theory/NoteNames.h"
#include "widgets/music/KeyboardRangeChoices.h"
#include "widgets/music/MusicInk.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace
{
/** A number attribute that is present and finite, else nothing: a broken value keeps the
    current setting. */
std::optional<double> finiteNumber (const juce::XmlElement& e, const char* key)
{
    if (! e.hasAttribute (key))
        return std::nullopt;
    const double v = harmolux::readDoubleText (e.getStringAttribute (key));
    if (! std::isfinite (v))
        return std::nullopt;
    return v;
}
} // namespace

void PianoRollWidget::saveSettings (juce::XmlElement& e)
{
    e.setAttribute ("rollAnchor", rollAnchor);
    e.setAttribute ("rollLow", rollLow);
    e.setAttribute ("rollHigh", rollHigh);
    e.setAttribute ("rollDir", rollDir);
    e.setAttribute ("rollMode", rollMode);
    e.setAttribute ("rollFallDir", rollFallDir);
    e.setAttribute ("rollSpeed", (double) rollSpeed);
    e.setAttribute ("rollFade", rollFade ? 1 : 0);
    e.setAttribute ("rollColor", rollColor);
    e.setAttribute ("rollBlackDark", rollBlackDark ? 1 : 0);
    e.setAttribute ("rollBorder", rollBorder ? 1 : 0);
    e.setAttribute ("rollCorner", (double) rollCorner);
    writeBackgroundFlags (e, bgGuides);
}

void PianoRollWidget::loadSettings (const juce::XmlElement& e)
{
    rollAnchor = e.getStringAttribute ("rollAnchor", rollAnchor);
    // Both ends go in together because setRange corrects them as a pair; setting them one at a
    // time could push one against the other's old value.
    setRange (e.getIntAttribute ("rollLow", rollLow), e.getIntAttribute ("rollHigh", rollHigh));
    rollDir = juce::jlimit (0, 1, e.getIntAttribute ("rollDir", rollDir));
    rollMode = juce::jlimit (0, 1, e.getIntAttribute ("rollMode", rollMode));
    rollFallDir = juce::jlimit (0, 1, e.getIntAttribute ("rollFallDir", rollFallDir));
    // A NaN would pass through jlimit unchanged, so it has to be sorted out before the limits are
    // applied.
    if (const auto v = finiteNumber (e, "rollSpeed"))
        rollSpeed = (float) juce::jlimit (0.25, 10.0, *v);
    rollFade = e.getBoolAttribute ("rollFade", rollFade);
    // -1 is automatic, 0 the rainbow, 1 the accent, and 2 to 7 are the colour maps 0 to 5 in
    // noteColour.
    rollColor = juce::jlimit (-1, 7, e.getIntAttribute ("rollColor", rollColor));
    rollBlackDark = e.getBoolAttribute ("rollBlackDark", rollBlackDark);
    rollBorder = e.getBoolAttribute ("rollBorder", rollBorder);
    if (const auto v = finiteNumber (e, "rollCorner"))
        rollCorner = (float) juce::jlimit (0.0, 1.0, *v);
    bgGuides[0] = e.getBoolAttribute ("showBg", bgGuides[0]);
    bgGuides[1] = e.getBoolAttribute ("showGuides", bgGuides[1]);
    repaint();
}

// The anchor is the uid of one particular keyboard, so it belongs to this instance, while the
// other options make sense on another roll too.
void PianoRollWidget::stripInstanceSettings (juce::XmlElement& e)
{
    e.removeAttribute ("rollAnchor");
}

// The choices depend on the current range, so a list fetched earlier is out of date once the range
// changes.
std::vector<int> PianoRollWidget::startNoteChoices() const
{
    return startNoteChoicesFor (rollLow, rollHigh);
}

juce::StringArray PianoRollWidget::startNoteNames (const std::vector<int>& notes) const
{
    juce::StringArray names;
    const int scheme = widgetNamingScheme (noteNames);
    for (const int n : notes)
        names.add (noteNameInKey (n, 4, scheme, keyIndex));
    return names;
}

// Keeps the current start if it is a C and the new range stays within 21 to 108; otherwise the
// preset's own lowest note is used. From 48, 61 keys end at 108 and the start stays, but 76 keys
// would end at 123, so the preset's start is taken.
void PianoRollWidget::applyKeysPreset (int keys, int lowestNote)
{
    const bool keepStart = rollLow % 12 == 0 && rollLow >= 21 && rollLow + keys - 1 <= 108;
    const int start = keepStart ? rollLow : lowestNote;
    setRange (start, start + keys - 1);
}

// Orders by row, then column. The uid settles ties, so the "Keyboard 2" of the panel does not
// depend on the order in which the host lists its widgets.
void PianoRollWidget::sortKeyboards (std::vector<CanvasWidgetRef>& refs)
{
    std::stable_sort (refs.begin(), refs.end(), [] (const CanvasWidgetRef& a, const CanvasWidgetRef& b)
    {
        if (a.gy != b.gy)
            return a.gy < b.gy;
        if (a.gx != b.gx)
            return a.gx < b.gx;
        return a.uid < b.uid;
    });
}

std::unique_ptr<juce::Component> PianoRollWidget::createSettingsPanel (std::function<void()> onChange)
{
    auto stack = std::make_unique<SettingsStack>();
    auto* panel = stack.get();
    // The callbacks hold a weak pointer because the panel can outlive the widget, and each one
    // that touches the widget checks it first.
    juce::Component::SafePointer<PianoRollWidget> safe (this);
    auto changed = [onChange] { if (onChange) onChange(); };

    std::vector<CanvasWidgetRef> keyboards;
    if (host != nullptr)
        keyboards = host->findWidgetsOfType ("keyboard");
    sortKeyboards (keyboards);
    juce::StringArray keyboardItems { "Off" };
    int selectedKeyboard = 0;
    std::vector<juce::String> uids;
    for (size_t i = 0; i < keyboards.size(); ++i)
    {
        // Item 0 is "Off", so keyboard i sits at item i + 1 and its uid at uids[i].
        keyboardItems.add ("Keyboard " + juce::String ((int) i + 1));
        uids.push_back (keyboards[i].uid);
        if (rollAnchor.isNotEmpty() && keyboards[i].uid == rollAnchor)
            selectedKeyboard = (int) i + 1;
    }
    // An anchor that matches no listed keyboard gets an entry of its own, so the panel does not
    // show "Off" while the anchor is still set.
    if (rollAnchor.isNotEmpty() && selectedKeyboard == 0)
    {
        keyboardItems.add ("(missing keyboard)");
        selectedKeyboard = keyboardItems.size() - 1;
    }

    struct Rows
    {
        int range = -1, keys = -1, start = -1, direction = -1, falls = -1, time = -1;
    };
    // The row numbers are shared because the callbacks are created before the rows they refer to.
    // They read the numbers when they run, by which time the panel has filled them in.
    auto rows = std::make_shared<Rows>();

    // The own range is what the roll draws without an anchor, and also while the anchor names a
    // keyboard that is not there.
    auto updateRangeRows = [safe, panel, rows, uids]
    {
        if (safe == nullptr)
            return;
        // uids is the list from when the panel was built, so keyboards added later are not taken
        // into account here.
        const bool own = safe->rollAnchor.isEmpty() || std::find (uids.begin(), uids.end(), safe->rollAnchor) == uids.end();
        panel->setRowVisible (rows->range, own);
        panel->setRowVisible (rows->keys, own);
        panel->setRowVisible (rows->start, own);
        panel->refresh();
    };
    auto updateModeRows = [safe, panel, rows]
    {
        if (safe == nullptr)
            return;
        panel->setRowVisible (rows->direction, safe->rollMode != 1);
        panel->setRowVisible (rows->falls, safe->rollMode == 1);
        if (rows->time >= 0 && rows->time < (int) panel->rows.size() && panel->rows[(size_t) rows->time].label != nullptr)
            panel->rows[(size_t) rows->time].label->setText (safe->rollMode == 1 ? "Fall time" : "Window", juce::dontSendNotification);
    };

    stack->addSection ("Source");
    stack->addChoice ("Attach to keyboard", keyboardItems, selectedKeyboard, [safe, uids, updateRangeRows, changed] (int index)
    {
        if (safe == nullptr)
            return;
        // Items outside the uid list clear the anchor: with two keyboards, 1 and 2 pick a uid,
        // while 0 and the missing entry at 3 give an empty string. This must precede
        // updateRangeRows, which reads the anchor.
        safe->rollAnchor = index >= 1 && index <= (int) uids.size() ? uids[(size_t) index - 1] : juce::String();
        if (safe->host != nullptr)
            safe->host->layoutChanged();
        updateRangeRows();
        safe->repaint();
        changed();
    });

    rows->range = stack->addSection ("Range");
    const auto& presets = keyboardSizePresets();
    juce::StringArray keyItems;
    int selectedPreset = 0;
    for (size_t i = 0; i < presets.size(); ++i)
    {
        keyItems.add (juce::String (presets[i].first) + " keys");
        // The key count includes both ends, so 48 to 96 is 49 keys. A range that fits no preset
        // shows the first one.
        if (presets[i].first == rollHigh - rollLow + 1)
            selectedPreset = (int) i;
    }
    auto startIndex = [] (const std::vector<int>& choices, int low)
    {
        const auto it = std::find (choices.begin(), choices.end(), low);
        return it == choices.end() ? 0 : (int) (it - choices.begin());
    };
    // A new key count changes which start notes are possible, so the Start row is refilled after
    // the range has been set.
    rows->keys = stack->addChoice ("Keys", keyItems, selectedPreset, [safe, panel, rows, startIndex, changed] (int index)
    {
        const auto& table = keyboardSizePresets();
        if (safe == nullptr || index < 0 || index >= (int) table.size())
            return;
        safe->applyKeysPreset (table[(size_t) index].first, table[(size_t) index].second);
        const auto choices = safe->startNoteChoices();
        panel->setChoiceItems (rows->start, safe->startNoteNames (choices), startIndex (choices, safe->rollLow));
        changed();
    });
    const auto choices = startNoteChoices();
    rows->start = stack->addChoice ("Start", startNoteNames (choices), startIndex (choices, rollLow), [safe, changed] (int index)
    {
        if (safe == nullptr)
            return;
        // The list is fetched again rather than captured, because the Keys row may have replaced
        // the items since the panel was built and index refers to the present ones.
        const auto list = safe->startNoteChoices();
        if (index < 0 || index >= (int) list.size())
            return;
        const int low = list[(size_t) index];
        // Both ends move by the same amount, which keeps the key count: starting 48 to 72 at 60
        // gives 60 to 84. setRange still cuts the top at 127.
        safe->setRange (low, safe->rollHigh + low - safe->rollLow);
        changed();
    });

    stack->addSection ("Scroll");
    stack->addChoice ("Mode", { "Live trail", "Falling (MIDI file)" }, rollMode, [safe, updateModeRows, changed] (int index)
    {
        if (safe == nullptr)
            return;
        // setMode repaints by itself, so no repaint follows here.
        safe->setMode (index);
        updateModeRows();
        changed();
    });
    rows->direction = stack->addChoice ("Direction", { "Down", "Up" }, rollDir, [safe, changed] (int index)
    {
        if (safe == nullptr)
            return;
        safe->rollDir = juce::jlimit (0, 1, index);
        safe->repaint();
        changed();
    });
    rows->falls = stack->addChoice ("Falls", { "Down (keyboard below)", "Up (keyboard above)" }, rollFallDir,
                                    [safe, changed] (int index)
    {
        if (safe == nullptr)
            return;
        safe->rollFallDir = juce::jlimit (0, 1, index);
        safe->repaint();
        changed();
    });
    // Dragging updates the widget and repaints, while onChange is handed to the slider separately
    // instead of being called from the value callback.
    rows->time = stack->addSlider (rollMode == 1 ? "Fall time" : "Window", 0.25, 10.0, 0.1, rollSpeed,
                                   [safe] (double v)
                                   {
                                       if (safe == nullptr)
                                           return;
                                       safe->rollSpeed = (float) juce::jlimit (0.25, 10.0, v);
                                       safe->repaint();
                                   },
                                   onChange, [] (double v) { return juce::String (v, 1) + " s"; });
    // The member pointer lets one helper serve several flags. stack is captured by reference for
    // use during this function alone; the inner callback must not hold it, because the local is
    // given away on return.
    auto addToggleRow = [&stack, safe, changed] (const juce::String& label, bool value, bool PianoRollWidget::*member)
    {
        stack->addToggle (label, value, [safe, changed, member] (bool on)
        {
            if (safe == nullptr)
                return;
            safe.getComponent()->*member = on;
            safe->repaint();
            changed();
        });
    };
    addToggleRow ("Fade out", rollFade, &PianoRollWidget::rollFade);

    stack->addSection ("Look");
    juce::StringArray colourItems { "Auto", "Rainbow (fifths)", "Accent" };
    colourItems.addArray (colourMapNames());
    // Item numbers are one above rollColor: "Auto" at 0 stores -1, "Accent" at 2 stores 1, and the
    // first colour map at 3 stores 2.
    stack->addChoice ("Note colours", colourItems, rollColor + 1, [safe, changed] (int index)
    {
        if (safe == nullptr)
            return;
        safe->rollColor = juce::jlimit (-1, 7, index - 1);
        safe->repaint();
        changed();
    });
    addToggleRow ("Black keys darker", rollBlackDark, &PianoRollWidget::rollBlackDark);
    addToggleRow ("Border", rollBorder, &PianoRollWidget::rollBorder);
    stack->addSlider ("Corners", 0.0, 1.0, 0.05, rollCorner,
                      [safe] (double v)
                      {
                          if (safe == nullptr)
                              return;
                          safe->rollCorner = (float) juce::jlimit (0.0, 1.0, v);
                          safe->repaint();
                      },
                      onChange, [] (double v) { return juce::String (juce::roundToInt (v * 100.0)) + "%"; });

    stack->addSection ("Backdrop");
    addBackgroundRows (*stack, bgGuides, *this, onChange, true);

    // These can run only now that the rows exist, since they look rows up by the numbers stored
    // above.
    updateRangeRows();
    updateModeRows();
    return stack;
}

// The keyboard widget's settings panel and its attributes in the layout document.

#include "widgets/music/KeyboardWidget.h"

#include "engine/SafeXml.h"

#include "canvas/SettingsStack.h"
#include "look/ColourMaps.h"
#include "theory/NoteNames.h"
#include "widgets/music/KeyboardRangeChoices.h"

#include <algorithm>
#include <cmath>

namespace
{
// Gives the position of the first match, or -1 when the value is not in the list: 2 in { 1, 2, 12
// } gives 1. Each caller has to allow for the -1.
int indexOf (const std::vector<int>& list, int value)
{
    const auto it = std::find (list.begin(), list.end(), value);
    return it == list.end() ? -1 : (int) (it - list.begin());
}
} // namespace

// Flags are written as the text "1" or "0", which getBoolAttribute reads back in loadSettings. The
// attribute names are the layout format, so renaming one loses that setting in layouts already
// stored.
void KeyboardWidget::saveSettings (juce::XmlElement& e)
{
    e.setAttribute ("kbLow", kbLow);
    e.setAttribute ("kbHigh", kbHigh);
    e.setAttribute ("kbStyle", kbStyle);
    e.setAttribute ("kbKeyColor", kbKeyColor);
    e.setAttribute ("kbShowSustain", kbShowSustain ? "1" : "0");
    e.setAttribute ("kbShowNoteNames", kbShowNoteNames ? "1" : "0");
    e.setAttribute ("kbNoteLabelMode", kbNoteLabelMode);
    e.setAttribute ("kbLabelPlacement", kbLabelPlacement);
    e.setAttribute ("kbShowOctaves", kbShowOctaves ? "1" : "0");
    e.setAttribute ("kbKeyEdge", (double) kbKeyEdge); // the shortest text that reads back as the same float
    e.setAttribute ("kbSustainFade", kbSustainFade ? "1" : "0");
    e.setAttribute ("kbBendGlide", kbBendGlide ? "1" : "0");
    e.setAttribute ("kbBendRange", kbBendRange);
    e.setAttribute ("kbBendMode", kbBendMode);
    e.setAttribute ("kbWheelStrips", kbWheelStrips ? "1" : "0");
}

// Sends each value through its setter rather than into the field, so a loaded value meets the same
// handling as one chosen in the panel. The current value serves as the default, so a missing
// attribute leaves the setting as it was, apart from the sustain button.
void KeyboardWidget::loadSettings (const juce::XmlElement& e)
{
    // Both ends go in with one call, so the range never passes through a mix of an old low and a
    // new high.
    setRange (e.getIntAttribute ("kbLow", kbLow), e.getIntAttribute ("kbHigh", kbHigh));
    setKeyStyle (e.getStringAttribute ("kbStyle", kbStyle));
    setKeyColour (e.getIntAttribute ("kbKeyColor", kbKeyColor));
    // Layouts written before the button could be hidden show it: a missing attribute means on.
    setShowSustain (e.getBoolAttribute ("kbShowSustain", true));
    setShowNoteNames (e.getBoolAttribute ("kbShowNoteNames", kbShowNoteNames));
    setNoteLabelMode (e.getIntAttribute ("kbNoteLabelMode", kbNoteLabelMode));
    setLabelPlacement (e.getIntAttribute ("kbLabelPlacement", kbLabelPlacement));
    setShowOctaves (e.getBoolAttribute ("kbShowOctaves", kbShowOctaves));
    // The edge is read from its text so that a value that is not a finite number can be told apart
    // and dropped; the current edge then stays.
    const double edge = e.hasAttribute ("kbKeyEdge") ? harmolux::readDoubleText (e.getStringAttribute ("kbKeyEdge")) : (double) kbKeyEdge;
    if (std::isfinite (edge))
        setKeyEdge ((float) edge);
    setSustainFade (e.getBoolAttribute ("kbSustainFade", kbSustainFade));
    setBendGlide (e.getBoolAttribute ("kbBendGlide", kbBendGlide));
    setBendRange (e.getIntAttribute ("kbBendRange", kbBendRange));
    setBendMode (e.getIntAttribute ("kbBendMode", kbBendMode));
    setWheelStrips (e.getBoolAttribute ("kbWheelStrips", kbWheelStrips));
}

// Builds the rows from the widget's present values. The callbacks hold a plain `this`, so the
// panel must not be used after the widget is gone. A row that rejects its index returns before
// `changed`, so nothing is reported for it.
std::unique_ptr<juce::Component> KeyboardWidget::createSettingsPanel (std::function<void()> onChange)
{
    auto stack = std::make_unique<SettingsStack>();
    // The callbacks need the panel after `stack` has been moved out to the caller; the object
    // stays at the same address, so the plain pointer remains good.
    auto* panel = stack.get();
    auto changed = [onChange] {
        if (onChange)
            onChange();
    };
    // Makes the list anew on each call, because the names follow the key and naming scheme in use
    // at that moment and the Keys row asks for them again after a change of range.
    auto startNames = [this]
    {
        juce::StringArray names;
        for (const int note : startNoteChoices())
            names.add (noteNameInKey (note, 4, namingSchemeInUse(), keyIndex));
        return names;
    };

    panel->addSection ("Range");
    juce::StringArray sizes;
    int sizeIndex = 0;
    const auto& presets = keyboardSizePresets();
    for (size_t i = 0; i < presets.size(); ++i)
    {
        sizes.add (juce::String (presets[i].first) + " keys");
        // Both ends belong to the range, hence the + 1: 21 to 108 is 88 keys. When no preset has
        // the present size, the first row stays selected.
        if (presets[i].first == kbHigh - kbLow + 1)
            sizeIndex = (int) i;
    }
    // The Keys callback has to refresh the Start row, which is added after it. The shared number
    // is filled in once that row exists.
    auto startRow = std::make_shared<int> (-1);
    panel->addChoice ("Keys", sizes, sizeIndex, [this, panel, startRow, startNames, changed] (int i)
    {
        const auto& list = keyboardSizePresets();
        if (i < 0 || i >= (int) list.size())
            return;
        const auto [keys, defaultLow] = list[(size_t) i];
        int start = kbLow;
        // The present start is kept only if it is a C (a multiple of 12) and the new size fits
        // between notes 21 and 108. With 61 keys a start of 48 ends at 108 and stays; a start of
        // 60 would end at 120, so the preset's own start is used.
        if (start % 12 != 0 || start < 21 || start + keys - 1 > 108)
            start = defaultLow;
        setRange (start, start + keys - 1);
        // Comes after setRange, so that both the list and the selected row are worked out from the
        // new range.
        panel->setChoiceItems (*startRow, startNames(), indexOf (startNoteChoices(), kbLow));
        changed();
    });
    *startRow = panel->addChoice ("Start", startNames(), indexOf (startNoteChoices(), kbLow), [this, changed] (int i)
    {
        const auto choices = startNoteChoices();
        if (i < 0 || i >= (int) choices.size())
            return;
        const int start = choices[(size_t) i];
        // Moves both ends by the same distance, which keeps the number of keys: 48 to 108 with a
        // new start of 36 becomes 36 to 96.
        setRange (start, kbHigh + start - kbLow);
        changed();
    });

    panel->addSection ("Look");
    juce::StringArray styleNames;
    for (const auto& style : keyboardStyles())
        styleNames.add (style.name);
    panel->addChoice ("Key style", styleNames, keyboardStyleIndex (kbStyle), [this, changed] (int i)
    {
        if (i < 0 || i >= (int) keyboardStyles().size())
            return;
        // The style is kept and saved by name, so a stored layout does not depend on the order of
        // the style list.
        setKeyStyle (keyboardStyles()[(size_t) i].name);
        changed();
    });
    juce::StringArray colours { "Auto", "Rainbow (fifths)", "Accent" };
    colours.addArray (colourMapNames());
    // Rows are one ahead of the stored number: Auto is row 0 and stored as -1, the fifths rainbow
    // is 0, Accent is 1 and the colour maps start at 2. The callback takes the 1 off again.
    panel->addChoice ("Note colours", colours, kbKeyColor + 1, [this, changed] (int i)
    {
        setKeyColour (i - 1);
        changed();
    });
    panel->addSlider ("Edges", 0.0, 1.0, 0.05, kbKeyEdge, [this] (double v) { setKeyEdge ((float) v); }, changed,
                      [] (double v) { return juce::String (juce::roundToInt (v * 100.0)) + "%"; });

    panel->addSection ("Labels");
    const int namesRow = panel->addToggle ("Show note names", kbShowNoteNames, [this, changed] (bool on)
    {
        setShowNoteNames (on);
        changed();
    });
    // The row number is itself the stored label mode, so the order of these items must not change.
    // The same holds for Position below and for "Bend shows".
    const int contentRow = panel->addChoice ("Content", { "Note names", "Degrees (I bIII V)", "Degrees (1 b3 5)" }, kbNoteLabelMode,
                                             [this, changed] (int i)
    {
        setNoteLabelMode (i);
        changed();
    });
    const int positionRow = panel->addChoice ("Position", { "Above the keys", "On the keys" }, kbLabelPlacement, [this, changed] (int i)
    {
        setLabelPlacement (i);
        changed();
    });
    panel->setRowDependsOn (contentRow, namesRow);
    panel->setRowDependsOn (positionRow, namesRow);
    panel->addToggle ("Show octave labels", kbShowOctaves, [this, changed] (bool on)
    {
        setShowOctaves (on);
        changed();
    });

    panel->addSection ("Behaviour");
    panel->addToggle ("Fade sustained notes", kbSustainFade, [this, changed] (bool on)
    {
        setSustainFade (on);
        changed();
    });
    panel->addToggle ("Show sustain button", kbShowSustain, [this, changed] (bool on)
    {
        setShowSustain (on);
        changed();
    });

    panel->addSection ("Wheels");
    const int glideRow = panel->addToggle ("Pitch bend glide", kbBendGlide, [this, changed] (bool on)
    {
        setBendGlide (on);
        changed();
    });
    juce::StringArray ranges;
    // The sign in front of the number is not ASCII, so its bytes have to pass through fromUTF8.
    for (const int r : keyboardBendRanges())
        ranges.add (juce::String::fromUTF8 ("\xc2\xb1") + juce::String (r) + (r == 1 ? " semitone" : " semitones"));
    const int rangeIndex = indexOf (keyboardBendRanges(), kbBendRange);
    // A stored range that is not in the list shows the row for 2 semitones. Only the row is
    // affected; the widget keeps its own value until a row is chosen.
    const int rangeRow = panel->addChoice ("Bend range", ranges, rangeIndex >= 0 ? rangeIndex : indexOf (keyboardBendRanges(), 2),
                                           [this, changed] (int i)
    {
        const auto& list = keyboardBendRanges();
        if (i < 0 || i >= (int) list.size())
            return; // not even the change callback
        setBendRange (juce::jlimit (1, 48, list[(size_t) i]));
        changed();
    });
    const int modeRow = panel->addChoice ("Bend shows", { "Glide", "Shift" }, kbBendMode, [this, changed] (int i)
    {
        setBendMode (i);
        changed();
    });
    panel->setRowDependsOn (rangeRow, glideRow);
    panel->setRowDependsOn (modeRow, glideRow);
    panel->addToggle ("Wheel meters", kbWheelStrips, [this, changed] (bool on)
    {
        setWheelStrips (on);
        changed();
    });

    return stack;
}

// The Detection page: how held and released notes become the chord the canvas shows.

#include "options/OptionsPanel.h"

namespace
{
// Holds the text of one row. The switch and the visibility flag for the same row sit in separate
// arrays in buildDetectionPage, so nothing but the index ties the three together.
struct DetectionRowText
{
    const char* title;
    const char* blurb;
};

// The order must match switches and shown in buildDetectionPage. Moving an entry here alone would
// put its text beside another row's switch.
const DetectionRowText detectionRows[5] = {
    { "Sustain pedal", "Hold notes lit while the pedal is down." },
    { "Hold last chord", "Keep the last chord on screen after you let go, until you play again." },
    { "Only hold the label", "Freeze just the chord name. The keys, notes and staff keep following your hands." },
    { "Fade held notes",
      "Draw the held notes paler, the way sustained notes fade, so you can see nothing is being pressed." },
    { "Keep bass note", "Play a bass note on its own, then a chord above it, and the bass stays in the chord. Single "
                        "notes played one after another are left alone." },
};
} // namespace

void OptionsPanel::buildDetectionControls()
{
    sustainSwitch.onChange = [this] (bool on)
    {
        if (onSustainPedalChanged)
            onSustainPedalChanged (on);
    };
    // The rows that refine holding follow these two switches.
    holdLastChordSwitch.onChange = [this] (bool on)
    {
        refreshPage();
        if (onHoldLastChordChanged)
            onHoldLastChordChanged (on);
    };
    holdLabelOnlySwitch.onChange = [this] (bool on)
    {
        refreshPage();
        if (onHoldLabelOnlyChanged)
            onHoldLabelOnlyChanged (on);
    };
    fadeHeldSwitch.onChange = [this] (bool on)
    {
        if (onFadeHeldNotesChanged)
            onFadeHeldNotesChanged (on);
    };
    keepBassSwitch.onChange = [this] (bool on)
    {
        if (onKeepBassNoteChanged)
            onKeepBassNoteChanged (on);
    };
    // addChildComponent adds each switch hidden. A switch appears only once the page build gives
    // it a row.
    for (auto* s : { &sustainSwitch, &holdLastChordSwitch, &holdLabelOnlySwitch, &fadeHeldSwitch, &keepBassSwitch })
        content.addChildComponent (*s);
}

void OptionsPanel::setDetectionSwitches (bool sustain, bool holdLast, bool holdLabelOnly, bool fadeHeld, bool keepBass)
{
    // Compare before the setOn calls below, since afterwards old and new values would be equal.
    // Only these two switches decide which rows exist, so a change to the other three needs no
    // rebuild.
    const bool layoutChanges = holdLast != holdLastChordSwitch.isOn() || holdLabelOnly != holdLabelOnlySwitch.isOn();
    sustainSwitch.setOn (sustain, false);
    holdLastChordSwitch.setOn (holdLast, false);
    holdLabelOnlySwitch.setOn (holdLabelOnly, false);
    fadeHeldSwitch.setOn (fadeHeld, false);
    keepBassSwitch.setOn (keepBass, false);
    if (layoutChanges && currentPage == 4)
        refreshPage();
}

void OptionsPanel::buildDetectionPage (PageLayout& layout, juce::Rectangle<int>& area)
{
    const int w = area.getWidth() - 32;
    ToggleSwitch* switches[5] = { &sustainSwitch, &holdLastChordSwitch, &holdLabelOnlySwitch, &fadeHeldSwitch,
                                  &keepBassSwitch };
    const bool holdLast = holdLastChordSwitch.isOn();
    // One flag for each row, in table order. With holdLast and label-only both on, the flags are
    // 1, 1, 1, 0, 1 and the fade row drops out; with holdLast off, only the first two rows remain.
    const bool shown[5] = { true, true, holdLast, holdLast && ! holdLabelOnlySwitch.isOn(), holdLast };

    layout.beginSection ("Reading what you play");
    for (int i = 0; i < 5; ++i)
    {
        if (! shown[i])
            continue;
        // Row height comes from the blurb measured at width w, so a longer text or a narrower
        // panel gives a taller row.
        const auto row = layout.nextRow (toggleRowHeight (detectionRows[i].blurb, w));
        layout.addToggleRow (row, detectionRows[i].title, detectionRows[i].blurb, *switches[i]);
    }
    layout.addNote ("Disagree with a name it lands on? Click the chord readout on the canvas, or add a definition on the "
                    "next tab.",
                    0);
    layout.endSection();
}

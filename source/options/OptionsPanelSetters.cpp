// The panel's state setters that span pages (the update button, the GPU and particle rows, the
// Detection switches one by one, the status bar rows) and the particle controls, which the
// editor fills and reads like any other control although no page places them. None of these
// calls a hook: a pushed value never comes back as a user's change.

#include "options/OptionsPanel.h"

#include "options/OptionsInk.h"

// The two lists act as one choice of ten styles in groups of five, so a pick in one clears the
// other to -1. Index 0 in the first list with nothing in the second is style 0.
void OptionsPanel::buildParticleControls()
{
    for (auto text : { "Sparks", "Streaks", "Embers", "Fireworks", "Plume" })
        particleStylesFirst.addItem (text);
    for (auto text : { "Sparkler", "Stardust", "Beam", "Ripple", "Fizz" })
        particleStylesSecond.addItem (text);
    particleStylesFirst.setSelectedIndex (0, false);
    particleStylesSecond.setSelectedIndex (-1, false);

    particleStylesFirst.onChange = [this] (int index)
    {
        particleStylesSecond.setSelectedIndex (-1, false);
        if (onParticleStyleChanged)
            onParticleStyleChanged (index);
    };
    // The second list's own indexes 0 to 4 go out as styles 5 to 9: index 2, "Beam", is reported
    // as 7. setParticleStyle() does the reverse.
    particleStylesSecond.onChange = [this] (int index)
    {
        particleStylesFirst.setSelectedIndex (-1, false);
        if (onParticleStyleChanged)
            onParticleStyleChanged (index + 5);
    };
    particlesSwitch.onChange = [this] (bool on)
    {
        refreshPage();
        if (onParticlesChanged)
            onParticlesChanged (on);
    };
    content.addChildComponent (particleStylesFirst);
    content.addChildComponent (particleStylesSecond);
    content.addChildComponent (particlesSwitch);
}

void OptionsPanel::setSustainPedal (bool on)
{
    sustainSwitch.setOn (on, false);
}

// The setter it calls takes five states, so sustain and keep-bass are read back from their
// switches and handed through unchanged.
void OptionsPanel::setHoldOptions (bool holdLastChord, bool holdLabelOnly, bool fadeHeldNotes)
{
    setDetectionSwitches (sustainSwitch.isOn(), holdLastChord, holdLabelOnly, fadeHeldNotes, keepBassSwitch.isOn());
}

void OptionsPanel::setKeepBassNote (bool on)
{
    keepBassSwitch.setOn (on, false);
}

void OptionsPanel::showChordDefinitionsPage()
{
    if (currentPage == 5)
        return;
    currentPage = 5;
    // Called by hand because the panel keeps its size, so JUCE would not call it for a mere change
    // of page.
    resized();
    repaint();
}

void OptionsPanel::setUpdateStatus (bool visible, bool updateAvailable)
{
    updateRowEnabled = visible;
    updateAvailableShown = updateAvailable;
    checkUpdatesButton.setEnabled (true);
    checkUpdatesButton.setVariant (updateAvailable ? 0 : 1);
    const juce::String caption (updateAvailable ? "Update available" : "Check for updates");
    if (checkUpdatesButton.getButtonText() != caption)
    {
        checkUpdatesButton.setButtonText (caption);
        checkUpdatesButton.repaint();
    }
    // Runs even when the caption stayed the same, since the visible flag may have changed on its
    // own.
    resized();
    repaint();
}

void OptionsPanel::finishUpdateCheck()
{
    finishUpdateCheck (updateAvailableShown);
}

void OptionsPanel::setGpuState (bool gpuOn, bool available, bool failed, bool particlesOn)
{
    particlesSwitch.setOn (particlesOn, false);
    setGpuState (gpuOn, available, failed);
}

void OptionsPanel::setParticleStyle (int style)
{
    // An out-of-range style is clamped first, so 12 becomes 9. Exactly one list then gets a
    // selection: 7 gives -1 in the first and 2 in the second.
    style = juce::jlimit (0, 9, style);
    particleStylesFirst.setSelectedIndex (style < 5 ? style : -1, false);
    particleStylesSecond.setSelectedIndex (style >= 5 ? style - 5 : -1, false);
}

void OptionsPanel::setStatusBar (bool shown, const std::array<bool, 7>& items)
{
    setStatusBarOptions (shown, items);
}

void OptionsPanel::styleLessonCodeField()
{
    // The colours are copied into the editor that find() returns, so a later change of the ink
    // slots shows only after another call. With no editor the call does nothing.
    auto* box = lessonCodeBox.find();
    if (box == nullptr)
        return;
    box->setColour (juce::TextEditor::backgroundColourId, optionsInk::slot (23));
    box->setColour (juce::TextEditor::outlineColourId, optionsInk::slot (24));
    box->setColour (juce::TextEditor::focusedOutlineColourId, optionsInk::slot (5));
    box->setColour (juce::TextEditor::textColourId, optionsInk::slot (3));
    box->setTextToShowWhenEmpty ("CODE", optionsInk::slot (10));
}

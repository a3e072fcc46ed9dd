#pragma once

#include "canvas/VizWidget.h"
#include "look/KeyBadge.h"

/** The key badge widget ("keyBadge"): "KEY" and the name of the chord's root, or of the lowest
    sounding pitch class when there is no chord, spelled in the widget's key. */
class KeyBadgeWidget : public VizWidget
{
public:
    KeyBadgeWidget();

    void setMusicSnapshot (const MusicSnapshot& snapshot) override;
    void spellingChanged() override;
    void fontChanged() override;
    void resized() override;
    bool usesMidiSource() const override { return true; }
    bool usesNoteNames() const override { return true; }

    int getPitchClass() const noexcept { return pitchClass; }
    const KeyBadge& getBadge() const noexcept { return badge; }

private:
    void refresh();

    KeyBadge badge;
    int pitchClass = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyBadgeWidget)
};

#pragma once

#include "canvas/VizWidget.h"
#include "look/NotePill.h"
#include "widgets/music/PitchClassLabels.h"

/** The note pills widget ("notePills", "Now Playing"): the pitch classes being played as a row
    of pills, lowest note first, named in the key or as degrees above the chord root (the key's
    tonic without a chord), in Roman numerals or numbers. */
class NotePillsWidget : public VizWidget
{
public:
    NotePillsWidget();

    void setMusicSnapshot (const MusicSnapshot& snapshot) override;
    void spellingChanged() override;
    void fontChanged() override;
    void resized() override;
    void saveSettings (juce::XmlElement& element) override;
    void loadSettings (const juce::XmlElement& element) override;
    std::unique_ptr<juce::Component> createSettingsPanel (std::function<void()> onChange) override;
    bool usesMidiSource() const override { return true; }
    bool usesNoteNames() const override { return true; }

    /** 0 left, 1 centre, 2 right (clamped). */
    void setAlignment (int alignment);
    /** 0 names, 1 Roman degrees, 2 numeric degrees (clamped). */
    void setLabelMode (int mode);

    int getAlignment() const noexcept { return align; }
    int getLabelMode() const noexcept { return labelMode; }
    const NotePillRow& getRow() const noexcept { return row; }
    /** The texts of the pills shown now. */
    juce::StringArray getPillTexts() const;

private:
    void rebuildPills();

    NotePillRow row;
    int align = 1;
    int labelMode = NotePillLabel::names;
    std::vector<int> pitchClasses;
    PillChord chord;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NotePillsWidget)
};

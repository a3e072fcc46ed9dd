/*
 * Shows the current notes as a row of named pills. Snapshots, spelling changes and a new label
 * mode all lead to rebuildPills, which makes the texts afresh from the stored pitch classes and
 * chord. Font, alignment and bounds go straight to the row, as they leave the texts alone.
 */
#include "widgets/music/NotePillsWidget.h"

#include "canvas/SettingsStack.h"
#include "widgets/music/MusicInk.h"

NotePillsWidget::NotePillsWidget()
{
    // Handed over here because setAlignment returns early for an unchanged value, so the starting
    // alignment would otherwise not reach the row.
    row.setAlignment (align);
    addAndMakeVisible (row);
    rebuildPills();
}

void NotePillsWidget::setMusicSnapshot (const MusicSnapshot& snapshot)
{
    pitchClasses = snapshot.pitchClasses;
    // Emptied first, so that no quality or spelling of the previous chord survives a snapshot
    // without one. The root is taken over in either case.
    chord = {};
    chord.root = snapshot.root;
    if (snapshot.chord.hasChord())
    {
        chord.quality = snapshot.chord.quality;
        chord.intervals = snapshot.chord.intervals;
        chord.spellings = snapshot.chord.spelling;
    }
    rebuildPills();
}

void NotePillsWidget::spellingChanged()
{
    rebuildPills();
}

void NotePillsWidget::fontChanged()
{
    row.setFontName (fontName);
}

void NotePillsWidget::resized()
{
    row.setBounds (getLocalBounds());
}

void NotePillsWidget::rebuildPills()
{
    const int scheme = widgetNamingScheme (noteNames);
    // Depends on the mode, scheme and key but not on the sounding notes, so playing other notes
    // does not change the sizing text.
    row.setSizingText (notePillSizingText (labelMode, scheme, keyIndex));

    const auto texts = notePillTexts (pitchClasses, chord, labelMode, scheme, keyIndex);
    std::vector<juce::String> names (texts.begin(), texts.end());
    row.setNotes (names, std::vector<bool> (names.size(), true));
}

juce::StringArray NotePillsWidget::getPillTexts() const
{
    juce::StringArray texts;
    for (int i = 0; i < row.getNumPills(); ++i)
        texts.add (row.getPill (i)->getNoteText());
    return texts;
}

// 0 is left, 1 centre and 2 right; values outside are moved to the nearest end.
void NotePillsWidget::setAlignment (int alignment)
{
    const int clamped = juce::jlimit (0, 2, alignment);
    if (clamped == align)
        return;
    align = clamped;
    row.setAlignment (align);
}

void NotePillsWidget::setLabelMode (int mode)
{
    const int clamped = juce::jlimit (0, 2, mode);
    if (clamped == labelMode)
        return;
    labelMode = clamped;
    rebuildPills();
}

void NotePillsWidget::saveSettings (juce::XmlElement& element)
{
    element.setAttribute ("notePillsAlign", align);
    element.setAttribute ("notePillsLabel", labelMode);
}

// A missing attribute keeps the present value, and the setters limit a stored number to 0 to 2.
void NotePillsWidget::loadSettings (const juce::XmlElement& element)
{
    setAlignment (element.getIntAttribute ("notePillsAlign", align));
    setLabelMode (element.getIntAttribute ("notePillsLabel", labelMode));
}

std::unique_ptr<juce::Component> NotePillsWidget::createSettingsPanel (std::function<void()> onChange)
{
    auto stack = std::make_unique<SettingsStack>();
    // The panel may outlive the widget; a choice made then only calls onChange.
    juce::Component::SafePointer<NotePillsWidget> safe (this);
    stack->addSection ("Display");
    stack->addChoice ("Show", notePillLabelNames(), labelMode, [safe, onChange] (int index)
                      {
                          if (safe != nullptr)
                              safe->setLabelMode (index);
                          if (onChange)
                              onChange();
                      });
    stack->addChoice ("Align", { "Left", "Center", "Right" }, align, [safe, onChange] (int index)
                      {
                          if (safe != nullptr)
                              safe->setAlignment (index);
                          if (onChange)
                              onChange();
                      });
    return stack;
}

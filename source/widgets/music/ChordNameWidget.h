#pragma once

#include "canvas/VizWidget.h"
#include "widgets/music/AlternatesPopover.h"
#include "widgets/music/ChordLabelText.h"

#include <vector>

/** The chord name widget ("chordName"): the chord of the music snapshot in large type, as a
    symbol, a Roman numeral in the key, both, or the symbol over its other readings. Clicking the
    name opens the alternate readings popover; the choice made there reaches the editor as a
    ChordLabelRequest. It is the only chord label: it keeps the held chord under "hold label
    only". */
class ChordNameWidget : public VizWidget
{
public:
    ChordNameWidget();
    ~ChordNameWidget() override;

    void setMusicSnapshot (const MusicSnapshot& snapshot) override;
    void saveSettings (juce::XmlElement& element) override;
    void loadSettings (const juce::XmlElement& element) override;
    bool usesMidiSource() const override { return true; }
    bool isChordLabel() const override { return true; }
    std::unique_ptr<juce::Component> createSettingsPanel (std::function<void()> onChange) override;
    bool usesNoteNames() const override { return true; }
    void spellingChanged() override;

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;

    /** Sets the display mode (clamped to 0..3); recomputes the texts and repaints when it changed. */
    void setLabelMode (int mode);
    int getLabelMode() const noexcept { return chordLabelMode; }

    const juce::String& getSymbolText() const noexcept { return texts.symbol; }
    const juce::String& getNumeralText() const noexcept { return texts.numeral; }
    const juce::StringArray& getAlternateNames() const noexcept { return texts.alternates; }
    juce::Rectangle<int> getLabelBounds() const noexcept { return labelBounds; }
    bool isLabelHovered() const noexcept { return labelHover; }
    bool isLabelFlashing() const noexcept { return labelFlash; }

    /** labelBounds enlarged by 6 px left and right and 4 px above and below; empty when the
        label has not been drawn. */
    juce::Rectangle<int> labelHotArea() const;

    /** The part of the widget the last change of texts asked to repaint (for tests). */
    juce::Rectangle<int> getLastTextRepaint() const noexcept { return lastTextRepaint; }

    /** Builds the popover for the notes that sound now, with its callbacks wired to this widget
        (what a click on the label shows in a call-out box). */
    std::unique_ptr<AlternatesPopover> makePopover();

private:
    /** One line of text as paint draws it; `isLabel` marks the clickable chord name. */
    struct Line
    {
        juce::String text;
        juce::Font font;
        juce::Colour colour;
        juce::Rectangle<int> area;
        juce::Justification justification;
        bool isLabel = false;
    };
    std::vector<Line> layOutLines (const ChordLabelTexts& t) const;
    /** Where the lines of these texts can leave ink at the widget's size and mode. */
    juce::Rectangle<int> inkArea (const ChordLabelTexts& t) const;
    void updateLabels();
    void setHover (bool hot);

    ChordResult chord;
    std::vector<int> notes;
    int chordLabelMode = ChordLabelMode::symbol;
    ChordLabelTexts texts;
    juce::Rectangle<int> labelBounds;
    bool labelHover = false;
    bool labelFlash = false;
    juce::Rectangle<int> lastTextRepaint;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChordNameWidget)
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

#include "fx/Bloom.h"
#include "theory/ChordToneSpelling.h"

/** Twelve cells for the pitch classes C..B with their names below: the root and the other
    given pitch classes are lit in the accent at their place along the row (a gradient accent
    runs across it) and, while glow is on, glow from a margin above. Names are spelled in a key
    and naming scheme. Message thread only. */
class ChromaticStrip : public juce::Component
{
public:
    ChromaticStrip() = default;

    /** The root (-1 for none) and further lit pitch classes. */
    void setPitchClasses (int newRoot, const std::vector<int>& others);
    void setFontName (const juce::String& family);
    void setNamingScheme (int scheme);
    void setKeyIndex (int key);
    /** The chord that sounds: its tones are named from its root and degrees. */
    void setChordSpelling (const ChordSpelling& chord);

    int getRoot() const noexcept { return root; }
    const std::vector<int>& getPitchClasses() const noexcept { return pitchClasses; }
    int getNamingScheme() const noexcept { return namingScheme; }
    int getKeyIndex() const noexcept { return keyIndex; }

    /** Heights of the label row and of the glow margin (0 while glow is off). */
    int labelHeight() const;
    int glowMargin() const;

    /** The rectangle of cell 0..11 (the strip widget places note bursts on it). */
    juce::Rectangle<float> cellBounds (int index) const;

    /** The same layout for a strip of any size, with glow on or off. */
    static int labelHeightFor (float height);
    static int glowMarginFor (float height, bool glowOn);
    static juce::Rectangle<float> cellBoundsFor (int index, float width, float height, bool glowOn);

    bool isLit (int pitchClass) const;
    /** The name drawn under a cell. */
    juce::String cellName (int pitchClass) const;

    /** The strip's glow renderer (for tests). */
    const Bloom& getBloom() const noexcept { return bloom; }

    void paint (juce::Graphics&) override;

private:
    void paintGlow (juce::Graphics&);

    int root = -1;
    std::vector<int> pitchClasses;
    juce::String fontName;
    int namingScheme = 0;
    int keyIndex = 0;
    ChordSpelling chordSpelling;
    Bloom bloom { Bloom::Cell };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChromaticStrip)
};

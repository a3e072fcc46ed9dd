#pragma once

#include "canvas/VizWidget.h"
#include "look/ChromaticStrip.h"

#include <optional>

/** The chromatic strip widget ("chromaticStrip"): the twelve pitch classes in a row, the
    sounding ones lit and the root marked, names spelled in the widget's key. */
class ChromaticStripWidget : public VizWidget
{
public:
    ChromaticStripWidget();

    void setMusicSnapshot (const MusicSnapshot& snapshot) override;
    void resized() override;
    void fontChanged() override;
    void spellingChanged() override;
    void collectNoteBursts (const MusicSnapshot& snapshot, const std::vector<int>& newNotes, int previousRoot,
                            std::vector<ParticleEmitter>& out) override;
    bool usesMidiSource() const override { return true; }
    bool usesNoteNames() const override { return true; }

    const ChromaticStrip& getStrip() const noexcept { return strip; }

    /** A burst from the top of a pitch class's cell in a strip of that size (strip
        coordinates); none when the cells have no width or no height. */
    static std::optional<ParticleEmitter> cellBurst (int pitchClass, float stripWidth, float stripHeight, bool glowOn,
                                                      juce::uint32 colour);

private:
    ChromaticStrip strip;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChromaticStripWidget)
};

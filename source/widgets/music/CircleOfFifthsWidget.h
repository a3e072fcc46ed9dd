#pragma once

#include "canvas/VizWidget.h"
#include "widgets/music/CircleOfFifthsChart.h"

#include <functional>

/** The circle-of-fifths widget ("circleOfFifths"): twelve pitch classes on a ring in fifths
    order, the sounding ones lit and joined, the root optionally emphasised, names spelled with
    sharps or flats as the key or the user decides. The chart child does all drawing. */
class CircleOfFifthsWidget : public VizWidget
{
public:
    CircleOfFifthsWidget();

    void resized() override;
    void setMusicSnapshot (const MusicSnapshot& snapshot) override;
    void collectNoteBursts (const MusicSnapshot& snapshot, const std::vector<int>& newNotes, int previousRoot,
                            std::vector<ParticleEmitter>& out) override;
    void collectChordLinks (const MusicSnapshot& snapshot, std::vector<ParticleEmitter>& out) override;
    void saveSettings (juce::XmlElement& element) override;
    void loadSettings (const juce::XmlElement& element) override;
    bool usesMidiSource() const override { return true; }
    std::unique_ptr<juce::Component> createSettingsPanel (std::function<void()> onChange) override;
    bool usesNoteNames() const override { return true; }
    void spellingChanged() override;
    void fontChanged() override;

    void setHighlightRoot (bool on);
    /** −1 follow the key, 0 flats, 1 sharps (clamped). */
    void setAccidentals (int choice);

    bool getHighlightRoot() const noexcept { return highlightRoot; }
    int getAccidentals() const noexcept { return accidentals; }
    const CircleOfFifthsChart& getChart() const noexcept { return chart; }

    /** The application's particle style (0..9) that the emitters follow, from the installed
        source; 0 ("Sparks") while none is installed. */
    static int particleStyleNow();
    /** Installs where the particle style is read (the particle layer's setting); an empty
        function removes it. Message thread only. */
    static void setParticleStyleSource (std::function<int()> source);

private:
    void updateAccidentals();

    CircleOfFifthsChart chart;
    bool highlightRoot = false;
    int accidentals = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CircleOfFifthsWidget)
};

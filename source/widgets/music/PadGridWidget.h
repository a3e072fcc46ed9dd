#pragma once

#include "canvas/VizWidget.h"
#include "fx/Bloom.h"

#include <functional>
#include <map>
#include <vector>

/** The pad grid widget ("padGrid", "Pad Grid"): a square grid of drum-machine pads, one MIDI note
    each, lit with the velocity of their note and playable with the mouse or touch. Pad 0 is the
    bottom-left one; numbers rise to the right, then upwards. Pointer presses sound through the
    processor's keyboard state on channel 1. Message thread only. */
class PadGridWidget : public VizWidget
{
public:
    PadGridWidget (juce::MidiKeyboardState* keyboardState, std::function<int (int)> velocityOf);
    ~PadGridWidget() override;

    /** Pad geometry for the current size. */
    struct Geometry
    {
        float cell = 0.0f, ox = 0.0f, oy = 0.0f, gap = 0.0f, corner = 0.0f, fontSize = 0.0f;
    };

    // Setters: each clamps and repaints.
    void setGrid (int columns, int rowCount);
    void setBase (int baseNote);
    void setLabels (int mode);

    Geometry geometry() const;
    /** The square of pad i (its column and row from the top) in widget pixels. */
    juce::Rectangle<float> padBounds (int pad) const;
    /** The pad under a point, or -1 (outside the grid or in the gap around a pad). */
    int padAt (juce::Point<float> point) const;
    /** 0..1: a pointer's press, the own source's velocity, or the processor's for a live note. */
    float level (int note) const;
    /** The colour of a level by the colour map (the accent paint for map 0). */
    juce::Colour levelColour (float v) const;

    int getColumns() const noexcept { return cols; }
    int getRows() const noexcept { return rows; }
    int getBase() const noexcept { return base; }
    int getLabels() const noexcept { return labels; }
    int getColourMap() const noexcept { return colourMap; }
    const std::map<int, int>& getPointerNotes() const noexcept { return mousePads; }

    //==============================================================================
    void setMusicSnapshot (const MusicSnapshot& snapshot) override;
    void tick() override;
    void collectNoteBursts (const MusicSnapshot& snapshot, const std::vector<int>& newNotes, int previousRoot,
                            std::vector<ParticleEmitter>& out) override;
    void collectChordLinks (const MusicSnapshot& snapshot, std::vector<ParticleEmitter>& out) override;
    void setColourMap (int index) override;
    void saveSettings (juce::XmlElement& element) override;
    void loadSettings (const juce::XmlElement& element) override;
    void setMidiSource (const juce::String& id, const juce::String& name) override;
    std::unique_ptr<juce::Component> createSettingsPanel (std::function<void()> onChange) override;
    bool usesMidiSource() const override { return true; }
    bool usesNoteNames() const override { return true; }
    bool showsHeldChord() const override { return false; }

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    /** The particle style the chord links ask for (tests replace it). */
    std::function<int()> particleStyleNow;

private:
    void pointerAt (int pointer, juce::Point<float> position);
    void releaseAllPointers();
    uint32_t ownSourceCounter() const;
    juce::Font labelFont (float size, int weight) const;

    juce::MidiKeyboardState* keyboardState = nullptr;
    std::function<int (int)> velocityOf;
    int cols = 4;
    int rows = 4;
    int base = 36;
    int labels = 0;
    int colourMap = 0;
    std::vector<int> notes;
    uint32_t seenChange = 0;
    std::map<int, int> mousePads;
    Bloom glow { Bloom::Cell };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PadGridWidget)
};

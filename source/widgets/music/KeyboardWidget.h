#pragma once

#include "canvas/VizWidget.h"
#include "widgets/music/VorlaKeyboardComponent.h"

#include <array>
#include <functional>
#include <map>
#include <vector>

/** The canvas widget that shows a piano keyboard and lights the keys that sound: the keyboard
    component with a band above it for note names and a "Sustain" button, two thin meters at the
    left for pitch bend and modulation, and the widget's settings. Its settings panel and layout
    attributes live in KeyboardWidgetSettings.cpp. Message thread only. */
class KeyboardWidget : public VizWidget
{
public:
    KeyboardWidget (juce::MidiKeyboardState& keyboardState, std::function<bool()> isSustainOn,
                    std::function<void (bool)> setSustainOn);
    ~KeyboardWidget() override;

    //==============================================================================
    // Setters: each clamps, does nothing when nothing changed, and repaints what it changes.
    void setRange (int low, int high);
    void setKeyStyle (const juce::String& styleName);
    void setKeyColour (int mode);
    void setKeyEdge (float strength);
    void setSustainFade (bool on);
    void setShowOctaves (bool on);
    void setShowSustain (bool on);
    void setWheelStrips (bool on);
    void setShowNoteNames (bool on);
    void setNoteLabelMode (int mode);
    void setLabelPlacement (int placement);
    void setBendGlide (bool on);
    void setBendRange (int semitones);
    void setBendMode (int mode);

    /** The label text of a note in the current label mode, key and naming scheme. */
    juce::String noteLabel (int note) const;
    /** Height of the band above the keys for names and the sustain button. */
    int labelBandHeight() const;
    /** Width of the wheel meters at the left (0 when they are off). */
    int wheelStripWidth() const;
    /** The start notes offered by the "Start" row for the current span. */
    std::vector<int> startNoteChoices() const;

    //==============================================================================
    // VizWidget
    void setMusicSnapshot (const MusicSnapshot& snapshot) override;
    void tick() override;
    void saveSettings (juce::XmlElement& element) override;
    void loadSettings (const juce::XmlElement& element) override;
    bool usesMidiSource() const override { return true; }
    bool showsHeldChord() const override { return true; }
    bool isChordLabel() const override { return false; }
    bool supportsGlow() const override { return true; }
    void setMidiSource (const juce::String& id, const juce::String& name) override;
    void setBendAndWheel (int bend, int wheel) override;
    std::unique_ptr<juce::Component> createSettingsPanel (std::function<void()> onChange) override;
    bool usesNoteNames() const override { return true; }
    bool ignoresTrackAccent() const override { return true; }
    void accentChanged() override;
    bool usesAccentPaint() const override { return true; }
    void spellingChanged() override;
    void fontChanged() override;
    // Particle requests for the particle layer (KeyboardWidgetEffects.cpp).
    void collectNoteBursts (const MusicSnapshot& snapshot, const std::vector<int>& newNotes, int previousRoot,
                            std::vector<ParticleEmitter>& out) override;
    void collectChordLinks (const MusicSnapshot& snapshot, std::vector<ParticleEmitter>& out) override;
    bool collectKeyGlow (const MusicSnapshot& snapshot, KeyGlowRequest& out) override;

    // juce::Component
    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;

    //==============================================================================
    std::array<double, 128> strikeTimes {};
    /** The particle requests' millisecond clock (JUCE's high-resolution counter when empty) and
        random generator (seeded randomly; tests seed it). */
    std::function<double()> effectsClock;
    juce::Random effectsRandom;
    VorlaKeyboardComponent keyboard;
    int kbLow = 21;
    int kbHigh = 108;
    juce::String kbStyle;
    int kbKeyColor = -1;
    float kbKeyEdge = 0.0f;
    bool kbSustainFade = false;
    bool kbShowSustain = false;
    bool kbShowNoteNames = true;
    int kbNoteLabelMode = 0;
    int kbLabelPlacement = 0;
    bool kbShowOctaves = true;
    bool kbBendGlide = false;
    int kbBendRange = 2;
    int kbBendMode = 0;
    bool kbWheelStrips = false;
    int pitchBend = 0;
    int modWheel = 0;
    std::vector<int> labelNotes;
    int labelRoot = -1;
    int labelQuality = 15;
    IntervalSet labelIntervals;
    SpellingMap labelSpelling;
    juce::Rectangle<int> sustainButtonBounds;
    std::function<bool()> isSustainOn;
    std::function<void (bool)> setSustainOn;

private:
    void refreshLabels();
    void applyBend();
    int namingSchemeInUse() const;
    juce::String pitchClassName (int pitchClass) const;
    void paintWheelMeters (juce::Graphics& g, int band, int strip);
    /** One name above the keys: its text and the box it is centred in (widget pixels). */
    struct NameAbove
    {
        juce::String text;
        juce::Rectangle<int> box;
    };
    std::vector<NameAbove> namesAbove (int band) const;
    /** The columns the names above the keys cover, across the band's height. */
    juce::Rectangle<int> namesAboveArea (int band) const;
    void paintNamesAbove (juce::Graphics& g, int band);
    void paintSustainButton (juce::Graphics& g, int band);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyboardWidget)
};

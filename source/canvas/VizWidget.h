#pragma once

#include "fx/EffectRequests.h"
#include "engine/AccentPaint.h"
#include "midi/WidgetMidiInput.h"
#include "theory/ChordDefinition.h"
#include "theory/MusicSnapshot.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class CanvasHost;
class PerformerTrack;
class SettingsStack;

/** The base of every widget that can stand on the canvas. It carries what every widget shares
    (uid, font, glow, note naming and accent overrides, an own MIDI source) and the operations
    through which the canvas, the inspector and the layout document reach any widget without
    knowing its class. Made by the widget factory, owned by its frame; message thread only. */
class VizWidget : public juce::Component
{
public:
    /** A chord widget's request for the chord label dialog. */
    struct ChordLabelRequest
    {
        int action = 0; // 0 create, 1 edit, 2 save, 3 disable, 4 open the chord definitions page
        std::vector<int> notes;
        ChordDefinition definition;
    };

    VizWidget();
    ~VizWidget() override;

    //==============================================================================
    // Operations the widget classes replace; the bodies here are what a widget that does not
    // replace one gets.
    virtual void setMusicSnapshot (const MusicSnapshot&) {}
    virtual void tick() {}
    virtual void collectNoteBursts (const MusicSnapshot& snapshot, const std::vector<int>& newNotes,
                                    int previousRoot, std::vector<ParticleEmitter>& out);
    virtual void collectChordLinks (const MusicSnapshot& snapshot, std::vector<ParticleEmitter>& out);
    virtual bool collectKeyGlow (const MusicSnapshot& snapshot, KeyGlowRequest& out);
    virtual void setColourMap (int) {}
    /** A key saved in the widget's own settings, offered as the global key; -1 for none. */
    virtual int getStoredKey() const { return -1; }
    virtual void saveSettings (juce::XmlElement&) {}
    virtual void loadSettings (const juce::XmlElement&) {}
    /** Removes settings that belong to this instance only, before they become type defaults. */
    virtual void stripInstanceSettings (juce::XmlElement&) {}
    /** The uid of the widget this one is attached to (it spans the same columns); empty = none. */
    virtual juce::String getAnchorUid() const { return {}; }
    virtual bool usesMidiSource() const { return false; }
    virtual bool showsHeldChord() const { return true; }
    virtual bool isChordLabel() const { return false; }
    virtual bool supportsGlow() const { return true; }
    virtual void setMidiSource (const juce::String& id, const juce::String& name);
    virtual void setBendAndWheel (int /*pitchBend*/, int /*modWheel*/) {}
    virtual std::unique_ptr<juce::Component> createSettingsPanel (std::function<void()> onChange);
    virtual bool usesNoteNames() const { return false; }
    virtual bool ignoresTrackAccent() const { return false; }
    virtual void accentChanged() { repaint(); }
    virtual bool usesAccentPaint() const { return true; }
    virtual void spellingChanged() {}
    virtual void fontChanged() {}

    //==============================================================================
    /** Key table index, clamped to the table; spellingChanged and a repaint when it moved. */
    void setKeyIndex (int index);
    /** The widget's own font family (empty = the process-wide widget font). */
    void setFont (const juce::String& name);
    /** Mode clamped to -1..1, amount to 0..2; repaints only when something changed. */
    void setGlow (int mode, float amount);
    /** Clamped to -1..2; spellingChanged and a repaint when it changed. */
    void setNoteNames (int naming);
    void refreshSpelling();
    /** The own accent as text; unreadable text falls back to solid 0xFFFF5B5B. */
    void setAccentPaint (const juce::String& text);
    /** The paint the widget draws with: its own, else its source track's, else the snapshot
        track's (unless the widget ignores track accents), else the application's. */
    const AccentPaint& effectiveAccent() const;
    /** Rebuilds the notes of the own MIDI source when they changed and delivers a snapshot. */
    void updateOwnSnapshot();
    /** The widget's own font, else the process-wide widget font, else the embedded sans. */
    juce::Font widgetFont (float height, int weight) const;
    /** font, glowMode, glowAmount, noteNames, accentPaint, in that order. */
    void writeLookAttributes (juce::XmlElement& element) const;

    //==============================================================================
    float headroom = 1000000.0f;
    CanvasHost* host = nullptr;
    std::function<void()> onChanged;
    std::function<void (const juce::XmlElement&)> onSaveAsDefault;
    std::function<void (int)> onSetGlobalKey;
    std::function<void (const ChordLabelRequest&)> onChordLabelRequest;
    juce::String fontName;
    juce::String uid;
    int glowMode = -1;      // -1 follow the app, 0 off, 1 on
    float glowAmount = 1.0f;
    int noteNames = -1;     // -1 follow the app, else a fixed naming choice 0..2
    juce::String accentPaintText;
    AccentPaint accentPaint = AccentPaint::solid (AccentPaint::defaultColour);
    PerformerTrack* snapshotTrack = nullptr;
    int keyIndex = 0;
    WidgetMidiInput midiInput;
    std::vector<int> ownSounding;
    std::vector<int> ownHeld;
    ChordHoldFilter ownChordHold;
    BassHoldFilter ownBassHold;
    bool lastBassKept = false;
    juce::String midiSourceId;
    juce::String midiSourceName;
    uint32_t lastSourceCounter = 0;

private:
    mutable juce::String trackAccentText;
    mutable AccentPaint trackAccent;
    const AccentPaint& trackPaint (const PerformerTrack& track) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VizWidget)
};

/** Adds the "Background" toggle (and with `withGuides` the "Guides" toggle) that shows flags[0]
    (flags[1]); a toggle stores its value, repaints the widget, then calls onChange. */
void addBackgroundRows (SettingsStack& stack, bool flags[2], VizWidget& widget,
                        std::function<void()> onChange, bool withGuides);

/** showBg and showGuides as "1" or "0", in that order. */
void writeBackgroundFlags (juce::XmlElement& element, const bool flags[2]);

/** Turns a type id into a new, unparented widget owned by the caller; empty for an unknown id.
    The canvas holds one and is the only caller; the editor builds it (widgets/WidgetFactory.h),
    so the canvas knows no widget class. */
using WidgetFactory = std::function<std::unique_ptr<VizWidget> (const juce::String& typeId)>;

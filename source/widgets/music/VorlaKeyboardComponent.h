#pragma once

#include "engine/AccentPaint.h"
#include "widgets/music/GrandKeyColours.h"
#include "widgets/music/KeyShadow.h"
#include "widgets/music/KeyboardStyle.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class PerformerTrack;

/** The program's own on-screen piano keyboard. It keeps the class library's key layout, note
    tracking and mouse play, and replaces all drawing: seven looks in three render modes, lit keys
    in note colours, sustained-key tints, glow, note and octave labels, the pitch-bend display and
    cached drop shadows.

    Drawing is split over several files by job: VorlaKeyboardPaint.cpp (paint sequence, Standard
    and Neon keys, edges, black-key shadows), VorlaKeyboardGrand.cpp, VorlaKeyboardLabels.cpp,
    VorlaKeyboardGlow.cpp (key colours and glow), VorlaKeyboardBend.cpp and
    VorlaKeyboardRefresh.cpp (per-frame refresh, repaint rules and mouse play).

    Message thread only; the MIDI keyboard state is read through the base class's queries. */
class VorlaKeyboardComponent : public juce::MidiKeyboardComponent
{
public:
    /** A lit key as the last refresh saw it. */
    struct LitKey
    {
        juce::uint32 colour = 0;
        bool sustained = false;

        bool operator== (const LitKey& o) const noexcept { return colour == o.colour && sustained == o.sustained; }
        bool operator!= (const LitKey& o) const noexcept { return ! operator== (o); }
    };
    using LitKeyMap = std::map<int, LitKey>;

    /** The frame timer: one callback, dropped before the timer stops. */
    class Tick : public juce::Timer
    {
    public:
        ~Tick() override
        {
            callback = nullptr;
            stopTimer();
        }
        void timerCallback() override
        {
            if (callback)
                callback();
        }
        std::function<void()> callback;
    };

    VorlaKeyboardComponent (juce::MidiKeyboardState& keyboardState, Orientation keyboardOrientation);
    ~VorlaKeyboardComponent() override;

    //==============================================================================
    // Settings; each repaints what it changes and nothing when nothing changed.
    void setStyle (const KeyboardStyle& newStyle);
    void setKeyColourMode (int mode);
    void setKeyEdge (float strength);
    void setLabelFont (const juce::String& family);
    void setLabelProbe (const juce::String& probe);
    /** Semitones; changes under 0.002 are ignored, and tiny bends either side repaint nothing. */
    void setBend (float semitones);
    void setBendMode (int mode);
    /** Shows exactly these notes as down instead of the MIDI keyboard state. */
    void setShownNotes (std::vector<int> notes);
    void clearShownNotes();
    /** The snapshot's performer-track notes (sorted) and their track, whose accent colours them. */
    void setTrackNotes (const std::vector<int>& notes, PerformerTrack* track);
    /** Keys physically down; the rest of the down keys are sustained by the pedal. */
    void setHeldNotes (std::vector<int> notes);
    void setNoteLabels (const std::map<int, juce::String>& labels);
    /** Empties the glow renderers (they keep colour-dependent state) and repaints. */
    void clearGlowCaches();

    /** Releases any note the mouse (or the computer keyboard) still holds in the MIDI keyboard
        state. Called when the keyboard goes away or its owner switches to another source. */
    void releaseHeldMouseNotes();
    /** Ends every note the computer keyboard holds. */
    void releaseComputerKeys();
    /** The note a computer key plays ("awsedftgyhujkolp;" from C6, either case), -1 for none. */
    static int noteForComputerKey (int keyCode) noexcept;

    //==============================================================================
    /** Per-frame step: rebuilds the lit keys and repaints what changed. */
    void refreshLitKeys();
    /** An owner that drives the frames itself stops both of the keyboard's own timers (the frame
        timer and the class library keyboard's 20 Hz state check); handing the frames back starts
        them again. */
    void setExternallyDriven (bool driven);
    /** The class library keyboard's own key-state check (for owners that drive the frames). */
    void runBaseStateCheck();
    void repaintKeys (const std::vector<int>& notes);
    void repaintKey (int note);

    //==============================================================================
    // State queries.
    bool isInRange (int note) const noexcept { return note >= getRangeStart() && note <= getRangeEnd(); }
    bool isKeyDown (int note) const;
    int bendShift() const noexcept;
    bool isKeyShownDown (int note) const { return isKeyDown (note - bendShift()); }
    bool isKeyLit (int note) const { return isKeyShownDown (note); }
    bool isSustainTinted (int note) const;
    float rangePosition (int note) const noexcept;
    bool isNeon() const noexcept { return style.mode() == KeyboardRenderMode::Neon; }
    bool isGrand() const noexcept { return style.mode() == KeyboardRenderMode::Grand; }

    /** The colour of a key: the performer track's paint for its notes, else the key colour mode.
        Also used by the keyboard widget and the piano roll. */
    juce::Colour keyColour (int note) const;
    juce::Colour litColour (int note) const;
    juce::Colour sustainTint (juce::Colour c, int note) const;
    LitKeyMap buildLitKeys() const;
    /** Everything buildLitKeys reads, folded into one number (the keys shown down, the notes
        and paints that colour them, the flags that tint them, the range and the hover note):
        refreshLitKeys rebuilds the map only when it changed. */
    uint64_t litKeyInputs() const;

    /** The key's face rectangles for an inset: the part between the black keys (or a black key's
        face) and, for a white key, the full-width part below the black keys (may be empty). */
    struct KeyFaces
    {
        juce::Rectangle<float> upper, lower;
    };
    KeyFaces keyFaces (int note, float inset) const;
    /** Adds the key's outline (inset 0 while it glows outside Neon, else the white gap). */
    void addKeyShape (juce::Path& path, int note) const;

    float labelFontHeight (float availableWidth, float probeWidth) const noexcept;
    juce::Font labelFont (float height) const;
    juce::uint32 noteLabelColour() const;

    //==============================================================================
    // juce::MidiKeyboardComponent
    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    /** Computer-keyboard play (VorlaKeyboardKeys.cpp): each mapped key's press sounds its note
        once (auto-repeat is ignored) and its release, seen on the next key change, ends it. */
    bool keyPressed (const juce::KeyPress&) override;
    bool keyStateChanged (bool isKeyDown) override;
    void focusLost (FocusChangeType) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    juce::Range<float> getKeyPosition (int midiNoteNumber, float targetKeyWidth) const override;
    void drawWhiteNote (int midiNoteNumber, juce::Graphics&, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour lineColour, juce::Colour textColour) override;
    void drawBlackNote (int midiNoteNumber, juce::Graphics&, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour noteFillColour) override;
    juce::String getWhiteNoteText (int midiNoteNumber) override;
    void timerCallback() override;

    //==============================================================================
    // State, in the order the owner and the drawing code read it.
    KeyboardStyle style;
    int keyColourMode = -1;
    juce::MidiKeyboardState& state;
    std::vector<int> shownNotes;
    bool useShownNotes = false;
    std::vector<int> trackNotes;
    PerformerTrack* trackSource = nullptr;
    bool showOctaves = true;
    float keyEdge = 0.0f;
    bool sustainFade = false;
    std::vector<int> heldNotes;
    bool fadeAllHeld = false;
    int namingScheme = 0;
    int keyIndex = 0;
    std::map<int, juce::String> noteLabels;
    juce::String labelProbe;
    juce::String labelFontName;
    float bend = 0.0f;
    int bendMode = 0;
    int hoverNote = -1;
    bool externallyDriven = false;
    LitKeyMap lastLitKeys;
    int lastHoverNote = -1;
    uint64_t lastLitKeyInputs = 0;
    /** How often refreshLitKeys rebuilt the map (for tests). */
    int litKeyRebuilds = 0;
    /** Whether the CPU glow is summed from blurred masks kept per lit key (on by default; off
        blurs the whole shape of the lit keys each time; for tests and comparisons). */
    bool glowFromPieces = true;
    /** How many blurred masks of single keys were made (for tests). */
    int getGlowPieceRenderCount() const;
    /** How many masks and halos the key glows made as images of their own, not in the working
        images made ahead for the keyboard's size (for tests). */
    int getGlowOwnImageCount() const;
    /** The area the last repaintKeys asked to repaint (for tests and benchmarks). */
    juce::RectangleList<int> lastKeysRepaint;
    Tick frameTimer;
    std::map<juce::juce_wchar, int> computerKeysDown; // computer key -> the note it sounds

private:
    /** The glow renderers kept between paints (white keys, black keys, bend pills); they
        live with the glow code. */
    struct GlowCaches;
    struct GlowCachesDeleter
    {
        void operator() (GlowCaches*) const;
    };
    static GlowCaches* makeGlowCaches();
    void emptyGlowCaches();
    /** The keyboard's size in device pixels, at the last paint's scale: the glows work in those. */
    juce::Point<int> glowOwnerSize() const;

    // Paint steps (each in the file of its job).
    void paintKeysInClip (juce::Graphics&);
    void paintBlackKeys (juce::Graphics&);
    void paintBlackKey (juce::Graphics&, int note, juce::Rectangle<float> area, bool down, bool over);
    void paintStandardWhiteKey (juce::Graphics&, int note, juce::Rectangle<float> area, bool down, bool over);
    void paintStandardBlackKey (juce::Graphics&, int note, juce::Rectangle<float> area, bool down, bool over);
    void paintNeonKey (juce::Graphics&, int note, bool down, bool over);
    void fillKeyShapeBlended (juce::Graphics&, juce::Colour c, juce::Rectangle<float> r, float corner);
    void paintKeyEdges (juce::Graphics&);
    void paintBlackKeyShadowCpu (juce::Graphics&, juce::Rectangle<float> key);
    void paintOctaveLabel (juce::Graphics&, int note, juce::Rectangle<float> area);
    void paintNoteLabels (juce::Graphics&);
    void paintBend (juce::Graphics&);
    void paintBendShift (juce::Graphics&);
    void paintBendGlide (juce::Graphics&);
    void paintGlowPass (juce::Graphics&, const LitKeyMap& lit, bool blackKeys);
    void paintPillGlows (juce::Graphics&, const std::map<juce::uint32, juce::Path>& pillsByColour);
    void updateHoverNote (const juce::MouseEvent&);
    bool needsKeyDrawn (juce::Graphics&, juce::Rectangle<float> area) const;
    /** The face drawn by `draw` for `key`, drawn once and kept (a few sizes and looks at most). */
    const juce::Image* cachedKeyFace (uint64_t key, juce::Rectangle<float> area,
                                      const std::function<void (juce::Graphics&, juce::Rectangle<float>)>& draw);
    bool keyDownForDrawing (int note, bool baseDown) const;

    // Grand render mode.
    void updateGrandLitHashes();
    void paintGrandWhiteKey (juce::Graphics&, int note, juce::Rectangle<float> area, bool down, bool over);
    void paintGrandBlackKey (juce::Graphics&, int note, juce::Rectangle<float> area, bool down, bool over);
    void paintGrandBlackKeyShape (juce::Graphics&, juce::Rectangle<float> area, bool down, const GrandBlackColours& colours);
    void paintGrandTopStrip (juce::Graphics&);
    void ensureGrandWhiteLayer (float scale);
    void ensureGrandShadowLayers (float scale);
    juce::Image makeShadowLayer (const juce::RectangleList<float>& rects, float radius, float offset, float opacity, float scale);
    void paintGrandLayer (juce::Graphics&, const juce::Image& layer, juce::Rectangle<float> area);
    void dropGrandLayers();

    /** Pixels beyond a key's rectangle that a change of the key can alter. */
    int changeReach();

    bool glowOnInPaint = false;
    int glowReachInPaint = 0; // the glow's widest layer radius in the last paint
    juce::uint64 paintCount = 0;
    float paintScale = 1.0f;

    // Grand caches.
    juce::Image whiteLayer;
    uint64_t whiteLayerHash = 0;
    juce::Image shadowLayerA, shadowLayerB;
    uint64_t shadowLayerHash = 0;
    uint64_t blackLitHash = 0, litHash = 0;
    std::map<int, std::pair<uint64_t, juce::Image>> grandBlackKeyCache; // unlit black keys by note

    std::unique_ptr<GlowCaches, GlowCachesDeleter> glowCaches;

    KeyShadow dropShadow;
    std::map<uint64_t, juce::Image> keyFaceCache; // unlit Standard key faces by look and size

    mutable juce::String trackPaintText;
    mutable AccentPaint trackPaint;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VorlaKeyboardComponent)
};

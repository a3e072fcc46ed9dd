#pragma once

#include "canvas/VizWidget.h"
#include "canvas/CanvasHost.h"
#include "midi/MidiFilePlayer.h"

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class KeyboardWidget;

/** The piano roll widget ("pianoRoll", "Piano Roll"): notes as vertical bars over a strip of key
    columns, with the keyboard edge at the top or the bottom. In Live trail mode the played notes
    grow out of the edge and scroll away after release; in Falling mode the notes of the loaded
    MIDI file travel towards the edge and touch it when they sound. Attached to a keyboard widget
    it takes that keyboard's key columns; otherwise it lays out its own range.
    Files: PianoRollWidget.cpp (state, attachment, geometry, tick), PianoRollTrail.cpp,
    PianoRollFalling.cpp, PianoRollPaint.cpp, PianoRollSettings.cpp. Message thread only. */
class PianoRollWidget : public VizWidget
{
public:
    struct TrailNote
    {
        int note = 0;
        double startTime = 0.0, endTime = 0.0;
        bool sounding = false;
    };

    struct Bar
    {
        float x = 0, y = 0, width = 0, height = 0, cornerRadius = 0;
        juce::uint32 colour = 0;
        bool sounding = false;
        bool isBlack = false;
        int fadeLevel = 15;
    };

    /** A keyboard x coordinate k lies at k * scale + offset in the roll. */
    struct KeyMapping
    {
        KeyboardWidget* keyboard = nullptr;
        float scale = 1.0f, offset = 0.0f;
    };

    /** What one paint draws against, fixed when it starts. */
    struct Frame
    {
        KeyMapping mapping;
        int lo = 36, hi = 96;
        float keyWidth = 4.0f;
        bool edgeAtTop = true;
        float width = 0, height = 0, edgeY = 0, span = 1, pixelsPerSecond = 1;
        double now = 0.0;
    };

    static constexpr int maxTrailNotes = 512;
    static constexpr double lookBackSeconds = 20.0;

    explicit PianoRollWidget (MidiFilePlayer* player);
    ~PianoRollWidget() override;

    //==============================================================================
    void setRange (int low, int high);
    KeyboardWidget* attachedKeyboard() const;
    KeyMapping keyboardMapping (KeyboardWidget* keyboard) const;
    /** (left, right) of a key's column in roll pixels; (0, 0) when it has none. */
    std::pair<float, float> keySpan (int note, const KeyMapping& mapping) const;
    double leadInSeconds() const;
    /** The lead-in the file player gets from a canvas: the largest of its rolls, 0..20 s. */
    static double largestLeadIn (CanvasHost& canvas);
    juce::uint64 keyboardGeometryHash (const KeyMapping& mapping) const;

    // Live trail
    void pruneTrail (double now);
    const std::vector<TrailNote>& getTrail() const noexcept { return trail; }

    // Falling notes
    double shownPlayPosition();
    /** Collects the bars of the falling notes for the current frame (see beginFrame). */
    void collectFallingBars();
    /** The spans of one window: offset a (a loop wrap adds the song length), position t, end e. */
    void collectSpanBars (double offset, double position, double end);

    // Drawing
    /** Resolves the attachment, range, edge and speed for a paint and empties the bar list. */
    Frame beginFrame();
    void addBar (int note, float near, float far, bool sounding);
    juce::uint32 noteColour (int note, KeyboardWidget* keyboard) const;
    juce::Path barPath (const Bar& bar) const;
    const std::vector<Bar>& getBars() const noexcept { return bars; }
    /** Glow passes for a radius (3..10). */
    static int glowPassCount (float radius);

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void setMusicSnapshot (const MusicSnapshot& snapshot) override;
    void tick() override;
    void saveSettings (juce::XmlElement& element) override;
    void loadSettings (const juce::XmlElement& element) override;
    void stripInstanceSettings (juce::XmlElement& element) override;
    juce::String getAnchorUid() const override { return rollAnchor; }
    bool usesMidiSource() const override { return rollMode == 0; }
    bool showsHeldChord() const override { return false; }
    std::unique_ptr<juce::Component> createSettingsPanel (std::function<void()> onChange) override;

    // Settings panel helpers
    std::vector<int> startNoteChoices() const;
    juce::StringArray startNoteNames (const std::vector<int>& notes) const;
    /** Applies the "Keys" preset of that many keys. */
    void applyKeysPreset (int keys, int lowestNote);
    /** Switches the mode: empties the trail and forgets the shown position. */
    void setMode (int mode);

    /** Keyboards in panel order: exact (gy, gx), then uid, stable. */
    static void sortKeyboards (std::vector<CanvasWidgetRef>& refs);

    //==============================================================================
    MidiFilePlayer* player = nullptr;
    int rollMode = 0;
    int rollFallDir = 0;
    double positionAnchor = 0.0;
    double positionAnchorTime = 0.0;
    double lastPlayerPosition = 0.0;
    double shownPosition = 0.0;
    int positionJumpCount = 0;
    std::vector<TrailNote> trail;
    juce::String rollAnchor;
    int rollLow = 36;
    int rollHigh = 96;
    int rollDir = 0;
    float rollSpeed = 3.0f;
    bool rollFade = false;
    int rollColor = -1;
    bool rollBlackDark = true;
    bool rollBorder = true;
    float rollCorner = 0.35f;
    bool bgGuides[2] { true, true };
    juce::uint64 keyboardHash = 0;
    int trailJumpCount = 0;

    /** Seconds; every time of this widget comes from it (tests step it). */
    std::function<double()> clock;
    /** Whether the sounding-bar highlight may show (the GPU effects and particle gate). */
    std::function<bool()> highlightGate;

private:
    /** Composes the backdrop, the glow and (with withBars) the bars in the layer and draws it. */
    void paintLayer (juce::Graphics& g, bool glowOn, float radius, bool withBars);
    /** The glow of the bars into glowLayer at 1 / f of the device resolution (f is 1 or 2), within
        the clip (device pixels); returns the part it touched, in glow pixels. */
    juce::Rectangle<int> renderGlow (float radius, float s, juce::Rectangle<int> clipDevice, int f);
    /** The device pixels within the clip that the glow pixels `lit` reach. */
    static juce::Rectangle<int> glowDeviceArea (juce::Rectangle<int> lit, int f, juce::Rectangle<int> clip);
    /** The lit glow over the `below` pixels (the backdrop) into `out`, within glowDeviceArea. */
    void composeGlow (juce::Image::BitmapData& out, const juce::Image::BitmapData& below, juce::Rectangle<int> lit, int f,
                      juce::Rectangle<int> clip);
    void rasteriseBar (juce::Image::BitmapData& out, const Bar& bar, float s, juce::Rectangle<int> clip);
    void drawBar (juce::Graphics& g, const Bar& bar);
    /** The bar's shape grown by `grow` pixels on every side (negative shrinks it). */
    void addBarShape (juce::Path& path, const Bar& bar, float grow) const;

    Frame frame;
    std::vector<Bar> bars;
    struct BarRows
    {
        const Bar* bar;
        int top, bottom; // device rows it may touch
    };
    std::vector<BarRows> barOrder;
    std::vector<std::pair<juce::uint64, int>> glowOrder;
    juce::Path scratchPath, ringPath;
    juce::Image rollLayer; // the composed roll, device pixels
    juce::Image backdrop;  // the tinted surface and guides
    juce::uint64 backdropKey = 0;
    std::vector<juce::Rectangle<float>> backdropRects;
    std::vector<juce::uint8> layerTiles;
    juce::Image glowLayer;
    juce::Rectangle<int> glowLit; // the part of glowLayer the last glow touched; the rest is clear
    std::vector<juce::uint16> glowWide;
    std::vector<juce::uint32> glowDevice;
    std::vector<float> barColumns;
    std::vector<int> barLevels;
    std::vector<float> glowRow;
    std::vector<int> glowIndex;
    std::vector<juce::uint32> glowGathered;
    std::map<juce::uint32, std::vector<juce::PixelARGB>> glowTables; // by step colour
    std::pair<int, int> glowTableKey { 0, 0 };
    std::shared_ptr<const std::vector<MidiFilePlayer::NoteSpan>> paintSpans;
    double paintRate = 1.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PianoRollWidget)
};

/*
 * Provides a test widget that stores what the canvas passes to it and a factory that makes it for
 * the registered types. Tests fill in fields such as the glow request or the links to decide what
 * the widget answers, and read the counters and vectors afterwards. The recorder function gives
 * access to those fields from a canvas frame.
 */
#pragma once

#include "canvas/VizWidget.h"
#include "canvas/WidgetCanvas.h"
#include "engine/WidgetTypes.h"

#include <optional>
#include <vector>

namespace harmolux::test
{
/** A widget that records what the canvas's frame step, broadcast and effects feed hand it, and
    answers the effects collectors with what a test put in. */
class RecordingWidget : public VizWidget
{
public:
    void setMusicSnapshot (const MusicSnapshot& s) override { snapshots.push_back (s); }
    void tick() override { ++ticks; }
    void setBendAndWheel (int b, int w) override
    {
        bend = b;
        wheel = w;
    }
    bool showsHeldChord() const override { return holdsChord; }
    bool isChordLabel() const override { return chordLabel; }
    // The base version still runs, so counting doesn't change how the widget reacts to a new
    // accent.
    void accentChanged() override
    {
        ++accentChanges;
        VizWidget::accentChanged();
    }
    void saveSettings (juce::XmlElement& e) override
    {
        ++settingsWrites;
        e.setAttribute ("probe", probe);
        e.setAttribute ("instance", "only-here");
    }
    // A missing attribute leaves the current value in place.
    void loadSettings (const juce::XmlElement& e) override { probe = e.getIntAttribute ("probe", probe); }
    // Removes the attribute that saveSettings adds, so a test can tell whether settings were
    // stripped for another instance.
    void stripInstanceSettings (juce::XmlElement& e) override { e.removeAttribute ("instance"); }
    void setColourMap (int index) override { colourMaps.push_back (index); }

    bool collectKeyGlow (const MusicSnapshot& s, KeyGlowRequest& out) override
    {
        glowSnapshots.push_back (s);
        // Copied before anything is changed, so it keeps the request as it came in.
        glowStart = out;
        if (! glow.has_value())
            return false;
        // The canvas's strength outlives the test's request: if 0.5 comes in and the test set 1.0,
        // then 0.5 goes back.
        const float strength = out.strength;
        out = *glow;
        out.strength = strength;
        return true;
    }
    void collectChordLinks (const MusicSnapshot&, std::vector<ParticleEmitter>& out) override
    {
        for (const auto& e : links)
            out.push_back (e);
    }
    void collectNoteBursts (const MusicSnapshot& s, const std::vector<int>& newNotes, int previousRoot,
                            std::vector<ParticleEmitter>& out) override
    {
        bursts.push_back ({ s.heldNotes, newNotes, previousRoot, s.root });
        ParticleEmitter e; // one motionless particle, so its position shows where it went
        e.x = 5.0f;
        e.y = 7.0f;
        e.count = 1;
        e.life = 1.0f;
        out.push_back (e);
    }

    struct Burst
    {
        std::vector<int> held, newNotes;
        int previousRoot, root;
    };

    std::vector<MusicSnapshot> snapshots, glowSnapshots;
    std::vector<Burst> bursts;
    std::vector<int> colourMaps;
    std::optional<KeyGlowRequest> glow;
    KeyGlowRequest glowStart; // the request as the canvas handed it in
    int settingsWrites = 0;
    std::vector<ParticleEmitter> links;
    int ticks = 0, accentChanges = 0, probe = 0;
    // Both start values differ from 0, so a call that passes zeros can be told from no call.
    int bend = -99999, wheel = -1;
    bool holdsChord = true, chordLabel = false;
};

/** Every registered type and "rec" make a RecordingWidget. */
inline WidgetFactory recordingFactory()
{
    return [] (const juce::String& typeId) -> std::unique_ptr<VizWidget>
    {
        // "rec" works without being registered; any other unknown type yields null.
        if (typeId == "rec" || findWidgetType (typeId) != nullptr)
            return std::make_unique<RecordingWidget>();
        return nullptr;
    };
}

// Use this only for frames whose widget came from recordingFactory, because the cast gives null
// for any other widget and the result is dereferenced.
inline RecordingWidget& recorder (WidgetFrame& frame) { return *dynamic_cast<RecordingWidget*> (frame.widget.get()); }
} // namespace harmolux::test

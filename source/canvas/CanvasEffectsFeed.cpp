// The canvas's effects feed: what the music widgets want the particle layer to show (key glows,
// chord links, bursts for new notes), moved into the layer's (the canvas's) coordinates, plus
// the developer switches that drive the layer without music.

#include "canvas/WidgetCanvas.h"

#include <algorithm>
#include <iterator>

// The feed measures its steps with this clock, in milliseconds, and runEffectsStep hands the same
// source to a particle layer that has none, so a replaced effectsClock drives both together.
double WidgetCanvas::effectsNowMs() const
{
    return effectsClock ? effectsClock() : juce::Time::getMillisecondCounterHiRes();
}

// A widget with a MIDI source of its own is left out because effectsSnapshot holds the shared
// music, which broadcastSnapshot does not send to it either; popped-out and hidden widgets drop
// out as null.
bool WidgetCanvas::takesPartInEffects (const WidgetFrame& frame) const
{
    const auto* widget = dockedShowingWidget (frame);
    return widget != nullptr && widget->midiSourceId.isEmpty();
}

// Lets collect fill emitterScratch in the widget's own coordinates, then passes emit a copy of
// each entry shifted to the canvas: an emitter at x 5 in a widget at x 100 arrives as 105. The
// scratch list is a shared member, so neither callback may start another pass through here.
template <typename Collect, typename Emit>
void WidgetCanvas::forEachEffectsEmitter (Collect&& collect, Emit&& emit)
{
    for (auto* frame : frames)
    {
        if (! takesPartInEffects (*frame))
            continue;
        auto* widget = frame->widget.get();
        emitterScratch.clear();
        collect (*widget, emitterScratch);
        const auto origin = getLocalPoint (widget, juce::Point<float>());
        for (auto emitter : emitterScratch)
        {
            emitter.x += origin.x;
            emitter.y += origin.y;
            emit (emitter);
        }
    }
}

void WidgetCanvas::runEffectsStep()
{
    if (! effectsSwitches.has_value())
        effectsSwitches = processEffectsSwitches();
    const auto& sw = *effectsSwitches;
    if (! particleLayer.clock)
        particleLayer.clock = [this] { return effectsNowMs(); };

    // The developer switches want particles on screen, so they switch the emission on.
    if (sw.stressParticleCount > 0)
    {
        Fx::particlesEnabled = true;
        particleLayer.emitStress (sw.stressParticleCount,
                                  stressArea (particleLayer.getWidth(), particleLayer.getHeight(), sw.stressBottomThird));
    }

    if (sw.demo)
    {
        Fx::particlesEnabled = true;
        if (sw.demoStyle >= 0)
            Fx::setCurrentParticleStyle (juce::jmin (sw.demoStyle, 9));
        // The demo uses the same entry point as live notes, so it replaces effectsSnapshot before
        // emitChordEffects below reads it.
        emitNoteBursts (makeDemoSnapshot (demoNotesAt (effectsNowMs() / 1000.0)));
    }

    emitChordEffects();
    particleLayer.step();
}

void WidgetCanvas::emitChordEffects()
{
    const double now = effectsNowMs();
    const double previous = lastEffectsTime;
    lastEffectsTime = now;

    updateHeadroomIfMoved();

    // Zero on the first call, when there is no earlier time, and at most 0.1 s: after a pause of 3
    // s the rate emitters get 0.1 s, not a flood of 3 s. The time is stored even with emission
    // off, so switching it on brings no backlog.
    const double dt = previous > 0.0 ? juce::jlimit (0.0, 0.1, (now - previous) / 1000.0) : 0.0;
    const bool emitting = Fx::particlesEnabled;

    std::vector<KeyGlowRequest> glows;
    if (emitting)
        for (auto* frame : frames)
        {
            if (! takesPartInEffects (*frame))
                continue;
            auto* widget = frame->widget.get();
            KeyGlowRequest request;
            request.x = request.y = request.width = 0.0f;
            request.strength = 1.0f;
            request.height = 20.0f; // the glow's scale when a widget leaves it
            request.accent = 0;
            if (! widget->collectKeyGlow (effectsSnapshot, request))
                continue;
            const auto origin = getLocalPoint (widget, juce::Point<float>());
            request.x += origin.x;
            request.y += origin.y;
            for (auto& key : request.keys)
                key.centreX += origin.x;
            glows.push_back (std::move (request));
        }
    particleLayer.setGlowSources (glows);

    const int style = Fx::currentParticleStyle;
    if (style == 4 || style == 6) // Plume and Stardust breathe from the glow sources
        particleLayer.emitAmbient ((float) dt);

    if (! emitting || dt <= 0.0)
        return;

    forEachEffectsEmitter (
        [this] (VizWidget& widget, std::vector<ParticleEmitter>& out) { widget.collectChordLinks (effectsSnapshot, out); },
        [this, dt] (ParticleEmitter& emitter)
        {
            // A rate of zero or below asks for one direct emission per tick; a positive rate is
            // paced by the elapsed time.
            if (emitter.rate <= 0.0f)
                particleLayer.emit (emitter);
            else
                particleLayer.emitAtRate (emitter, (float) dt);
        });
}

void WidgetCanvas::updateHeadroomIfMoved()
{
    // A cheap fingerprint of what the headroom depends on; the pass over all pairs runs only
    // when it changes (a layout, a frame moved, resized, shown or hidden, the canvas resized).
    juce::uint64 h = 0x9ae16a3b2f90404full;
    auto mix = [&h] (juce::uint64 v) { h = (h ^ v) * 0x100000001b3ull; };
    mix ((juce::uint64) getWidth());
    mix ((juce::uint64) getHeight());
    for (auto* frame : frames)
        if (auto* widget = dockedShowingWidget (*frame))
        {
            mix ((juce::uint64) reinterpret_cast<juce::pointer_sized_uint> (widget));
            const auto b = getLocalArea (widget, widget->getLocalBounds());
            // Going through 32 bits first keeps a negative y from spilling its sign bits over x: a
            // y of -1 fills just the low half with ones.
            mix (((juce::uint64) (juce::uint32) b.getX() << 32) | (juce::uint32) b.getY());
            mix (((juce::uint64) (juce::uint32) b.getWidth() << 32) | (juce::uint32) b.getHeight());
        }
    if (h == headroomLayoutHash)
        return;
    headroomLayoutHash = h;
    computeHeadroom();
}

// Headroom is the free height above a widget, up to the canvas top or the nearest widget over it.
// At y 200 and width 100, another widget with 20 px of overlap and its bottom at 150 passes (20 *
// 5 >= 100) and leaves 50; one reaching down to 230 leaves 0. Widgets that are not docked and
// showing keep their last value.
void WidgetCanvas::computeHeadroom()
{
    auto& placed = headroomScratch;
    placed.clear();
    for (auto* frame : frames)
        if (auto* widget = dockedShowingWidget (*frame))
            placed.emplace_back (widget, getLocalArea (widget, widget->getLocalBounds().toFloat()));

    for (const auto& [widget, bounds] : placed)
    {
        const float x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth();
        float headroom = y;
        for (const auto& [other, o] : placed)
        {
            if (other == widget || ! (o.getY() < y))
                continue;
            // Only a widget over at least a fifth of this one's width counts as above it.
            const float overlap = juce::jmin (o.getRight(), x + w) - juce::jmax (x, o.getX());
            if (overlap * 5.0f >= w)
                headroom = juce::jmin (headroom, juce::jmax (0.0f, y - o.getBottom()));
        }
        widget->headroom = headroom;
    }
}

void WidgetCanvas::emitNoteBursts (const MusicSnapshot& snapshot)
{
    effectsSnapshot = snapshot;

    std::vector<int> newNotes;
    // set_difference needs both lists in ascending order; 60 and 64 held after 60 alone gives 64
    // as new. The held list and the root are stored before the early return, so turning particles
    // on later brings no burst for notes already down.
    std::set_difference (snapshot.heldNotes.begin(), snapshot.heldNotes.end(), lastBurstHeld.begin(),
                         lastBurstHeld.end(), std::back_inserter (newNotes));
    lastBurstHeld = snapshot.heldNotes;

    const int previousRoot = lastBurstRoot;
    lastBurstRoot = snapshot.root;

    if (! Fx::particlesEnabled || (newNotes.empty() && previousRoot == snapshot.root))
        return;

    forEachEffectsEmitter (
        [&] (VizWidget& widget, std::vector<ParticleEmitter>& out)
        { widget.collectNoteBursts (snapshot, newNotes, previousRoot, out); },
        [this] (const ParticleEmitter& emitter) { particleLayer.emit (emitter); });
}

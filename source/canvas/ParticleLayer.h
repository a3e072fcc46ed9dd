#pragma once

#include "canvas/EffectRequests.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <vector>

namespace Fx
{
/** The process-wide particle switch: while it is off every emission is refused. The editor sets
    it from the `particles` preference; the developer switches HARMOLUX_FX_DEMO and
    HARMOLUX_FX_STRESS turn it on (see WidgetCanvas's effects step). Off at start. Message
    thread only. */
bool particleEmissionEnabled();
void setParticleEmissionEnabled (bool on);

/** The process-wide particle style 0..9 (0 "Sparks", 4 "Plume", 6 "Stardust", 9 "Fizz"); set
    from the `particleStyle` preference, clamped. Message thread only. */
int particleStyle();
void setParticleStyle (int style);

/** The layer over every frame of the canvas on which particles are drawn. It never takes mouse
    events, so presses pass through to the frames and the canvas below it.

    What is real here: the placement (the canvas keeps it on top and sizes it to itself), the
    glow sources, the emission gate and the random generator that the canvas shares. What is
    not: particles. This layer simulates and draws none; until the particle renderer fills in
    emit, emitAmbient, emitStress and step, it only counts what it was asked for (the counters
    below), so the effects feed can be driven and checked without pretending to draw. */
class ParticleLayer : public juce::Component
{
public:
    ParticleLayer()
    {
        setInterceptsMouseClicks (false, false);
        setOpaque (false);
    }

    /** Replaces the glow sources; the canvas calls it every frame (an empty list clears them). */
    void setGlowSources (std::vector<KeyGlowRequest> sources) { glowSources = std::move (sources); }
    const std::vector<KeyGlowRequest>& currentGlowSources() const { return glowSources; }

    /** Ambient emission from the glow sources over that many seconds; refused while the switch
        is off. */
    void emitAmbient (float seconds);

    /** Spawns the emitter's particles; refused while the switch is off. */
    void emit (const ParticleEmitter& emitter);

    /** Keeps `count` particles alive in the area (through emit); refused while the switch is off. */
    void emitStress (juce::Rectangle<int> area, int count);

    /** Advances the particles by one frame. */
    void step() { ++steps; }

    /** The next number of the layer's 48-bit linear congruential generator (the drand48
        multiplier and increment), as a value in 0 .. 0.9999999. The canvas draws from the same
        state for chord-link rates. */
    float nextRandom();
    uint64_t randomState = 0x1234ABCD330EULL; // drand48's initial state

    // What the layer was asked for (there are no particles to show for it; see above).
    std::vector<ParticleEmitter> acceptedEmitters; // the most recent 256 accepted emissions
    int64_t emissionsAccepted = 0, emissionsRefused = 0;
    int64_t ambientCalls = 0, steps = 0;
    juce::Rectangle<int> lastStressArea;
    int lastStressCount = 0;

    /** Forgets what was asked for (the editor calls it when particles are switched off). */
    void clearParticles();

private:
    void accept (const ParticleEmitter& emitter);

    std::vector<KeyGlowRequest> glowSources;
};
} // namespace Fx

#pragma once

#include "canvas/EffectRequests.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace Fx
{
/** The layer over every frame of the canvas on which particles are drawn. It never takes mouse
    events, so presses pass through to the frames and the canvas below it.

    Only the placement is done here; the particles themselves (emission, stepping and drawing)
    belong to the effects renderer, which fills in these operations. Until then the layer keeps
    the glow sources it is given and draws nothing. */
class ParticleLayer : public juce::Component
{
public:
    ParticleLayer()
    {
        setInterceptsMouseClicks (false, false);
        setOpaque (false);
    }

    void setGlowSources (std::vector<KeyGlowRequest> sources) { glowSources = std::move (sources); }
    void emitAmbient (float /*seconds*/) {}
    void emit (const ParticleEmitter&) {}
    void step() {}

    const std::vector<KeyGlowRequest>& currentGlowSources() const { return glowSources; }

private:
    std::vector<KeyGlowRequest> glowSources;
};
} // namespace Fx

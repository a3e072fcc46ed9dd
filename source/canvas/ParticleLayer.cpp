/*
 * Gates and records particle requests, and supplies random numbers. Bursts pass through emit,
 * which either counts a refusal or hands the emitter to accept; emitStress turns an area into one
 * such emitter. The switch and style are shared by all layers, while counters and random state
 * belong to each.
 */
#include "canvas/ParticleLayer.h"

namespace Fx
{
namespace
{
bool emissionSwitch = false;
int styleIndex = 0;
constexpr size_t keptEmitters = 256;
} // namespace

bool particleEmissionEnabled() { return emissionSwitch; }
void setParticleEmissionEnabled (bool on) { emissionSwitch = on; }

int particleStyle() { return styleIndex; }
void setParticleStyle (int style) { styleIndex = juce::jlimit (0, 9, style); }

float ParticleLayer::nextRandom()
{
    constexpr uint64_t mask48 = (uint64_t (1) << 48) - 1;
    // Overflow of the 64-bit product is harmless because the mask keeps only the low 48 bits.
    randomState = (randomState * 25214903917ULL + 11ULL) & mask48;
    const auto high = (uint32_t) (randomState >> 16);
    const double u = (double) high * (1.0 / 4294967296.0);
    // Without the cap, the largest draws would round up to 1.0f in the conversion to float.
    return (float) juce::jmin (u, 0.9999999);
}

void ParticleLayer::accept (const ParticleEmitter& emitter)
{
    // Counts every acceptance, including those whose emitter is later dropped from the 256 kept.
    ++emissionsAccepted;
    if (acceptedEmitters.size() >= keptEmitters)
        acceptedEmitters.erase (acceptedEmitters.begin());
    acceptedEmitters.push_back (emitter);
}

void ParticleLayer::emitAmbient (float)
{
    if (! particleEmissionEnabled())
        return;
    ++ambientCalls;
}

void ParticleLayer::emit (const ParticleEmitter& emitter)
{
    if (! particleEmissionEnabled())
    {
        ++emissionsRefused;
        return;
    }
    accept (emitter);
}

void ParticleLayer::emitStress (juce::Rectangle<int> area, int count)
{
    if (! particleEmissionEnabled() || count <= 0)
        return;
    lastStressArea = area;
    lastStressCount = count;

    // One request for the whole population; the renderer tops it up to `count` living ones.
    ParticleEmitter e;
    e.x = (float) area.getCentreX();
    e.y = (float) area.getCentreY();
    // Jitter is half the extent: an area 200 wide starting at x 100 gives centre 200 and jitter
    // 100.
    e.jitterX = (float) area.getWidth() * 0.5f;
    e.jitterY = (float) area.getHeight() * 0.5f;
    e.count = count;
    emit (e);
}

void ParticleLayer::clearParticles()
{
    // The emission counters and the random state carry on unchanged.
    acceptedEmitters.clear();
    glowSources.clear();
    lastStressArea = {};
    lastStressCount = 0;
}
} // namespace Fx

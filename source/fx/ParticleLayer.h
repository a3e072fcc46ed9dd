#pragma once

#include "fx/CircleStamps.h"
#include "fx/EffectRequests.h"
#include "fx/GpuFx.h"
#include "fx/ImageReserve.h"
#include "look/MeterQuads.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class SoftwareTargetBlit;

namespace Fx
{
/** The particle switch: every emission is refused while it is off. It follows the `particles`
    preference (see ParticleLayer::followPreference); the developer switches HARMOLUX_FX_DEMO and
    HARMOLUX_FX_STRESS turn it on. Message thread only. */
extern bool particlesEnabled;

/** The particle style in force, 0..9 (0 "Sparks" .. 9 "Fizz"). Message thread only. */
extern int currentParticleStyle;

/** Sets the style, clamped to 0..9. */
void setCurrentParticleStyle (int style);

enum ParticleStyleIndex
{
    styleSparks = 0, styleStreaks, styleEmbers, styleFireworks, stylePlume,
    styleSparkler, styleStardust, styleBeam, styleRipple, styleFizz
};

enum ParticleMotion : juce::uint8
{
    motionFree = 0,
    motionTravel = 1,
    motionLine = 2
};

/** One live particle: layer pixels (y down), pixels per second, seconds. */
struct Particle
{
    float x = 0, y = 0;
    float vx = 0, vy = 0;  // for a travel particle: the travel vector
    float age = 0;
    float life = 0;
    float size = 0;
    float drag = 0;
    float gravity = 0;
    juce::uint32 colour = 0xFF000000; // alpha always 255
    juce::uint8 shape = spriteDot;
    bool spark = false;
    float growth = 1;
    float wobble = 0;
    float phase = 0;
    int32_t children = 0;
    float flow = 0;
    float flowScale = 0;
    bool single = false;
    juce::uint8 motion = motionFree;
    float intensity = 1;
    float startX = 0, startY = 0;
    float angle = 0;
    float length = 0;
};

/** One key of a glow source. */
struct KeyFlame
{
    int64_t id = 0;
    float centreX = 0, width = 0;
    float gain = 1;
    juce::uint32 colour = 0;
    bool lit = false;
};

/** The layer's state for one key-glow request: a heat field of one value per 2-pixel column. */
struct GlowSource
{
    float x = 0, y = 0, width = 0, strength = 0, height = 20;
    juce::uint32 accent = 0;
    std::vector<KeyGlowKey> keys;
    std::vector<KeyFlame> flames;
    std::unique_ptr<GpuMeterBatch> batch;
    MeterQuadList body, glow;
    std::vector<float> heat, red, green, blue, scratch;
    bool present = false;
};

/** The drawn half-size of a particle, by kind. */
float particleExtent (const Particle& p);

/** Alpha, size factor and glow of a particle at life fraction t (clamped to 0..1). */
struct LifeCurve
{
    float alpha, sizeFactor, glow;
};
LifeCurve particleLifeCurve (float t);

/** The life curve's size factor alone (1 at birth, a half at death), without its alpha's power. */
float particleSizeFactor (float t);

/** A hash of a lattice point, 0..1, in wrapping unsigned arithmetic. */
float latticeHash (int32_t ix, int32_t iy);

/** Smooth value noise 0..1. */
float valueNoise2D (float x, float y);

/** The sprite of a particle for the GPU path (device pixels at display scale s, centre at the
    particle's position less the image origin). `wide` is set when the sprite wants the wider
    glow. */
ParticleSprite particleSprite (const Particle& p, float originX, float originY, float s, bool& wide);

/** How far from its centre the CPU path's circles of a particle can reach (pixels): the outer
    circle's radius (1.8 x size at most), its stamp's rounding and a pixel of anti-aliasing. */
float cpuParticleReach (const Particle& p);

/** The tile rectangles (pixels, clipped to width x height) that cover the set tiles of a
    row-major mask of cols x rows tiles of `tile` pixels, found greedily; the mask is cleared. */
void coverTiles (std::vector<uint8_t>& mask, int cols, int rows, int width, int height,
                 std::vector<juce::Rectangle<int>>& out, int tile = 64);

/** The transparent layer over the canvas's frames on which the music widgets' particles and key
    glows are drawn. The canvas feeds it every frame and calls step(), which advances everything
    and repaints only the tiles where particles are or were: 64-pixel tiles around the GPU
    sprites' reach, or, on the CPU path, 16-pixel tiles around the circles' real reach (every
    repainted pixel costs the window a clear, the frames' paints and a blit). With the GPU effects
    active, particles are sprites of the shape atlas and key glows are drawn; without them
    particles are drawn on the CPU (two soft circles each: straight into the pixels of a software
    target at a whole-pixel offset, else through the layer's own image) and key glows, which need
    the GPU, are stepped but not drawn. Message thread only. */
class ParticleLayer : public juce::Component
{
public:
    static constexpr int gpuCap = 16000;
    static constexpr int cpuCapDefault = 700;
    static constexpr int tileSize = 64;
    /** The tiles of the CPU path's repaints, and the blocks of its particle image. */
    static constexpr int cpuTileSize = 16;

    /** `cpuCap` is the particle limit without the GPU (raised only by benchmarks). */
    explicit ParticleLayer (int cpuCap = cpuCapDefault);
    ~ParticleLayer() override;

    void emit (const ParticleEmitter& emitter);
    void emitAtRate (const ParticleEmitter& emitter, float dt);
    void emitAmbient (float dt);
    void setGlowSources (const std::vector<KeyGlowRequest>& requests);
    /** Load test: keeps about `target` particles alive in the area (the layer's bounds when
        empty), in batches of 20. */
    void emitStress (int target, juce::Rectangle<int> area);
    void step();
    void clear();
    void paint (juce::Graphics& g) override;
    /** Makes the CPU path's particle image (once it has one) at the new size, so the first
        paint after a resize (usually the first chord's) does not pay for a window-sized
        allocation and clear. */
    void resized() override;

    /** Sets the switch from the `particles` preference when the preference changed since the
        last call (the first call always applies it); switching off clears the layer. */
    void followPreference (bool particlesOn);

    int maxParticles() const;
    const std::vector<Particle>& liveParticles() const noexcept { return particles; }
    std::vector<Particle>& liveParticlesForTesting() noexcept { return particles; }
    const std::vector<GlowSource>& glowSources() const noexcept { return sources; }
    juce::Rectangle<int> lastParticleBounds() const noexcept { return lastBounds; }
    float layerTime() const noexcept { return time; }
    /** The rectangles the last step, and the emissions since, asked to repaint. */
    const std::vector<juce::Rectangle<int>>& lastRepaints() const noexcept { return repaints; }

    /** One uniform draw in [0, 1) from the layer's generator. */
    float nextRandom();
    void seed (int64_t value) { random.setSeed (value); }

    /** The millisecond clock of step(); JUCE's high-resolution counter when empty. */
    std::function<double()> clock;

    /** Where the layer's repaints go (layer pixels), filled by its owner: an owner that keeps a
        picture of what lies beneath sends them around it, as the particles change nothing there.
        When empty the layer repaints itself. */
    std::function<void (juce::Rectangle<int>)> onRepaintArea;

private:
    void emitParticles (const ParticleEmitter& e);
    void spawnBurst (const ParticleEmitter& e, float scale, int n);
    void explodeBurst (const Particle& parent);
    void stepGlowField (float dt);
    void stepParticles (float dt);
    void moveFree (Particle& p, float dt);
    void markTiles();
    juce::Rectangle<int> particleBounds() const;
    juce::Rectangle<int> glowSourceArea (const GlowSource& s) const;
    void repaintArea (juce::Rectangle<int> area);
    void requestRepaint (juce::Rectangle<int> area);
    void markSpawned (size_t firstNew);
    /** How far from its centre a particle is drawn: by the GPU (`gpu`) or on the CPU. */
    static float particleReach (const Particle& p, bool gpu);
    void paintKeyGlows (juce::Graphics& g, float s);
    void paintParticlesCpu (juce::Graphics& g);
    void stampParticlesStraight (juce::Graphics& g, const SoftwareTargetBlit& target, juce::Rectangle<int> area);
    void paintParticlesThroughImage (juce::Graphics& g, juce::Rectangle<int> area);
    /** Calls drawCircle (centreX, centreY, diameter, colour) for every circle of the CPU path in
        the order they are drawn, leaving out those that would be invisible. */
    template <typename DrawCircle>
    void forEachCircle (DrawCircle&& drawCircle) const;
    void fitCpuImage();
    bool paintParticlesGpu (juce::Graphics& g, float s);
    double nowMs() const;

    std::vector<Particle> pendingBursts;
    std::vector<uint8_t> unionMask;
    std::vector<Particle> particles;
    juce::Rectangle<int> lastBounds;
    std::vector<uint8_t> currentMask, previousMask;
    int maskTile = 0; // the tile size of the masks (0 before the first step)
    std::optional<double> lastStepMs;
    float time = 0;
    juce::Random random;
    std::unique_ptr<GpuSpriteBatch> spriteBatch;
    std::vector<ParticleSprite> sprites;
    std::vector<GlowSource> sources;
    juce::Rectangle<int> lastGlowArea;

    int cpuCap = cpuCapDefault;
    std::optional<bool> appliedPreference;
    std::vector<juce::Rectangle<int>> repaints, rectScratch;
    /** The stamp of a circle of this diameter, or null when it is larger than the largest stamp:
        the process's shared one once they are all made, until then this layer's own, made the
        first time it is needed. */
    const CircleStamp* circleStamp (float diameter);
    std::vector<CircleStamp> circleStamps; // this layer's own stamps until the shared ones are ready
    juce::Image cpuImage;                  // a target the circles cannot go straight into: they go here, then the image once
    ImageReserve cpuImageReserve;          // the image at a new size, made ahead off this thread
    bool cpuImageUsed = false;             // the CPU path has drawn: a new size asks for its image
    std::vector<uint8_t> stampedBlocks;    // cpuTileSize blocks of cpuImage that may hold ink
    std::vector<uint8_t> drawnBlocks;      // scratch: the stamped blocks of one paint's area
    std::vector<juce::Rectangle<int>> drawRects;
    std::vector<juce::Rectangle<int>> clipParts; // scratch: the clip's rectangles within one paint's area
    std::vector<uint8_t> openBlocks;             // scratch: that area's blocks wholly inside one of them

    JUCE_DECLARE_NON_COPYABLE (ParticleLayer)
};
} // namespace Fx

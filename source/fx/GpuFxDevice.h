#pragma once

#include "fx/GpuFx.h"

#include <memory>
#include <vector>

/*  The process-wide GPU effect device behind a small interface, so each platform supplies its
    own (on Linux the OpenGL device of GlGpuFxDevice.h) and tests can install a double. The portable drawing code (GpuBatches.cpp, GpuGlowPass.cpp) prepares the records,
    textures and slots and hands each drawing pass to the device in one call.

    Only the message thread uses the device. */

/** A bitmap made by the device (texture or render target); opaque to the portable code. */
class GpuFxBitmap
{
public:
    virtual ~GpuFxBitmap() = default;
};

/** One pass of gpuDrawMeterQuads: the device's sprite batch holds glowCount glow quads then
    bodyCount body quads, sampled from the edge ramp. With a glow target the glow quads are
    drawn into it, the layer glow of it (through the mask when given) goes into the target, and
    the body quads are drawn on top; without one everything goes straight into the target. */
struct GpuMeterPass
{
    juce::Image* target = nullptr;
    GpuFxBitmap* glowTarget = nullptr;
    int glowCount = 0;
    int bodyCount = 0;
    GlowLayers layers;
    GpuFxBitmap* mask = nullptr;
};

/** One pass of gpuDrawDots: `count` sprites of the dot texture, optionally through the layer
    glow of the dot glow target (the dots are then drawn again on top). */
struct GpuDotPass
{
    juce::Image* target = nullptr;
    GpuFxBitmap* texture = nullptr;
    GpuFxBitmap* glowTarget = nullptr;
    int count = 0;
    GlowLayers layers;
    GpuFxBitmap* mask = nullptr;
};

/** One pass of gpuDrawSprites: `count` sprites of the shape atlas, added; with a glow target
    the result is 0.85 x the sprites + 1.3 x their blur at glowSigma. */
struct GpuSpritePass
{
    juce::Image* target = nullptr;
    GpuFxBitmap* glowTarget = nullptr;
    int count = 0;
    float glowSigma = 0;
};

/** One pass of gpuApplyGlow: the path, mapped by the transform, filled white into the mask
    target, blurred at three sigmas, each tinted with the colour at its alpha and composited
    (layer 0 at the bottom); then multiplied by the colour image scaled by colourScale when
    given, then faded by the edge mask when given. */
struct GpuPathGlowPass
{
    juce::Image* target = nullptr;
    GpuFxBitmap* maskTarget = nullptr;
    const juce::Path* path = nullptr;
    juce::AffineTransform transform;
    float red = 0, green = 0, blue = 0; ///< 0..1
    float sigma[3] = {};                ///< not below 0
    float alpha[3] = {};                ///< 0..1
    GpuFxBitmap* colourImage = nullptr;
    float colourScale = 1;              ///< not below 1
    GpuFxBitmap* edgeMask = nullptr;
};

class GpuFxDevice
{
public:
    virtual ~GpuFxDevice() = default;

    /** The process-wide device: a test's device when one was installed, else the platform's. */
    static GpuFxDevice& instance();

    /** 0: no device or a creation failed; 1: already built on the current device; 2: (re)built
        now, with a new generation. Every drawing operation calls it first and fails on 0. */
    virtual int initialise() = 0;

    /** Grows by one each time the device is (re)built; cached bitmaps of older generations are
        stale. */
    virtual int generation() const = 0;

    /** Whether sprite batches exist (without them every sprite-based drawing fails). */
    virtual bool hasSpriteBatch() const = 0;

    /** Releases everything the device holds; the generation keeps its value. */
    virtual void dropResources() = 0;

    virtual bool ensureShapeAtlas() = 0;
    virtual bool ensureEdgeRamp() = 0;

    /** A bitmap of w x h made from premultiplied pixels (pitch in bytes), or a render target
        when `pixels` is null; null on failure. */
    virtual std::shared_ptr<GpuFxBitmap> createBitmap (int width, int height, const juce::uint32* pixels,
                                                       int pitchBytes) = 0;

    /** Loads the shared sprite batch: replaces the first entries and appends the rest; sprites
        beyond `count` stay (a draw always names its range). */
    virtual bool setSprites (int count, const GpuRectF* destinations, const GpuRectU* sources,
                             const GpuColourF* colours, const GpuMatrix* transforms) = 0;

    /** Copies premultiplied pixels (pitch in bytes) into the region of a target image at (x, y). */
    virtual bool copyToTarget (juce::Image& target, int x, int y, int width, int height, const juce::uint32* pixels,
                               int pitchBytes) = 0;

    /** The drawing passes; each ends the drawing on the device and returns whether it worked
        (a lost device also drops the device's resources). */
    virtual bool drawMeterPass (const GpuMeterPass& pass) = 0;
    virtual bool drawDotPass (const GpuDotPass& pass) = 0;
    virtual bool drawSpritePass (const GpuSpritePass& pass) = 0;
    virtual bool drawPathGlowPass (const GpuPathGlowPass& pass) = 0;

    /** Descriptions of the graphics adapters, the device's own marked with " *". */
    virtual juce::StringArray adapterDescriptions() const = 0;

    /** At least `count` identity transforms. */
    const std::vector<GpuMatrix>& identityTransforms (size_t count);

    /** True, once, when the drawing that just failed found the device reset and the device is
        built again at the next pass: the failing drawer draws that frame on the CPU and the
        effects stay on. False for any other failure, and for a reset that came again before a
        pass succeeded on the rebuilt device (a device that keeps failing). */
    bool takeResetToRebuild() noexcept;

protected:
    /** The platform device saw its context reset and let its resources go. Returns whether it
        is built again (false: the last rebuild has not drawn a pass yet, so the reset persists). */
    bool countReset() noexcept;
    /** A pass drew; the next reset is a new one. */
    void countDrawnPass() noexcept;
    /** The next failure is an ordinary one unless a reset says otherwise. */
    void forgetReset() noexcept { resetToRebuild = false; }

private:
    std::vector<GpuMatrix> identities;
    int resetsWithoutADrawnPass = 0;
    bool resetToRebuild = false;
};

/** The platform's device (on Linux the OpenGL one). */
std::unique_ptr<GpuFxDevice> createPlatformGpuFxDevice();

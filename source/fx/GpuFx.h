#pragma once

#include <juce_graphics/juce_graphics.h>

#include "look/MeterQuads.h"

#include <memory>
#include <vector>

/*  The GPU effects: one process-wide effect device (GpuFxDevice), the switch that says whether
    it may be used, and the drawing batches of meters, dots and sprites.

    Every GPU-capable drawer follows one rule: ask gpuFxActive() before each GPU attempt; a GPU
    operation returns an image or a null image; on a null image call gpuFxDisableForSession()
    with the drawer's own label and draw the same frame on the CPU. From then on the whole
    program draws on the CPU until it is restarted, unless the failure was a reset the device
    builds itself again from (then only that frame is the CPU's).

    On Linux the device is OpenGL through EGL (GlGpuFxDevice); where there is none, or only a
    software rasteriser, gpuFxDeviceAvailable() and gpuFxActive() are false and every drawer
    takes its CPU path. Message thread only. */

class GpuFxDevice;
class GpuFxBitmap;

//==============================================================================
// The session switch

/** Whether the effect device could be built. Decided on the first call and kept for the run;
    the environment variable HARMOLUX_GPUFX set to exactly "0" keeps the device unbuilt. */
bool gpuFxDeviceAvailable();

/** The one question before each GPU attempt: the GPU-effects preference is on, no GPU
    operation failed in this run, and the device is available. The first call with a device
    available runs the self-test when HARMOLUX_GPUFX_SELFTEST names a folder. */
bool gpuFxActive();

/** Switches GPU effects off for the rest of the run after a failure in `where` (a short label
    of the failing drawer). Only the first call logs. The one exception is a failure in which the
    device found itself reset (a GPU's recovery from a hang): the device is built again at the
    next pass and only the failing drawer's frame is drawn on the CPU; a reset that comes again
    before the rebuilt device drew anything switches the effects off as any failure does. */
void gpuFxDisableForSession (const char* where);

/** True once a GPU failure switched GPU effects off for this run. */
bool gpuFxDisabledForSession();

/** The GPU-effects preference; the editor copies its `gpuEffects` preference into it. */
void setGpuEffectsEnabled (bool on);
bool gpuEffectsEnabled();

/** Held by every window that draws with the effect device (each editor, of any plug-in
    instance: they share the one device). The device is built at the first pass; when the last
    holder goes it lets go of its context, textures and thread, so a host whose Harmolux windows
    are closed keeps no GL context or driver thread, and the next pass builds them again.
    Message thread. */
class GpuFxUser
{
public:
    GpuFxUser();
    ~GpuFxUser();

    GpuFxUser (const GpuFxUser&) = delete;
    GpuFxUser& operator= (const GpuFxUser&) = delete;
};

//==============================================================================
// Glow numbers of the GPU batches

/** Sigma (Gaussian standard deviation, device pixels) and alpha (0..1) of three glow layers,
    outer to inner, and the spread (edge fade width, device pixels). All zero: no glow. */
struct GlowLayers
{
    float sigma0 = 0, alpha0 = 0;
    float sigma1 = 0, alpha1 = 0;
    float sigma2 = 0, alpha2 = 0;
    float spread = 0;

    float sigma (int i) const noexcept { return i == 0 ? sigma0 : i == 1 ? sigma1 : sigma2; }
    float alpha (int i) const noexcept { return i == 0 ? alpha0 : i == 1 ? alpha1 : alpha2; }
    bool anyAlpha() const noexcept { return alpha0 > 0.0f || alpha1 > 0.0f || alpha2 > 0.0f; }
};

/** The halo of the Bar glow preset for the GPU batches: radius in logical pixels, scale the
    physical pixel scale, intensity a factor on the alphas, spread in logical pixels. All zero
    when glow is off now, radius <= 0 or intensity <= 0. (Defined with the glow renderer.) */
GlowLayers glowLayers (float radius, float scale, float intensity, float spread);

//==============================================================================
// Sprites and dots

enum SpriteShape : juce::uint8
{
    spriteDot = 0,
    spriteRing = 1,
    spriteStreak = 2,
    spriteStar = 3
};

/** One sprite or dot of GPU drawing. */
struct ParticleSprite
{
    float x = 0, y = 0;      ///< centre, device pixels
    float size = 0;          ///< height, device pixels
    juce::uint32 colour = 0; ///< ARGB, straight alpha
    juce::uint8 shape = spriteDot; ///< SpriteShape; above 3 counts as 3
    float angle = 0;         ///< radians about the centre; exactly 0 means none
    float stretch = 1;       ///< width factor; below 1 counts as 1
};

//==============================================================================
// Records handed to the device's sprite batch (laid out as the GPU wants them)

struct GpuRectF
{
    float left = 0, top = 0, right = 0, bottom = 0;
};

struct GpuRectU
{
    juce::uint32 left = 0, top = 0, right = 0, bottom = 0;
};

struct GpuColourF
{
    float r = 0, g = 0, b = 0, a = 0;
};

/** A 3 x 2 affine matrix (x' = m11 x + m21 y + dx, y' = m12 x + m22 y + dy). */
struct GpuMatrix
{
    float m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
};

//==============================================================================
// Building blocks

/** The image one drawing renders into; kept while its size is unchanged. */
struct GpuTarget
{
    juce::Image image;

    /** Keeps the image when it has exactly this size, else makes a new cleared one. */
    bool ensureSize (int width, int height);
};

/** The side of a render target made for a drawing of `side` pixels: rounded up to a step of
    256, so drawings whose size changes a little each frame reuse one target, drawing into its
    top-left part. */
int roundedGpuTargetSide (int side);

/** A device bitmap cached for one device generation. */
struct GpuBitmapSlot
{
    std::shared_ptr<GpuFxBitmap> bitmap;
    juce::uint32 width = 0, height = 0;
    int generation = -1;
    float feather = -1.0f; ///< only for edge masks: the feather the mask was built for

    /** A render-target bitmap of at least this size for the current device generation: kept
        while it is large enough, else made again at rounded sides no smaller than before. */
    bool ensureTarget (GpuFxDevice& device, int width, int height);

    /** Always a new bitmap made from the pixels (premultiplied ARGB, pitch in bytes). */
    bool upload (GpuFxDevice& device, int width, int height, const juce::uint32* pixels, int pitchBytes);

    /** The edge-fade mask for this size and feather (rebuilt when any of them or the device
        generation changes), or null for a feather of 0 or less or a failed upload. */
    GpuFxBitmap* edgeMask (GpuFxDevice& device, int width, int height, float feather);
};

/** The GPU copy of a CPU image, kept up to date rectangle by rectangle (the spectrogram). */
class GpuImageMirror
{
public:
    /** Copies the dirty rectangle (clipped to the source; the whole source after a rebuild or
        invalidate) and returns the GPU image, or a null image on failure. ARGB and RGB sources
        only. A dirty rectangle outside the source copies nothing and still returns the image. */
    juce::Image upload (const juce::Image& source, juce::Rectangle<int> dirty);

    /** The next upload copies the whole source. */
    void invalidate() noexcept { needsFullUpload = true; }

    GpuTarget target;
    int generation = -1;
    bool needsFullUpload = true;
    std::vector<juce::uint32> rowBuffer;
};

/** Per-widget state of gpuDrawMeterQuads (owned by each audio widget that draws quads). */
class GpuMeterBatch
{
public:
    GpuMeterBatch();
    ~GpuMeterBatch();

    GpuTarget target;
    GpuBitmapSlot glowTarget;
    GpuBitmapSlot edgeMask;
    std::vector<GpuRectF> destinations;
    std::vector<GpuRectU> sources;
    std::vector<GpuColourF> colours;

    JUCE_DECLARE_NON_COPYABLE (GpuMeterBatch)
};

/** Per-owner state of gpuDrawDots and gpuDrawSprites (the particle layer, the stereometer). */
class GpuSpriteBatch
{
public:
    GpuSpriteBatch();
    ~GpuSpriteBatch();

    GpuBitmapSlot spriteGlowTarget;
    GpuTarget target;
    std::vector<GpuRectF> destinations;
    std::vector<GpuRectU> sources;
    std::vector<GpuColourF> colours;
    std::vector<GpuMatrix> transforms;
    GpuBitmapSlot dotTexture;
    float dotSize = -1.0f;
    GpuBitmapSlot dotGlowTarget;
    GpuBitmapSlot dotEdgeMask;

    JUCE_DECLARE_NON_COPYABLE (GpuSpriteBatch)
};

std::unique_ptr<GpuSpriteBatch> createGpuSpriteBatch();
void destroyGpuSpriteBatch (std::unique_ptr<GpuSpriteBatch>& batch);

//==============================================================================
// Drawing. Sizes are device pixels. Each returns the batch's target image or a null image on
// failure; the caller then calls gpuFxDisableForSession and draws on the CPU. Draw the image
// at the widget's origin scaled by 1 / physical scale.

/** Glow quads (through the three-layer glow when `layers` has an alpha above 0) then the body
    quads on top. */
juce::Image gpuDrawMeterQuads (GpuMeterBatch& batch, int width, int height, const MeterQuadList& bodyQuads,
                               const MeterQuadList& glowQuads, const GlowLayers* layers);

/** Soft-edged dots, all at the first dot's size; only x, y, size and colour are read. */
juce::Image gpuDrawDots (GpuSpriteBatch& batch, int width, int height, const std::vector<ParticleSprite>& dots,
                         const GlowLayers* layers);

/** Sprites from the shape atlas with additive blending; a glow sigma above 0 adds a bloom. */
juce::Image gpuDrawSprites (GpuSpriteBatch& batch, int width, int height, const std::vector<ParticleSprite>& sprites,
                            float glowSigma);

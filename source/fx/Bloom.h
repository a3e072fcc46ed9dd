#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "fx/CacheKey.h"
#include "fx/GlowShadows.h"
#include "fx/GpuFx.h"

class GpuGlowPass;
class ImageReserve;

/** A component's glow renderer: draws a soft coloured halo around a filled or stroked path,
    made of three layers (wide and faint to narrow and bright) whose sizes and strengths come
    from the preset of its kind. Only the halo is drawn; the owner draws the element itself.

    Glow is drawn only while glowEnabledNow() is true, and its radii and alphas grow with the
    glow amount in force (effectiveGlowAmount). While the GPU effects are active the halo is
    rendered by the GPU path glow pass and cached until its key changes; otherwise, or when the
    GPU render fails (GPU effects then go off for the run), it is drawn on the CPU through
    GlowShadows.
    With an area and an edge fade (setArea), or with a colour function, the halo is rendered
    into an image of that area: the edge fade softens it toward the area's border, and a colour
    function (see GlowColourField) tints every point of it; with a colour function the image is
    cached and only rendered again when something that affects it changes.

    Message thread only. */
class Bloom
{
public:
    enum Kind : int
    {
        Key = 0,
        Node = 1,
        Pill = 2,
        Cell = 3,
        Beat = 4,
        Bar = 5
    };

    /** One halo layer: radius factor (times the glow radius) and alpha. */
    struct Layer
    {
        float factor;
        float alpha;
    };

    /** Opaque colour at a point in the owner's logical pixels. */
    using ColourFunction = std::function<juce::Colour (juce::Point<float>)>;

    explicit Bloom (Kind kind);
    ~Bloom();

    Kind getKind() const noexcept { return kind; }

    /** The area the glow may cover (owner's logical pixels; an empty area follows the path)
        and the width of the edge fade toward its border (negative counts as 0). */
    void setArea (juce::Rectangle<int> area, int spread);
    juce::Rectangle<int> getArea() const noexcept { return area; }
    int getSpread() const noexcept { return spread; }

    /** Installs a colour-at-point function with a hash of everything it depends on (the hash
        keys the cache), or removes it with an empty function. */
    void setColourFunction (ColourFunction function, juce::uint64 hash);
    bool hasColourFunction() const noexcept { return colourFunction != nullptr; }

    /** Where a new area image comes from when the area's size changes (its owner's images made
        ahead; nullptr, the default, makes its own). The reserve must outlive this glow's use of it. */
    void setImageReserve (ImageReserve* reserve) noexcept { imageReserve = reserve; }

    /** Tells the glow its owner's size in device pixels, each time the owner takes a new one.
        From the second size on, working images for halos at the new size are made ahead (see
        GlowShadows::expectArea), with room for the widest blur of the last halo, grown in
        proportion to the size. An empty size lets them go. */
    void expectOwnerSize (int deviceWidth, int deviceHeight);

    /** For an owner that keeps its own picture of each glow it draws (a chart's pictures): at
        whole pixels into a software target the glow is then drawn straight into the target, not
        through the area image that lets an unchanged glow be blitted again. Off by default. */
    void setPaintedOnce (bool once) noexcept { paintedOnce = once; }

    /** The halo of a filled path. Radius in logical pixels; intensity multiplies the alphas.
        Nothing when glow is off now, the path is empty, or radius or intensity is not above 0. */
    void drawGlow (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float radius, float intensity);

    /** drawGlow of a shape made of pieces that never overlap (the path is all of them added
        together). On the CPU its masks are summed from masks kept per piece, so a new set of
        pieces blurs only the pieces not seen before (see GlowPieceMasks). */
    void drawGlowOfPieces (juce::Graphics& g, std::vector<juce::Path> pieces, juce::Colour colour, float radius,
                           float intensity);

    /** The halo of the path stroked with the stroke type, at intensity 1. */
    void drawStrokeGlow (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float radius,
                         const juce::PathStrokeType& stroke);

    /** The intensity of the last draw. */
    float getIntensity() const noexcept { return intensity; }

    /** The image of the last cached-area render (invalid in direct mode or before drawing). */
    const juce::Image& getCachedImage() const noexcept { return cpuImage; }

    /** How many times the area image was rendered (for tests and tuning). */
    int getAreaRenderCount() const noexcept { return areaRenders; }

    /** The three-layer halo in use (for tests). */
    const GlowShadows& getShadows() const noexcept { return shadows; }

    /** The image of the last GPU render, and how many GPU renders there were (for tests). */
    const juce::Image& getGpuImage() const noexcept { return gpuImage; }
    int getGpuRenderCount() const noexcept { return gpuRenders; }

private:
    bool renderGpu (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float radius, float glowIntensity,
                    const juce::PathStrokeType* stroke);
    void compareWithCpu (const juce::Path& path, juce::Colour colour, float radius, float glowIntensity,
                         const juce::PathStrokeType* stroke, juce::Rectangle<int> bounds, int width, int height, float j);
    void configureCpu (juce::Colour colour, float radius, float glowIntensity);
    void renderCpu (juce::Graphics& g, const juce::Path& path, const juce::PathStrokeType* stroke);
    /** The glow straight into a software target at scale 1 (see setPaintedOnce); false when the
        target or the halo does not allow it, and nothing was drawn. */
    bool drawStraight (juce::Graphics& g, const juce::Path& path, const juce::PathStrokeType* stroke, int w, int h);
    void applyEdgeFade (juce::Image& image, float scale, juce::Rectangle<int> lit) const;
    void applyColourField (juce::Image& image, float scale, juce::Rectangle<int> lit) const;
    void drawCachedImage (juce::Graphics& g, float scale) const;

    Kind kind;
    juce::Rectangle<int> area;
    int spread = 0;
    juce::Image cpuImage;
    ImageReserve* imageReserve = nullptr;
    juce::Rectangle<int> cpuLit; // the part of cpuImage the halo touched; the rest is clear
    ColourFunction colourFunction;
    juce::uint64 colourFunctionHash = 0;
    juce::uint64 cpuKey = 0;
    bool paintedOnce = false;
    float intensity = 1.0f;
    std::unique_ptr<GpuGlowPass> glowPass;
    juce::Image gpuImage;
    juce::uint64 gpuKey = 0;
    GlowShadows shadows;
    juce::Point<int> ownerSize;      // as last told (expectOwnerSize)
    juce::Point<int> reachOwnerSize; // the owner's size at the last halo on the CPU
    int reach = 0;                   // that halo's widest blur, in device pixels
    int areaRenders = 0;
    int gpuRenders = 0;

    JUCE_DECLARE_NON_COPYABLE (Bloom)
};

/** Largest side of a glow image, in device pixels; a glow beyond it is cut off. */
constexpr int maxGlowImageSide = 8192;

/** Largest layer radius glowLayerRadius gives (logical pixels), so a runaway radius cannot ask
    for an image of unbounded size. */
constexpr int maxGlowLayerRadius = 1024;

/** The three layers of a kind, outer layer first; unknown kinds get a middle preset. */
std::array<Bloom::Layer, 3> bloomPreset (int kind);

/** "Bloom.render.Key" .. "Bloom.render.Bar", "Bloom.render.?" for an unknown kind. */
juce::String bloomKindName (int kind);

/** The glow amount in force for the widget being painted (the colour override's while it is
    active, else the theme's). */
float effectiveGlowAmount();

/** A layer's blur radius: factor x radius x glow amount, rounded, then taken down to an even
    number; below 2 it is 1 (so 1, 2, 4, 6, ...), and at most maxGlowLayerRadius. A radius that
    is not a finite number gives 1. */
int glowLayerRadius (float factor, float radius);

/** A 64-bit hash of a path's elements at 1/8-pixel resolution. */
juce::uint64 pathHash (const juce::Path& path);


#pragma once

#include "fx/GpuFxDevice.h"

#include <functional>
#include <memory>
#include <vector>

/*  The GPU effect device over OpenGL: an offscreen context (GlContext), textures and
    framebuffers for the device's bitmaps, and each drawing pass rendered into a framebuffer
    and read back into its juce::Image target.

    The context lives on a thread of the device's own (GlDeviceThread): every GL call is handed
    to it, so the thread that paints keeps its own GL binding and may change (a plug-in's
    message thread moves with the host). Letting the resources go ends that thread, closes the
    context and terminates the display, so a device switched off leaves no driver thread behind.

    A software rasteriser (Mesa's llvmpipe, softpipe, swrast) is slower than the program's own
    CPU paths, so the device does not build on one unless HARMOLUX_GPUFX is "1"; a machine with
    no GPU is told from EGL's device list without opening a display. Either way the log says
    why once. Called from one thread at a time (the message thread). */

class GlGpuFxDevice final : public GpuFxDevice
{
public:
    GlGpuFxDevice();
    ~GlGpuFxDevice() override;

    int initialise() override;
    int generation() const override { return gen; }
    bool hasSpriteBatch() const override;
    void dropResources() override;
    bool ensureShapeAtlas() override;
    bool ensureEdgeRamp() override;
    std::shared_ptr<GpuFxBitmap> createBitmap (int width, int height, const juce::uint32* pixels, int pitchBytes) override;
    bool setSprites (int count, const GpuRectF* destinations, const GpuRectU* sources, const GpuColourF* colours,
                     const GpuMatrix* transforms) override;
    bool copyToTarget (juce::Image& target, int x, int y, int width, int height, const juce::uint32* pixels,
                       int pitchBytes) override;
    bool drawMeterPass (const GpuMeterPass& pass) override;
    bool drawDotPass (const GpuDotPass& pass) override;
    bool drawSpritePass (const GpuSpritePass& pass) override;
    bool drawPathGlowPass (const GpuPathGlowPass& pass) override;
    juce::StringArray adapterDescriptions() const override;

    /** The next drawing pass raises a real OpenGL error (an invalid enum) after it starts, so
        the failure path of the drawers can be tested on the real device. */
    void injectGlErrorForTesting() noexcept { injectError = true; }

    /** Whether a software rasteriser may be used, decided from HARMOLUX_GPUFX when the device
        is made; tests set it directly. */
    void allowSoftwareRenderer (bool allow) noexcept { softwareAllowed = allow; }

    /** The next question whether the context was reset answers yes, as after a GPU reset. */
    void simulateContextResetForTesting();

    /** The next drawing pass draws, then finds its context reset (where a GPU hang is usually
        noticed). */
    void simulateContextResetInNextPassForTesting() noexcept { resetInNextPassForTesting = true; }

    /** GL objects alive in all devices' contexts, and textures made since the process began. */
    static int glObjectsAliveForTesting();
    static int texturesMadeForTesting();

    struct Resources;

private:
    struct Scratch;
    struct Sprite
    {
        GpuRectF destination;
        GpuRectU source;
        GpuColourF colour;
        GpuMatrix transform;
    };

    /** Runs a pass on the device thread with the device's state set up and checked after it; a
        reset context found after it drops the resources (built again at the next pass). */
    bool runPass (const std::function<bool()>& pass);
    void startRegion (int width, int height);
    bool readBack (juce::Image& target, unsigned int framebuffer);
    Scratch* scratchFor (int width, int height);
    void drawSpriteRange (unsigned int texture, int textureWidth, int textureHeight, int first, int count,
                          int width, int height);
    void blur (unsigned int source, unsigned int destinationFramebuffer, Scratch& set, float sigma);
    void drawLayerGlow (Scratch& set, unsigned int source, const float alphas[3], const float sigmas[3],
                        bool colourTint, const float* tint, GpuFxBitmap* colourImage, float colourScale,
                        GpuFxBitmap* mask);
    /** Draws firstWeight x first + secondWeight x second, clamped, over the bound target. */
    void drawMix (unsigned int first, float firstWeight, unsigned int second, float secondWeight);
    void logOnce (const juce::String& text);

    std::shared_ptr<Resources> resources;
    std::vector<Sprite> sprites;
    std::vector<float> vertices;
    std::unique_ptr<Scratch> scratch;
    juce::Image pathCoverage;
    int passWidth = 0, passHeight = 0;
    int gen = 0;
    bool unavailable = false;
    bool softwareAllowed = false;
    bool injectError = false;
    bool resetInNextPassForTesting = false;
    bool loggedRenderer = false;
};

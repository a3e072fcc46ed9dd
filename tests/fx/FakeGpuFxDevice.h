#pragma once

#include "fx/GpuFxDevice.h"
#include "fx/GpuFxTesting.h"

#include <optional>
#include <vector>

namespace harmolux::test
{
/** A bitmap of the fake device: its size and, for uploads, a copy of the pixels. */
class FakeGpuBitmap : public GpuFxBitmap
{
public:
    int width = 0, height = 0;
    bool renderTarget = false;
    std::vector<juce::uint32> pixels;

    juce::uint32 pixel (int x, int y) const
    {
        if (pixels.empty())
            return 0;
        x = juce::jlimit (0, width - 1, x);
        y = juce::jlimit (0, height - 1, y);
        return pixels[(size_t) (y * width + x)];
    }
};

/** A software stand-in for the GPU effect device. It can be made available or not, fail the
    next drawing, or lose the device in the next drawing (the next initialise rebuilds it with a
    new generation), or find it reset after the next drawing as a GPU's recovery from a hang
    does (reported as the platform device reports it); it counts calls and keeps their arguments; and it draws plainly: quads and
    dots as filled rectangles, sprites stamped from the sprite atlas, a path glow as the path's
    mask tinted with the layer colour (times the colour image, through the edge mask). */
class FakeGpuFxDevice : public GpuFxDevice
{
public:
    struct Sprite
    {
        GpuRectF destination;
        GpuRectU source;
        GpuColourF colour;
        GpuMatrix transform;
    };

    // What the device does.
    bool deviceExists = true;
    bool spriteBatchExists = true;
    bool failNextDraw = false;
    bool loseDeviceOnNextDraw = false;
    bool resetDuringNextDraw = false; ///< the next drawing draws, then finds the device reset

    // What it was asked.
    int initialiseCalls = 0;
    int bitmapsCreated = 0;
    int uploads = 0;
    int setSpritesCalls = 0;
    int lastSetSpritesCount = 0;
    int drawCalls = 0;
    int copies = 0;
    std::vector<Sprite> sprites; ///< the shared sprite batch as loaded
    std::optional<GpuMeterPass> lastMeterPass;
    std::optional<GpuDotPass> lastDotPass;
    std::optional<GpuSpritePass> lastSpritePass;
    std::optional<GpuPathGlowPass> lastGlowPass;
    juce::Path lastGlowPath;
    int glowPasses = 0;

    int initialise() override;
    int generation() const override { return gen; }
    bool hasSpriteBatch() const override { return built && spriteBatchExists; }
    void dropResources() override;
    bool ensureShapeAtlas() override { return built && spriteBatchExists; }
    bool ensureEdgeRamp() override { return built; }
    std::shared_ptr<GpuFxBitmap> createBitmap (int width, int height, const juce::uint32* pixels, int pitchBytes) override;
    bool setSprites (int count, const GpuRectF* destinations, const GpuRectU* sources, const GpuColourF* colours,
                     const GpuMatrix* transforms) override;
    bool copyToTarget (juce::Image& target, int x, int y, int width, int height, const juce::uint32* pixels,
                       int pitchBytes) override;
    bool drawMeterPass (const GpuMeterPass& pass) override;
    bool drawDotPass (const GpuDotPass& pass) override;
    bool drawSpritePass (const GpuSpritePass& pass) override;
    bool drawPathGlowPass (const GpuPathGlowPass& pass) override;
    juce::StringArray adapterDescriptions() const override { return { "Fake adapter *", "Other adapter" }; }

private:
    bool startDraw();
    void fillSprites (juce::Image& target, int first, int count, float alphaScale, float grow) const;

    bool built = false;
    int gen = 0;
};

/** Installs a fake device for the scope of a test and puts the platform's device back after. */
class ScopedFakeGpuFxDevice
{
public:
    ScopedFakeGpuFxDevice()
    {
        auto owned = std::make_unique<FakeGpuFxDevice>();
        device = owned.get();
        installGpuFxDeviceForTesting (std::move (owned));
    }
    ~ScopedFakeGpuFxDevice() { installGpuFxDeviceForTesting (nullptr); }

    FakeGpuFxDevice* operator->() const { return device; }
    FakeGpuFxDevice& operator*() const { return *device; }

private:
    FakeGpuFxDevice* device = nullptr;
};
} // namespace harmolux::test

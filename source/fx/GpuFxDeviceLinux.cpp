#include "fx/GpuFxDevice.h"

namespace
{
// Linux has no effect device of the kind the GPU drawing needs, so the device never builds and
// every drawer takes its CPU path. Each operation fails the way a missing device would.
class UnavailableGpuFxDevice final : public GpuFxDevice
{
public:
    int initialise() override { return 0; }
    int generation() const override { return 0; }
    bool hasSpriteBatch() const override { return false; }
    void dropResources() override {}
    bool ensureShapeAtlas() override { return false; }
    bool ensureEdgeRamp() override { return false; }
    std::shared_ptr<GpuFxBitmap> createBitmap (int, int, const juce::uint32*, int) override { return {}; }
    bool setSprites (int, const GpuRectF*, const GpuRectU*, const GpuColourF*, const GpuMatrix*) override { return false; }
    bool copyToTarget (juce::Image&, int, int, int, int, const juce::uint32*, int) override { return false; }
    bool drawMeterPass (const GpuMeterPass&) override { return false; }
    bool drawDotPass (const GpuDotPass&) override { return false; }
    bool drawSpritePass (const GpuSpritePass&) override { return false; }
    bool drawPathGlowPass (const GpuPathGlowPass&) override { return false; }
    juce::StringArray adapterDescriptions() const override { return {}; }
};
} // namespace

std::unique_ptr<GpuFxDevice> createPlatformGpuFxDevice()
{
    return std::make_unique<UnavailableGpuFxDevice>();
}

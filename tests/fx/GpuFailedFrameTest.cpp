// The frame in which a device drawing fails is finished on the CPU exactly as the CPU draws it:
// the particle layer's sprites and a path glow, each painted through the device double that
// answers "available" and fails its first drawing, against the same state painted with no
// device.

#include "fx/Bloom.h"
#include "fx/FakeGpuFxDevice.h"
#include "fx/GpuFx.h"
#include "fx/ParticleLayer.h"
#include "look/LookTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace harmolux::test;

namespace
{
class GpuFailedFrame : public looktest::LookTest
{
protected:
    void TearDown() override
    {
        installGpuFxDeviceForTesting (nullptr);
        Fx::particlesEnabled = false;
        LookTest::TearDown();
    }

    /** Installs the double: failing its first drawing, or no device at all. */
    FakeGpuFxDevice& install (bool available)
    {
        auto owned = std::make_unique<FakeGpuFxDevice>();
        auto& device = *owned;
        owned->deviceExists = available;
        owned->failNextDraw = available;
        installGpuFxDeviceForTesting (std::move (owned));
        return device;
    }
};

template <typename Paint>
juce::Image paintedOnDark (int width, int height, Paint&& paint)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xFF101418));
    paint (g);
    return image;
}
} // namespace

TEST_F (GpuFailedFrame, ParticleSprites)
{
    Fx::particlesEnabled = true;
    auto& device = install (true);
    ASSERT_TRUE (gpuFxActive());
    Fx::ParticleLayer layer;
    layer.setBounds (0, 0, 320, 200);
    layer.seed (3);
    double nowMs = 1000.0;
    layer.clock = [&nowMs] { return nowMs += 16.0; };
    auto& live = layer.liveParticlesForTesting();
    for (int i = 0; i < 40; ++i)
    {
        Fx::Particle p;
        p.x = p.startX = 40.0f + 6.0f * (float) i;
        p.y = p.startY = 60.0f + 2.0f * (float) (i % 9) * 8.0f;
        p.vx = 10.0f;
        p.vy = -15.0f;
        p.size = 4.0f + (float) (i % 5);
        p.life = 2.0f;
        p.colour = i % 2 == 0 ? 0xFFFF8844 : 0xFF44AAFF;
        live.push_back (p);
    }
    for (int i = 0; i < 5; ++i)
        layer.step();
    ASSERT_FALSE (layer.liveParticles().empty());

    auto paint = [&layer] (juce::Graphics& g) { layer.paintEntireComponent (g, false); };
    const auto failed = paintedOnDark (320, 200, paint);
    EXPECT_EQ (device.drawCalls, 1) << "the device was asked and failed ";
    EXPECT_TRUE (gpuFxDisabledForSession());

    install (false);
    ASSERT_FALSE (gpuFxActive());
    const auto cpu = paintedOnDark (320, 200, paint);
    EXPECT_TRUE (sameImage (cpu, failed)) << "largest difference " << largestChannelDifference (cpu, failed, cpu.getBounds());
    EXPECT_GT (inkPixels (cpu, { 0, 0 }), 200) << "particles were drawn";
    savePng (failed, "failed-frame-particles");
}

TEST_F (GpuFailedFrame, PathGlow)
{
    juce::Path path;
    path.addRoundedRectangle (40.0f, 50.0f, 60.0f, 30.0f, 6.0f);
    auto paintWith = [&path] (Bloom& bloom)
    {
        return paintedOnDark (140, 130, [&] (juce::Graphics& g)
        {
            bloom.drawGlow (g, path, juce::Colours::orange, 18.0f, 1.0f);
            g.setColour (juce::Colours::white);
            g.fillPath (path);
        });
    };

    auto& device = install (true);
    ASSERT_TRUE (gpuFxActive());
    Bloom failing (Bloom::Key);
    const auto failed = paintWith (failing);
    EXPECT_EQ (device.drawCalls, 1) << "the device was asked and failed";
    EXPECT_TRUE (gpuFxDisabledForSession());

    install (false);
    Bloom cpuOnly (Bloom::Key);
    const auto cpu = paintWith (cpuOnly);
    EXPECT_GT (cpu.getPixelAt (34, 65).getRed(), 0x18) << "a glow was drawn";
    EXPECT_TRUE (sameImage (cpu, failed)) << "largest difference " << largestChannelDifference (cpu, failed, cpu.getBounds());
    savePng (failed, "failed-frame-path-glow");
}

// Drawing of the particle layer: the life curve, the noise, the sprite rules through the GPU
// device double, the CPU path's two circles, and what a GPU failure leaves behind.

#include "fx/FakeGpuFxDevice.h"
#include "fx/ParticleLayer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace harmolux::test;

namespace
{
using Fx::Particle;

TEST (ParticleDrawing, TheLifeCurveAtBirthHalfwayAndDeath)
{
    struct Case
    {
        float t, alpha, size, glow;
    };
    const Case cases[] = { { 0.0f, 1.0f, 1.0f, 0.4f },
                           { 0.5f, 0.406126f, 0.75f, 0.025f },
                           { 1.0f, 0.0f, 0.5f, 0.0f },
                           { -2.0f, 1.0f, 1.0f, 0.4f },
                           { 7.0f, 0.0f, 0.5f, 0.0f } };
    for (const auto& c : cases)
    {
        const auto curve = Fx::particleLifeCurve (c.t);
        EXPECT_NEAR (curve.alpha, c.alpha, 1.0e-5f) << c.t;
        EXPECT_NEAR (curve.sizeFactor, c.size, 1.0e-6f) << c.t;
        EXPECT_NEAR (curve.glow, c.glow, 1.0e-6f) << c.t;
    }
}

// Values worked out by hand in 32-bit unsigned arithmetic; the extreme lattice points are where
// the signed version overflowed.
TEST (ParticleDrawing, LatticeHashAndValueNoiseAtNegativeAndHugePoints)
{
    struct Case
    {
        int32_t ix, iy;
        float hash;
    };
    const Case cases[] = { { 0, 0, 0.0f },
                           { 1, 0, 0.444678f },
                           { 0, 1, 0.641199f },
                           { -1, -1, 0.734157f },
                           { -7, 3, 0.291463f },
                           { std::numeric_limits<int32_t>::max(), 0, 0.124895f },
                           { std::numeric_limits<int32_t>::min(), 5, 0.813092f } };
    for (const auto& c : cases)
    {
        EXPECT_NEAR (Fx::latticeHash (c.ix, c.iy), c.hash, 1.0e-5f) << c.ix << ", " << c.iy;
        if (std::abs ((double) c.ix) < 1.0e6 && std::abs ((double) c.iy) < 1.0e6)
            EXPECT_NEAR (Fx::valueNoise2D ((float) c.ix, (float) c.iy), c.hash, 1.0e-5f) << "at a lattice point";
    }
    EXPECT_NEAR (Fx::valueNoise2D (-1.5f, -2.5f), 0.452167f, 1.0e-5f) << "eased blend of four corners";

    for (float v : { 1.0e9f, -1.0e9f, 3.0e12f, -4.0e20f, 1.0e38f })
    {
        const float n = Fx::valueNoise2D (v, -v);
        EXPECT_TRUE (std::isfinite (n)) << v;
        EXPECT_GE (n, 0.0f) << v;
        EXPECT_LE (n, 1.0f) << v;
    }
}

/** A layer of 256 x 256 on the GPU device double, with GPU effects active. */
class ParticleDrawingGpu : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Fx::particlesEnabled = true;
        layer.setBounds (0, 0, 256, 256);
        layer.seed (5);
        layer.clock = [this] { return nowMs += 20.0; };
        ASSERT_TRUE (gpuFxActive());
    }
    void TearDown() override { Fx::particlesEnabled = false; }

    /** Steps the layer once with this particle (placing its tiles), then gives it `age` and
        paints; returns what the device was handed. */
    FakeGpuFxDevice::Sprite drawOne (Particle p, float age)
    {
        auto& live = layer.liveParticlesForTesting();
        live.clear();
        p.x = p.startX = 128.0f;
        p.y = p.startY = 128.0f;
        live.push_back (p);
        const float vx = p.vx, vy = p.vy;
        layer.step();
        auto& placed = layer.liveParticlesForTesting().front();
        placed.x = 128.0f;
        placed.y = 128.0f;
        placed.vx = vx;
        placed.vy = vy;
        placed.age = age;
        juce::Image image (juce::Image::ARGB, 256, 256, true);
        juce::Graphics g (image);
        layer.paintEntireComponent (g, false);
        if (device->sprites.empty())
            return {};
        return device->sprites.front();
    }

    ScopedFakeGpuFxDevice device;
    Fx::ParticleLayer layer;
    double nowMs = 1000.0;
};

TEST_F (ParticleDrawingGpu, EverySpriteRuleReachesTheDevice)
{
    auto make = [] (auto change)
    {
        Particle p;
        p.size = 4.0f;
        p.life = 1.0f;
        p.colour = 0xFF336699;
        change (p);
        return p;
    };
    struct Case
    {
        const char* name;
        Particle p;
        int shape;
        float diameter, stretch, alpha, angle;
        bool wide;
    };
    // At half of each life: f = q = 0.5; the free particles' default alpha is 0.5^1.3.
    const Case cases[] = {
        { "ring grows", make ([] (Particle& p) { p.shape = spriteRing; p.growth = 3.0f; }), 1, 20.0f, 1.0f, 0.318198f, 0.0f, false },
        { "travel streaks along its way", make ([] (Particle& p) { p.motion = Fx::motionTravel; p.angle = 0.7f; }), 2, 8.0f, 7.0f, 0.567530f, 0.7f, true },
        { "line", make ([] (Particle& p) { p.motion = Fx::motionLine; p.length = 100.0f; p.angle = -1.5f; }), 2, 5.8f, 17.241379f, 0.526319f, -1.5f, true },
        { "a thin line is held at 1 px and keeps its length", make ([] (Particle& p) { p.motion = Fx::motionLine; p.length = 100.0f; p.size = 0.1f; }), 2, 1.0f, 100.0f, 0.526319f, 0.0f, true },
        { "single star", make ([] (Particle& p) { p.single = true; p.shape = spriteStar; }), 3, 7.0f, 1.0f, 0.574349f, 0.0f, true },
        { "single dot", make ([] (Particle& p) { p.single = true; p.shape = spriteStreak; }), 0, 7.8f, 1.0f, 0.287581f, 0.0f, false },
        { "flow mote", make ([] (Particle& p) { p.flow = 0.5f; }), 0, 8.86875f, 1.0f, 0.451352f, 0.0f, true },
        { "spark", make ([] (Particle& p) { p.spark = true; p.vx = 3.0f; p.vy = 4.0f; }), 2, 3.96f, 1.208333f, 0.406126f, 0.927295f, false },
        { "spark at zero speed", make ([] (Particle& p) { p.spark = true; }), 2, 3.96f, 1.0f, 0.406126f, 0.0f, false },
        { "twinkling star", make ([] (Particle& p) { p.shape = spriteStar; p.phase = 1.0f; }), 3, 10.56f, 1.0f, 0.362738f, 1.0f, false },
        { "wobbling dot", make ([] (Particle& p) { p.wobble = 2.0f; p.phase = 1.0f; }), 0, 6.6f, 1.0f, 0.672416f, 0.0f, false },
        { "plain dot", make ([] (Particle&) {}), 0, 6.6f, 1.0f, 0.406126f, 0.0f, false },
        { "intensity a quarter halves the alpha", make ([] (Particle& p) { p.intensity = 0.25f; }), 0, 6.6f, 1.0f, 0.203063f, 0.0f, false },
    };
    for (const auto& c : cases)
    {
        const auto s = drawOne (c.p, 0.5f);
        ASSERT_TRUE (device->lastSpritePass.has_value()) << c.name;
        const float height = s.destination.bottom - s.destination.top;
        const float width = s.destination.right - s.destination.left;
        EXPECT_EQ ((int) s.source.left, 64 * c.shape) << c.name;
        EXPECT_NEAR (height, c.diameter, 1.0e-3f) << c.name;
        EXPECT_NEAR (width / height, c.stretch, 1.0e-3f) << c.name;
        const float stored = (float) juce::roundToInt (c.alpha * 255.0f) / 255.0f;
        EXPECT_NEAR (s.colour.a, stored * stored, 1.0e-4f) << c.name << " (the batch squares the alpha)";
        EXPECT_NEAR (std::atan2 (s.transform.m12, s.transform.m11), c.angle, 1.0e-4f) << c.name;
        const int regionLeft = (layer.lastParticleBounds().getX() / 64) * 64;
        EXPECT_NEAR ((s.destination.left + s.destination.right) * 0.5f, 128.0f - (float) regionLeft, 1.0e-3f)
            << c.name << ": the image starts at the particles' tile";
        EXPECT_FLOAT_EQ (device->lastSpritePass->glowSigma, c.wide ? 4.5f : 3.0f) << c.name;
    }
}

TEST_F (ParticleDrawingGpu, AParticleOutsideTheLayerNeverTouchesTheDevice)
{
    Particle p;
    p.x = -400.0f;
    p.y = 100.0f;
    p.life = 10.0f;
    p.size = 2.0f;
    p.motion = Fx::motionLine;
    layer.liveParticlesForTesting().push_back (p);
    layer.step();
    ASSERT_EQ (layer.liveParticles().size(), 1u) << "x is not tested for retiring";
    const int draws = device->drawCalls, loads = device->setSpritesCalls;
    juce::Image image (juce::Image::ARGB, 256, 256, true);
    {
        juce::Graphics g (image);
        layer.paintEntireComponent (g, false);
    }
    EXPECT_EQ (device->drawCalls, draws);
    EXPECT_EQ (device->setSpritesCalls, loads);
    EXPECT_TRUE (gpuFxActive());
}

// With the GPU active the cap is 16000; when a drawing fails the cap drops to 700 with 1000
// particles alive. Shells that die then have no room: they burst into nothing, and nothing breaks.
TEST_F (ParticleDrawingGpu, AfterAGpuFailureShellsDieWithoutChildren)
{
    layer.setBounds (0, 0, 640, 480);
    auto& live = layer.liveParticlesForTesting();
    for (int i = 0; i < 1000; ++i)
    {
        Particle p;
        p.x = 20.0f + (float) (i % 600);
        p.y = 100.0f + (float) (i / 600) * 100.0f;
        p.size = 2.0f;
        p.life = i < 100 ? 0.03f : 10.0f; // a hundred shells about to die
        p.children = i < 100 ? 3 : 0;
        live.push_back (p);
    }
    EXPECT_EQ (layer.maxParticles(), 16000);
    layer.step();

    device->failNextDraw = true;
    juce::Image image (juce::Image::ARGB, 640, 480, true);
    {
        juce::Graphics g (image);
        layer.paintEntireComponent (g, false);
    }
    EXPECT_FALSE (gpuFxActive()) << "a failed particle drawing ends the GPU effects for the run";
    EXPECT_EQ (layer.maxParticles(), 700);
    EXPECT_GT (image.getPixelAt (20, 100).getAlpha(), 0) << "the same paint drew on the CPU";

    layer.step(); // 20 ms later the shells are past their 30 ms
    EXPECT_EQ (layer.liveParticles().size(), 900u);
    for (const auto& p : layer.liveParticles())
        ASSERT_NE (p.shape, spriteStar) << "no child was born";

    Fx::particlesEnabled = true;
    ParticleEmitter e;
    e.count = 5;
    e.life = 1.0f;
    layer.emit (e);
    EXPECT_EQ (layer.liveParticles().size(), 900u) << "no room under the CPU cap";
}

TEST (ParticleDrawingCpu, EachParticleIsTwoConcentricCircles)
{
    ASSERT_FALSE (gpuFxActive()) << "no GPU device on this platform";
    Fx::ParticleLayer layer;
    layer.setBounds (0, 0, 100, 100);
    Particle p;
    p.x = 50.0f;
    p.y = 50.0f;
    p.size = 10.0f; // r = 10 at birth: circles of 36 and 12 px
    p.life = 1.0f;
    p.colour = 0xFF2040C0;
    p.motion = Fx::motionLine; // stays put; on the CPU every kind is drawn the same
    layer.liveParticlesForTesting().push_back (p);

    juce::Image image (juce::Image::ARGB, 100, 100, true);
    {
        juce::Graphics g (image);
        layer.paintEntireComponent (g, false);
    }
    savePng (image, "particle-cpu-circles");

    struct Case
    {
        int x, y;
        int alphaLow, alphaHigh;
    };
    const Case cases[] = {
        { 50, 50, 250, 255 }, // inside both
        { 54, 50, 250, 255 }, // inside the inner one (radius 6)
        { 60, 50, 80, 100 },  // only the outer (0.35 x 255 = 89)
        { 50, 34, 80, 100 },
        { 50, 29, 0, 0 },     // outside both (radius 18)
        { 75, 75, 0, 0 },
    };
    for (const auto& c : cases)
    {
        const auto alpha = image.getPixelAt (c.x, c.y).getAlpha();
        EXPECT_GE (alpha, c.alphaLow) << c.x << ", " << c.y;
        EXPECT_LE (alpha, c.alphaHigh) << c.x << ", " << c.y;
    }
    // The colour at birth is 40 % of the way to white (the glow term of the life curve).
    const auto centre = image.getPixelAt (50, 50);
    EXPECT_NEAR (centre.getBlue(), 0xC0 + (255 - 0xC0) * 0.4, 3.0);
    EXPECT_NEAR (centre.getRed(), 0x20 + (255 - 0x20) * 0.4, 3.0);
}
} // namespace

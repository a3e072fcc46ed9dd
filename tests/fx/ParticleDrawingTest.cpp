// Drawing of the particle layer: the life curve, the noise, the sprite rules through the GPU
// device double, the CPU path's two circles, and what a GPU failure leaves behind.

#include "fx/FakeGpuFxDevice.h"
#include "fx/ParticleLayer.h"
#include "fx/SoftwareTargetBlit.h"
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
        {
            EXPECT_NEAR (Fx::valueNoise2D ((float) c.ix, (float) c.iy), c.hash, 1.0e-5f) << "at a lattice point";
        }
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

/** A keyboard's glow request on a 256 x 256 layer on the GPU device double: a 200 px keyboard
    whose top edge is at y = 200, one red key held at x = 120, a blue accent. */
class KeyGlowDrawingGpu : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Fx::particlesEnabled = true;
        layer.setBounds (0, 0, 256, 256);
        layer.seed (9);
        layer.clock = [this] { return nowMs += 20.0; };
        request.x = 20.0f;
        request.y = 200.0f;
        request.width = 200.0f;
        request.height = 20.0f;
        request.accent = 0xFF4080FF;
        request.keys.push_back ({ 120.0f, 24.0f, 0xFFFF2010, 61 });
        ASSERT_TRUE (gpuFxActive());
    }
    void TearDown() override { Fx::particlesEnabled = false; }

    /** Holds the key for ten frames. */
    void holdTheKey()
    {
        for (int i = 0; i < 10; ++i)
        {
            layer.setGlowSources ({ request });
            layer.step();
        }
    }

    /** Paints the layer at display scale `scale` into a picture of the layer's size in logical
        pixels, clipped to `clip` (logical pixels; the whole layer when empty). */
    juce::Image paintAt (float scale, juce::Rectangle<int> clip = {})
    {
        const int side = juce::roundToInt (256.0f * scale);
        juce::Image image (juce::Image::ARGB, side, side, true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        if (! clip.isEmpty())
            g.reduceClipRegion (clip);
        layer.paintEntireComponent (g, false);
        return image;
    }

    ScopedFakeGpuFxDevice device;
    Fx::ParticleLayer layer;
    KeyGlowRequest request;
    double nowMs = 1000.0;
};

// Glow area: x 20..220, y 200 - 2.4 x 20 = 152 .. 152 + 3.2 x 20 = 216, so W = 200 s, Hpx = 64 s and
// the baseline is 48 s down the image. Each device column is one glow column (three quads: the
// smoothed top, the span, the smoothed bottom) and two body columns, in column order.
TEST_F (KeyGlowDrawingGpu, TheColumnsLayersAndPlacementReachTheDevice)
{
    holdTheKey();
    for (const float s : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (s);
        const auto picture = paintAt (s);
        ASSERT_TRUE (device->lastMeterPass.has_value());
        const auto& pass = *device->lastMeterPass;
        const int w = juce::roundToInt (200.0f * s);
        ASSERT_NE (pass.target, nullptr);
        EXPECT_EQ (pass.target->getWidth(), w);
        EXPECT_EQ (pass.target->getHeight(), juce::roundToInt (64.0f * s));
        ASSERT_EQ (pass.glowCount, 3 * w);
        ASSERT_EQ (pass.bodyCount, 6 * w);
        ASSERT_EQ ((int) device->sprites.size(), 9 * w);
        EXPECT_NE (pass.glowTarget, nullptr);

        const float hs = 20.0f * s;
        EXPECT_NEAR (pass.layers.sigma0, 0.6f * hs, 1.0e-4f);
        EXPECT_NEAR (pass.layers.sigma1, 0.26f * hs, 1.0e-4f);
        EXPECT_NEAR (pass.layers.sigma2, 0.09f * hs, 1.0e-4f);
        EXPECT_FLOAT_EQ (pass.layers.alpha0, 0.3f);
        EXPECT_FLOAT_EQ (pass.layers.alpha1, 0.45f);
        EXPECT_FLOAT_EQ (pass.layers.alpha2, 0.75f);
        EXPECT_FLOAT_EQ (pass.layers.spread, 0.0f);

        const float baseline = 48.0f * s;
        struct Column
        {
            float top, bottom, r, b, a;
        };
        auto glowColumn = [&] (int i)
        {
            const auto& up = device->sprites[(size_t) (3 * i)];
            const auto& down = device->sprites[(size_t) (3 * i + 2)];
            EXPECT_FLOAT_EQ (up.destination.left, (float) i);
            EXPECT_FLOAT_EQ (up.destination.right, (float) i + 1.0f);
            return Column { up.destination.top + 0.5f, down.destination.bottom - 0.5f, up.colour.r, up.colour.b, up.colour.a };
        };
        for (int i = 0; i < w; i += 7)
        {
            const auto c = glowColumn (i);
            EXPECT_NEAR (c.bottom, baseline + s, 1.0e-3f) << "column " << i;
            EXPECT_GE (baseline - c.top, hs * 0.05f - 1.0e-3f) << "the faint base never goes out, column " << i;
        }

        // Far from the key: only the flickering base, in the accent at alpha 0.45.
        const auto far = glowColumn (juce::roundToInt (5.0f * s));
        EXPECT_LE (baseline - far.top, hs * 0.075f + 1.0e-3f);
        EXPECT_NEAR (far.r, 0x40 / 255.0f, 1.0e-4f);
        EXPECT_NEAR (far.b, 1.0f, 1.0e-4f);
        EXPECT_NEAR (far.a, 115.0f / 255.0f, 1.0e-4f);

        // Over the held key (x = 120): a taller, stronger column in the key's red.
        const auto key = glowColumn (juce::roundToInt (100.0f * s));
        EXPECT_GT (baseline - key.top, hs * 0.1f);
        EXPECT_GT (key.r, 0.9f);
        EXPECT_LT (key.b, 0.3f);
        EXPECT_GT (key.a, far.a + 0.05f);

        // Body of the key column: the colour towards white at 204, then the white core (at least
        // 0.75) over a shorter span, both down to baseline + 0.8 s.
        const size_t bodyAt = (size_t) (3 * w + 6 * juce::roundToInt (100.0f * s));
        const auto& colourTop = device->sprites[bodyAt];
        const auto& coreTop = device->sprites[bodyAt + 3];
        EXPECT_NEAR (colourTop.colour.a, 204.0f / 255.0f, 1.0e-4f);
        EXPECT_NEAR (colourTop.destination.top + 0.5f, key.top, 1.0e-3f);
        EXPECT_NEAR (device->sprites[bodyAt + 2].destination.bottom - 0.5f, baseline + 0.8f * s, 1.0e-3f);
        EXPECT_FLOAT_EQ (coreTop.colour.r, 1.0f);
        EXPECT_GE (coreTop.colour.a, 0.75f - 1.0e-3f);
        EXPECT_GT (coreTop.destination.top, colourTop.destination.top) << "the core is shorter";

        // The picture: the image sits at the area's corner, scaled back to logical pixels.
        const auto at = [&] (float x, float y) { return picture.getPixelAt (juce::roundToInt (x * s), juce::roundToInt (y * s)); };
        EXPECT_GT (at (120.0f, 199.0f).getAlpha(), 100);
        EXPECT_GT (at (120.0f, 199.0f).getRed(), at (120.0f, 199.0f).getBlue()) << "red over the key";
        EXPECT_GT (at (25.0f, 199.5f).getBlue(), at (25.0f, 199.5f).getRed()) << "the accent far from it";
        EXPECT_EQ (at (120.0f, 150.0f).getAlpha(), 0) << "nothing above the glow area";
        EXPECT_EQ (at (10.0f, 199.0f).getAlpha(), 0) << "nothing left of it";
        EXPECT_EQ (at (120.0f, 220.0f).getAlpha(), 0) << "nothing below it";
        savePng (picture, s == 1.0f ? "particle-key-glow-gpu-double" : "particle-key-glow-gpu-double-2x");
    }
}

TEST_F (KeyGlowDrawingGpu, WhenTheGlowIsNotDrawnTheDeviceIsLeftAlone)
{
    holdTheKey();
    struct Case
    {
        const char* name;
        juce::Rectangle<int> clip;
        bool gpuOff;
    };
    const Case cases[] = { { "clip away from the glow area", { 0, 0, 256, 100 }, false },
                           { "GPU effects off", {}, true } };
    for (const auto& c : cases)
    {
        if (c.gpuOff)
            gpuFxDisableForSession ("test");
        const int draws = device->drawCalls, loads = device->setSpritesCalls;
        const auto picture = paintAt (1.0f, c.clip);
        EXPECT_EQ (device->drawCalls, draws) << c.name;
        EXPECT_EQ (device->setSpritesCalls, loads) << c.name;
        EXPECT_EQ (picture.getPixelAt (120, 199).getAlpha(), 0) << c.name;
    }
}

TEST_F (KeyGlowDrawingGpu, AKeyboardOutsideTheLayerDrawsNoGlow)
{
    request.x = 400.0f;
    holdTheKey();
    ASSERT_EQ (layer.glowSources().size(), 1u);
    const int draws = device->drawCalls;
    paintAt (1.0f);
    EXPECT_EQ (device->drawCalls, draws);
}

TEST_F (KeyGlowDrawingGpu, AFailedGlowSkipsOnlyThatFrame)
{
    holdTheKey();
    device->failNextDraw = true;
    const auto failed = paintAt (1.0f);
    EXPECT_EQ (failed.getPixelAt (120, 199).getAlpha(), 0) << "no fallback for a key glow";
    EXPECT_TRUE (gpuFxActive()) << "a key glow failure does not end the GPU effects";

    layer.setGlowSources ({ request });
    layer.step();
    const auto next = paintAt (1.0f);
    EXPECT_GT (next.getPixelAt (120, 199).getAlpha(), 100) << "drawn again in the next frame";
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

namespace
{
/** A CPU layer of 640 x 384 and the "window" it is shown in: each frame repaints only what the
    layer asked for (cleared, then painted through a clip of those rectangles), as the window
    system does. */
class ParticleRepaintsCpu : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE (gpuFxActive()) << "no GPU device on this platform";
        Fx::particlesEnabled = true;
        Fx::setCurrentParticleStyle (0);
        layer.setBounds (0, 0, 640, 384);
        layer.clock = [this] { return nowMs; };
        layer.seed (77);
    }
    void TearDown() override { Fx::particlesEnabled = false; }

    static ParticleEmitter burstAt (float x, float y, float size, int count)
    {
        ParticleEmitter e;
        e.x = x;
        e.y = y;
        e.colour = 0xFF40A0FF;
        e.size = size;
        e.angle = -juce::MathConstants<float>::halfPi;
        e.spread = 1.2f;
        e.count = count;
        e.speed = 1.0f;
        e.gravity = 0.3f;
        e.life = 0.5f;
        e.sizeFactor = 1.0f;
        e.growth = 1.0f;
        e.intensity = 1.0f;
        return e;
    }

    /** Paints what the layer asked to repaint since the last call into the window image. */
    void showRepaints()
    {
        juce::RectangleList<int> region;
        for (const auto& r : layer.lastRepaints())
            region.add (r);
        if (region.isEmpty())
            return;
        juce::Graphics g (window);
        g.reduceClipRegion (region);
        g.setColour (juce::Colours::transparentBlack);
        g.getInternalContext().fillRect (region.getBounds(), true); // replace: the window's clear
        // The layer draws at full strength whatever colour the context was left with.
        layer.paintEntireComponent (g, false);
    }

    /** The layer painted whole into a clear image. */
    juce::Image wholePaint()
    {
        juce::Image image (juce::Image::ARGB, 640, 384, true);
        juce::Graphics g (image);
        layer.paintEntireComponent (g, false);
        return image;
    }

    static int differingPixels (const juce::Image& a, const juce::Image& b)
    {
        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
        int n = 0;
        for (int y = 0; y < da.height; ++y)
        {
            const auto* ra = reinterpret_cast<const uint32_t*> (da.getLinePointer (y));
            const auto* rb = reinterpret_cast<const uint32_t*> (db.getLinePointer (y));
            for (int x = 0; x < da.width; ++x)
                n += ra[x] != rb[x] ? 1 : 0;
        }
        return n;
    }

    Fx::ParticleLayer layer;
    juce::Image window { juce::Image::ARGB, 640, 384, true };
    double nowMs = 1000.0;
};

TEST_F (ParticleRepaintsCpu, TheRepaintsHoldEveryCircleTightly)
{
    Particle p;
    p.x = 100.0f;
    p.y = 100.0f;
    p.size = 2.0f; // the outer circle reaches 3.6 px, its stamp at most 6.6
    p.life = 1.0f;
    p.motion = Fx::motionLine;
    layer.liveParticlesForTesting().push_back (p);
    layer.step();
    EXPECT_EQ (layer.lastRepaints(), (std::vector<juce::Rectangle<int>> { { 80, 80, 32, 32 } }))
        << "two 16-pixel tiles each way, where the GPU sprites' reach takes a 64-pixel tile";
    EXPECT_NEAR (Fx::cpuParticleReach (p), 6.6f, 1.0e-5f);

    // The circles shrink to half their size as the particle ages, and its reach with them.
    const struct
    {
        float age, reach;
    } ages[] = { { 0.0f, 21.0f }, { 0.5f, 16.5f }, { 0.75f, 14.25f }, { 1.0f, 12.0f }, { 3.0f, 12.0f } };
    for (const auto& a : ages)
    {
        Particle old = p;
        old.size = 10.0f;
        old.age = a.age;
        EXPECT_NEAR (Fx::cpuParticleReach (old), a.reach, 1.0e-4f) << "age " << a.age;
    }
}

TEST_F (ParticleRepaintsCpu, AWindowThatRepaintsOnlyWhatTheLayerAskedShowsTheWholeLayer)
{
    // Bursts of small and large particles (the largest circles are drawn as paths, not stamps),
    // emitted after the step as the canvas does; moving, dying, and painted again in full now and
    // then as the window system may. The window must always show exactly the whole layer: no
    // circle missing where it was not repainted, nothing left behind where one was.
    const struct
    {
        int frame;
        float x, y, size;
        int count;
    } bursts[] = { { 0, 320, 200, 10, 12 }, { 3, 100, 300, 4, 20 }, { 7, 500, 120, 40, 3 }, { 12, 630, 380, 16, 6 } };

    for (int frame = 0; frame < 60; ++frame)
    {
        nowMs += 16.0;
        layer.step();
        for (const auto& b : bursts)
            if (b.frame == frame)
                layer.emit (burstAt (b.x, b.y, b.size, b.count));
        showRepaints();
        if (frame % 9 == 4)
            wholePaint(); // an extra paint of everything in between
        if (frame % 2 == 1)
        {
            // A widget under the layer repainted part of the window.
            juce::Image elsewhere (juce::Image::ARGB, 640, 384, true);
            juce::Graphics g (elsewhere);
            g.reduceClipRegion (200 + frame, 100, 150, 150);
            layer.paintEntireComponent (g, false);
        }
        const auto expected = wholePaint();
        ASSERT_EQ (differingPixels (window, expected), 0) << "frame " << frame << ", " << layer.liveParticles().size() << " alive";
        if (frame == 8)
            savePng (window, "particle-cpu-repaints-frame8");
    }
    EXPECT_TRUE (layer.liveParticles().empty()) << "all of them died";
    EXPECT_EQ (differingPixels (window, juce::Image (juce::Image::ARGB, 640, 384, true)), 0) << "the window is clear again";
}

TEST_F (ParticleRepaintsCpu, CirclesStampedStraightIntoTheTargetMatchTheLayersImageDrawnByJuce)
{
    // On a software target the circles go straight into its pixels; with the direct writes
    // switched off they are stamped into the layer's image, which JUCE then draws. At an offset
    // and through a clip of two rectangles that cuts circles and blocks in part: over a clear
    // target both give the same pixels; over an opaque picture the same up to the rounding of
    // blending in another order (the picture beneath is blended once per circle instead of once);
    // and nothing outside the clip changes.
    layer.emit (burstAt (320, 200, 10, 12));
    layer.emit (burstAt (100, 300, 40, 3));
    layer.emit (burstAt (420, 60, 50, 2)); // circles larger than the largest stamp: path fills
    for (int frame = 0; frame < 6; ++frame)
    {
        nowMs += 16.0;
        layer.step();
    }
    juce::RectangleList<int> clip ({ 37, 41, 300, 330 });
    clip.add ({ 345, 20, 192, 200 });
    const auto paint = [&] (juce::Colour background, bool straight)
    {
        juce::Image image (juce::Image::ARGB, 700, 450, true);
        juce::Graphics g (image);
        g.fillAll (background);
        g.setOrigin (23, 17);
        g.reduceClipRegion (clip);
        SoftwareTargetBlit::setEnabledForTesting (straight);
        layer.paintEntireComponent (g, false);
        SoftwareTargetBlit::setEnabledForTesting (true);
        return image;
    };
    EXPECT_TRUE (sameImage (paint (juce::Colours::transparentBlack, true), paint (juce::Colours::transparentBlack, false)));

    const juce::Colour background (0xFF202830);
    const auto direct = paint (background, true);
    savePng (direct, "particle-cpu-straight-into-target");
    EXPECT_LE (largestChannelDifference (direct, paint (background, false), direct.getBounds()), 3);
    int changedOutside = 0, changedInside = 0;
    for (int y = 0; y < 450; ++y)
        for (int x = 0; x < 700; ++x)
        {
            const bool changed = direct.getPixelAt (x, y) != background.getPixelARGB();
            (clip.containsPoint (juce::Point<int> (x - 23, y - 17)) ? changedInside : changedOutside) += changed ? 1 : 0;
        }
    EXPECT_EQ (changedOutside, 0) << "nothing is drawn outside the clip";
    EXPECT_GT (changedInside, 500) << "the particles were drawn";
}
} // namespace

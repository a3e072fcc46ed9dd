/*
 * Checks the GPU drawing path for meter quads, dots and sprites against a fake device. The draw
 * functions turn lists of shapes into sprite records, set them on a batch and run a pass; the fake
 * keeps the records, the last pass and an upload count, so the tests can look at both the data
 * sent and the picture that comes back. Further tests compare the generated textures with their
 * formulas at chosen pixels, and check that cached masks, dot textures and mirrored images are
 * uploaded again only when needed.
 */
#include "fx/FakeGpuFxDevice.h"
#include "fx/GpuFx.h"
#include "fx/GpuTextures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace harmolux::test;

namespace
{
// Gives each test a fresh fake device, so upload counts and recorded passes start anew.
class GpuBatches : public ::testing::Test
{
protected:
    // TearDown runs before the fixture's members are destroyed, so the override is dropped while
    // the fake device still exists.
    void TearDown() override { installGpuFxDeviceForTesting (nullptr); }

    ScopedFakeGpuFxDevice device;
    // The second, fourth and sixth values are the layer alphas and the last is the spread; all are
    // above zero, so glow and edge mask are both on.
    const GlowLayers layers { 4.0f, 0.22f, 2.2f, 0.42f, 1.3f, 0.8f, 6.0f };
};

TEST_F (GpuBatches, MeterGlowNeedsAnAlphaAndGlowQuads)
{
    GpuMeterBatch batch;
    const MeterQuadList body { { 2, 2, 6, 10, 0xFFFF0000, 0 }, { 8, 2, 12, 10, 0xFF00FF00, 1 } };
    const MeterQuadList glow { { 2, 2, 12, 10, 0xFFFFFFFF, 0 } };
    const GlowLayers dark { 4.0f, 0.0f, 2.0f, 0.0f, 1.0f, 0.0f, 0.0f };

    struct Case { const char* name; const MeterQuadList* glow; const GlowLayers* layers; int glowCount; };
    const MeterQuadList none;
    // Each of the first three cases takes away one thing the glow needs: an alpha above zero, the
    // layers themselves, or the glow quads. The last has all three and must stay last, because the
    // checks after the loop read the state it leaves in the device.
    const Case cases[] = { { "zero alphas", &glow, &dark, 0 }, { "no layers", &glow, nullptr, 0 },
                           { "empty glow list", &none, &layers, 0 }, { "glow on", &glow, &layers, 1 } };
    for (const auto& c : cases)
    {
        const auto image = gpuDrawMeterQuads (batch, 16, 12, body, *c.glow, c.layers);
        ASSERT_TRUE (image.isValid()) << c.name;
        ASSERT_TRUE (device->lastMeterPass.has_value());
        EXPECT_EQ (device->lastMeterPass->glowCount, c.glowCount) << c.name;
        EXPECT_EQ (device->lastMeterPass->bodyCount, 2) << c.name;
        EXPECT_EQ (device->lastMeterPass->glowTarget != nullptr, c.glowCount > 0) << c.name;
        // Without a glow its quads are not sent at all, so the batch holds just the two body
        // quads.
        EXPECT_EQ (device->lastSetSpritesCount, 2 + c.glowCount) << c.name;
        // Body quads on top, in their own colours.
        EXPECT_EQ (image.getPixelAt (4, 6).getARGB(), 0xFFFF0000u) << c.name;
        EXPECT_EQ (image.getPixelAt (10, 6).getARGB(), 0xFF00FF00u) << c.name;
        // The glow quad ends at (12, 10), so colour at (14, 11) can only come from the blur
        // spreading past it.
        EXPECT_EQ (image.getPixelAt (14, 11).getAlpha() > 0, c.glowCount > 0) << c.name << ": the glow around the quads";
    }
    // The glow quads come first in the batch.
    EXPECT_FLOAT_EQ (device->sprites[0].destination.right, 12.0f);
    EXPECT_EQ (device->lastMeterPass->mask != nullptr, true) << "spread 6: edge mask";
}

TEST_F (GpuBatches, QuadRecordsFollowTheQuads)
{
    GpuMeterBatch batch;
    const MeterQuadList body { { 1, 2, 3, 4, 0x80FF4020, 0 }, { 1, 2, 3, 4, 0xFFFFFFFF, 1 },
                               { 1, 2, 3, 4, 0xFFFFFFFF, 2 }, { 1, 2, 3, 4, 0xFFFFFFFF, 5 } };
    ASSERT_TRUE (gpuDrawMeterQuads (batch, 8, 8, body, {}, nullptr).isValid());
    struct Row { juce::uint32 left, right; };
    // The ramp texture is 12 texels wide, 4 for each of three kinds. A quad reads the middle two
    // of its band, which keeps one texel of margin on either side towards the neighbouring ramp.
    const Row ramps[] = { { 1, 3 }, { 5, 7 }, { 9, 11 }, { 9, 11 } }; // kind 5 draws as kind 2
    for (size_t i = 0; i < 4; ++i)
    {
        const auto& s = device->sprites[i];
        EXPECT_EQ (s.source.left, ramps[i].left) << i;
        EXPECT_EQ (s.source.right, ramps[i].right) << i;
        EXPECT_EQ (s.source.top, 0u);
        EXPECT_EQ (s.source.bottom, 256u);
        EXPECT_FLOAT_EQ (s.destination.left, 1.0f);
        EXPECT_FLOAT_EQ (s.destination.bottom, 4.0f);
        EXPECT_FLOAT_EQ (s.transform.m11, 1.0f);
        EXPECT_FLOAT_EQ (s.transform.dx, 0.0f);
    }
    const auto& c = device->sprites[0].colour;
    // Red stays at 1 although alpha is about 0.5; a premultiplied record would hold about 0.5
    // there.
    EXPECT_NEAR (c.a, 128.0f / 255.0f, 1e-6f) << "straight alpha";
    EXPECT_NEAR (c.r, 1.0f, 1e-6f);
    EXPECT_NEAR (c.g, 64.0f / 255.0f, 1e-6f);
    EXPECT_NEAR (c.b, 32.0f / 255.0f, 1e-6f);
}

TEST_F (GpuBatches, DotsTakeTheFirstDotsSize)
{
    auto batch = createGpuSpriteBatch();
    std::vector<ParticleSprite> dots (3);
    // Sizes 4, 9 and 1 differ on purpose: one dot texture serves the whole batch, so the first
    // size has to win for all three.
    dots[0] = { 10, 10, 4.0f, 0xFFFF0000 };
    dots[1] = { 30, 10, 9.0f, 0xFF00FF00 };
    dots[2] = { 50, 10, 1.0f, 0xFF0000FF };
    const auto image = gpuDrawDots (*batch, 64, 24, dots, nullptr);
    ASSERT_TRUE (image.isValid());
    for (size_t i = 0; i < 3; ++i)
    {
        const auto& d = device->sprites[i].destination;
        EXPECT_FLOAT_EQ (d.right - d.left, 6.0f) << "size 4 + 2 for every dot";
        EXPECT_FLOAT_EQ ((d.left + d.right) / 2.0f, dots[i].x);
        EXPECT_EQ (device->sprites[i].source.right, 128u);
    }
    EXPECT_FLOAT_EQ (batch->dotSize, 4.0f);
    EXPECT_EQ (image.getPixelAt (30, 10).getARGB(), 0xFF00FF00u);
    // The shared quad reaches from y = 7 to 13, so row 6 is empty. At its own size of 9 the dot
    // would start at 5.5 and cover it.
    EXPECT_EQ (image.getPixelAt (30, 6).getAlpha(), 0) << "not the second dot's own size";

    // The texture follows the size, with 0.001 px of slack.
    const int uploads = device->uploads;
    // 4.0005 is within the slack of the stored 4.0 and keeps the texture, while 4.01 is not and
    // costs one upload.
    dots[0].size = 4.0005f;
    gpuDrawDots (*batch, 64, 24, dots, nullptr);
    EXPECT_EQ (device->uploads, uploads);
    dots[0].size = 4.01f;
    gpuDrawDots (*batch, 64, 24, dots, nullptr);
    EXPECT_EQ (device->uploads, uploads + 1);

    // No dots: a cleared image, the texture of the last size kept.
    const auto empty = gpuDrawDots (*batch, 64, 24, {}, &layers);
    ASSERT_TRUE (empty.isValid());
    EXPECT_EQ (empty.getPixelAt (30, 10).getAlpha(), 0);
    EXPECT_EQ (device->lastDotPass->glowTarget, nullptr) << "no dots, no glow";
    EXPECT_EQ (device->uploads, uploads + 1);
}

TEST_F (GpuBatches, SpriteRecordsStretchRotateAndSquareTheAlpha)
{
    auto batch = createGpuSpriteBatch();
    std::vector<ParticleSprite> sprites (3);
    // The last two values are the angle and the stretch, which multiplies the width: 10 x 3 gives
    // the streak's 30 px.
    sprites[0] = { 20, 20, 10, 0x80FFFFFF, spriteDot, 0.0f, 0.5f };
    sprites[1] = { 40, 20, 10, 0xFFFFFFFF, spriteStreak, 0.0f, 3.0f };
    sprites[2] = { 60, 20, 10, 0xFFFFFFFF, 9, 0.5f, 1.0f };
    ASSERT_TRUE (gpuDrawSprites (*batch, 80, 40, sprites, 0.0f).isValid());
    EXPECT_EQ (device->lastSpritePass->glowTarget, nullptr) << "sigma 0: no bloom";

    const auto& dot = device->sprites[0];
    EXPECT_FLOAT_EQ (dot.destination.right - dot.destination.left, 10.0f) << "stretch 0.5 counts as 1";
    EXPECT_NEAR (dot.colour.a, 0.2520f, 1e-3f) << "(128 / 255) squared";
    EXPECT_FLOAT_EQ (dot.transform.m11, 1.0f);
    EXPECT_FLOAT_EQ (dot.transform.m12, 0.0f);

    const auto& streak = device->sprites[1];
    EXPECT_FLOAT_EQ (streak.destination.right - streak.destination.left, 30.0f);
    // Each shape takes 64 texels of the atlas, so the streak, third in the row, starts at 128.
    // Shape 9 is beyond the last one and is held to the star at 192.
    EXPECT_EQ (streak.source.left, 128u);

    const auto& star = device->sprites[2];
    EXPECT_EQ (star.source.left, 192u) << "shape 9 counts as a star";
    EXPECT_EQ (star.source.right, 256u);
    // The rotation keeps the centre in place and turns the axes by the angle.
    const auto& m = star.transform;
    // Points are row vectors here: x' = x m11 + y m21 + dx. Putting the centre (60, 20) through
    // the matrix must give it back, which fails if the offsets are left out or the rotation turns
    // about the origin.
    EXPECT_NEAR (m.m11 * 60 + m.m21 * 20 + m.dx, 60.0f, 1e-4f);
    EXPECT_NEAR (m.m12 * 60 + m.m22 * 20 + m.dy, 20.0f, 1e-4f);
    EXPECT_NEAR (m.m12, std::sin (0.5f), 1e-6f);

    // The same sprites with a sigma above zero now get a glow target, and the sigma reaches the
    // pass unchanged.
    ASSERT_TRUE (gpuDrawSprites (*batch, 80, 40, sprites, 3.0f).isValid());
    EXPECT_NE (device->lastSpritePass->glowTarget, nullptr);
    EXPECT_FLOAT_EQ (device->lastSpritePass->glowSigma, 3.0f);
}

TEST_F (GpuBatches, FewerSpritesKeepTheSurplusButDrawOnlyTheirRange)
{
    auto batch = createGpuSpriteBatch();
    std::vector<ParticleSprite> sprites;
    for (int i = 0; i < 5; ++i)
        sprites.push_back ({ 8.0f + 16.0f * (float) i, 8, 12, 0xFFFFFFFF, spriteDot });
    // The centres are 8, 24, 40, 56 and 72. After the cut to two sprites, x = 24 is still drawn,
    // while x = 56 belongs to the fourth record, which is left in the batch. A pass that drew the
    // whole batch would show it again.
    ASSERT_TRUE (gpuDrawSprites (*batch, 80, 16, sprites, 0.0f).isValid());
    sprites.resize (2);
    const auto image = gpuDrawSprites (*batch, 80, 16, sprites, 0.0f);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (device->sprites.size(), 5u) << "surplus sprites stay in the batch";
    EXPECT_GT (image.getPixelAt (24, 8).getAlpha(), 100);
    EXPECT_EQ (image.getPixelAt (56, 8).getAlpha(), 0) << "only the named range is drawn";
    savePng (image, "gpufx-sprites-range");
}

TEST_F (GpuBatches, FailuresGiveANullImageAndLeaveTheBatchUsable)
{
    GpuMeterBatch batch;
    const MeterQuadList body { { 0, 0, 4, 4, 0xFFFFFFFF, 0 } };
    EXPECT_TRUE (gpuDrawMeterQuads (batch, 0, 4, body, {}, nullptr).isNull());
    EXPECT_TRUE (gpuDrawMeterQuads (batch, 9000, 4, body, {}, nullptr).isNull()) << "sides are capped at 8192";
    // The fake fails one draw. The same batch must succeed right after, so a failure may not leave
    // it in a half-finished state.
    device->failNextDraw = true;
    EXPECT_TRUE (gpuDrawMeterQuads (batch, 8, 8, body, {}, nullptr).isNull());
    EXPECT_TRUE (gpuDrawMeterQuads (batch, 8, 8, body, {}, nullptr).isValid());

    // The batch has drawn before, yet it must still report failure once the device has no sprite
    // batches.
    device->spriteBatchExists = false;
    EXPECT_TRUE (gpuDrawMeterQuads (batch, 8, 8, body, {}, nullptr).isNull()) << "no sprite batches";
    auto sprites = createGpuSpriteBatch();
    EXPECT_TRUE (gpuDrawSprites (*sprites, 8, 8, {}, 0.0f).isNull());
}

TEST_F (GpuBatches, EdgeMaskRampsFromTheBorder)
{
    // Feather 0.5 acts as 1: only the outermost ring is 0.
    const auto thin = buildEdgeMask (6, 5, 0.5f);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
        {
            // A pixel's distance is counted from 0 at the border, so with a feather of 1 the
            // second ring is already at full strength.
            const bool ring = x == 0 || y == 0 || x == 5 || y == 4;
            EXPECT_EQ (thin[(size_t) (y * 6 + x)], ring ? 0u : 0xFFFFFFFFu) << x << "," << y;
        }

    const auto wide = buildEdgeMask (40, 40, 10.0f);
    auto grey = [&] (int x, int y) { return (int) (wide[(size_t) (y * 40 + x)] & 0xff); };
    EXPECT_EQ (grey (0, 20), 0);
    EXPECT_EQ (grey (5, 20), 128) << "smoothstep at t = 0.5";
    // Here t = 2 / 10 = 0.2, and t x t x (3 - 2t) = 0.04 x 2.6 = 0.104, which gives 27 of 255.
    EXPECT_EQ (grey (2, 20), juce::roundToInt (255.0 * 0.04 * (3.0 - 0.4)));
    EXPECT_EQ (grey (10, 20), 255);
    // Both pixels are 2 from one edge and 5 from another. The smaller distance is used, so they
    // match; multiplying two ramps would also be symmetric but darker.
    EXPECT_EQ (grey (5, 2), grey (2, 5)) << "the nearer edge decides";
    EXPECT_EQ (wide[(size_t) (20 * 40 + 5)] >> 24, 128u) << "grey in all four bytes";
}

TEST_F (GpuBatches, EdgeMaskSlotIsReusedUntilTheFeatherMoves)
{
    GpuBitmapSlot slot;
    auto& d = GpuFxDevice::instance();
    // The slot is used directly here, not through a draw function, so the test initialises the
    // device itself.
    d.initialise();
    // A feather of zero means no mask: the slot returns null and uploads nothing, as the count at
    // the end confirms.
    EXPECT_EQ (slot.edgeMask (d, 20, 20, 0.0f), nullptr);
    auto* first = slot.edgeMask (d, 20, 20, 4.0f);
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (slot.edgeMask (d, 20, 20, 4.0f), first);
    EXPECT_EQ (slot.edgeMask (d, 20, 20, std::nextafter (4.0f, 5.0f)), first) << "within one float epsilon";
    EXPECT_NE (slot.edgeMask (d, 20, 20, 4.01f), nullptr);
    // One upload for 4.0 and one for 4.01. Counting them shows the rebuild without relying on the
    // new pointer being different from the old one.
    EXPECT_EQ (device->uploads, 2);
}

TEST_F (GpuBatches, TexturesAtChosenPixels)
{
    const auto atlas = buildSpriteAtlas();
    ASSERT_EQ (atlas.size(), (size_t) (256 * 64));
    // The four shapes lie side by side in rows of 256, so a shape's column is offset by 64 times
    // its number. Pixel centres map to -1..1 as (i + 0.5) / 32 - 1.
    auto at = [&] (int shape, int i, int j) { return atlas[(size_t) (j * 256 + 64 * shape + i)]; };
    auto expectedDot = [] (double u, double v)
    {
        const double r = std::sqrt (u * u + v * v);
        return juce::jlimit (0.0, 1.0, (0.5 * std::exp (-40 * r * r) + std::exp (-5 * r * r)) * juce::jlimit (0.0, 1.0, 4 * (1 - r)));
    };
    // Centre pixel (31, 31): u = v = -1/64.
    EXPECT_NEAR (at (spriteDot, 31, 31), expectedDot (-1.0 / 64, -1.0 / 64), 1e-5);
    // Near the centre the two exponentials add up to almost 1.5, so the clamp is what gives 1.
    EXPECT_NEAR (at (spriteDot, 31, 31), 1.0, 1e-5) << "clamped to 1";
    EXPECT_NEAR (at (spriteDot, 48, 31), expectedDot (97.0 / 64 - 1, -1.0 / 64), 1e-5);
    // The corner has r of about 1.39, so the edge factor 4 (1 - r) is negative and clamps to
    // exactly 0.
    EXPECT_EQ (at (spriteDot, 0, 0), 0.0f) << "corner beyond the unit circle";
    {
        // Ring at r = 0.797, inside the round edge's fade (4 (1 - r)).
        const double u = 57.5 / 32 - 1, v = 31.5 / 32 - 1, r = std::sqrt (u * u + v * v);
        const double d = (r - 0.8) / 0.09;
        EXPECT_NEAR (at (spriteRing, 57, 31), (0.08 * std::exp (-3 * r * r) + std::exp (-d * d)) * 4 * (1 - r), 1e-5);
        EXPECT_GT (at (spriteRing, 57, 31), 0.8f) << "the ring at r = 0.8";
    }
    EXPECT_LT (at (spriteRing, 31, 31), 0.1f) << "a faint centre";
    // Columns 50 and 13 mirror each other about the centre, so the end fade and the height falloff
    // are equal there and only the brightness slope tells them apart.
    EXPECT_GT (at (spriteStreak, 50, 31), at (spriteStreak, 13, 31)) << "brighter at the leading end";
    // At the first column, u = -63/64: the slope gives about 0.454 and the end fade 3 x 1/64,
    // about 0.047, so the result is about 0.021.
    EXPECT_NEAR (at (spriteStreak, 0, 31), ((0.5 * (0.5 / 32 - 1) + 0.5) * 0.55 + 0.45) * (3 * (0.5 / 32)) * std::exp (-9.0 / 4096), 1e-5);
    {
        const double u = 31.5 / 32 - 1, v = 16.5 / 32 - 1, r = std::sqrt (u * u + v * v);
        const double star = std::exp (-3.2 * std::abs (u)) * std::exp (-220 * v * v)
                            + std::exp (-3.2 * std::abs (v)) * std::exp (-220 * u * u) + std::exp (-30 * r * r);
        EXPECT_NEAR (at (spriteStar, 31, 16), star, 1e-5);
        // Here u = -1/64 and v is about -0.484. The vertical arm alone gives about 0.20; the
        // horizontal arm and the core add less than 0.001.
        EXPECT_GT (at (spriteStar, 31, 16), 0.15f) << "along the vertical arm";
    }
    EXPECT_LT (at (spriteStar, 10, 10), 0.02f) << "between the arms";

    const auto ramp = buildEdgeRamp();
    ASSERT_EQ (ramp.size(), (size_t) (12 * 256));
    // Columns 2, 5 and 10 each fall in the band of another kind: the first is solid white, the
    // second rises from 0 at the top to 128 at row 128, and the third has fallen to 0 by row 255.
    EXPECT_EQ (ramp[2], 0xFFFFFFFFu);
    EXPECT_EQ (ramp[5] & 0xff, (juce::uint32) juce::roundToInt (255.0f * 0.5f / 256.0f));
    EXPECT_EQ (ramp[(size_t) (128 * 12 + 6)] & 0xff, (juce::uint32) juce::roundToInt (255.0f * 128.5f / 256.0f));
    EXPECT_EQ (ramp[(size_t) (255 * 12 + 10)] & 0xff, (juce::uint32) juce::roundToInt (255.0f * 0.5f / 256.0f));
    // Alpha equals the grey value, so the ramp is premultiplied white.
    EXPECT_EQ (ramp[(size_t) (255 * 12 + 10)] >> 24, ramp[(size_t) (255 * 12 + 10)] & 0xff);

    // Dot of size 4 across a 6-pixel quad: nothing over the first pixel, full in the middle.
    const auto p = dotProfile (4.0f);
    // e is about 0.0516, so sample 25 becomes (0.6953 - 0.0516) / 0.9484, about 0.679.
    const double e = 6.0 * 1.1 / 128.0;
    EXPECT_EQ (p[0], 0.0f);
    EXPECT_NEAR (p[64], 1.0, 1e-6);
    // Sample 25: l = 25.5 / 128 x 6 = 1.1953; cover = 1.6953 - 1 = 0.6953.
    EXPECT_NEAR (p[25], (25.5 / 128 * 6 + 0.5 - 1 - e) / (1 - e), 1e-5);
    const auto texture = buildDotTexture (4.0f);
    // The texture is the profile across times the profile down. Row 64 has a factor of 1 and keeps
    // 0.679, about 173 of 255; on the diagonal the factor counts twice, about 0.461.
    EXPECT_EQ (texture[(size_t) (64 * 128 + 25)] & 0xff, (juce::uint32) juce::roundToInt (255.0f * p[25] * p[64]));
    EXPECT_EQ (texture[(size_t) (25 * 128 + 25)] & 0xff, (juce::uint32) juce::roundToInt (255.0f * p[25] * p[25]));
}

TEST_F (GpuBatches, MirrorUploadsOnlyTheDirtyPart)
{
    juce::Image source (juce::Image::RGB, 20, 10, true);
    source.clear (source.getBounds(), juce::Colours::red);
    GpuImageMirror mirror;
    const auto first = mirror.upload (source, {});
    ASSERT_TRUE (first.isValid()) << "the first upload is a full one";
    EXPECT_EQ (first.getPixelAt (19, 9).getARGB(), 0xFFFF0000u);

    source.clear ({ 0, 0, 20, 10 }, juce::Colours::blue);
    // The source is wholly blue by now, so red in the result shows pixels that were not uploaded
    // again.
    const auto outside = mirror.upload (source, { 30, 30, 5, 5 });
    ASSERT_TRUE (outside.isValid()) << "a dirty rectangle outside the source uploads nothing";
    EXPECT_EQ (outside.getPixelAt (5, 5).getARGB(), 0xFFFF0000u);

    // Clipped to the source this is x 0 to 4 and y 2 to 4, so (4, 4) is the last blue pixel, and
    // (5, 4) and (0, 5) lie just outside it.
    const auto part = mirror.upload (source, { -5, 2, 10, 3 });
    ASSERT_TRUE (part.isValid());
    EXPECT_EQ (part.getPixelAt (0, 2).getARGB(), 0xFF0000FFu);
    EXPECT_EQ (part.getPixelAt (4, 4).getARGB(), 0xFF0000FFu);
    EXPECT_EQ (part.getPixelAt (5, 4).getARGB(), 0xFFFF0000u) << "clipped to the dirty rectangle";
    EXPECT_EQ (part.getPixelAt (0, 5).getARGB(), 0xFFFF0000u);

    // After this the empty rectangle means a full upload again, as it did the first time, and the
    // far corner finally turns blue.
    mirror.invalidate();
    EXPECT_EQ (mirror.upload (source, {}).getPixelAt (19, 9).getARGB(), 0xFF0000FFu);

    juce::Image grey (juce::Image::SingleChannel, 4, 4, true);
    EXPECT_TRUE (GpuImageMirror().upload (grey, {}).isNull()) << "other pixel formats fail";
}
} // namespace

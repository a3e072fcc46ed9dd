// The OpenGL effect device on this machine's Mesa: it builds once and names its renderer, keeps
// off a software rasteriser unless asked, runs the self-test's scenes, draws the path glow the
// way the CPU glow does (through the glow compare aid), and draws every sprite shape and the key
// flames of the particle styles that exist only on the GPU (a gallery, dark and light). A reset
// found right after a drawing costs that frame only.

#include "engine/LogCapture.h"
#include "fx/Bloom.h"
#include "fx/GlContext.h"
#include "fx/GlDeviceTestSupport.h"
#include "fx/GlGpuFxDevice.h"
#include "fx/GpuFx.h"
#include "fx/GpuFxTesting.h"
#include "fx/ParticleLayer.h"
#include "look/LookTestSupport.h"

#include <cstdlib>

using namespace harmolux::test;

namespace
{
const char* const glEnvironment[] = { "HARMOLUX_GPUFX", "HARMOLUX_GPUFX_SELFTEST", "HARMOLUX_GPUFX_DUMP",
                                      "HARMOLUX_BLOOM_COMPARE", "HARMOLUX_BLOOM_COMPARE_SKIP" };

class GlEffectDevice : public looktest::LookTest
{
protected:
    void SetUp() override
    {
        LookTest::SetUp();
        for (auto* name : glEnvironment)
            ::unsetenv (name);
        folder = juce::File::createTempFile ("gldevice");
        folder.createDirectory();
    }
    void TearDown() override
    {
        for (auto* name : glEnvironment)
            ::unsetenv (name);
        installGpuFxDeviceForTesting (nullptr);
        setGpuEffectsEnabled (true);
        folder.deleteRecursively();
        LookTest::TearDown();
    }

    GlGpuFxDevice& installDevice() { return installGlDeviceForTests(); }

    juce::File folder;
};

int glOpaquePixels (const juce::Image& image, int minimumAlpha = 8)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() >= minimumAlpha)
                ++n;
    return n;
}
} // namespace

TEST_F (GlEffectDevice, BuildsOnceNamesItsRendererAndRebuildsWithANewGeneration)
{
    LogCapture log;
    auto& device = installDevice();
    EXPECT_EQ (device.initialise(), 2);
    EXPECT_EQ (device.initialise(), 1);
    EXPECT_EQ (device.generation(), 1);
    EXPECT_TRUE (device.hasSpriteBatch());
    const auto adapters = device.adapterDescriptions();
    ASSERT_EQ (adapters.size(), 1);
    EXPECT_TRUE (adapters[0].endsWith (" *")) << adapters[0];
    EXPECT_EQ (log.count ("GpuFx: OpenGL effect device on "), 1);

    device.dropResources();
    EXPECT_FALSE (device.hasSpriteBatch());
    EXPECT_EQ (device.initialise(), 2) << "built again after its resources were dropped";
    EXPECT_EQ (device.generation(), 2);
}

// A GPU reset is usually noticed right after a drawing: that drawing's frame is drawn on the CPU
// and the context is built again for the next, which is the device's again. One log line, and
// the effects stay on.
TEST_F (GlEffectDevice, AResetFoundAfterADrawingIsRebuiltForTheNextFrame)
{
    juce::Path paths[2];
    paths[0].addRoundedRectangle (60.0f, 50.0f, 40.0f, 60.0f, 6.0f);
    paths[1].addEllipse (120.0f, 50.0f, 40.0f, 40.0f);
    auto paint = [&paths] (Bloom& bloom, int i)
    {
        juce::Image image (juce::Image::ARGB, 220, 160, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xFF101418));
        bloom.drawGlow (g, paths[i], juce::Colours::orange, 16.0f, 1.0f);
        return image;
    };
    auto& device = installDevice();
    setGpuEffectsEnabled (false);
    Bloom cpuOnly (Bloom::Key);
    const auto resetFrameOnCpu = paint (cpuOnly, 1);
    setGpuEffectsEnabled (true);
    ASSERT_TRUE (gpuFxActive());

    Bloom bloom (Bloom::Key);
    const auto first = paint (bloom, 0);
    ASSERT_TRUE (gpuFxActive());
    const int objects = GlGpuFxDevice::glObjectsAliveForTesting();
    EXPECT_GT (objects, 0) << "drawn by the device";

    LogCapture log;
    device.simulateContextResetInNextPassForTesting();
    const auto resetFrame = paint (bloom, 1);
    EXPECT_TRUE (sameImage (resetFrame, resetFrameOnCpu))
        << "the frame of the reset is the CPU's; largest difference "
        << largestChannelDifference (resetFrame, resetFrameOnCpu, resetFrame.getBounds());
    EXPECT_FALSE (gpuFxDisabledForSession());
    EXPECT_EQ (GlContext::openContexts(), 0) << "the reset context is let go at once";
    EXPECT_EQ (GlGpuFxDevice::glObjectsAliveForTesting(), 0);

    ASSERT_TRUE (gpuFxActive());
    const auto next = paint (bloom, 0);
    EXPECT_EQ (device.generation(), 2) << "built again";
    EXPECT_EQ (GlContext::openContexts(), 1);
    EXPECT_EQ (GlGpuFxDevice::glObjectsAliveForTesting(), objects) << "nothing of the old context is left";
    EXPECT_TRUE (sameImage (next, first)) << "the next frame is the device's again; largest difference "
                                          << largestChannelDifference (next, first, next.getBounds());
    EXPECT_TRUE (gpuFxActive());
    EXPECT_EQ (log.count ("GpuFx:"), 1) << log.text();
    EXPECT_EQ (log.count ("GpuFx: the OpenGL context was reset during a drawing"), 1) << log.text();
}

TEST_F (GlEffectDevice, ASoftwareRasteriserIsUsedOnlyWhenAskedFor)
{
    GlContext probe;
    ASSERT_TRUE (probe.open()) << probe.failureReason();
    if (! probe.isSoftwareRenderer())
        GTEST_SKIP() << "this machine has a hardware renderer: " << probe.renderer();

    {
        LogCapture log;
        installGpuFxDeviceForTesting (std::make_unique<GlGpuFxDevice>());
        EXPECT_FALSE (gpuFxDeviceAvailable());
        EXPECT_FALSE (gpuFxActive());
        EXPECT_EQ (log.count ("software rasteriser"), 1) << log.text();
        EXPECT_TRUE (log.contains ("llvmpipe")) << "the log names the renderer";
    }
    {
        ::setenv ("HARMOLUX_GPUFX", "1", 1);
        installGpuFxDeviceForTesting (std::make_unique<GlGpuFxDevice>());
        EXPECT_TRUE (gpuFxDeviceAvailable()) << "HARMOLUX_GPUFX=1 asks for it";
    }
}

TEST_F (GlEffectDevice, TheSelfTestWritesEverySceneAndNamesTheAdapter)
{
    LogCapture log;
    ::setenv ("HARMOLUX_GPUFX_SELFTEST", folder.getFullPathName().toRawUTF8(), 1);
    installDevice();
    ASSERT_TRUE (gpuFxActive());
    for (const char* scene : { "plain", "feather", "tint", "wide", "dots", "dots_glow", "meter" })
    {
        SCOPED_TRACE (scene);
        const auto image = juce::ImageFileFormat::loadFrom (folder.getChildFile (juce::String ("selftest_") + scene + ".png"));
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, 240, 160));
        EXPECT_GT (glOpaquePixels (image), 1000) << "the scene drew";
        savePng (image, juce::String ("gl_selftest_") + scene);
    }
    EXPECT_FALSE (log.contains ("FAILED"));
    EXPECT_EQ (log.count ("GpuFx selftest: adapters: ["), 1);
    EXPECT_TRUE (log.contains (" *]"));

    // The tinted variant takes its colours from the colour image: blue on the left, green on
    // the right, none of the red glow colour of the plain one.
    const auto tint = juce::ImageFileFormat::loadFrom (folder.getChildFile ("selftest_tint.png"));
    const auto left = tint.getPixelAt (70, 70), right = tint.getPixelAt (170, 70);
    EXPECT_GT (left.getBlue(), left.getGreen() + 40);
    EXPECT_GT (right.getGreen(), right.getBlue() + 40);
}

// The path glow against the CPU glow, through the glow compare aid. The CPU glow is a stack blur
// at each layer's radius, the device's a true Gaussian at the sigma the glow renderer derives from
// that radius, so their edges differ in shape: the pictures are held to a mean of at most 8
// levels off, at most 12 % of the pixels more than 48 levels off (on the glow's edge), and the
// same amount of glow (total alpha within 10 %).
TEST_F (GlEffectDevice, ThePathGlowMatchesTheCpuGlow)
{
    ::setenv ("HARMOLUX_BLOOM_COMPARE", folder.getFullPathName().toRawUTF8(), 1);
    installDevice();
    ASSERT_TRUE (gpuFxActive());
    for (const int kind : { (int) Bloom::Key, (int) Bloom::Bar })
    {
        Bloom bloom ((Bloom::Kind) kind);
        juce::Path path;
        path.addRoundedRectangle (60.0f, 50.0f, 40.0f, 60.0f, 6.0f);
        path.addEllipse (130.0f, 60.0f, 30.0f, 30.0f);
        juce::Image image (juce::Image::ARGB, 220, 160, true);
        juce::Graphics g (image);
        bloom.drawGlow (g, path, juce::Colours::orange, 16.0f, 1.0f);
    }
    EXPECT_TRUE (gpuFxActive()) << "no GPU failure";

    for (const char* name : { "Bloom.render.Key.1", "Bloom.render.Bar.1" })
    {
        SCOPED_TRACE (name);
        const auto gpu = juce::ImageFileFormat::loadFrom (folder.getChildFile (juce::String (name) + "_gpu.png"));
        const auto cpu = juce::ImageFileFormat::loadFrom (folder.getChildFile (juce::String (name) + "_cpu.png"));
        ASSERT_TRUE (gpu.isValid() && cpu.isValid());
        ASSERT_EQ (gpu.getBounds(), cpu.getBounds());
        savePng (gpu, juce::String ("gl_") + name + "_gpu");
        savePng (cpu, juce::String ("gl_") + name + "_cpu");
        EXPECT_GT (glOpaquePixels (gpu), 500);
        double total = 0;
        int farOff = 0;
        for (int y = 0; y < gpu.getHeight(); ++y)
            for (int x = 0; x < gpu.getWidth(); ++x)
            {
                const auto p = gpu.getPixelAt (x, y), q = cpu.getPixelAt (x, y);
                const int d[] = { std::abs (p.getAlpha() - q.getAlpha()), std::abs (p.getRed() - q.getRed()),
                                  std::abs (p.getGreen() - q.getGreen()), std::abs (p.getBlue() - q.getBlue()) };
                total += d[0] + d[1] + d[2] + d[3];
                if (*std::max_element (std::begin (d), std::end (d)) > 48)
                    ++farOff;
            }
        const double pixels = (double) gpu.getWidth() * gpu.getHeight();
        EXPECT_LE (total / (4.0 * pixels), 8.0);
        EXPECT_LE (farOff / pixels, 0.12);
        double gpuAlpha = 0, cpuAlpha = 0;
        for (int y = 0; y < gpu.getHeight(); ++y)
            for (int x = 0; x < gpu.getWidth(); ++x)
            {
                gpuAlpha += gpu.getPixelAt (x, y).getAlpha();
                cpuAlpha += cpu.getPixelAt (x, y).getAlpha();
            }
        EXPECT_NEAR (gpuAlpha / cpuAlpha, 1.0, 0.1);
    }
}

// Every sprite shape, rotated and stretched, with and without the sprite glow; then the key
// flames of the particle styles drawn only on the GPU. Each tile must show ink of its own.
TEST_F (GlEffectDevice, GalleryOfSpriteShapesAndKeyFlames)
{
    installDevice();
    ASSERT_TRUE (gpuFxActive());
    for (const int theme : { 0, 1 })
    {
        setTheme (theme, AccentPaint::solid (AccentPaint::defaultColour));
        const auto background = juce::Colour (themePalette().windowBackground);
        constexpr int tile = 120;
        juce::Image gallery (juce::Image::ARGB, tile * 6, tile * 3, true);
        juce::Graphics g (gallery);
        g.fillAll (background);

        // Row 0: the four shapes plain; row 1: rotated, stretched and glowing.
        auto batch = createGpuSpriteBatch();
        for (int row = 0; row < 2; ++row)
            for (int shape = 0; shape < 4; ++shape)
            {
                ParticleSprite s;
                s.x = s.y = tile / 2.0f;
                s.size = 48.0f;
                s.colour = juce::Colour::fromHSV ((float) shape / 4.0f, 0.7f, 1.0f, 1.0f).getARGB();
                s.shape = (juce::uint8) shape;
                if (row == 1)
                {
                    s.angle = 0.6f;
                    s.stretch = shape == spriteStreak ? 2.0f : 1.0f;
                }
                const auto image = gpuDrawSprites (*batch, tile, tile, { s }, row == 1 ? 4.0f : 0.0f);
                ASSERT_TRUE (image.isValid()) << shape;
                EXPECT_GT (glOpaquePixels (image, 40), 100) << "shape " << shape << " row " << row;
                g.drawImageAt (image, shape * tile, row * tile);
            }

        // Row 2: a held key's flames for each of the styles 4..9.
        Fx::particlesEnabled = true;
        for (int style = Fx::stylePlume; style <= Fx::styleFizz; ++style)
        {
            SCOPED_TRACE (style);
            Fx::setCurrentParticleStyle (style);
            Fx::ParticleLayer layer;
            layer.setBounds (0, 0, tile, tile);
            layer.seed (3);
            double now = 1000.0;
            layer.clock = [&now] { return now += 16.0; };
            KeyGlowRequest request;
            request.x = 10.0f;
            request.y = 110.0f;
            request.width = 100.0f;
            request.height = 36.0f;
            request.accent = themePalette().accent;
            request.keys.push_back ({ 60.0f, 16.0f, 0xFFFF8030u, 61 });
            for (int i = 0; i < 30; ++i)
            {
                layer.setGlowSources ({ request });
                layer.step();
            }
            juce::Image picture (juce::Image::ARGB, tile, tile, true);
            {
                juce::Graphics pg (picture);
                layer.paintEntireComponent (pg, false);
            }
            EXPECT_GT (glOpaquePixels (picture, 24), 80) << "the flame of style " << style << " drew";
            g.drawImageAt (picture, (style - Fx::stylePlume) * tile, 2 * tile);
        }
        Fx::particlesEnabled = false;
        EXPECT_TRUE (gpuFxActive()) << "no GPU failure";
        savePng (gallery, theme == 0 ? "gl_gallery_dark" : "gl_gallery_light");
    }
}

/*
 * Checks how Bloom draws its glow through a GPU effects device, with a fake device standing in for
 * the hardware. The fixture installs the fake before each test and keeps a plain pointer to it.
 * Tests draw a path into an image, then compare the pixels with the device's counters, its last
 * glow pass and Bloom's own counts. They cover reuse of a rendered glow, the choice of resolution,
 * the size cap, colour fields, the fall back to the CPU and the GPU/CPU picture pairs. The device
 * and the environment variables are shared by the whole process, so both are put back after each
 * test.
 */
#include "engine/LogCapture.h"
#include "fx/Bloom.h"
#include "fx/FakeGpuFxDevice.h"
#include "fx/GlowColourField.h"
#include "look/LookTestSupport.h"

#include <cstdlib>

using namespace looktest;
using namespace harmolux::test;

namespace
{
class BloomGpu : public LookTest
{
protected:
    void SetUp() override
    {
        // The variables are cleared before any drawing, so that values set in the shell cannot
        // make a test write pictures.
        LookTest::SetUp();
        ::unsetenv ("HARMOLUX_BLOOM_COMPARE");
        ::unsetenv ("HARMOLUX_BLOOM_COMPARE_SKIP");
        ::unsetenv ("HARMOLUX_GPUFX_DUMP");
        auto owned = std::make_unique<FakeGpuFxDevice>();
        // The pointer is taken before the move, which hands ownership over. It must not be used
        // once TearDown has installed nullptr.
        device = owned.get();
        installGpuFxDeviceForTesting (std::move (owned));
        // createTempFile only picks an unused name; the folder itself has to be made.
        folder = juce::File::createTempFile ("bloomgpu");
        folder.createDirectory();
    }
    void TearDown() override
    {
        ::unsetenv ("HARMOLUX_BLOOM_COMPARE");
        ::unsetenv ("HARMOLUX_BLOOM_COMPARE_SKIP");
        installGpuFxDeviceForTesting (nullptr);
        folder.deleteRecursively();
        LookTest::TearDown();
    }

    static juce::Path square (float x, float y, float side)
    {
        juce::Path p;
        p.addRectangle (x, y, side, side);
        return p;
    }

    // Draws a glow into a fresh 120 x 120 image whose context has the given pixel scale.
    static juce::Image draw (Bloom& bloom, juce::Colour colour, float radius, float scale = 1.0f,
                             juce::Path path = square (50.0f, 50.0f, 20.0f))
    {
        // The image is sized in device pixels while the path stays in logical ones: at scale 2 it
        // is 240 x 240, and the default square's centre (60, 60) lands on pixel (120, 120).
        juce::Image image (juce::Image::ARGB, (int) std::ceil (120 * scale), (int) std::ceil (120 * scale), true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        bloom.drawGlow (g, path, colour, radius, 1.0f);
        return image;
    }

    FakeGpuFxDevice* device = nullptr;
    juce::File folder;
};

TEST_F (BloomGpu, GlowOffNeverTouchesTheDevice)
{
    themePalette().glowEnabled = false;
    Bloom bloom (Bloom::Key);
    draw (bloom, juce::Colours::red, 20.0f);
    juce::Image image (juce::Image::ARGB, 50, 50, true);
    juce::Graphics g (image);
    bloom.drawStrokeGlow (g, square (5, 5, 10), juce::Colours::red, 20.0f, juce::PathStrokeType (2.0f));
    EXPECT_EQ (device->initialiseCalls, 0);
    EXPECT_EQ (device->drawCalls, 0);
    EXPECT_EQ (glowLayers (20.0f, 1.0f, 1.0f, 4.0f).sigma0, 0.0f) << "no glow: all zero";
}

TEST_F (BloomGpu, OneRenderIsDrawnTwice)
{
    Bloom bloom (Bloom::Node);
    const auto first = draw (bloom, juce::Colours::red, 20.0f);
    const auto second = draw (bloom, juce::Colours::red, 20.0f);
    EXPECT_EQ (device->glowPasses, 1);
    EXPECT_EQ (bloom.getGpuRenderCount(), 1);
    EXPECT_GT (first.getPixelAt (60, 60).getRed(), 150);
    EXPECT_EQ (first.getPixelAt (60, 60), second.getPixelAt (60, 60)) << "the cached image, drawn again";
    EXPECT_EQ (bloom.getShadows().getMaskRenderCount(), 0) << "no CPU glow";

    draw (bloom, juce::Colours::blue, 20.0f);
    EXPECT_EQ (device->glowPasses, 2) << "a new colour renders again";
    // From 20 to 22 only Node's outer layer changes, 0.65 x 20 = 13 -> 12 against 14.3 -> 14. The
    // others stay at 8 and 4, so one changed layer is enough to render again.
    draw (bloom, juce::Colours::blue, 22.0f);
    EXPECT_EQ (device->glowPasses, 3) << "a new radius renders again";
}

TEST_F (BloomGpu, HalfResolutionFromAnInnerSigmaOfThree)
{
    // Key with radius 12: inner layer radius 0.35 x 12 = 4.2 -> 4; sigma = (4 s + 1) x 0.44.
    struct Case { float scale; float sigma; float resolution; };
    // The first two scales are solved backwards from the wanted sigma and sit on either side of 3:
    // about 1.398 gives 2.9 and full resolution, about 1.455 gives just over 3 and half.
    const Case cases[] = { { (2.9f / 0.44f - 1.0f) / 4.0f, 2.9f, 1.0f }, { (3.0001f / 0.44f - 1.0f) / 4.0f, 3.0f, 0.5f },
                           { 1.0f, 2.2f, 1.0f }, { 2.0f, 3.96f, 0.5f } };
    for (const auto& c : cases)
    {
        Bloom bloom (Bloom::Key);
        draw (bloom, juce::Colours::white, 12.0f, c.scale);
        ASSERT_TRUE (device->lastGlowPass.has_value());
        // Pixels of the GPU image per logical pixel. At scale 2 the sigma is 3.96, so the
        // resolution is 0.5, j is 1 and the pass gets a sigma of 1.98.
        const float j = c.resolution * c.scale;
        EXPECT_NEAR (device->lastGlowPass->sigma[2], c.sigma * c.resolution, 0.01f) << c.scale;
        EXPECT_NEAR (device->lastGlowPass->transform.mat00, j, 1e-4f) << c.scale;
        const auto& image = bloom.getGpuImage();
        // The bounds: the square grown by three outer sigmas (in logical pixels).
        const float outer = ((float) glowLayerRadius (1.25f, 12.0f) * c.scale + 1.0f) * 0.44f;
        // At scale 1 the outer radius is 1.25 x 12 = 15 -> 14, so sigma is 6.6 and the margin
        // 19.8. The bounds run from 30.2 to 89.8, which rounds out to 30..90, an image 60 wide.
        const auto bounds = juce::Rectangle<float> (50, 50, 20, 20).expanded (outer * 3.0f / c.scale).getSmallestIntegerContainer();
        EXPECT_EQ (image.getWidth(), (int) std::ceil ((float) bounds.getWidth() * j)) << c.scale;
    }
}

TEST_F (BloomGpu, ImageSidesAreCappedAt8192)
{
    Bloom bloom (Bloom::Bar);
    juce::Path wide;
    wide.addRectangle (0.0f, 0.0f, 20000.0f, 10.0f);
    juce::Image image (juce::Image::ARGB, 64, 64, true);
    juce::Graphics g (image);
    bloom.drawGlow (g, wide, juce::Colours::white, 4.0f, 1.0f);
    EXPECT_EQ (bloom.getGpuImage().getWidth(), 8192);
    EXPECT_LT (bloom.getGpuImage().getHeight(), 64);

    bloom.drawGlow (g, wide, juce::Colours::white, 1.0e30f, 1.0f);
    EXPECT_LE (bloom.getGpuImage().getWidth(), 8192) << "a runaway radius stays within the cap";
    EXPECT_LE (bloom.getGpuImage().getHeight(), 8192);
}

TEST_F (BloomGpu, ColourFunctionWinsOverTheColourArgument)
{
    Bloom bloom (Bloom::Cell);
    bloom.setArea ({ 0, 0, 120, 120 }, 0);
    GlowColourField field (30.0f);
    field.addRect ({ 10.0f, 50.0f, 20.0f, 20.0f }, 0xFF0000FF);
    field.addRect ({ 90.0f, 50.0f, 20.0f, 20.0f }, 0xFF00FF00);
    // Two different colours are needed here: with a single one applyTo installs no colour function
    // and the glow takes the colour argument.
    field.applyTo (bloom);

    juce::Path cells;
    cells.addRectangle (10.0f, 50.0f, 20.0f, 20.0f);
    cells.addRectangle (90.0f, 50.0f, 20.0f, 20.0f);
    const auto image = draw (bloom, juce::Colours::red, 30.0f, 1.0f, cells);
    ASSERT_TRUE (device->lastGlowPass.has_value());
    // The pass must be white because the colour image multiplies it; a red pass would black out
    // the blue and green squares.
    EXPECT_FLOAT_EQ (device->lastGlowPass->red, 1.0f) << "white, tinted by the colour image";
    EXPECT_FLOAT_EQ (device->lastGlowPass->green, 1.0f);
    ASSERT_NE (device->lastGlowPass->colourImage, nullptr);
    // Cell's inner radius is 0.18 x 30 = 5.4 -> 4, so sigma is (4 + 1) x 0.44 = 2.2, below the
    // limit of 3.
    EXPECT_FLOAT_EQ (device->lastGlowPass->colourScale, 4.0f) << "4 x h, at full resolution (inner sigma 2.2)";
    const auto left = image.getPixelAt (20, 60), right = image.getPixelAt (100, 60);
    EXPECT_GT (left.getBlue(), 100);
    EXPECT_EQ (left.getRed(), 0) << "not the colour argument";
    EXPECT_GT (right.getGreen(), 100);
    EXPECT_EQ (right.getRed(), 0);
    savePng (image, "bloom-gpu-double-colour-field");
}

TEST_F (BloomGpu, FailureFinishesThePaintOnTheCpuAndLogsOnce)
{
    // The capture has to exist before the failing draw, which writes the log line.
    LogCapture log;
    Bloom bloom (Bloom::Key);
    device->failNextDraw = true;
    const auto image = draw (bloom, juce::Colours::red, 20.0f);
    // This pixel is 10 px above the square's top edge, so its alpha comes from the halo.
    EXPECT_GT (image.getPixelAt (60, 40).getAlpha(), 0) << "the same paint drew the CPU glow";
    // One mask for each of the three glow layers.
    EXPECT_EQ (bloom.getShadows().getMaskRenderCount(), 3);
    EXPECT_FALSE (bloom.getGpuImage().isValid());
    EXPECT_TRUE (gpuFxDisabledForSession());

    // A second Bloom of another kind shows that the failure turns the GPU off for the session, not
    // just for the instance that met it. The one draw call counted below is the failed one.
    Bloom other (Bloom::Node);
    draw (other, juce::Colours::red, 20.0f);
    draw (bloom, juce::Colours::red, 20.0f);
    EXPECT_EQ (device->drawCalls, 1) << "every later paint is on the CPU";
    EXPECT_EQ (log.count ("GpuFx:"), 1);
    EXPECT_TRUE (log.contains ("GpuFx: disabled for this session after a failure in Bloom::Halo -- falling back to CPU effects"));
}

TEST_F (BloomGpu, ComparePairsOnTheEleventhAndTwelfthDrawsWithSkipTen)
{
    ::setenv ("HARMOLUX_BLOOM_COMPARE", folder.getFullPathName().toRawUTF8(), 1);
    ::setenv ("HARMOLUX_BLOOM_COMPARE_SKIP", "10", 1);
    // The compare state outlives a single Bloom, so it is reset once both variables are set;
    // otherwise counts from earlier tests could shift the draw on which the first pair appears.
    resetBloomCompareForTesting();
    Bloom key (Bloom::Key), bar (Bloom::Bar);
    // The inputs never change, so later passes only draw the cached glow again. The skip therefore
    // counts draws, not renders: 11 writes pair 1, 12 writes pair 2 and 13 writes nothing.
    for (int n = 1; n <= 13; ++n)
    {
        draw (key, juce::Colours::orange, 20.0f);
        if (n <= 10)
        {
            EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 0) << n;
        }
        if (n == 11)
        {
            EXPECT_TRUE (folder.getChildFile ("Bloom.render.Key.1_gpu.png").existsAsFile());
            EXPECT_TRUE (folder.getChildFile ("Bloom.render.Key.1_cpu.png").existsAsFile());
            EXPECT_FALSE (folder.getChildFile ("Bloom.render.Key.2_gpu.png").exists());
        }
    }
    EXPECT_TRUE (folder.getChildFile ("Bloom.render.Key.2_cpu.png").existsAsFile());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 4) << "two pairs per kind, then no more";

    // Bar's first draw falls within its own ten skipped ones, so the count stays at four.
    draw (bar, juce::Colours::orange, 20.0f);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 4) << "each kind skips on its own count";

    // The CPU half of a pair is the CPU glow at the GPU image's size.
    const auto gpu = juce::ImageFileFormat::loadFrom (folder.getChildFile ("Bloom.render.Key.1_gpu.png"));
    const auto cpu = juce::ImageFileFormat::loadFrom (folder.getChildFile ("Bloom.render.Key.1_cpu.png"));
    EXPECT_EQ (gpu.getBounds(), cpu.getBounds());
    // Twelve pixels above the centre is outside the square at full resolution (half side 10) and
    // at half (5), so the alpha found there is halo.
    EXPECT_GT (cpu.getPixelAt (cpu.getWidth() / 2, cpu.getHeight() / 2 - 12).getAlpha(), 0);
}

TEST_F (BloomGpu, CompareIntoAMissingFolderOrWithABadSkipChangesNoDrawing)
{
    struct Case { const char* folderName; const char* skip; };
    const Case cases[] = { { "missing", "10" }, { "missing", "ten" } };
    for (const auto& c : cases)
    {
        ::setenv ("HARMOLUX_BLOOM_COMPARE", folder.getChildFile (c.folderName).getFullPathName().toRawUTF8(), 1);
        ::setenv ("HARMOLUX_BLOOM_COMPARE_SKIP", c.skip, 1);
        resetBloomCompareForTesting();
        Bloom bloom (Bloom::Pill);
        const auto image = draw (bloom, juce::Colours::red, 20.0f);
        EXPECT_GT (image.getPixelAt (60, 60).getAlpha(), 0) << c.skip;
        // The test never makes this folder, and drawing with the compare variables set must not
        // make it either.
        EXPECT_FALSE (folder.getChildFile (c.folderName).exists()) << c.skip;
    }
}

TEST_F (BloomGpu, GlowLayersOfTheBarPreset)
{
    // Scale stretches the radii and the spread, intensity only the alphas: sigma0 is (8 x 2 + 1) x
    // 0.44 = 7.48, the spread 6 x 2 = 12, and alpha0 0.22 x 0.5 = 0.11.
    const auto layers = glowLayers (30.0f, 2.0f, 0.5f, 6.0f);
    // Bar radii for 30: 0.3 x 30 = 9 -> 8, 0.18 x 30 = 5.4 -> 4, 0.08 x 30 = 2.4 -> 2.
    EXPECT_FLOAT_EQ (layers.sigma0, (8.0f * 2.0f + 1.0f) * 0.44f);
    EXPECT_FLOAT_EQ (layers.sigma1, (4.0f * 2.0f + 1.0f) * 0.44f);
    EXPECT_FLOAT_EQ (layers.sigma2, (2.0f * 2.0f + 1.0f) * 0.44f);
    EXPECT_FLOAT_EQ (layers.alpha0, 0.22f * 0.5f);
    EXPECT_FLOAT_EQ (layers.alpha2, 0.8f * 0.5f);
    EXPECT_FLOAT_EQ (layers.spread, 12.0f);
    // The glow amount raises alphas as well as radii: it lifts the inner 0.8 past 1, where it is
    // held.
    themePalette().glowAmount = 2.0f;
    EXPECT_FLOAT_EQ (glowLayers (30.0f, 1.0f, 1.0f, 0.0f).alpha2, 1.0f) << "alphas clamp at 1";
    // A radius or an intensity of zero counts as no glow and gives zeros, even with the amount at
    // 2.
    EXPECT_FLOAT_EQ (glowLayers (0.0f, 1.0f, 1.0f, 0.0f).alpha2, 0.0f);
    EXPECT_FLOAT_EQ (glowLayers (30.0f, 1.0f, 0.0f, 0.0f).sigma0, 0.0f);
}
} // namespace

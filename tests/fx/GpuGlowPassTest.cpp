/*
 * Checks how a glow request is prepared before it reaches the device, and how finished pictures
 * are written as PNG files. The fixture describes a 40 x 40 red glow around a circle; the glow
 * tests change a few of its parameters, call gpuApplyGlow and read from the double's lastGlowPass
 * and counters what the device was given. A refused or failed request comes back as a null image.
 * The dump is steered by an environment variable and a process-wide count, so a test sets the
 * variable and then resets the count before it renders.
 */
#include "fx/FakeGpuFxDevice.h"
#include "fx/GpuGlowPass.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

using namespace harmolux::test;

namespace
{
class GpuGlowPassTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::unsetenv ("HARMOLUX_GPUFX_DUMP");
        folder = juce::File::createTempFile ("gpuglow");
        folder.createDirectory();
        installGpuFxDeviceForTesting (nullptr);
        auto owned = std::make_unique<FakeGpuFxDevice>();
        device = owned.get();
        installGpuFxDeviceForTesting (std::move (owned));
        path.addEllipse (10.0f, 10.0f, 20.0f, 20.0f);
        params.width = 40;
        params.height = 40;
        params.colour = 0xFFFF0000;
        params.sigma0 = 6;
        params.alpha0 = 0.2f;
        params.sigma1 = 3;
        params.alpha1 = 0.4f;
        params.sigma2 = 1;
        params.alpha2 = 0.9f;
    }
    void TearDown() override
    {
        ::unsetenv ("HARMOLUX_GPUFX_DUMP");
        installGpuFxDeviceForTesting (nullptr);
        folder.deleteRecursively();
    }

    juce::File folder;
    // Not owned: the double belongs to the installed slot, so the pointer is good until TearDown
    // installs nullptr.
    FakeGpuFxDevice* device = nullptr;
    GpuGlowPass pass;
    GpuGlowParams params;
    juce::Path path;
};

TEST_F (GpuGlowPassTest, OutOfRangeInputsAreClamped)
{
    // Values out of range are pulled to the nearest limit and the glow is still drawn: sigma -3
    // becomes 0, alpha 1.5 becomes 1. NaN has no nearest limit and fails every ordered comparison,
    // so it needs its own case and must become 0.
    struct Case { float sigma, alpha, expectedSigma, expectedAlpha; };
    const Case cases[] = { { -3.0f, -0.5f, 0.0f, 0.0f }, { 2.0f, 1.5f, 2.0f, 1.0f }, { 4.0f, 0.3f, 4.0f, 0.3f },
                           { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f } };
    for (const auto& c : cases)
    {
        params.sigma1 = c.sigma;
        params.alpha1 = c.alpha;
        ASSERT_TRUE (gpuApplyGlow (pass, params, path, {}, {}).isValid());
        EXPECT_FLOAT_EQ (device->lastGlowPass->sigma[1], c.expectedSigma) << c.sigma;
        EXPECT_FLOAT_EQ (device->lastGlowPass->alpha[1], c.expectedAlpha) << c.alpha;
    }

    // A colour image scale below 1 counts as 1.
    juce::Image colours (juce::Image::ARGB, 4, 4, true);
    params.colourImageScale = 0.25f;
    ASSERT_TRUE (gpuApplyGlow (pass, params, path, {}, colours).isValid());
    EXPECT_FLOAT_EQ (device->lastGlowPass->colourScale, 1.0f);
    EXPECT_NE (device->lastGlowPass->colourImage, nullptr);

    // Sizes: nothing below 1, nothing above 8192.
    for (auto [w, h] : { std::pair { 0, 10 }, { 10, -1 }, { 8193, 10 } })
    {
        // Each pair breaks one side and leaves the other at a valid 10. Unlike sigma and alpha, a
        // size is refused, not clamped.
        params.width = w;
        params.height = h;
        EXPECT_TRUE (gpuApplyGlow (pass, params, path, {}, {}).isNull()) << w << " x " << h;
    }
}

TEST_F (GpuGlowPassTest, RendersTheTintedGlowOfTheTransformedPath)
{
    params.feather = 0;
    // The circle moves from 10..30 to 15..35 across, so (25, 20) is its new centre, while (12, 20)
    // lay inside the old one and is now three pixels outside.
    const auto image = gpuApplyGlow (pass, params, path, juce::AffineTransform::translation (5.0f, 0.0f), {});
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 40);
    const auto inside = image.getPixelAt (25, 20);
    EXPECT_GT (inside.getRed(), 200);
    EXPECT_EQ (inside.getGreen(), 0);
    // A true blur of sigma 6 would reach this pixel; the exact 0 depends on the double painting
    // the shape without spread.
    EXPECT_EQ (image.getPixelAt (12, 20).getAlpha(), 0) << "moved right by the transform";
    EXPECT_FLOAT_EQ (device->lastGlowPass->red, 1.0f);
    EXPECT_EQ (device->lastGlowPass->edgeMask, nullptr);
}

TEST_F (GpuGlowPassTest, EdgeMaskIsReusedForTheSameFeather)
{
    params.feather = 8.0f;
    ASSERT_TRUE (gpuApplyGlow (pass, params, path, {}, {}).isValid());
    const int uploads = device->uploads;
    auto* mask = device->lastGlowPass->edgeMask;
    ASSERT_NE (mask, nullptr);
    ASSERT_TRUE (gpuApplyGlow (pass, params, path, {}, {}).isValid());
    EXPECT_EQ (device->uploads, uploads);
    EXPECT_EQ (device->lastGlowPass->edgeMask, mask);

    params.feather = 8.001f;
    ASSERT_TRUE (gpuApplyGlow (pass, params, path, {}, {}).isValid());
    EXPECT_EQ (device->uploads, uploads + 1) << "a feather moved by more than a float epsilon";
    // Counted from the same start: one upload for the feather and one more for the width, though
    // it grew by a single pixel.
    params.width = 41;
    ASSERT_TRUE (gpuApplyGlow (pass, params, path, {}, {}).isValid());
    EXPECT_EQ (device->uploads, uploads + 2) << "a new size";
}

TEST_F (GpuGlowPassTest, ColourImageMustBeArgb)
{
    // A grey or RGB picture has another pixel layout and is turned away before the device is
    // asked, not converted.
    juce::Image grey (juce::Image::SingleChannel, 8, 8, true);
    EXPECT_TRUE (gpuApplyGlow (pass, params, path, {}, grey).isNull());
    juce::Image rgb (juce::Image::RGB, 8, 8, true);
    EXPECT_TRUE (gpuApplyGlow (pass, params, path, {}, rgb).isNull());
    EXPECT_EQ (device->glowPasses, 0) << "nothing drawn";
}

TEST_F (GpuGlowPassTest, DumpWritesTheFirstSixtyRendersOnly)
{
    ::setenv ("HARMOLUX_GPUFX_DUMP", folder.getFullPathName().toRawUTF8(), 1);
    resetGpuGlowDumpForTesting();
    // One render more than the limit: the 61st still returns a picture, and only its file is left
    // out.
    for (int i = 0; i < 61; ++i)
        ASSERT_TRUE (gpuApplyGlow (pass, params, path, {}, {}).isValid());
    EXPECT_TRUE (folder.getChildFile ("out1.png").existsAsFile());
    EXPECT_TRUE (folder.getChildFile ("out60.png").existsAsFile());
    EXPECT_FALSE (folder.getChildFile ("out61.png").exists());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 60);
    const auto dumped = juce::ImageFileFormat::loadFrom (folder.getChildFile ("out1.png"));
    EXPECT_GT (dumped.getPixelAt (20, 20).getRed(), 200);

    // A failed render is not dumped and does not count.
    resetGpuGlowDumpForTesting();
    folder.getChildFile ("out1.png").deleteFile();
    device->failNextDraw = true;
    EXPECT_TRUE (gpuApplyGlow (pass, params, path, {}, {}).isNull());
    EXPECT_FALSE (folder.getChildFile ("out1.png").exists());
}

TEST_F (GpuGlowPassTest, DumpIntoAMissingFolderWritesNothingAndDrawsTheSame)
{
    // Rendered while the dump is off, and copied because a juce::Image shares its pixels, which a
    // later render with the same pass could otherwise change.
    const auto reference = gpuApplyGlow (pass, params, path, {}, {}).createCopy();
    const auto missing = folder.getChildFile ("no/such/folder");
    ::setenv ("HARMOLUX_GPUFX_DUMP", missing.getFullPathName().toRawUTF8(), 1);
    resetGpuGlowDumpForTesting();
    const auto image = gpuApplyGlow (pass, params, path, {}, {});
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getPixelAt (20, 20), reference.getPixelAt (20, 20));
    EXPECT_FALSE (folder.getChildFile ("no").exists()) << "no folder is created";
}

// Only a regular file at the generated name is replaced; a link there is left alone and is
// not followed.
TEST_F (GpuGlowPassTest, PngWriterReplacesOnlyRegularFiles)
{
    juce::Image image (juce::Image::ARGB, 4, 4, true);
    image.clear (image.getBounds(), juce::Colours::green);

    const auto target = folder.getChildFile ("precious.txt");
    target.replaceWithText ("keep me");
    const auto link = folder.getChildFile ("out1.png");
    ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    // Two wrong ways are ruled out: writing through the link would change the target's text, and
    // replacing the link would leave a regular file at its name.
    writePngFile (image, link);
    EXPECT_EQ (target.loadFileAsString(), "keep me");
    EXPECT_TRUE (link.isSymbolicLink());

    // An ordinary existence check follows links and reports this name as free, so a writer relying
    // on it would create the link's target.
    const auto dangling = folder.getChildFile ("out2.png");
    ASSERT_EQ (::symlink (folder.getChildFile ("created.png").getFullPathName().toRawUTF8(),
                          dangling.getFullPathName().toRawUTF8()), 0);
    writePngFile (image, dangling);
    EXPECT_FALSE (folder.getChildFile ("created.png").exists()) << "a dangling link is not followed";

    const auto sub = folder.getChildFile ("out3.png");
    sub.createDirectory();
    writePngFile (image, sub);
    EXPECT_TRUE (sub.isDirectory());

    const auto plain = folder.getChildFile ("out4.png");
    plain.replaceWithText ("old");
    writePngFile (image, plain);
    // juce::Colours::green is 0xFF008000, not full green; being opaque, it comes back unchanged
    // from premultiplied storage.
    EXPECT_EQ (juce::ImageFileFormat::loadFrom (plain).getPixelAt (1, 1).getARGB(), 0xFF008000u);

    writePngFile (image, folder.getChildFile ("missing/out5.png"));
    EXPECT_FALSE (folder.getChildFile ("missing").exists());
    writePngFile ({}, folder.getChildFile ("out6.png"));
    EXPECT_FALSE (folder.getChildFile ("out6.png").exists()) << "no image, no file";
}
} // namespace

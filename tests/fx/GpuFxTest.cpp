/*
 * Checks the process-wide switch between GPU and CPU effects: whether a device is built, what
 * turns its use off, how a lost device comes back, and the self test that writes its scenes as PNG
 * files. Apart from the software renderer test, a device double is put in place first. The first
 * gpuFxActive() builds the device and runs the self test, and it settles availability until
 * another device is installed, so the environment has to be set before it. The double's counters
 * and the captured log show how often the work was done.
 */
#include "engine/LogCapture.h"
#include "fx/FakeGpuFxDevice.h"
#include "fx/GlContext.h"
#include "fx/GpuFx.h"
#include "fx/GpuFxSelfTest.h"
#include "fx/GpuGlowPass.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace harmolux::test;

namespace
{
// Cleared before and after each test, because the environment belongs to the whole process: a
// HARMOLUX_GPUFX=0 left in the shell or by another test would fail the tests that expect an active
// device.
const char* const gpuEnvironment[] = { "HARMOLUX_GPUFX", "HARMOLUX_GPUFX_SELFTEST", "HARMOLUX_GPUFX_DUMP",
                                       "HARMOLUX_BLOOM_COMPARE", "HARMOLUX_BLOOM_COMPARE_SKIP" };

class GpuFxSwitch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (auto* name : gpuEnvironment)
            ::unsetenv (name);
        folder = juce::File::createTempFile ("gpufx");
        folder.createDirectory();
    }
    void TearDown() override
    {
        for (auto* name : gpuEnvironment)
            ::unsetenv (name);
        installGpuFxDeviceForTesting (nullptr);
        folder.deleteRecursively();
    }

    juce::File folder;
};

// The program as it runs on a machine whose only OpenGL renderer is a software rasteriser (as
// here): the platform's device keeps off it, every drawer gets nothing, and one log line names
// the renderer and why.
TEST_F (GpuFxSwitch, ASoftwareRendererLeavesEveryDrawerOnTheCpu)
{
    // A machine that cannot open a context at all still runs the test, which accepts either of two
    // log lines at its end; only a hardware renderer skips it.
    GlContext probe;
    if (probe.open() && ! probe.isSoftwareRenderer())
        GTEST_SKIP() << "this machine has a hardware renderer: " << probe.renderer();
    installGpuFxDeviceForTesting (nullptr);
    // Captured before the first question below, because the refusal is logged when the device is
    // decided; the later questions and the four drawing calls must add no second line.
    LogCapture log;
    EXPECT_FALSE (gpuFxDeviceAvailable());
    EXPECT_FALSE (gpuFxActive());
    EXPECT_FALSE (gpuFxDisabledForSession());

    GpuMeterBatch meter;
    const MeterQuadList quads { { 0, 0, 10, 10, 0xFFFFFFFF, 0 } };
    EXPECT_TRUE (gpuDrawMeterQuads (meter, 32, 32, quads, {}, nullptr).isNull());
    auto sprites = createGpuSpriteBatch();
    EXPECT_TRUE (gpuDrawDots (*sprites, 32, 32, { ParticleSprite {} }, nullptr).isNull());
    EXPECT_TRUE (gpuDrawSprites (*sprites, 32, 32, { ParticleSprite {} }, 2.0f).isNull());
    GpuGlowPass pass;
    GpuGlowParams params;
    params.width = params.height = 16;
    juce::Path p;
    p.addRectangle (2, 2, 4, 4);
    EXPECT_TRUE (gpuApplyGlow (pass, params, p, {}, {}).isNull());
    EXPECT_EQ (log.count ("GpuFx:"), 1) << log.text();
    EXPECT_TRUE (log.contains ("is a software rasteriser") || log.contains ("no OpenGL device")) << log.text();
}

TEST_F (GpuFxSwitch, OnlyZeroInTheEnvironmentKeepsTheDeviceUnbuilt)
{
    // The value is compared as text with exactly "0": "00" and " 0" would both be zero if read as
    // numbers, yet they leave the device on.
    struct Case { const char* value; bool available; };
    const Case cases[] = { { "0", false }, { nullptr, true }, { "", true }, { "1", true }, { "00", true },
                           { " 0", true }, { "off", true } };
    for (const auto& c : cases)
    {
        // A new double for each case drops the decision of the case before; the variable is set
        // after it and still counts, since nothing has asked yet.
        ScopedFakeGpuFxDevice device;
        if (c.value != nullptr)
            ::setenv ("HARMOLUX_GPUFX", c.value, 1);
        else
            ::unsetenv ("HARMOLUX_GPUFX");
        const auto label = juce::String (c.value != nullptr ? c.value : "(unset)");
        EXPECT_EQ (gpuFxActive(), c.available) << label;
        EXPECT_EQ (gpuFxDeviceAvailable(), c.available) << label;
        EXPECT_EQ (device->initialiseCalls, c.available ? 1 : 0) << label << ": built once, or never";

        // Decided once: a later change of the environment or of the device changes nothing.
        ::setenv ("HARMOLUX_GPUFX", c.available ? "0" : "1", 1);
        device->deviceExists = false;
        EXPECT_EQ (gpuFxActive(), c.available) << label;
    }
}

TEST_F (GpuFxSwitch, FirstFailureSwitchesOffForTheRunAndLogsOnce)
{
    ScopedFakeGpuFxDevice device;
    LogCapture log;
    ASSERT_TRUE (gpuFxActive());

    gpuFxDisableForSession ("oscilloscope");
    // A second failure, named differently, finds the effects already off and is not logged, so the
    // log keeps the name of the first.
    gpuFxDisableForSession ("Bloom::Halo");
    EXPECT_TRUE (gpuFxDisabledForSession());
    EXPECT_FALSE (gpuFxActive());
    EXPECT_TRUE (gpuFxDeviceAvailable()) << "the device stays available; the run just stops using it";
    EXPECT_EQ (log.count ("GpuFx:"), 1);
    EXPECT_TRUE (log.contains ("GpuFx: disabled for this session after a failure in oscilloscope -- falling back to CPU effects"));

    // The preference cannot bring it back.
    setGpuEffectsEnabled (false);
    setGpuEffectsEnabled (true);
    EXPECT_FALSE (gpuFxActive());
}

TEST_F (GpuFxSwitch, PreferenceTurnsGpuEffectsOffAndOnAgain)
{
    ScopedFakeGpuFxDevice device;
    setGpuEffectsEnabled (false);
    EXPECT_FALSE (gpuFxActive());
    EXPECT_TRUE (gpuFxDeviceAvailable());
    setGpuEffectsEnabled (true);
    EXPECT_TRUE (gpuFxActive());
}

TEST_F (GpuFxSwitch, InitialiseBuildsOnceAndRebuildsAfterALostDevice)
{
    ScopedFakeGpuFxDevice device;
    auto& d = GpuFxDevice::instance();
    // The result tells two outcomes apart: 2 when this call built the device, 1 when it was
    // already there.
    EXPECT_EQ (d.initialise(), 2);
    const int first = d.generation();
    EXPECT_EQ (d.initialise(), 1);
    EXPECT_EQ (d.generation(), first) << "no rebuild, no new generation";

    // A meter batch caches its glow target for this generation.
    GpuMeterBatch batch;
    const MeterQuadList body { { 0, 0, 8, 8, 0xFFFF0000, 0 } }, glow { { 0, 0, 8, 8, 0xFFFF0000, 0 } };
    const GlowLayers layers { 4, 0.2f, 2, 0.4f, 1, 0.8f, 0 };
    ASSERT_TRUE (gpuDrawMeterQuads (batch, 16, 16, body, glow, &layers).isValid());
    ASSERT_TRUE (gpuDrawMeterQuads (batch, 16, 16, body, glow, &layers).isValid());
    EXPECT_EQ (device->bitmapsCreated, 1) << "the glow target is reused while size and generation hold";

    // The drawing that meets the loss returns a null picture and does not rebuild; that is left to
    // the next initialise(), which raises the generation by one.
    device->loseDeviceOnNextDraw = true;
    EXPECT_TRUE (gpuDrawMeterQuads (batch, 16, 16, body, glow, &layers).isNull());
    EXPECT_EQ (d.initialise(), 2) << "the lost device is built again";
    EXPECT_EQ (d.generation(), first + 1);
    ASSERT_TRUE (gpuDrawMeterQuads (batch, 16, 16, body, glow, &layers).isValid());
    // After the rebuild the size still matches, but the target was stored with generation first
    // and the device is at first + 1, so it is made again and the count goes from 1 to 2.
    EXPECT_EQ (batch.glowTarget.generation, first + 1);
    EXPECT_EQ (device->bitmapsCreated, 2) << "the bitmap of the old generation is made again";
}

TEST_F (GpuFxSwitch, SelfTestRunsOnceEvenWithThePreferenceOff)
{
    ScopedFakeGpuFxDevice device;
    LogCapture log;
    ::setenv ("HARMOLUX_GPUFX_SELFTEST", folder.getFullPathName().toRawUTF8(), 1);
    setGpuEffectsEnabled (false);

    // This question starts the self test; the preference only decides the answer.
    EXPECT_FALSE (gpuFxActive());
    for (auto* name : { "plain", "feather", "tint", "wide", "dots", "dots_glow", "meter" })
    {
        const auto file = folder.getChildFile (juce::String ("selftest_") + name + ".png");
        ASSERT_TRUE (file.existsAsFile()) << name;
        const auto image = juce::ImageFileFormat::loadFrom (file);
        EXPECT_EQ (image.getWidth(), 240) << name;
        EXPECT_EQ (image.getHeight(), 160) << name;
    }
    EXPECT_TRUE (log.contains ("GpuFx selftest: adapters: [Fake adapter *] [Other adapter]"));

    // The "wide" variant was the last path glow: three times the plain sigmas.
    ASSERT_TRUE (device->lastGlowPass.has_value());
    // The plain sigmas are thus 8.6, 5.3 and 2.9; the dots and meter scenes do not replace the
    // recorded path glow.
    EXPECT_NEAR (device->lastGlowPass->sigma[0], 25.8f, 1.0e-4f);
    EXPECT_NEAR (device->lastGlowPass->sigma[1], 15.9f, 1.0e-4f);
    EXPECT_NEAR (device->lastGlowPass->sigma[2], 8.7f, 1.0e-4f);

    // A picture of the scenes: the tint variant is blue on the left and green on the right.
    const auto tint = juce::ImageFileFormat::loadFrom (folder.getChildFile ("selftest_tint.png"));
    const auto left = tint.getPixelAt (70, 70), right = tint.getPixelAt (170, 70);
    EXPECT_GT (left.getBlue(), 100);
    EXPECT_LT (left.getGreen(), 20);
    EXPECT_GT (right.getGreen(), 100);
    EXPECT_LT (right.getBlue(), 20);
    savePng (tint, "gpufx-selftest-tint");
    savePng (juce::ImageFileFormat::loadFrom (folder.getChildFile ("selftest_meter.png")), "gpufx-selftest-meter");

    const int glows = device->glowPasses;
    // With the file gone, a second run would show twice: in the number of glow passes and as a new
    // picture.
    folder.getChildFile ("selftest_plain.png").deleteFile();
    gpuFxActive();
    EXPECT_EQ (device->glowPasses, glows) << "once per run";
    EXPECT_FALSE (folder.getChildFile ("selftest_plain.png").exists());
    EXPECT_EQ (log.count ("GpuFx selftest: adapters:"), 1);
}

TEST_F (GpuFxSwitch, SelfTestWithoutAFolderWritesNothing)
{
    struct Case { const char* value; bool logsAdapters; };
    const auto missing = folder.getChildFile ("missing").getFullPathName();
    // The array keeps only the pointer, which stays valid because missing is a named string that
    // outlives the loop.
    const Case cases[] = { { nullptr, false }, { "", false }, { missing.toRawUTF8(), true } };
    for (const auto& c : cases)
    {
        ScopedFakeGpuFxDevice device;
        LogCapture log;
        if (c.value != nullptr)
            ::setenv ("HARMOLUX_GPUFX_SELFTEST", c.value, 1);
        else
            ::unsetenv ("HARMOLUX_GPUFX_SELFTEST");
        EXPECT_TRUE (gpuFxActive()) << "the run goes on normally";
        // An unset or empty variable starts no self test. A path to a missing folder does start
        // it, but its pictures are dropped without an error line.
        EXPECT_EQ (log.contains ("GpuFx selftest: adapters:"), c.logsAdapters);
        EXPECT_FALSE (log.contains ("FAILED"));
        EXPECT_FALSE (folder.getChildFile ("missing").exists()) << "no folder is created";
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }
}

TEST_F (GpuFxSwitch, SelfTestLogsAFailedScene)
{
    ScopedFakeGpuFxDevice device;
    LogCapture log;
    GpuGlowPass pass;
    GpuFxDevice::instance().initialise();
    device->failNextDraw = true;
    gpuFxSelfTestVariant (pass, folder.getFullPathName(), "plain", 1.0f, 0.0f, false);
    EXPECT_TRUE (log.contains ("GpuFx selftest: plain FAILED"));
    EXPECT_FALSE (folder.getChildFile ("selftest_plain.png").exists());

    // Writing again over an existing file replaces it.
    folder.getChildFile ("selftest_plain.png").replaceWithText ("old");
    // failNextDraw was used up by the first call, so this one draws; the text "old" is no picture,
    // so a valid image proves the file was replaced.
    gpuFxSelfTestVariant (pass, folder.getFullPathName(), "plain", 1.0f, 0.0f, false);
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (folder.getChildFile ("selftest_plain.png")).isValid());
}
} // namespace

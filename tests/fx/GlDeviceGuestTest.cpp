// The OpenGL effect device as a guest in a process it shares: the thread that paints keeps its
// GLX binding, targets are reused while a particle region moves, a reset context is rebuilt
// without leaking what it held, a device used from a second thread is not taken for lost, and a
// refused or switched-off device leaves no thread or driver behind (in a process of its own).

#include "engine/LogCapture.h"
#include "fx/GlContext.h"
#include "fx/GlDeviceTestSupport.h"
#include "fx/GlGpuFxDevice.h"
#include "fx/GpuFx.h"
#include "fx/GpuFxTesting.h"
#include "fx/ParticleLayer.h"
#include "support/HangGuard.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <GL/glx.h>

#include <dirent.h>
#include <dlfcn.h>

#include <cstdlib>
#include <fstream>
#include <thread>

using namespace harmolux::test;

namespace
{
/** Puts the platform's device and the preference back after each test. */
class GlDeviceGuest : public ::testing::Test
{
protected:
    // HARMOLUX_GPUFX=1 lets a device accept a software rasteriser, so a value inherited from the
    // shell would change what these tests see.
    void SetUp() override { ::unsetenv ("HARMOLUX_GPUFX"); }
    // Runs after a failed assertion too, so a test that stops halfway can't hand its device or a
    // switched-off preference to the next one.
    void TearDown() override
    {
        installGpuFxDeviceForTesting (nullptr);
        setGpuEffectsEnabled (true);
    }
};

/** One meter drawing with a glow: a red bar 24 x 40 in a 64 x 64 image. */
juce::Image drawGuestMeter (GpuMeterBatch& batch)
{
    // Body and glow share one rectangle, given by its edges: 20 to 44 across and 12 to 52 down. So
    // pixel (32, 30) lies inside the bar, while (12, 30) is 8 pixels left of it and can only be
    // coloured by the glow.
    const MeterQuadList body { { 20, 12, 44, 52, 0xFFFF0000, 0 } }, glow { { 20, 12, 44, 52, 0xFFFF0000, 0 } };
    const GlowLayers layers { 6, 0.3f, 3, 0.5f, 1, 0.8f, 0 };
    return gpuDrawMeterQuads (batch, 64, 64, body, glow, &layers);
}

// Linux lists one directory per thread under /proc/self/task, the calling thread included, so a
// running process gives at least 1. A result of 0 means the directory could not be opened.
int guestThreadCount()
{
    int n = 0;
    if (auto* dir = ::opendir ("/proc/self/task"))
    {
        // Skips the "." and ".." entries; thread directories are named by number.
        while (auto* entry = ::readdir (dir))
            if (entry->d_name[0] != '.')
                ++n;
        ::closedir (dir);
    }
    return n;
}

// Looks for the driver's file names among the process's memory mappings, which finds a library
// however it was loaded. If the maps can't be read, the answer is false.
bool softwareDriverMapped()
{
    std::ifstream maps ("/proc/self/maps");
    std::string line;
    while (std::getline (maps, line))
        if (line.find ("swrast_dri") != std::string::npos || line.find ("libLLVM") != std::string::npos)
            return true;
    return false;
}

/** Waits (within the hang guard) until the process has this many threads; false if it never does. */
bool threadsSettleAt (int expected)
{
    // Polls, because a thread that is ending can still be listed for a moment. The count must
    // match exactly, so having fewer threads than expected also runs into the time limit.
    return harmolux::test::waitUntil ([expected] { return guestThreadCount() == expected; }, hangGuardMs);
}

// Xlib and GLX looked up at run time, as a host's own OpenGL view would have them.
struct GlxCalls
{
    // The two handles must stay declared above the function pointers: members are initialised in
    // declaration order, and each pointer below is looked up through one of them.
    void* x11 = ::dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
    void* gl = ::dlopen ("libGL.so.1", RTLD_NOW | RTLD_GLOBAL);

    template <typename Fn>
    Fn find (void* lib, const char* name) const
    {
        // The null check matters: glibc takes a null handle as RTLD_DEFAULT and would search the
        // whole process instead of the library that failed to load.
        return lib != nullptr ? reinterpret_cast<Fn> (::dlsym (lib, name)) : nullptr;
    }

    // decltype takes only the type from the header's declaration and never uses the function, so
    // these lines need no linking against libX11 or libGL.
    decltype (&XOpenDisplay) openDisplay = find<decltype (&XOpenDisplay)> (x11, "XOpenDisplay");
    decltype (&XCloseDisplay) closeDisplay = find<decltype (&XCloseDisplay)> (x11, "XCloseDisplay");
    decltype (&XSync) sync = find<decltype (&XSync)> (x11, "XSync");
    decltype (&XSetErrorHandler) setErrorHandler = find<decltype (&XSetErrorHandler)> (x11, "XSetErrorHandler");
    decltype (&glXChooseFBConfig) chooseConfig = find<decltype (&glXChooseFBConfig)> (gl, "glXChooseFBConfig");
    decltype (&glXCreatePbuffer) createPbuffer = find<decltype (&glXCreatePbuffer)> (gl, "glXCreatePbuffer");
    decltype (&glXDestroyPbuffer) destroyPbuffer = find<decltype (&glXDestroyPbuffer)> (gl, "glXDestroyPbuffer");
    decltype (&glXCreateNewContext) createContext = find<decltype (&glXCreateNewContext)> (gl, "glXCreateNewContext");
    decltype (&glXDestroyContext) destroyContext = find<decltype (&glXDestroyContext)> (gl, "glXDestroyContext");
    decltype (&glXMakeContextCurrent) makeCurrent = find<decltype (&glXMakeContextCurrent)> (gl, "glXMakeContextCurrent");
    decltype (&glXGetCurrentContext) currentContext = find<decltype (&glXGetCurrentContext)> (gl, "glXGetCurrentContext");
    decltype (&glXGetCurrentDrawable) currentDrawable = find<decltype (&glXGetCurrentDrawable)> (gl, "glXGetCurrentDrawable");
    decltype (&glClearColor) clearColour = find<decltype (&glClearColor)> (gl, "glClearColor");
    decltype (&glClear) clear = find<decltype (&glClear)> (gl, "glClear");
    decltype (&glReadPixels) readPixels = find<decltype (&glReadPixels)> (gl, "glReadPixels");
    decltype (&glGetError) getError = find<decltype (&glGetError)> (gl, "glGetError");

    // True only if both libraries loaded and every pointer above was found; the test calls them
    // without further checks.
    bool complete() const
    {
        return openDisplay && closeDisplay && sync && setErrorHandler && chooseConfig && createPbuffer && destroyPbuffer
               && createContext && destroyContext && makeCurrent && currentContext && currentDrawable && clearColour
               && clear && readPixels && getError;
    }
};

// Globals, because an Xlib error handler is a plain function with no argument for the caller's own
// data.
int glxErrors = 0;
int glxLastError = 0;

// Xlib's default handler ends the process on an error. This one counts it and keeps the last code,
// so the test can go on and report it; Xlib ignores the return value.
int countGlxError (Display*, XErrorEvent* event)
{
    ++glxErrors;
    glxLastError = event->error_code;
    return 0;
}
} // namespace

// Plays the host: makes a GLX context current, lets the effects paint on the same thread, then
// checks that the binding is unchanged, still draws and can still be switched. The context has to
// be current before the device is installed, so that building the device is covered as well.
TEST_F (GlDeviceGuest, TheGlxContextOfThePaintingThreadIsLeftAsFound)
{
    const GlxCalls x;
    if (! x.complete())
        GTEST_SKIP() << "no libGL/libX11 here";
    Display* display = x.openDisplay (nullptr);
    if (display == nullptr)
        GTEST_SKIP() << "no X display";
    // The handler applies to the whole process, so the previous one is kept and put back at the
    // end.
    auto* previousHandler = x.setErrorHandler (countGlxError);
    glxErrors = 0;

    const int wanted[] = { GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
                           GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, None };
    int configCount = 0;
    GLXFBConfig* configs = x.chooseConfig (display, DefaultScreen (display), wanted, &configCount);
    ASSERT_TRUE (configs != nullptr && configCount > 0) << "the X server offers no GLX pbuffer";
    const int size[] = { GLX_PBUFFER_WIDTH, 8, GLX_PBUFFER_HEIGHT, 8, None };
    // An 8 x 8 off-screen surface is enough for the one pixel read back, and needs no window.
    const GLXPbuffer pbuffer = x.createPbuffer (display, configs[0], size);
    const GLXContext context = x.createContext (display, configs[0], GLX_RGBA_TYPE, nullptr, True);
    ASSERT_NE (context, nullptr);
    ASSERT_TRUE (x.makeCurrent (display, pbuffer, pbuffer, context));

    // The effects paint on this thread with the host's GLX context current.
    installGlDeviceForTests();
    ASSERT_TRUE (gpuFxActive());
    GpuMeterBatch batch;
    const auto image = drawGuestMeter (batch);
    ASSERT_TRUE (image.isValid()) << "the device drew beside a GLX context";
    EXPECT_EQ (image.getPixelAt (32, 30).getRed(), 255);
    EXPECT_GT (image.getPixelAt (12, 30).getAlpha(), 0) << "and its glow";

    EXPECT_EQ (x.currentContext(), context) << "the same GLX context is current after the paint";
    EXPECT_EQ (x.currentDrawable(), pbuffer);
    // Clears to opaque green, so the green byte, pixel[1], reads 255 only if the clear reached
    // this context's surface.
    x.clearColour (0, 1, 0, 1);
    x.clear (GL_COLOR_BUFFER_BIT);
    unsigned char pixel[4] = {};
    x.readPixels (0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ (x.getError(), (GLenum) GL_NO_ERROR);
    EXPECT_EQ (pixel[1], 255) << "a GLX draw after the paint works";
    // A host that switches its context after the paint (the call X ends the process for when
    // the thread holds an EGL context).
    EXPECT_TRUE (x.makeCurrent (display, None, None, nullptr));
    EXPECT_TRUE (x.makeCurrent (display, pbuffer, pbuffer, context));
    // X errors arrive asynchronously. XSync waits until the server has handled every request sent,
    // so the count checked next is complete.
    x.sync (display, False);
    EXPECT_EQ (glxErrors, 0) << "X error " << glxLastError;

    installGpuFxDeviceForTesting (nullptr);
    // The context is released first, since GLX puts off destroying one that is still current.
    x.makeCurrent (display, None, None, nullptr);
    x.destroyContext (display, context);
    x.destroyPbuffer (display, pbuffer);
    // Brings in late errors from the destroy calls while the counting handler is still installed;
    // after the next line they would go to the previous one.
    x.sync (display, False);
    x.setErrorHandler (previousHandler);
    x.closeDisplay (display);
}

TEST_F (GlDeviceGuest, AMovingParticleRegionMakesNoNewTexturesAfterItsFirstFrames)
{
    installGlDeviceForTests();
    ASSERT_TRUE (gpuFxActive());
    Fx::particlesEnabled = true;
    Fx::ParticleLayer layer;
    layer.setBounds (0, 0, 800, 400);
    layer.seed (7);
    double nowMs = 1000.0;
    // Time moves on 16 ms at each reading, not each frame, so the run doesn't depend on the
    // machine's speed.
    layer.clock = [&nowMs] { return nowMs += 16.0; };

    juce::Image frame (juce::Image::ARGB, 800, 400, true);
    int texturesAtFrame30 = 0;
    for (int i = 0; i < 300; ++i)
    {
        // A burst from a point that sweeps across and back, as a hand moves over the keys.
        ParticleEmitter e;
        // x runs from 100 (i = 0, cosine 1) to 700 (i near 63, cosine -1) and back, while y stays
        // between 200 and 300, so the region to draw keeps moving.
        e.x = 100.0f + 600.0f * (0.5f - 0.5f * std::cos ((float) i * 0.05f));
        e.y = 300.0f - 100.0f * std::abs (std::sin ((float) i * 0.03f));
        e.colour = 0xFF66AAFF;
        e.size = 6.0f;
        e.angle = -juce::MathConstants<float>::halfPi;
        e.spread = 0.8f;
        e.count = 6;
        e.speed = 80.0f + (float) (i % 7) * 20.0f;
        e.life = 0.9f;
        layer.emit (e);
        layer.step();
        frame.clear (frame.getBounds());
        juce::Graphics g (frame);
        layer.paintEntireComponent (g, false);
        ASSERT_TRUE (gpuFxActive()) << "frame " << i << " drew on the device";
        // i == 29 is the 30th frame. The counter is compared again after frame 300, so one texture
        // made in the 270 frames between fails the test.
        if (i == 29)
            texturesAtFrame30 = GlGpuFxDevice::texturesMadeForTesting();
    }
    Fx::particlesEnabled = false;
    // Guards the next check, which would also hold at 0 against 0 if the device had made no
    // textures at all.
    EXPECT_GT (texturesAtFrame30, 0);
    EXPECT_EQ (GlGpuFxDevice::texturesMadeForTesting(), texturesAtFrame30) << "no texture after the first 30 frames";
}

TEST_F (GlDeviceGuest, AResetContextIsRebuiltOnceWithoutLeakingAndTheNextFrameDraws)
{
    auto& device = installGlDeviceForTests();
    ASSERT_TRUE (gpuFxActive());
    GpuMeterBatch batch;
    ASSERT_TRUE (drawGuestMeter (batch).isValid());
    // The baseline is taken after a full frame, when the objects a meter drawing needs exist. The
    // frame after the reset must end on the same number; a higher one would mean old objects were
    // still counted.
    const int objectsAfterOneFrame = GlGpuFxDevice::glObjectsAliveForTesting();
    EXPECT_EQ (GlContext::openContexts(), 1);

    LogCapture log;
    device.simulateContextResetForTesting();
    // The reset is already there when this drawing starts, so the same call rebuilds the context
    // and still returns a picture.
    const auto next = drawGuestMeter (batch);
    ASSERT_TRUE (next.isValid()) << "the frame after the reset is drawn";
    EXPECT_EQ (next.getPixelAt (32, 30).getRed(), 255);
    EXPECT_TRUE (gpuFxActive());
    EXPECT_EQ (log.count ("GpuFx: the OpenGL context was reset"), 1) << log.text();
    // The first build was generation 1, so 2 means exactly one rebuild.
    EXPECT_EQ (device.generation(), 2);
    EXPECT_EQ (GlContext::openContexts(), 1) << "the old context is gone";
    EXPECT_EQ (GlGpuFxDevice::glObjectsAliveForTesting(), objectsAfterOneFrame) << "nothing of the old context is left";

    device.dropResources();
    EXPECT_EQ (GlGpuFxDevice::glObjectsAliveForTesting(), 0);
    EXPECT_EQ (GlContext::openContexts(), 0);
}

TEST_F (GlDeviceGuest, ADeviceBuiltOnOneThreadDrawsFromAnotherWithoutALostContext)
{
    LogCapture log;
    installGlDeviceForTests();
    ASSERT_TRUE (gpuFxActive());
    GpuMeterBatch batch;
    ASSERT_TRUE (drawGuestMeter (batch).isValid());

    // The plug-in's message thread moves to the host's run loop.
    juce::Image fromElsewhere;
    std::thread elsewhere ([&] { fromElsewhere = drawGuestMeter (batch); });
    // Joining at once keeps the batch from being used by two threads together, and makes the
    // picture complete before it is read.
    elsewhere.join();
    ASSERT_TRUE (fromElsewhere.isValid());
    EXPECT_EQ (fromElsewhere.getPixelAt (32, 30).getRed(), 255);
    EXPECT_TRUE (drawGuestMeter (batch).isValid()) << "and back";
    EXPECT_FALSE (log.contains ("lost")) << log.text();
    EXPECT_FALSE (log.contains ("reset")) << log.text();
    EXPECT_EQ (GlContext::openContexts(), 1);
}

// In a process of its own: what a refused or switched-off device leaves in the process.
TEST (GlDeviceFootprintIsolated, ARefusedSoftwareRasteriserLeavesNoThreadOrDriver)
{
    ::unsetenv ("HARMOLUX_GPUFX");
    if (GlContext::survey() == GlDevices::hardware)
        GTEST_SKIP() << "this machine has a GPU";
    const int threadsBefore = guestThreadCount();
    // A precondition: had an earlier test in this process loaded the driver, the same check after
    // the refusal would prove nothing.
    ASSERT_FALSE (softwareDriverMapped());

    // Built directly and not through installGlDeviceForTests, which would allow the software
    // rasteriser.
    installGpuFxDeviceForTesting (std::make_unique<GlGpuFxDevice>());
    EXPECT_FALSE (gpuFxDeviceAvailable());
    EXPECT_FALSE (gpuFxActive());
    EXPECT_TRUE (threadsSettleAt (threadsBefore)) << guestThreadCount() << " threads against " << threadsBefore;
    EXPECT_FALSE (softwareDriverMapped()) << "no software GL driver is loaded to be refused";
    installGpuFxDeviceForTesting (nullptr);
}

TEST (GlDeviceFootprintIsolated, ADeviceSwitchedOffEndsItsThreads)
{
    // Counted once, before either round, so threads left by the first round also fail the second.
    const int threadsBefore = guestThreadCount();
    for (const bool byFailure : { false, true })
    {
        auto& device = installGlDeviceForTests();
        ASSERT_TRUE (gpuFxActive());
        GpuMeterBatch batch;
        ASSERT_TRUE (drawGuestMeter (batch).isValid());
        EXPECT_GT (guestThreadCount(), threadsBefore) << "the device thread and the driver's";

        if (byFailure)
            gpuFxDisableForSession ("test");
        else
            setGpuEffectsEnabled (false);
        // Switching off drops the resources but leaves the device installed, so the reference
        // stays valid until the install call that ends the round.
        EXPECT_FALSE (device.hasSpriteBatch()) << "resources dropped";
        EXPECT_EQ (GlGpuFxDevice::glObjectsAliveForTesting(), 0);
        EXPECT_EQ (GlContext::openContexts(), 0);
        EXPECT_TRUE (threadsSettleAt (threadsBefore)) << (byFailure ? "after a failure: " : "switched off: ")
                                                      << guestThreadCount() << " threads against " << threadsBefore;
        installGpuFxDeviceForTesting (nullptr);
        // Done by hand because this test has no fixture; without it the second round would start
        // with the effects switched off.
        setGpuEffectsEnabled (true);
    }
}

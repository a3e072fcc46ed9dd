// The one effect device of the process and the plug-in's editors, on Mesa's llvmpipe
// (HARMOLUX_GPUFX=1): two instances' editors share it while either is open; when the last one
// closes, the device lets go of its context, its targets, its own thread, the driver's threads
// and the driver, and with the instances deleted the process has no thread more than before;
// the next editor builds the device again and draws its glows with it. In a process of its own:
// it counts the process's threads.

#include "canvas/WidgetCanvas.h"
#include "editor/EditorRig.h"
#include "fx/GlContext.h"
#include "fx/GlGpuFxDevice.h"
#include "fx/GpuFx.h"
#include "fx/GpuFxTesting.h"
#include "support/HangGuard.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace
{
using Harness = harmolux::test::ProcessorHarness;

/** The names of the process's threads now (one entry per thread). */
juce::StringArray effectDeviceTestThreadNames()
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*",
                                                            juce::File::findDirectories))
    {
        std::ifstream comm (entry.getFile().getChildFile ("comm").getFullPathName().toStdString());
        std::string name;
        std::getline (comm, name);
        names.add (name);
    }
    return names;
}

/** Threads of the effect device: its own, and the driver's it starts (Mesa's rasterisers and
    shader cache, and the helpers that keep the name of the device thread that started them). */
int effectDeviceTestGlThreads()
{
    int n = 0;
    for (const auto& name : effectDeviceTestThreadNames())
        n += name == "GL effects" || name.startsWith ("llvmpipe") || name.contains ("disk$") ? 1 : 0;
    return n;
}

/** The instance's editor as a host shows it, on "Wide Layout" with a C major chord held and
    a few frames ticked; then painted as its window would be. */
std::unique_ptr<AudioPluginAudioProcessorEditor> openEditorWithAChord (Harness& instance, double& nowMs)
{
    auto editor = std::make_unique<AudioPluginAudioProcessorEditor> (*instance.processor);
    editor->presets->choosePreset ("Wide Layout");
    editor->setSize (1265, 821);
    editor->addToDesktop (0);
    editor->setVisible (true);
    editor->getCanvas()->effectsClock = [&nowMs] { return nowMs; };
    instance.run ({ Harness::on (60), Harness::on (64), Harness::on (67) });
    for (int i = 0; i < 6; ++i)
    {
        nowMs += 1000.0 / 60.0;
        editor->tick();
    }
    editortest::paintIntoArgb (*editor);
    return editor;
}

/** Whether a Mesa driver (the one file every Mesa driver is a name of) is mapped. libLLVM, which
    it loads, stays once loaded (it is built never to be unloaded), and so do libEGL and Mesa's
    vendor library for it. */
bool effectDeviceTestDriverMapped()
{
    std::ifstream maps ("/proc/self/maps");
    std::string line;
    while (std::getline (maps, line))
        if (line.find ("_dri.so") != std::string::npos)
            return true;
    return false;
}

int effectDeviceTestInkPixels (const juce::Image& image)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            n += image.getPixelAt (x, y).getAlpha() >= 8 ? 1 : 0;
    return n;
}
} // namespace

TEST (EffectDeviceEditorsIsolated, TheLastEditorClosedLetsTheDeviceGoAndTheNextBuildsItAgain)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "needs a display";
    double nowMs = 100000.0;

    // What instances and editors leave in the process by themselves (JUCE's shared threads),
    // with a device that is never built.
    ::setenv ("HARMOLUX_GPUFX", "0", 1);
    installGpuFxDeviceForTesting (nullptr);
    {
        Harness instance (juce::AudioProcessor::wrapperType_VST3);
        openEditorWithAChord (instance, nowMs).reset();
    }
    harmolux::test::pumpMessages (200);
    const auto before = effectDeviceTestThreadNames();
    ASSERT_EQ (GlContext::openContexts(), 0);

    ::setenv ("HARMOLUX_GPUFX", "1", 1);
    installGpuFxDeviceForTesting (nullptr); // the platform's device, allowed on llvmpipe
    auto* device = dynamic_cast<GlGpuFxDevice*> (&GpuFxDevice::instance());
    ASSERT_NE (device, nullptr);
    {
        Harness first (juce::AudioProcessor::wrapperType_VST3), second (juce::AudioProcessor::wrapperType_VST3);
        auto firstEditor = openEditorWithAChord (first, nowMs);
        ASSERT_TRUE (gpuFxActive()) << "the device draws on llvmpipe";
        EXPECT_EQ (GlContext::openContexts(), 1);
        EXPECT_GT (effectDeviceTestGlThreads(), 1) << "the device's thread and llvmpipe's";
        const int shared = device->generation();
        auto secondEditor = openEditorWithAChord (second, nowMs);
        EXPECT_EQ (device->generation(), shared) << "both editors draw with the one device";

        firstEditor.reset();
        editortest::paintIntoArgb (*secondEditor);
        EXPECT_EQ (GlContext::openContexts(), 1) << "the second editor still draws with it";
        EXPECT_EQ (device->generation(), shared);
        secondEditor.reset();
        EXPECT_EQ (GlContext::openContexts(), 0) << "the last editor closed: the context goes";
        EXPECT_FALSE (device->hasSpriteBatch());
        EXPECT_EQ (GlGpuFxDevice::glObjectsAliveForTesting(), 0) << "and every target and texture";
        EXPECT_TRUE (harmolux::test::waitUntil ([] { return effectDeviceTestGlThreads() == 0; }, harmolux::test::hangGuardMs))
            << effectDeviceTestThreadNames().joinIntoString (", ");
        EXPECT_FALSE (effectDeviceTestDriverMapped()) << "the GL driver is unloaded";

        // Opened and closed in turn: built for each, gone after each.
        for (auto* instance : { &first, &second })
        {
            auto editor = openEditorWithAChord (*instance, nowMs);
            EXPECT_EQ (GlContext::openContexts(), 1);
            editor.reset();
            EXPECT_EQ (GlContext::openContexts(), 0);
        }
        EXPECT_TRUE (gpuFxActive()) << "no failure along the way";
    }

    // Both instances deleted: no thread more than before the device was first built.
    const bool settled = harmolux::test::pumpUntil ([&before] { return effectDeviceTestThreadNames().size() <= before.size(); },
                                                    harmolux::test::hangGuardMs);
    EXPECT_TRUE (settled) << effectDeviceTestThreadNames().size() << " threads against " << before.size() << " before: "
                          << effectDeviceTestThreadNames().joinIntoString (", ") << " against "
                          << before.joinIntoString (", ");
    EXPECT_EQ (effectDeviceTestGlThreads(), 0);

    // The next editor builds the device again and its glows are drawn by it: the glow compare
    // aid keeps each kind's first device render.
    const auto folder = juce::File::createTempFile ("editor-glows");
    ASSERT_TRUE (folder.createDirectory());
    ::setenv ("HARMOLUX_BLOOM_COMPARE", folder.getFullPathName().toRawUTF8(), 1);
    resetBloomCompareForTesting();
    const int generationBefore = device->generation();
    {
        Harness next (juce::AudioProcessor::wrapperType_VST3);
        auto editor = openEditorWithAChord (next, nowMs);
        EXPECT_TRUE (gpuFxActive());
        EXPECT_EQ (device->generation(), generationBefore + 1) << "built again";
        EXPECT_EQ (GlContext::openContexts(), 1);
        const auto drawn = folder.findChildFiles (juce::File::findFiles, false, "*.1_gpu.png");
        ASSERT_FALSE (drawn.isEmpty()) << "no glow of the editor was drawn by the device";
        for (const auto& file : drawn)
        {
            const auto image = juce::ImageFileFormat::loadFrom (file);
            EXPECT_GT (effectDeviceTestInkPixels (image), 100) << file.getFileName() << ": the device drew the glow";
        }
    }
    ::unsetenv ("HARMOLUX_BLOOM_COMPARE");
    ::unsetenv ("HARMOLUX_GPUFX");
    folder.deleteRecursively();
    EXPECT_EQ (GlContext::openContexts(), 0);
}

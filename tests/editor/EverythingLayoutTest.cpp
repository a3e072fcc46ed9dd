// The whole program on one canvas: the real processor and editor, a song playing through the
// player, the metronome on, a chord held and the synthesiser sounding from a thread that runs the
// blocks like an audio device, the camera widget on a fake camera. After a few seconds of ticks
// every widget must show live data: its part of the window differs from the same layout's idle
// picture. The "Everything" layout (all widget types) and every factory layout, dark and light.

#include "canvas/FactoryLayouts.h"
#include "canvas/LayoutPresets.h"
#include "canvas/PlaceholderWidget.h"
#include "widgets/CameraWidget.h"
#include "capture/CaptureReaper.h"
#include "capture/FakeCameraBackend.h"
#include "editor/EditorRig.h"
#include "editor/EverythingLayoutSupport.h"
#include "engine/WidgetTypes.h"

#include <map>
#include <thread>

using namespace editortest;

namespace
{
struct EverythingRunCase
{
    juce::String preset;
    int theme = 0;
};

/** Pixels of the area that differ between two images of the same size by more than a trace. */
int everythingChangedPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int n = 0;
    area = area.getIntersection (a.getBounds()).getIntersection (b.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            const int d = std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen())
                          + std::abs (p.getBlue() - q.getBlue());
            n += d > 12 ? 1 : 0;
        }
    return n;
}

class EverythingLayoutTest : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        camera.install();
        camera.setDevices ({ { {}, "Desk Cam", "/dev/v4l/by-id/desk" } });
        harmolux::test::FakeCameraScript script;
        // The camera's first frame waits for the music, so the idle picture is the camera widget
        // before its picture, however long the first ticks take (the first drawing with effects
        // may look for a GPU device for a while).
        script.steps = { { harmolux::test::FakeCameraStep::Kind::waitForRelease, 1, 0, 0, {} },
                         { harmolux::test::FakeCameraStep::Kind::frames, 5000, 20, 0, {} } };
        camera.setScripts ({ script });
    }

    void TearDown() override
    {
        EXPECT_TRUE (harmolux::test::waitForCaptureReaper());
        setTheme (0, AccentPaint::solid (AccentPaint::defaultColour));
        EditorTest::TearDown();
    }

    /** One run of a preset: idle picture, then the live music for about three seconds of frames,
        then the live picture; every widget's part must have changed. */
    void runLive (const EverythingRunCase& c, const std::function<void (EditorRig&)>& checkLive = {})
    {
        const auto label = c.preset.replaceCharacter (' ', '-') + (c.theme == 1 ? "-light" : "-dark");
        SCOPED_TRACE (label.toStdString());

        camera.holdReads(); // each run's camera waits for its own music
        EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
        auto& processor = rig.processor();
        auto& editor = *rig.editor;
        editor.presets->choosePreset (c.preset);
        ASSERT_EQ (editor.presets->activePresetName, c.preset);
        processor.themeMode = c.theme;
        setTheme (c.theme, AccentPaint::solid (AccentPaint::defaultColour));
        editor.refreshLookAndFeel();
        editor.setSize (1265, 821);
        editor.addToDesktop (0);
        editor.setVisible (true);

        auto& canvas = rig.canvas();
        std::vector<VizWidget*> widgets;
        for (const auto& info : allWidgetTypes())
            for (auto* w : canvas.widgetsOfType (info.id))
                widgets.push_back (w);
        ASSERT_FALSE (widgets.empty());
        for (auto* w : widgets)
            EXPECT_EQ (dynamic_cast<PlaceholderWidget*> (w), nullptr) << "a placeholder stands for " << w->getName();

        for (int i = 0; i < 3; ++i)
            editor.tick();
        for (auto* w : canvas.widgetsOfType ("camera"))
        {
            if (auto* cam = dynamic_cast<CameraWidget*> (w))
            {
                EXPECT_FALSE (cam->getDisplayImage().isValid()) << "the camera has no frame before the music starts";
            }
        }
        const auto idle = editor.createComponentSnapshot (editor.getLocalBounds());
        harmolux::test::savePng (idle, "everything-" + label + "-idle");

        // The music: a song from the player, the metronome, a held chord on the synthesiser.
        harmolux::test::MidiScratch scratch;
        const auto song = harmolux::test::writeEverythingSong (scratch.file ("everything song.mid"));
        juce::String error;
        ASSERT_TRUE (processor.loadMidiFile (song.getFullPathName(), error)) << error;
        processor.setInternalInstrument ("synth");
        processor.metronome.setEnabled (true);
        processor.midiFilePlayer.loop = true;
        processor.midiFilePlayer.setPlaying (true);

        harmolux::test::LiveBlockFeed feed (processor, { 57, 60, 64, 67 }, false);
        feed.start();
        camera.releaseHeldReads();
        // Three seconds of frames at up to 60 Hz (a debug build on a busy machine ticks slower).
        const auto frame = std::chrono::microseconds (16667);
        auto next = std::chrono::steady_clock::now();
        const auto end = next + std::chrono::seconds (3);
        for (int i = 0; i < 20 || std::chrono::steady_clock::now() < end; ++i)
        {
            editor.tick();
            harmolux::test::pumpMessages (1);
            next += frame;
            std::this_thread::sleep_until (next);
        }
        const auto live = editor.createComponentSnapshot (editor.getLocalBounds());
        feed.stop();
        harmolux::test::savePng (live, "everything-" + label + "-live");

        EXPECT_GT (feed.blocks.load(), 250) << "the audio thread ran";
        EXPECT_GT (feed.loudestOutput.load(), 0.01f) << "the synthesiser sounded";
        EXPECT_TRUE (processor.metronome.enabled.load());

        for (auto* w : widgets)
        {
            const auto area = editor.getLocalArea (w, w->getLocalBounds());
            const int changed = everythingChangedPixels (idle, live, area);
            const auto type = canvas.frameOf (w) != nullptr ? canvas.frameOf (w)->typeId : juce::String();
            // A mono synthesiser puts the stereometer's trace on one thin line.
            const int needed = type == "stereometer" ? 30 : juce::jmax (40, area.getWidth() * area.getHeight() / 200);
            EXPECT_GE (changed, needed) << type << " at " << area.toString() << " drew nothing live";
            harmolux::test::savePng (live.getClippedImage (area), "everything-" + label + "-" + type);
        }
        if (checkLive)
            checkLive (rig);
        editor.removeFromDesktop();
    }

    harmolux::test::FakeCameraBackend camera;
};
} // namespace

TEST_F (EverythingLayoutTest, EveryWidgetTypeStandsOnTheCanvasAsItsOwnWidget)
{
    ASSERT_TRUE (harmolux::test::installEverythingPreset());
    EditorRig rig;
    rig.editor->presets->choosePreset (harmolux::test::everythingPresetName);
    auto& canvas = rig.canvas();
    std::map<juce::String, int> seen;
    for (const auto& info : allWidgetTypes())
        for (auto* w : canvas.widgetsOfType (info.id))
        {
            ++seen[info.id];
            EXPECT_EQ (dynamic_cast<PlaceholderWidget*> (w), nullptr) << info.id << " is still a placeholder";
        }
    EXPECT_EQ (allWidgetTypes().size(), 19u);
    for (const auto& info : allWidgetTypes())
        EXPECT_EQ (seen[info.id], 1) << info.id;
}

TEST_F (EverythingLayoutTest, EveryWidgetDrawsLiveMusicAudioAndCamera)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "needs a display";
    ASSERT_TRUE (harmolux::test::installEverythingPreset());
    for (int theme : { 0, 1 })
        runLive ({ harmolux::test::everythingPresetName, theme },
                 [] (EditorRig& rig)
                 {
                     auto& canvas = rig.canvas();
                     auto cams = canvas.widgetsOfType ("camera");
                     ASSERT_EQ (cams.size(), 1u);
                     auto* cam = dynamic_cast<CameraWidget*> (cams.front());
                     ASSERT_NE (cam, nullptr);
                     EXPECT_TRUE (cam->getDisplayImage().isValid()) << "the camera shows the fake camera's picture";
                     EXPECT_TRUE (rig.processor().keyboardState.isNoteOnForChannels (0xffff, 60)) << "the chord is held";
                     EXPECT_TRUE (rig.processor().midiFilePlayer.playing.load()) << "the song plays";
                 });
}

TEST_F (EverythingLayoutTest, EveryFactoryLayoutDrawsLiveInBothThemes)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "needs a display";
    for (const auto& layout : factoryLayouts())
        for (int theme : { 0, 1 })
            runLive ({ layout.name, theme });
}

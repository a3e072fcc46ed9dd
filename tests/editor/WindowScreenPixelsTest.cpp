// The editor in a real window on the test display, played for a few dozen frames: after many
// frames that each repaint only what changed (keys, glow, the particles rising over the other
// widgets), the X server must show exactly what the editor draws when painted whole. A frame's
// repaint is not cleared first for an opaque window, so any pixel an opaque component leaves
// unpainted would show a stale earlier frame here.
//
// The pixels are read from the screen, where another test process's window on the shared display
// could lie over the editor: the case runs in a child process on an X server of its own.

#include "editor/EditorRig.h"
#include "fx/ParticleLayer.h"
#include "look/ThemePalette.h"

#include "support/HangGuard.h"
#include "support/PrivateXServer.h"
#include "support/ScreenPixels.h"
#include "support/SelfProcess.h"

using namespace editortest;

namespace
{
void paintPendingWindows()
{
    for (int i = juce::ComponentPeer::getNumPeers() - 1; i >= 0; --i)
        if (auto* peer = juce::ComponentPeer::getPeer (i))
            peer->performAnyPendingRepaintsNow();
}

class WindowScreenPixels : public EditorTest
{
protected:
    void SetUp() override
    {
        if (! harmolux::test::adoptParentHomeIfChild())
            GTEST_SKIP() << "runs in a child of WindowScreenPixelsDisplay.OnADisplayOfItsOwn";
        EditorTest::SetUp();
    }
    void TearDown() override
    {
        Fx::particlesEnabled = particlesBefore;
        EditorTest::TearDown();
    }

    const bool particlesBefore = Fx::particlesEnabled;
};
} // namespace

TEST (WindowScreenPixelsDisplay, OnADisplayOfItsOwn)
{
    harmolux::test::runInChildOnDisplayOfItsOwn ("WindowScreenPixels.*");
}

TEST_F (WindowScreenPixels, AfterManyPartialFramesTheScreenShowsWhatTheEditorDrawsWhole)
{
    themePalette().glowEnabled = true;
    EditorRig rig;
    auto& editor = *rig.editor;
    ASSERT_FALSE (rig.canvas().findWidgetsOfType ("keyboard").empty()) << "the seeded layout has a keyboard";
    // The test drives the frames: the editor's own frame clock is stopped, so nothing changes
    // between the last frame on screen and the whole picture.
    // The particles live by a clock that moves one 60 Hz frame per frame, however fast this
    // machine runs the frames.
    editor.frameClock.reset();
    editor.pacer.tick = nullptr;
    double effectsMs = 1000.0;
    rig.canvas().effectsClock = [&effectsMs] { return effectsMs; };
    editor.setBounds (30, 30, 1000, 640);
    editor.addToDesktop (0);
    editor.setVisible (true);
    Fx::particlesEnabled = true; // after the editor pushed the stored setting
    ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return editor.isShowing(); }, harmolux::test::hangGuardMs));

    // Chords on and off, a new one each time, each followed by a frame: keys, glow and chord
    // name change in part, and the particles of each press rise over the widgets above.
    // Then quiet frames: only the particles move, over widgets that repaint nothing of their own.
    for (int frame = 0; frame < 60; ++frame)
    {
        effectsMs += 1000.0 / 60.0;
        const int root = 55 + (frame / 2 * 7) % 12;
        if (frame >= 40)
            rig.harness.run ({ rig.harness.off (30) }); // keeps the MIDI light lit: a message, no note
        else if (frame % 2 == 0)
            rig.harness.run ({ rig.harness.on (root), rig.harness.on (root + 4), rig.harness.on (root + 7) });
        else
            rig.harness.run ({ rig.harness.off (root), rig.harness.off (root + 4), rig.harness.off (root + 7) });
        editor.tick();
        harmolux::test::pumpMessages (5);
        paintPendingWindows();
    }
    ASSERT_GT (rig.canvas().particleLayer.liveParticles().size(), 0u) << "particles were on screen";
    rig.canvas().effectsClock = nullptr;

    const auto whole = snapshotOf (editor);

    // The status bar's MIDI light dims during the quiet frames, and that frame paints its dot
    // with the window's scratch image placed wherever the frame's repainted areas began. JUCE
    // flattens a path in floats at the scratch image's coordinates, so a 7 px dot can come out
    // of a different number of segments there than in the whole picture: its corner pixels
    // differ by up to 8 levels. That is JUCE's, not a stale pixel, so the light is left out.
    // The same placement moves the edge of any other anti-aliased line by a level or two (the
    // staff's lines where a frame's repainted area ended: 6 pixels 1 level apart in one run of
    // three); a stale pixel shows an earlier frame's key, glow or particle, far more than that.
    constexpr int rasterisationLevels = 2;
    const auto light = editor.getLocalArea (&editor.statusBar, editor.statusBar.getMidiInArea()).withWidth (16);
    int differing = 0, worst = 0;
    juce::Rectangle<int> where;
    const auto compare = [&] (const juce::Image& onScreen)
    {
        differing = worst = 0;
        where = {};
        for (int y = 0; y < whole.getHeight(); ++y)
            for (int x = 0; x < whole.getWidth(); ++x)
            {
                if (light.contains (x, y))
                    continue;
                const auto a = onScreen.getPixelAt (x, y), b = whole.getPixelAt (x, y);
                const int d = juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                          std::abs (a.getBlue() - b.getBlue()));
                worst = juce::jmax (worst, d);
                if (d > rasterisationLevels)
                {
                    ++differing;
                    where = where.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : where.getUnion ({ x, y, 1, 1 });
                }
            }
        return differing == 0;
    };

    // Nothing changes any more, so the screen must come to show the whole picture. The server
    // shows a frame some time after JUCE sent it (a shared-memory paint waits for the server's
    // word that the last one is done, which a loaded machine delivers late): two grabs alike can
    // both be of an earlier frame. A pixel left stale never comes right, and the wait ends.
    juce::Image onScreen;
    harmolux::test::pumpUntil (
        [&]
        {
            paintPendingWindows();
            onScreen = harmolux::test::screenPixels (editor.getScreenBounds());
            return onScreen.isValid() && compare (onScreen);
        },
        harmolux::test::hangGuardMs);
    ASSERT_TRUE (onScreen.isValid());
    harmolux::test::savePng (onScreen, "editor-window-on-screen");
    harmolux::test::savePng (whole, "editor-window-whole");
    EXPECT_EQ (differing, 0) << "worst channel difference " << worst << ", within " << where.toString();
    editor.removeFromDesktop();
}

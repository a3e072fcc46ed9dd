// The real processor and editor on "Wide Layout" with particles on: a chord played into the
// processor throws particles from the struck keys and the circle's nodes, the layer never holds
// more than its CPU cap, and switching the preference off empties it in the next frame. A chord
// frame in a 2560 x 1440 window, drawn with the fills and blits that write straight into the
// window's pixels, is the frame JUCE's own fills and blits draw (the particles' circles up to the
// rounding of blending them in another order).

#include "canvas/WidgetCanvas.h"
#include "editor/EditorRig.h"
#include "fx/ParticleLayer.h"
#include "fx/SoftwareTargetBlit.h"
#include "support/TestSupport.h"
#include "widgets/music/KeyboardWidget.h"

#include <gtest/gtest.h>

namespace
{
using Harness = harmolux::test::ProcessorHarness;

class ParticlesInEditorTest : public editortest::EditorTest
{
protected:
    void TearDown() override
    {
        Fx::particlesEnabled = false;
        Fx::setCurrentParticleStyle (0);
        editortest::EditorTest::TearDown();
    }
};

template <typename Widget>
Widget* firstOf (WidgetCanvas& canvas, const juce::String& type)
{
    for (const auto& ref : canvas.findWidgetsOfType (type))
        if (auto* w = dynamic_cast<Widget*> (ref.widget))
            return w;
    return nullptr;
}

/** How many pixels of the area differ between two images of the same size. */
int differingPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int n = 0;
    area = area.getIntersection (a.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    return n;
}

TEST_F (ParticlesInEditorTest, AChordThrowsParticlesFromTheKeysAndTheCircleUpToTheCap)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "needs a display";

    for (int style : { 0, 3 })
    {
        editortest::EditorRig rig;
        auto& processor = rig.processor();
        processor.particles = true;
        auto& editor = *rig.editor;
        editor.presets->choosePreset ("Wide Layout"); // loaded, whatever layout an earlier run left active
        editor.setSize (1265, 821);
        editor.addToDesktop (0);
        editor.setVisible (true);
        Fx::setCurrentParticleStyle (style);

        auto& canvas = rig.canvas();
        double nowMs = 100000.0;
        canvas.effectsClock = [&nowMs] { return nowMs; };
        auto* keyboard = firstOf<KeyboardWidget> (canvas, "keyboard");
        auto* circle = firstOf<VizWidget> (canvas, "circleOfFifths");
        ASSERT_NE (keyboard, nullptr) << "Wide Layout has a keyboard";
        ASSERT_NE (circle, nullptr) << "and a circle of fifths";
        auto& layer = canvas.particleLayer;

        auto frame = [&]
        {
            nowMs += 1000.0 / 60.0;
            editor.tick();
            ASSERT_LE ((int) layer.liveParticles().size(), 700) << "style " << style;
        };

        frame();
        EXPECT_TRUE (Fx::particlesEnabled) << "the preference is on";
        const auto on = [&rig] { rig.harness.run ({ Harness::on (48), Harness::on (60), Harness::on (64), Harness::on (67) }); };
        const auto off = [&rig] { rig.harness.run ({ Harness::off (48), Harness::off (60), Harness::off (64), Harness::off (67) }); };
        on();
        for (int i = 0; i < 18; ++i) // 0.3 s on the steady clock
            frame();

        // Where the particles are: above the struck keys, and around the circle's nodes.
        const auto keyboardArea = canvas.getLocalArea (keyboard, keyboard->getLocalBounds());
        const auto circleArea = canvas.getLocalArea (circle, circle->getLocalBounds());
        const auto c4 = canvas.getLocalArea (keyboard, keyboard->keyboard.getBounds())
                            .getX() + keyboard->keyboard.getRectangleForKey (60).getCentreX();
        int aboveKeys = 0, inCircle = 0;
        for (const auto& p : layer.liveParticles())
        {
            aboveKeys += p.y < (float) keyboardArea.getY() + keyboard->keyboard.getY() && std::abs (p.x - c4) < 400.0f ? 1 : 0;
            inCircle += circleArea.toFloat().contains (p.x, p.y) ? 1 : 0;
        }
        EXPECT_GT (aboveKeys, 10) << "style " << style << ": particles rise above the struck keys";
        EXPECT_GT (inCircle, 10) << "style " << style << ": and fly from the circle's nodes";

        const auto shown = editor.createComponentSnapshot (editor.getLocalBounds());
        harmolux::test::savePng (shown, "particles-editor-style-" + juce::String (style));
        const auto saved = layer.liveParticles();
        layer.liveParticlesForTesting().clear();
        const auto without = editor.createComponentSnapshot (editor.getLocalBounds());
        layer.liveParticlesForTesting() = saved;
        const auto band = juce::Rectangle<int> (keyboardArea.getX(), keyboardArea.getY() - 120, keyboardArea.getWidth(), 140);
        EXPECT_GT (differingPixels (shown, without, band), 200) << "style " << style << ": the particles are drawn over the keys";

        // Strike the chord again and again: the layer fills to its cap and no further.
        size_t most = 0;
        for (int round = 0; round < 30; ++round)
        {
            if (round % 2 == 0)
                off();
            else
                on();
            for (int i = 0; i < 3; ++i)
            {
                frame();
                most = juce::jmax (most, layer.liveParticles().size());
            }
        }
        EXPECT_LE (most, 700u);

        // Off: the next frame has an empty layer, and nothing comes back.
        processor.particles = false;
        frame();
        EXPECT_FALSE (Fx::particlesEnabled);
        EXPECT_TRUE (layer.liveParticles().empty()) << "style " << style;
        off();
        on();
        frame();
        frame();
        EXPECT_TRUE (layer.liveParticles().empty()) << "style " << style;
        harmolux::test::savePng (editor.createComponentSnapshot (editor.getLocalBounds()),
                                 "particles-editor-off-style-" + juce::String (style));
        editor.removeFromDesktop();
    }
}
} // namespace

TEST_F (ParticlesInEditorTest, AChordFrameInALargeWindowIsTheFrameJucesOwnFillsAndBlitsDraw)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "needs a display";

    editortest::EditorRig rig;
    rig.processor().particles = true;
    auto& editor = *rig.editor;
    rig.canvas().particleLayer.seed (2024); // the same particles every run
    editor.presets->choosePreset ("Wide Layout"); // loaded, whatever layout an earlier run left active
    editor.setSize (2560, 1440);
    editor.addToDesktop (0);
    editor.setVisible (true);
    auto& canvas = rig.canvas();
    double nowMs = 100000.0;
    canvas.effectsClock = [&nowMs] { return nowMs; };
    auto frame = [&]
    {
        nowMs += 1000.0 / 60.0;
        editor.tick();
    };
    frame();
    rig.harness.run ({ Harness::on (48), Harness::on (60), Harness::on (64), Harness::on (67) });
    for (int i = 0; i < 12; ++i)
        frame();
    ASSERT_GT (canvas.particleLayer.liveParticles().size(), 50u) << "the chord threw particles";

    auto paintBothWays = [&editor]
    {
        std::pair<juce::Image, juce::Image> both;
        both.first = editortest::paintIntoArgb (editor);
        SoftwareTargetBlit::setEnabledForTesting (false);
        both.second = editortest::paintIntoArgb (editor);
        SoftwareTargetBlit::setEnabledForTesting (true);
        return both;
    };
    const auto [direct, viaJuce] = paintBothWays();
    harmolux::test::savePng (direct, "particles-editor-2560x1440");
    ASSERT_EQ (direct.getBounds(), viaJuce.getBounds());

    // Without the particles everything drawn straight into the window is exactly what JUCE
    // draws; the particles are in the pictures compared.
    const auto saved = canvas.particleLayer.liveParticles();
    canvas.particleLayer.liveParticlesForTesting().clear();
    const auto [without, withoutViaJuce] = paintBothWays();
    canvas.particleLayer.liveParticlesForTesting() = saved;
    EXPECT_EQ (differingPixels (without, withoutViaJuce, without.getBounds()), 0);
    EXPECT_GT (differingPixels (direct, without, direct.getBounds()), 1000);

    // With them, the circles blended straight into the window over what lies beneath differ from
    // JUCE's blit of the layer's own image only by the rounding of blending in another order.
    EXPECT_LE (harmolux::test::largestChannelDifference (direct, viaJuce, direct.getBounds()), 4);
}

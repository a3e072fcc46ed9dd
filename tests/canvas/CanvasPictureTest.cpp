#include "canvas/WidgetCanvas.h"
#include "fx/GpuFx.h"
#include "fx/ParticleLayer.h"
#include "fx/SoftwareTargetBlit.h"

#include <gtest/gtest.h>

namespace
{
/** A widget of one flat colour that counts its paints. */
class FlatWidget : public VizWidget
{
public:
    void paint (juce::Graphics& g) override
    {
        ++paints;
        g.fillAll (colour);
    }

    juce::Colour colour { 0xFF2060C0 };
    int paints = 0;
};

/** The window under the canvas: it paints a colour of its own when given one. */
class UnderWindow : public juce::Component
{
public:
    void paint (juce::Graphics& g) override
    {
        if (! under.isTransparent())
            g.fillAll (under);
    }

    juce::Colour under;
};

/** A canvas in the window's place (its parent), one flat widget in its top left quarter and its
    backdrop filled by the test, as the editor fills it. The window is drawn as a snapshot of the
    parent, through the same paint calls a window makes. */
class CanvasPictureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE (gpuFxActive()) << "no GPU device on this platform";
        Fx::particlesEnabled = true;
        Fx::setCurrentParticleStyle (0);
        window.setSize (480, 320);
        window.addAndMakeVisible (canvas);
        canvas.setBounds (0, 0, 480, 320);
        canvas.backdropLook = [this] { return CanvasBackdropLook { (juce::int64) backdrop.getARGB(), backdropOpaque }; };
        canvas.paintBackdrop = [this] (juce::Graphics& g) { g.setColour (backdrop); g.fillRect (canvas.getLocalBounds()); };
        ASSERT_NE (canvas.createFrame ("flat", 0.0f, 0.0f, 6.0f, 4.0f, {}), nullptr);
        widget = dynamic_cast<FlatWidget*> (canvas.frames.getLast()->widget.get());
        ASSERT_NE (widget, nullptr);
        canvas.particleLayer.clock = [this] { return nowMs; };
        canvas.particleLayer.seed (5);
    }

    void TearDown() override
    {
        canvas.backdropLook = nullptr;
        canvas.paintBackdrop = nullptr;
        Fx::particlesEnabled = false;
    }

    juce::Image show() { return window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f); }

    void burstOverWidget()
    {
        const auto centre = canvas.getLocalArea (widget, widget->getLocalBounds()).getCentre().toFloat();
        ParticleEmitter e;
        e.x = centre.x;
        e.y = centre.y;
        e.colour = 0xFFFFE040;
        e.size = 12.0f;
        e.spread = 3.1f;
        e.count = 20;
        e.speed = 0.5f;
        e.life = 2.0f;
        e.sizeFactor = 1.0f;
        e.growth = 1.0f;
        canvas.particleLayer.emit (e);
    }

    static int pixelsOf (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
    {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += image.getPixelAt (x, y) == colour ? 1 : 0;
        return n;
    }

    UnderWindow window;
    WidgetCanvas canvas { [] (const juce::String& type) -> std::unique_ptr<VizWidget>
                          {
                              if (type == "flat")
                                  return std::make_unique<FlatWidget>();
                              return nullptr;
                          } };
    FlatWidget* widget = nullptr;
    juce::Colour backdrop { 0xFF101418 };
    bool backdropOpaque = true;
    double nowMs = 1000.0;
};
} // namespace

TEST_F (CanvasPictureTest, ParticlesMoveOverAWidgetWithoutRepaintingIt)
{
    show();
    const int paintsBefore = widget->paints;
    ASSERT_GE (paintsBefore, 1);
    const auto area = canvas.getLocalArea (widget, widget->getLocalBounds());

    burstOverWidget();
    for (int frame = 0; frame < 6; ++frame)
    {
        nowMs += 1000.0 / 60.0;
        canvas.particleLayer.step();
        ASSERT_FALSE (canvas.particleLayer.lastRepaints().empty());
        const auto shown = show();
        // Particles are drawn over the widget's kept picture, which is not painted again.
        const int covered = area.getWidth() * area.getHeight() - pixelsOf (shown, area, widget->colour);
        EXPECT_GT (covered, 20) << "frame " << frame;
        EXPECT_LT (covered, area.getWidth() * area.getHeight() / 2) << "frame " << frame;
        EXPECT_EQ (shown.getPixelAt (area.getRight() + 40, area.getBottom() + 40), backdrop);
    }
    EXPECT_EQ (widget->paints, paintsBefore);

    // Once the particles are gone, the widget shows whole again.
    for (int frame = 0; frame < 600 && ! canvas.particleLayer.liveParticles().empty(); ++frame)
    {
        nowMs += 1000.0 / 60.0;
        canvas.particleLayer.step();
    }
    ASSERT_TRUE (canvas.particleLayer.liveParticles().empty());
    canvas.particleLayer.step();
    const auto after = show();
    EXPECT_EQ (pixelsOf (after, area, widget->colour), area.getWidth() * area.getHeight());
    EXPECT_EQ (widget->paints, paintsBefore);
}

TEST_F (CanvasPictureTest, WhatAWidgetOrTheBackdropChangesShowsAtTheNextPaint)
{
    const auto area = canvas.getLocalArea (widget, widget->getLocalBounds());
    const juce::Point<int> outside (area.getRight() + 30, area.getBottom() + 30);
    show();

    // A widget's own repaint paints it again into the picture.
    widget->colour = juce::Colour (0xFFC03020);
    widget->repaint();
    auto shown = show();
    EXPECT_EQ (pixelsOf (shown, area, widget->colour), area.getWidth() * area.getHeight());

    // A new backdrop comes with no repaint of the canvas: the look says it changed.
    backdrop = juce::Colour (0xFF304050);
    shown = show();
    EXPECT_EQ (shown.getPixelAt (outside.x, outside.y), backdrop);
    EXPECT_EQ (pixelsOf (shown, area, widget->colour), area.getWidth() * area.getHeight());

    // A new size makes a new picture, with the frames where the grid now puts them.
    canvas.setBounds (0, 0, 240, 160);
    shown = show();
    const auto smaller = canvas.getLocalArea (widget, widget->getLocalBounds());
    EXPECT_LT (smaller.getWidth(), area.getWidth());
    EXPECT_EQ (pixelsOf (shown, smaller, widget->colour), smaller.getWidth() * smaller.getHeight());
    EXPECT_EQ (shown.getPixelAt (smaller.getRight() + 10, smaller.getBottom() + 10), backdrop);
}

TEST_F (CanvasPictureTest, AtTwiceTheScaleThePictureHoldsTheDevicePixels)
{
    const auto area = canvas.getLocalArea (widget, widget->getLocalBounds());
    const auto twice = window.createComponentSnapshot (window.getLocalBounds(), true, 2.0f);
    ASSERT_EQ (twice.getWidth(), 2 * window.getWidth());
    const auto device = area * 2;
    EXPECT_EQ (pixelsOf (twice, device, widget->colour), device.getWidth() * device.getHeight());
    EXPECT_EQ (twice.getPixelAt (device.getRight() + 20, device.getBottom() + 20), backdrop);
    // Sharp at the device pixel: a picture made at the logical size and scaled up would blend there.
    EXPECT_EQ (twice.getPixelAt (device.getRight() - 1, device.getCentreY()), widget->colour);
    EXPECT_EQ (twice.getPixelAt (device.getRight(), device.getCentreY()), backdrop);

    // Back at the window's own scale the picture is made again at that scale.
    widget->colour = juce::Colour (0xFF30A050);
    widget->repaint();
    const auto once = show();
    EXPECT_EQ (pixelsOf (once, area, widget->colour), area.getWidth() * area.getHeight());
}

// Over an opaque backdrop the picture is copied to the window rather than blended; over a
// translucent one it is blended over what the window paints below. Either way the window shows
// what JUCE's own blend of the picture shows, at the window's scale, at twice it, and at 1.25,
// where the canvas ends inside a device pixel.
TEST_F (CanvasPictureTest, TheWindowShowsWhatABlendOfThePictureShows)
{
    window.under = juce::Colour (0xFFE02020);
    canvas.setBounds (0, 0, 471, 311); // 588.75 x 388.75 device pixels at 1.25
    for (const bool opaque : { true, false })
    {
        backdrop = opaque ? juce::Colour (0xFF101418) : juce::Colour (0x80101418);
        backdropOpaque = opaque;
        for (const float scale : { 1.0f, 2.0f, 1.25f })
        {
            const auto copied = window.createComponentSnapshot (window.getLocalBounds(), true, scale);
            SoftwareTargetBlit::setEnabledForTesting (false);
            const auto blended = window.createComponentSnapshot (window.getLocalBounds(), true, scale);
            SoftwareTargetBlit::setEnabledForTesting (true);
            ASSERT_EQ (copied.getBounds(), blended.getBounds());
            int differing = 0;
            for (int y = 0; y < copied.getHeight(); ++y)
                for (int x = 0; x < copied.getWidth(); ++x)
                    differing += copied.getPixelAt (x, y) != blended.getPixelAt (x, y) ? 1 : 0;
            const juce::String what = juce::String (opaque ? "opaque" : "translucent") + " backdrop at scale " + juce::String (scale);
            EXPECT_EQ (differing, 0) << what;
            EXPECT_EQ (copied.getPixelAt (juce::roundToInt (475 * scale), 5), window.under) << what << ": the window beside the canvas";
            const auto middle = copied.getPixelAt (juce::roundToInt (300 * scale), juce::roundToInt (250 * scale));
            EXPECT_EQ (middle == backdrop, opaque) << what << ": the window below shows only through a translucent backdrop";
        }
    }
}

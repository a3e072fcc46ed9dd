// The canvas in a real desktop window, driven by mouse events injected through its window peer
// the way the windowing system delivers them, and rendered to an image for a person to check.

#include "canvas/WidgetCanvas.h"
#include "widgets/WidgetFactory.h"
#include "canvas/PlaceholderWidget.h"
#include "engine/WidgetTypes.h"
#include "look/FontRegistry.h"
#include "look/ThemePalette.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace harmolux::test;

namespace
{
/** Stands in for the editor: fills its background and hosts the canvas. */
class HostWindow : public juce::Component
{
public:
    explicit HostWindow (WidgetFactory factory) : canvas (std::move (factory))
    {
        addAndMakeVisible (canvas);
        setSize (1200, 800);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (canvas.editMode ? themePalette().backgroundAlt : themePalette().windowBackground));
    }
    void resized() override { canvas.setBounds (getLocalBounds()); }

    WidgetCanvas canvas;
};

WidgetFactory placeholderFactory()
{
    return [] (const juce::String& typeId) -> std::unique_ptr<VizWidget>
    {
        if (const auto* info = findWidgetType (typeId))
            return std::make_unique<PlaceholderWidget> (info->id, info->displayName);
        return nullptr;
    };
}

class CanvasInteractionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! hasDisplay())
            GTEST_SKIP() << "needs a display";
        loadEmbeddedFonts();
        setTheme (0, AccentPaint::solid (AccentPaint::defaultColour));

        host = std::make_unique<HostWindow> (placeholderFactory());
        host->addToDesktop (juce::ComponentPeer::windowHasDropShadow);
        host->setTopLeftPosition (0, 0);
        host->setVisible (true);
        pumpMessages (100);
        peer = host->getPeer();
        ASSERT_NE (peer, nullptr);

        auto& c = host->canvas;
        c.createFrame ("keyboard", 0.0f, 6.0f, 12.0f, 2.0f, {});
        c.createFrame ("chordName", 0.0f, 0.0f, 4.0f, 2.0f, {});
        c.createFrame ("spectrum", 4.0f, 0.0f, 6.0f, 3.0f, {});
        c.createFrame ("vuMeter", 10.0f, 0.0f, 2.0f, 4.0f, {});
        c.createFrame ("circleOfFifths", 0.0f, 2.0f, 4.0f, 4.0f, {});
        c.setGutter (8);
    }

    void TearDown() override
    {
        if (host != nullptr)
            host->removeFromDesktop();
        host.reset();
    }

    // One pointer event through the window, as the windowing system would deliver it.
    void send (juce::Point<int> p, juce::ModifierKeys mods)
    {
        time += 20;
        juce::ModifierKeys::currentModifiers = mods;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p.toFloat(), mods,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
        pumpMessages (5);
    }
    void moveTo (juce::Point<int> p) { send (p, {}); }
    void press (juce::Point<int> p, juce::ModifierKeys extra = {})
    {
        moveTo (p);
        send (p, extra.withFlags (juce::ModifierKeys::leftButtonModifier));
    }
    void dragTo (juce::Point<int> from, juce::Point<int> to, juce::ModifierKeys extra = {})
    {
        for (int i = 1; i <= 8; ++i)
            send (from + (to - from) * i / 8, extra.withFlags (juce::ModifierKeys::leftButtonModifier));
    }
    void release (juce::Point<int> p) { send (p, {}); }

    WidgetFrame& frame (int i) { return *host->canvas.frames[i]; }

    void enterEditModeByLongPress()
    {
        const juce::Point<int> empty (1140, 580); // right of the circle, under the VU meter, above the keyboard
        ASSERT_EQ (host->canvas.getComponentAt (empty), &host->canvas) << "the long press must land on empty canvas";
        press (empty);
        pumpMessages (700);
        release (empty);
    }

    std::unique_ptr<HostWindow> host;
    juce::ComponentPeer* peer = nullptr;
    juce::int64 time = juce::Time::currentTimeMillis();
};

TEST_F (CanvasInteractionTest, LongPressDragSnapResizeAndPicture)
{
    auto& c = host->canvas;

    // A short press does nothing; holding still for 550 ms enters edit mode.
    const auto pressedAt = juce::Time::getMillisecondCounterHiRes();
    press ({ 1140, 580 });
    pumpMessages (100);
    release ({ 1140, 580 });
    const auto heldMs = juce::Time::getMillisecondCounterHiRes() - pressedAt;
    pumpMessages (400);
    // A machine too busy to release within the long-press time has really held the press.
    if (heldMs < 500.0)
        EXPECT_FALSE (c.editMode);
    else if (c.editMode)
        c.setEditMode (false);
    enterEditModeByLongPress();
    ASSERT_TRUE (c.editMode);

    // Move the chord name frame by its middle; on release it snaps to the 24 px grid.
    auto& chord = frame (1);
    const auto start = chord.getBounds().getCentre();
    press (start);
    EXPECT_EQ (c.selection, juce::Array<WidgetFrame*> (&chord));
    dragTo (start, start + juce::Point<int> (437, 261));
    EXPECT_EQ (chord.getPosition(), juce::Point<int> (4 + 437, 4 + 261)) << "the frame follows the pointer";
    release (start + juce::Point<int> (437, 261));

    // Dragged to pixel (441, 265): snapped to (432, 264) on the 24 px grid, cells are 100 px.
    EXPECT_FLOAT_EQ (chord.gx, 4.32f);
    EXPECT_FLOAT_EQ (chord.gy, 2.64f);
    EXPECT_FLOAT_EQ (chord.gw, 3.84f) << "392 px wide becomes 384";
    EXPECT_EQ (chord.getBounds(), juce::Rectangle<int> (436, 268, 376, 184)) << "laid out again with the gutter";

    // Resize the VU meter from its bottom-left corner far up and right: never below 20 x 16.
    auto& vu = frame (3);
    const auto corner = vu.getBounds().getBottomLeft() + juce::Point<int> (3, -3);
    press (corner);
    EXPECT_EQ (vu.dragZones, WidgetFrame::zoneLeft | WidgetFrame::zoneBottom);
    dragTo (corner, corner + juce::Point<int> (500, -600));
    EXPECT_EQ (vu.getWidth(), 20);
    EXPECT_EQ (vu.getHeight(), 16);
    EXPECT_EQ (vu.getRight(), 1196) << "the right edge stays";
    release (corner + juce::Point<int> (500, -600));
    EXPECT_GE (vu.gw * 100.0f, 18.0f - 0.01f) << "at least 18 px on the grid";
    EXPECT_GE (vu.gh * 100.0f, 18.0f - 0.01f);
    EXPECT_LE (vu.gx + vu.gw, 12.0f + 1.0e-4f);

    // Ctrl during a move: no snapping on release.
    auto& spectrum = frame (2);
    const auto s0 = spectrum.getBounds().getCentre();
    press (s0);
    dragTo (s0, s0 + juce::Point<int> (-17, 13), juce::ModifierKeys (juce::ModifierKeys::ctrlModifier));
    send (s0 + juce::Point<int> (-17, 13), juce::ModifierKeys (juce::ModifierKeys::ctrlModifier));
    EXPECT_FLOAT_EQ (spectrum.gx, 3.87f);
    EXPECT_FLOAT_EQ (spectrum.gy, 0.17f);

    // Select the keyboard for the picture: its gear shows.
    const auto k = frame (0).getBounds().getCentre();
    press (k);
    release (k);
    EXPECT_TRUE (frame (0).gearButton.isVisible());
    moveTo ({ 1000, 100 }); // hover over the VU meter

    auto image = host->createComponentSnapshot (host->getLocalBounds());
    const auto file = savePng (image, "canvas-edit-mode");
    EXPECT_TRUE (file.existsAsFile());

    // The picture shows the frames: the selected keyboard's accent outline and a placeholder's name.
    const auto outlinePixel = image.getPixelAt (k.x, frame (0).getY() + 1);
    EXPECT_GT ((int) outlinePixel.getRed(), (int) outlinePixel.getGreen() + 60) << "accent red: " << outlinePixel.toString();
}

TEST_F (CanvasInteractionTest, DoubleClickInsideAPopOutWindowDocksTheWidget)
{
    auto& c = host->canvas;
    auto& circle = frame (4);
    c.popOut (&circle);
    ASSERT_NE (circle.popOut, nullptr);
    pumpMessages (100);
    auto* windowPeer = circle.popOut->getPeer();
    ASSERT_NE (windowPeer, nullptr);

    const auto savedPeer = peer;
    peer = windowPeer; // the clicks go to the pop-out window
    const auto inWidget = circle.widget->getBounds().getCentre() + circle.popOut->getContentComponent()->getPosition();
    press (inWidget);
    release (inWidget);
    press (inWidget);
    release (inWidget);
    peer = savedPeer;
    pumpMessages (100);

    EXPECT_FALSE (circle.poppedOut);
    EXPECT_FALSE (c.hasPopOuts());
    EXPECT_EQ (circle.widget->getParentComponent(), &circle);
}

TEST_F (CanvasInteractionTest, NormalModePicture)
{
    host->canvas.setGutter (6);
    auto image = host->createComponentSnapshot (host->getLocalBounds());
    savePng (image, "canvas-normal-mode");
    EXPECT_FALSE (host->canvas.editMode);
}
} // namespace

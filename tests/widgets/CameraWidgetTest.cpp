/*
 * Runs a CameraWidget against a scripted camera backend and checks when it opens and reopens the
 * camera, what it shows, what it saves and how it paints. Two things move a test on: tick(), which
 * counts one frame of time and takes over a new picture, and pumping the message loop until the
 * fake reports an opening or the capture a frame. Opening and delivery do not finish inside the
 * tick that starts them, so a wait stands between that tick and the one whose result is checked.
 * Theme and frame pacing are global, so the fixture sets both before a test and resets the pacing
 * after it.
 */
#include "canvas/SettingsStack.h"
#include "widgets/CameraWidget.h"
#include "capture/CaptureReaper.h"
#include "capture/FakeCameraBackend.h"
#include "engine/Log.h"
#include "look/FontRegistry.h"
#include "look/Fonts.h"
#include "look/FramePacing.h"
#include "look/ThemePalette.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using harmolux::test::FakeCameraBackend;
using harmolux::test::FakeCameraScript;
using harmolux::test::FakeCameraStep;
using harmolux::test::fakeCameraPixel;

namespace
{
// Owns the fake backend and one widget that has not ticked yet. Tests that need a fresh state
// replace the widget instead of resetting it.
class CameraWidgetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        initLoggingOnce();
        loadEmbeddedFonts();
        setTheme (0, AccentPaint::solid (AccentPaint::defaultColour));
        setFixedFrameRate (1); // the fixed 60 fps clock: one tick is one 60 Hz frame
        fake.install();
        // Both cameras carry the same name and differ only by link, so the tests can tell which
        // one was opened; the second is addressed as "Desk Cam (2)".
        fake.setDevices ({ { {}, "Desk Cam", "/dev/v4l/by-id/desk" }, { {}, "Desk Cam", "/dev/v4l/by-id/second" } });
    }

    // The widget goes first, while the fake is still alive and the pacing is unchanged; then the
    // global frame clock is put back for tests outside this fixture.
    void TearDown() override
    {
        widget.reset();
        setFixedFrameRate (0);
        updateFrameDelta (0.0, 0.0);
    }

    /** A widget that has started its camera and shows the first frame of a 4:3 pattern. */
    void showFirstFrame()
    {
        // The script holds a single frame, so the frame count stays at 1 afterwards and the
        // picture can change only through the widget itself.
        FakeCameraScript s;
        s.steps = { { FakeCameraStep::Kind::frames, 1, 1, 0, {} } };
        fake.setScripts ({ s });
        widget->tick();
        ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return widget->getCapture()->frameCount() == 1; }, 10000));
        // The capture has counted the frame, but the widget takes it over only in a tick; without
        // this one the display image would still be invalid.
        widget->tick();
        ASSERT_TRUE (widget->getDisplayImage().isValid());
    }

    /** Ticks until the widget replaces its capture; returns the number of ticks (0: never). */
    int ticksUntilRestart (int limit, const std::function<void()>& beforeTick = {})
    {
        // Counted, not compared by address: a new capture may reuse the old one's memory.
        const int generation = widget->getCaptureGeneration();
        // Counting starts at 1, so the tick that performs the restart is included: a pause of 8 s
        // at 60 fps returns 480, not 479.
        for (int n = 1; n <= limit; ++n)
        {
            // Lets a test advance its own clock before the widget reads the frame time.
            if (beforeTick)
                beforeTick();
            widget->tick();
            if (widget->getCaptureGeneration() != generation)
                return n;
        }
        return 0;
    }

    // Reads the whole log file, which may hold lines from earlier tests, so callers compare two
    // counts and do not rely on the absolute number.
    static int countReopenings()
    {
        int n = 0;
        for (const auto& line : juce::StringArray::fromLines (logFile().loadFileAsString()))
            if (line.contains ("Camera: feed stopped; reopening the default device"))
                ++n;
        return n;
    }

    // Declared before the widget, so it is destroyed after it. The widget is constructed before
    // SetUp installs the fake; that works because the camera starts on the first tick, not in the
    // constructor.
    FakeCameraBackend fake;
    std::unique_ptr<CameraWidget> widget = std::make_unique<CameraWidget>();
};

FakeCameraScript cameraWidgetScript (std::vector<FakeCameraStep> steps)
{
    FakeCameraScript s;
    s.steps = std::move (steps);
    return s;
}
} // namespace

TEST_F (CameraWidgetTest, OpensOnTheFirstTickAndShowsStartingUntilTheFirstFrame)
{
    // The stall holds the frame back, leaving time for a tick with the camera open and no picture
    // yet.
    fake.setScripts ({ cameraWidgetScript ({ { FakeCameraStep::Kind::stall, 1, 150, 0, {} },
                                             { FakeCameraStep::Kind::frames, 1, 1, 0, {} } }) });
    // Gives an opening posted to the message loop the chance to run, so that the zero below means
    // something.
    harmolux::test::pumpMessages (30);
    EXPECT_EQ (fake.opens(), 0) << "nothing opens at construction";
    EXPECT_FALSE (widget->isStarted());
    EXPECT_EQ (widget->shownStatusText(), "Starting camera...");

    widget->tick();
    EXPECT_TRUE (widget->isStarted());
    ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return fake.opens() == 1; }, 10000));
    widget->tick();
    EXPECT_EQ (widget->shownStatusText(), "Starting camera...");
    EXPECT_FALSE (widget->getDisplayImage().isValid());

    ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return widget->getCapture()->frameCount() == 1; }, 10000));
    widget->tick();
    EXPECT_TRUE (widget->getDisplayImage().isValid());
    EXPECT_TRUE (widget->getStatusText().isEmpty());
}

TEST_F (CameraWidgetTest, ReconnectsWithAGrowingPauseWhenNothingCameAndAfterAStall)
{
    // Opens normally but delivers neither a frame nor an error, so only the widget's own timeout
    // can end it.
    const auto waitForever = cameraWidgetScript ({ { FakeCameraStep::Kind::waitForStop, 1, 0, 0, {} } });

    // Nothing ever comes: 8, 8, 8, 8, 16, 30 s.
    fake.setScripts ({ waitForever });
    const int logged = countReopenings();
    widget->tick();
    std::vector<int> gaps;
    for (int i = 0; i < 6; ++i)
    {
        // The limit of 4000 ticks lies well above the longest expected pause of 1800, so a missing
        // restart shows up as a 0 in the list.
        gaps.push_back (ticksUntilRestart (4000));
        EXPECT_EQ (widget->getStatusText(), "Reconnecting to the camera...");
    }
    // Seconds times 60 ticks: 8 s is 480, 16 s is 960 and 30 s is 1800.
    EXPECT_EQ (gaps, (std::vector<int> { 480, 480, 480, 480, 960, 1800 }));
    EXPECT_EQ (countReopenings() - logged, 6) << "each reopening is logged";

    // Frames came, then stopped: 4 s first, then as above.
    widget = std::make_unique<CameraWidget>();
    showFirstFrame();
    // Set only after the first frame has been shown: the running capture has already delivered its
    // picture, and the reopened ones get nothing. The first gap is therefore the stall pause, 4 s
    // or 240 ticks, and the later ones follow the no-frame sequence.
    fake.setScripts ({ waitForever });
    gaps.clear();
    for (int i = 0; i < 6; ++i)
        gaps.push_back (ticksUntilRestart (4000));
    EXPECT_EQ (gaps, (std::vector<int> { 240, 480, 480, 480, 960, 1800 }));
    EXPECT_TRUE (harmolux::test::waitForCaptureReaper());
}

TEST_F (CameraWidgetTest, TheSameSecondsAt144HzPacing)
{
    fake.setScripts ({ cameraWidgetScript ({ { FakeCameraStep::Kind::waitForStop, 1, 0, 0, {} } }) });
    // Turns the fixed clock off, so the times passed to updateFrameDelta decide how long a tick
    // lasts.
    setFixedFrameRate (0);
    double now = 1000.0;
    auto step = [&]
    {
        // Times are in milliseconds; one step is 1000 / 144, about 6.94 ms.
        updateFrameDelta (now + 1000.0 / 144.0, now);
        now += 1000.0 / 144.0;
    };
    step();
    widget->tick();
    for (double seconds : { 8.0, 8.0, 8.0, 8.0, 16.0, 30.0 })
    {
        const int ticks = ticksUntilRestart (10000, step);
        // 8 s should take 1152 ticks. A tick and a half of tolerance absorbs the rounding of the
        // summed steps, while a pause counted in 60 Hz frames would end after 480 ticks and fail.
        EXPECT_NEAR (ticks / 144.0, seconds, 1.5 / 144.0);
    }
    EXPECT_TRUE (harmolux::test::waitForCaptureReaper());
}

TEST_F (CameraWidgetTest, AnErrorShowsInPlaceOfThePictureOnce)
{
    fake.setScripts ({ cameraWidgetScript ({ { FakeCameraStep::Kind::readError, 1, 0, ENODEV, {} } }) });
    widget->tick();
    // No second tick is needed: the error text arrives while the message loop is pumped.
    ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return widget->getStatusText().isNotEmpty(); }, 10000));
    EXPECT_EQ (widget->shownStatusText(), "The camera was disconnected.");
    EXPECT_EQ (fake.opens(), 1) << "no retry before the pause";
}

TEST_F (CameraWidgetTest, MirrorSwitchesWithoutANewFrame)
{
    showFirstFrame();
    const auto& shown = widget->getDisplayImage();
    ASSERT_EQ (shown.getWidth(), 64);
    // In a mirrored picture 64 pixels wide, column x shows source column 63 - x, so column 63
    // shows source column 0.
    EXPECT_EQ (shown.getPixelAt (63, 0).getARGB(), fakeCameraPixel (0, 0, 64, 48)) << "mirrored: the left column at the right";
    EXPECT_TRUE (widget->isMirrored());

    // Through the settings panel, as a person would switch it.
    bool changed = false;
    auto panel = widget->createSettingsPanel ([&] { changed = true; });
    ToggleSwitch* mirrorToggle = nullptr;
    for (auto* child : panel->getChildren())
        if (auto* t = dynamic_cast<ToggleSwitch*> (child))
            mirrorToggle = t;
    ASSERT_NE (mirrorToggle, nullptr);
    const auto countBefore = widget->getCapture()->frameCount();
    mirrorToggle->setOn (false, true);
    EXPECT_TRUE (changed);
    EXPECT_FALSE (widget->isMirrored());
    // An unchanged count shows that the picture was turned round from the frame already held.
    EXPECT_EQ (widget->getCapture()->frameCount(), countBefore);
    EXPECT_EQ (widget->getDisplayImage().getPixelAt (0, 0).getARGB(), fakeCameraPixel (0, 0, 64, 48));
    EXPECT_EQ (widget->getDisplayImage().getPixelAt (63, 0).getARGB(), fakeCameraPixel (63, 0, 64, 48));
}

TEST_F (CameraWidgetTest, SettingsRoundTripAndDefaultStoresAnEmptyDevice)
{
    juce::XmlElement in ("Widget");
    in.setAttribute ("camDevice", "Desk Cam (2)");
    in.setAttribute ("camMirror", "0");
    in.setAttribute ("camCorner", 0.3);
    widget->loadSettings (in);
    juce::XmlElement out ("Widget");
    widget->saveSettings (out);
    EXPECT_EQ (out.getStringAttribute ("camDevice"), "Desk Cam (2)");
    EXPECT_EQ (out.getStringAttribute ("camMirror"), "0");
    EXPECT_NEAR (out.getDoubleAttribute ("camCorner"), 0.3, 1e-6);

    CameraWidget second;
    second.loadSettings (out);
    EXPECT_EQ (second.getDeviceName(), "Desk Cam (2)");
    EXPECT_FALSE (second.isMirrored());
    EXPECT_NEAR (second.getCornerAmount(), 0.3f, 1e-6f);

    // Unreadable corners keep the value; negative ones stay (drawing clamps them).
    for (const char* text : { "nan", "inf", "-inf", "1e999" })
    {
        // The last text, 1e999, overflows a double to infinity, so it must be refused like the
        // spelled-out values.
        juce::XmlElement bad ("Widget");
        bad.setAttribute ("camCorner", text);
        second.loadSettings (bad);
        EXPECT_NEAR (second.getCornerAmount(), 0.3f, 1e-6f) << text;
    }
    juce::XmlElement negative ("Widget");
    negative.setAttribute ("camCorner", -0.5);
    second.loadSettings (negative);
    // Compared exactly, since -0.5 has an exact binary form, unlike 0.3 above.
    EXPECT_EQ (second.getCornerAmount(), -0.5f);

    // The Device choice: the second camera is shown selected; "Default" stores an empty device.
    auto panel = second.createSettingsPanel ({});
    auto* stack = dynamic_cast<SettingsStack*> (panel.get());
    ASSERT_NE (stack, nullptr);
    // Index 0 is "Default" and 1 the first "Desk Cam", so the second camera is 2.
    EXPECT_EQ (stack->choiceIndex (1), 2);
    juce::ComboBox* combo = nullptr;
    for (auto* child : panel->getChildren())
        if (auto* c = dynamic_cast<juce::ComboBox*> (child))
            combo = c;
    ASSERT_NE (combo, nullptr);
    EXPECT_EQ (combo->getNumItems(), 3);
    EXPECT_EQ (combo->getItemText (0), "Default");
    // Item ids start at 1, so id 1 is the "Default" entry at index 0. The synchronous notification
    // makes the change take effect before the settings are saved below.
    combo->setSelectedId (1, juce::sendNotificationSync);
    juce::XmlElement saved ("Widget");
    second.saveSettings (saved);
    // Checked separately because a missing attribute would also read as an empty string.
    EXPECT_TRUE (saved.hasAttribute ("camDevice"));
    EXPECT_EQ (saved.getStringAttribute ("camDevice"), "");
}

TEST_F (CameraWidgetTest, AnAbsentCameraOpensTheFirstAndKeepsItsNameInTheLayout)
{
    juce::XmlElement in ("Widget");
    in.setAttribute ("camDevice", "Unplugged Cam");
    widget->loadSettings (in);
    widget->tick();
    ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return fake.opens() == 1; }, 10000));
    // No device matches the stored name, so the first in the list is opened; the saved name must
    // not change to that of the substitute.
    EXPECT_EQ (fake.lastOpenedLink(), "/dev/v4l/by-id/desk");
    juce::XmlElement out ("Widget");
    widget->saveSettings (out);
    EXPECT_EQ (out.getStringAttribute ("camDevice"), "Unplugged Cam");

    // A device change from a layout restarts at once once started.
    juce::XmlElement other ("Widget");
    other.setAttribute ("camDevice", "Desk Cam (2)");
    // No tick follows: loading a different device into a started widget has to cause the second
    // opening by itself.
    widget->loadSettings (other);
    ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return fake.opens() == 2; }, 10000));
    EXPECT_EQ (fake.lastOpenedLink(), "/dev/v4l/by-id/second");
}

//==============================================================================
namespace
{
// Paints the widget over an opaque colour, so a pixel that still has this colour was left
// unpainted, as outside a rounded corner.
juce::Image cameraSnapshot (CameraWidget& w, int width, int height)
{
    w.setSize (width, height);
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xFF203040));
    w.paintEntireComponent (g, true);
    return image;
}
} // namespace

TEST_F (CameraWidgetTest, PicturesFillThePanelCutAtTheLongSideInBothThemes)
{
    showFirstFrame();
    const auto panelBackdrop = juce::Colour (0xFF203040).getARGB();
    for (int theme : { 0, 1 })
    {
        setTheme (theme, AccentPaint::solid (AccentPaint::defaultColour));
        const juce::String themeName = theme == 0 ? "dark" : "light";
        for (bool mirrored : { false, true })
        {
            widget->setMirror (mirrored);
            // Square corners, so the samples at (2, 2) hit the picture and not the backdrop.
            widget->setCornerAmount (0.0f);
            // 16:9: the width is filled, the 4:3 picture cut at top and bottom (its top 6 rows and the mark go).
            auto wide = cameraSnapshot (*widget, 320, 180);
            harmolux::test::savePng (wide, "camera-16x9-" + themeName + (mirrored ? "-mirrored" : ""));
            // The 64 x 48 picture is scaled by 5 to 320 x 240, and 30 px are cut at the top and
            // bottom. Pixel (2, 2) therefore comes from source column 0, row 6, or from column 63
            // when mirrored.
            EXPECT_EQ (wide.getPixelAt (2, 2).getARGB(), mirrored ? 0xFF101010u : 0xFFF0F0F0u) << "black or white bar at the top left";
            EXPECT_EQ (wide.getPixelAt (2, 178).getARGB(), mirrored ? 0xFFFFFFFFu : 0xFF000000u) << "the grey ramp at the bottom";

            // 9:16: the height is filled, cut at the sides (the outer two bars and a bit go).
            auto tall = cameraSnapshot (*widget, 180, 320);
            harmolux::test::savePng (tall, "camera-9x16-" + themeName + (mirrored ? "-mirrored" : ""));
            // Scaled by 320 / 48 the picture is about 427 px wide, so about 123 px, or 18.5 source
            // columns, are cut at each side. Pixel (2, 2) shows source column 18, or 45 when
            // mirrored.
            EXPECT_EQ (tall.getPixelAt (2, 2).getARGB(), mirrored ? 0xFFF00000u : 0xFF00F0F0u) << "red or cyan after the cut";
        }

        for (float corner : { 0.0f, 0.05f, 1.0f })
        {
            widget->setMirror (true);
            widget->setCornerAmount (corner);
            auto image = cameraSnapshot (*widget, 320, 180);
            harmolux::test::savePng (image, "camera-corner-" + juce::String (corner, 2) + "-" + themeName);
            const bool cornerOutside = image.getPixelAt (0, 0).getARGB() == panelBackdrop;
            // From the arc's centre at (90, 90) the point is 45 px across and 84 px up, about 95
            // px away.
            EXPECT_EQ (cornerOutside, corner > 0.0f) << corner;
            // At 1 the short sides are half circles: (45, 6) lies outside the 90 px radius.
            EXPECT_EQ (image.getPixelAt (45, 6).getARGB() == panelBackdrop, corner == 1.0f) << corner;
        }
    }
    setTheme (0, AccentPaint::solid (AccentPaint::defaultColour));
}

TEST_F (CameraWidgetTest, StatusTextsAreDrawnInThePanel)
{
    fake.setScripts ({ cameraWidgetScript ({ { FakeCameraStep::Kind::readError, 1, 0, ENODEV, {} } }) });
    for (int theme : { 0, 1 })
    {
        setTheme (theme, AccentPaint::solid (AccentPaint::defaultColour));
        // A new widget for each theme, since the previous one has been through an error and a
        // restart and would no longer show the starting text.
        widget = std::make_unique<CameraWidget>();
        auto starting = cameraSnapshot (*widget, 240, 180);
        harmolux::test::savePng (starting, "camera-status-starting-" + juce::String (theme));

        widget->tick();
        ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return widget->getStatusText().isNotEmpty(); }, 10000));
        auto failed = cameraSnapshot (*widget, 240, 180);
        harmolux::test::savePng (failed, "camera-status-error-" + juce::String (theme));

        // Called directly, so the reconnecting text appears without ticking through the pause.
        widget->restartCamera (true);
        auto reconnecting = cameraSnapshot (*widget, 240, 180);
        harmolux::test::savePng (reconnecting, "camera-status-reconnecting-" + juce::String (theme));

        // Each text is drawn over the recessed panel fill, and the texts differ.
        int differing = 0;
        // Compares only the middle third of the height, where the text is expected.
        for (int y = 60; y < 120; ++y)
            for (int x = 0; x < 240; ++x)
                if (starting.getPixelAt (x, y) != reconnecting.getPixelAt (x, y))
                    ++differing;
        EXPECT_GT (differing, 50);
        int ink = 0;
        for (int y = 60; y < 120; ++y)
            for (int x = 0; x < 240; ++x)
                if (failed.getPixelAt (x, y).getARGB() != themePalette().track)
                    ++ink;
        EXPECT_GT (ink, 50) << "the error text is drawn";
        // A point away from both the text and the corners, so it must show the plain fill of the
        // current theme.
        EXPECT_EQ (starting.getPixelAt (20, 20).getARGB(), themePalette().track);
    }
    setTheme (0, AccentPaint::solid (AccentPaint::defaultColour));
}

// Pictures of the real editor's options window for a person to look at: every page, dark and
// light, at the window's smallest size on a small display (660 x 480) and its largest (1100 x
// 1000), filled by opening the options from settings that are not the defaults. PNGs go to
// test-output/options-window/.

#include "editor/EditorRig.h"
#include "editor/FakeAudioDevices.h"
#include "options/OptionsWindow.h"

using namespace editortest;

namespace
{
class OptionsWindowGalleryTest : public EditorTest
{
};

juce::File windowGalleryFolder()
{
    auto folder = harmolux::test::testOutputDir().getChildFile ("options-window");
    folder.createDirectory();
    return folder;
}

/** The mean brightness (0..255) of the card's page area, where the theme shows most. */
double windowGalleryBrightness (const juce::Image& image, juce::Rectangle<int> area)
{
    double sum = 0.0;
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); y += 3)
        for (int x = area.getX(); x < area.getRight(); x += 3)
        {
            const auto c = image.getPixelAt (x, y);
            sum += (c.getRed() + c.getGreen() + c.getBlue()) / 3.0;
            ++count;
        }
    return count > 0 ? sum / count : 0.0;
}
} // namespace

TEST_F (OptionsWindowGalleryTest, EveryPageDarkAndLightAtBothSizes)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "no display";

    // The Devices page lists the stand-in drivers as the standalone program's device manager.
    FakeAudioSystem devices;
    devices.alpha->outputs = { "Speakers", "USB DAC" };
    devices.alpha->inputs = { "Mic" };
    devices.alpha->defaultOutput = "Speakers";
    devices.beta->outputs = { "HDMI" };
    devices.start ("Alpha");

    EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    // The output plays as a sound card does, so the pages outlive the output watchdog's patience
    // without a reopen setting the device aside in a picture.
    devices.play (&rig.processor());
    const ReleasesPlayer releasesFirst { devices };
    auto& editor = *rig.editor;
    editor.setSize (1100, 740);
    auto& p = rig.processor();
    p.savedAccents = { 0xFF22AA88, 0xFF8844CC };
    p.accentColour = 0xFF3DDC8A;
    p.canvasBgColour = 0xFF0E1B2E;
    p.glowAmount = 0.6f;
    p.particleStyle = 6;
    p.vizColorMap = 2;
    p.noteNames = 1;
    p.lessonDelayMs = 250;
    p.hearLessonPartner = true;
    p.syphonEnabled = true;
    p.syphonAlphaMode = 2;
    p.recClipSeconds = 30.0;
    p.recBitDepth = 24;
    p.videoRes = 1;
    p.videoFps = 30;
    p.videoMaxSizeMB = 500;
    p.captureSyncMs = 40;
    p.statusBarItem = { true, false, true, true, false, true, true };
    editor.applyChordDefinitions ({});

    editor.openOptions();
    harmolux::test::pumpMessages (30);
    ASSERT_NE (editor.optionsWindow, nullptr);
    auto& window = *editor.optionsWindow;
    auto& panel = *editor.optionsPanel;
    // The smallest window a 528 px display allows is 660 x 480.
    window.setResizeLimits (OptionsWindow::minimumWidth, OptionsWindow::minimumHeightFor (528),
                            OptionsWindow::maximumWidth, OptionsWindow::maximumHeight);

    double pageBrightness[2][2] {};
    for (const int theme : { 0, 1 })
    {
        // As the user switches it: the Interface page's Mode row.
        panel.themeModeControl.setSelectedIndex (theme, true);
        harmolux::test::pumpMessages (20);
        ASSERT_EQ (p.themeMode, theme);
        int sizeIndex = 0;
        for (const auto size : { juce::Point<int> (660, 480), juce::Point<int> (1100, 1000) })
        {
            window.setContentComponentSize (size.x, size.y);
            harmolux::test::pumpMessages (10);
            ASSERT_EQ (panel.getWidth(), size.x);
            ASSERT_EQ (panel.getHeight(), size.y);
            for (int page = 0; page < 12; ++page)
            {
                panel.showPage (page);
                harmolux::test::pumpMessages (5);
                const auto image = snapshotOf (panel);
                if (page == 0)
                {
                    EXPECT_EQ (panel.deviceManager, &devices.manager);
                    EXPECT_TRUE (panel.outputChoice.isVisible()) << "the audio rows of the standalone program";
                }
                const auto name = juce::String ("page") + juce::String (page).paddedLeft ('0', 2)
                                  + (theme == 0 ? "-dark-" : "-light-") + juce::String (size.x) + "x" + juce::String (size.y);
                EXPECT_GT (harmolux::test::inkPixels (image, { 1, image.getHeight() - 2 }), 2000) << name << " drew its page";
                harmolux::test::savePng (image, windowGalleryFolder().getFileName() + "/" + name);
                if (page == 8)
                {
                    const auto o = panel.cardOrigin();
                    pageBrightness[theme][sizeIndex] = windowGalleryBrightness (image, { o.x + 220, o.y + 60, 500, 400 });
                }
            }
            ++sizeIndex;
        }
    }
    for (int s = 0; s < 2; ++s)
        EXPECT_GT (pageBrightness[1][s], pageBrightness[0][s] + 60.0) << "the light page is light";

    // What opening filled in shows on the pages: the live output alpha, the clip length, the delay.
    EXPECT_EQ (panel.liveAlphaChoice.getSelectedId(), 3);
    EXPECT_EQ (panel.clipLengthChoice.getSelectedId(), 3);
    EXPECT_EQ ((int) panel.lessonDelaySlider.getValue(), 250);
    EXPECT_EQ (panel.deviceManager, &devices.manager);
    EXPECT_TRUE (panel.outputChoice.getText().contains ("Speakers")) << panel.outputChoice.getText();

    panel.themeModeControl.setSelectedIndex (0, true);
    editor.closeOptions();
    harmolux::test::pumpMessages (20);
}

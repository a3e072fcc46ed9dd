// Pictures of the look pages in the states a person checks: solid with saved colours, gradient
// with the editor open, a picture set, glow off, "Per widget", the status bar hidden and the GPU
// row of the test double; each in both themes at the window's smallest and largest size. PNGs
// go to test-output/options/.

#include "options/OptionsPanel.h"
#include "options/OptionsTestSupport.h"

using namespace optionstest;

namespace
{
class OptionsLookGalleryTest : public OptionsTest
{
protected:
    void keep (OptionsPanel& panel, const juce::String& name)
    {
        const auto image = snapshot (panel);
        const auto folder = harmolux::test::testOutputDir().getChildFile ("options");
        folder.createDirectory();
        auto file = folder.getChildFile ("look-" + name + suffix + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
        images.push_back (image);
    }
    juce::String suffix;
    std::vector<juce::Image> images;
};
} // namespace

TEST_F (OptionsLookGalleryTest, Variants)
{
    const auto picture = juce::File::createTempFile (".png");
    {
        juce::Image image (juce::Image::RGB, 8, 8, true);
        juce::Graphics g (image);
        g.setGradientFill (juce::ColourGradient (juce::Colours::darkcyan, 0, 0, juce::Colours::darkmagenta, 8, 8, false));
        g.fillAll();
        juce::FileOutputStream out (picture);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
    for (const int theme : { 0, 1 })
        for (const auto size : { juce::Point<int> (660, 480), juce::Point<int> (1100, 1000) })
        {
            suffix = juce::String (theme == 0 ? "-dark-" : "-light-") + juce::String (size.x) + "x" + juce::String (size.y);
            SCOPED_TRACE (suffix.toStdString());
            setTheme (theme, AccentPaint::solid (AccentPaint::defaultColour));
            OptionsPanel panel;
            panel.setSize (size.x, size.y);
            panel.setCustomColours ({ 0xFF2277FF, 0xFF11AA55, 0xFFFFFFFF, 0xFF884422 });
            panel.setAppearance (theme, 0xFF11AA55, AccentPaint::solid (0xFF11AA55));
            panel.setBackdropColour (0xFF0E1B2E);
            panel.showPage (6);
            keep (panel, "solid-saved");
            // The selected saved swatch wears its two rings: the outer ring is the swatch's own colour.
            const auto swatch = panel.savedSwatchRects[1];
            const auto o = panel.viewport.getBounds().getPosition() - panel.viewport.getViewPosition();
            EXPECT_EQ (images.back().getPixelAt (o.x + swatch.getCentreX(), o.y + swatch.getY() - 3).getARGB(), 0xFF11AA55u);

            panel.setSavedGradients ({ { makeGradientId(), "Dusk", { { 0.0f, 0xFF223366 }, { 1.0f, 0xFFFF8844 } } } });
            panel.accentStyleControl.setSelectedIndex (1, true);
            panel.content.mouseDown (mouseAt (panel.content, panel.gradientTileRects.back().getCentre()));
            EXPECT_TRUE (panel.gradientEditor.isVisible());
            // Scrolled so that the editor is in view under the last gradient tiles.
            panel.viewport.setViewPosition (0, panel.gradientEditor.getY() - 120);
            EXPECT_TRUE (panel.viewport.getViewArea().intersects (panel.gradientEditor.getBounds()));
            keep (panel, "gradient-editor");
            panel.viewport.setViewPosition (0, 0);
            panel.gradientEditor.onCancel();

            panel.backdropPictureChosen (picture);
            panel.setGlow (false, 0.5f);
            EXPECT_TRUE (panel.backdropFitControl.isVisible());
            EXPECT_FALSE (panel.glowAmountSlider.isVisible());
            panel.viewport.setViewPosition (0, 300);
            keep (panel, "picture-glow-off");

            panel.setGpuState (true, true, true);
            panel.viewport.setViewPosition (0, 700);
            EXPECT_TRUE (panel.gpuSwitch.isVisible());
            keep (panel, "gpu-row-after-error");

            panel.setMeterColourMap (-1);
            panel.showPage (7);
            keep (panel, "per-widget");

            std::array<bool, 7> items;
            items.fill (true);
            items[2] = false;
            panel.setStatusBarOptions (false, items);
            panel.showPage (10);
            panel.viewport.setViewPosition (0, 200);
            EXPECT_FALSE (panel.statusItemSwitches[0].isEnabled());
            keep (panel, "status-bar-hidden");

            panel.showPage (8);
            keep (panel, "text-notes");
            panel.showPage (9);
            keep (panel, "layout");
            panel.showPage (11);
            keep (panel, "about");
        }
    picture.deleteFile();
    setTheme (0, AccentPaint::solid (AccentPaint::defaultColour));
}

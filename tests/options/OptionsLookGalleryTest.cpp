// Pictures of the look pages in the states a person checks: solid with saved colours, gradient
// with the editor open, a picture set, glow off, "Per widget", the status bar hidden and the GPU
// row of the test double. PNGs go to test-output/options/.

#include "options/OptionsPanel.h"
#include "options/OptionsTestSupport.h"

using namespace optionstest;

namespace
{
class OptionsLookGalleryTest : public OptionsTest
{
protected:
    void keep (const juce::String& name)
    {
        const auto image = snapshot (panel);
        const auto folder = harmolux::test::testOutputDir().getChildFile ("options");
        folder.createDirectory();
        auto file = folder.getChildFile ("look-" + name + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
        images.push_back (image);
    }
    OptionsPanel panel;
    std::vector<juce::Image> images;
};
} // namespace

TEST_F (OptionsLookGalleryTest, Variants)
{
    panel.setSize (820, 640);
    panel.setCustomColours ({ 0xFF2277FF, 0xFF11AA55, 0xFFFFFFFF, 0xFF884422 });
    panel.setAppearance (0, 0xFF11AA55, AccentPaint::solid (0xFF11AA55));
    panel.setBackdropColour (0xFF0E1B2E);
    panel.showPage (6);
    keep ("solid-saved");
    // The selected saved swatch wears its two rings: the outer ring is the swatch's own colour.
    const auto swatch = panel.savedSwatchRects[1];
    const auto o = panel.viewport.getBounds().getPosition() - panel.viewport.getViewPosition();
    EXPECT_EQ (images.back().getPixelAt (o.x + swatch.getCentreX(), o.y + swatch.getY() - 3).getARGB(), 0xFF11AA55u);

    panel.setSavedGradients ({ { makeGradientId(), "Dusk", { { 0.0f, 0xFF223366 }, { 1.0f, 0xFFFF8844 } } } });
    panel.accentStyleControl.setSelectedIndex (1, true);
    panel.content.mouseDown (mouseAt (panel.content, panel.gradientTileRects.back().getCentre()));
    keep ("gradient-editor");
    panel.gradientEditor.onCancel();

    const auto picture = juce::File::createTempFile (".png");
    {
        juce::Image image (juce::Image::RGB, 8, 8, true);
        juce::FileOutputStream out (picture);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
    panel.backdropPictureChosen (picture);
    panel.setGlow (false, 0.5f);
    panel.viewport.setViewPosition (0, 300);
    keep ("picture-glow-off");
    picture.deleteFile();

    panel.setGpuState (true, true, true);
    panel.viewport.setViewPosition (0, 700);
    keep ("gpu-row-after-error");

    panel.setMeterColourMap (-1);
    panel.showPage (7);
    keep ("per-widget");

    std::array<bool, 7> items;
    items.fill (true);
    items[2] = false;
    panel.setStatusBarOptions (false, items);
    panel.showPage (10);
    panel.viewport.setViewPosition (0, 200);
    keep ("status-bar-hidden");

    panel.showPage (11);
    keep ("about");
}

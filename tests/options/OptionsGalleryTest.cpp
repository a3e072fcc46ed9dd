// Pictures of the options window for a person to look at: every page in both themes at the
// window's smallest and largest size, two searches, the chord label dialog and the gradient
// editor. PNGs go to test-output/options/, with a contact sheet when ImageMagick is there.

#include "options/ChordLabelDialog.h"
#include "options/GradientEditor.h"
#include "options/OptionsPanel.h"
#include "options/OptionsTestSupport.h"
#include "theory/ChordIdentify.h"

using namespace optionstest;

namespace
{
juce::File optionsGalleryFolder()
{
    auto folder = harmolux::test::testOutputDir().getChildFile ("options");
    folder.createDirectory();
    return folder;
}

juce::File writeGalleryPng (const juce::Image& image, const juce::String& name)
{
    auto file = optionsGalleryFolder().getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
    return file;
}

/** How many pixels differ from the most common colour of the image (a blank picture has none). */
int galleryInkPixels (const juce::Image& image)
{
    const auto background = image.getPixelAt (0, image.getHeight() - 1);
    int ink = 0;
    for (int y = 0; y < image.getHeight(); y += 2)
        for (int x = 0; x < image.getWidth(); x += 2)
            ink += image.getPixelAt (x, y) != background ? 1 : 0;
    return ink;
}

class OptionsGalleryTest : public OptionsTest
{
protected:
    std::vector<juce::File> written;

    void keep (const juce::Image& image, const juce::String& name)
    {
        EXPECT_GT (galleryInkPixels (image), 200) << name << " drew something";
        written.push_back (writeGalleryPng (image, name));
    }
};

std::vector<ChordDefinition> galleryDefinitions()
{
    std::vector<ChordDefinition> list;
    const std::vector<std::vector<int>> shapes { { 60, 64, 67 }, { 57, 60, 64, 67 }, { 62, 65, 69, 72 } };
    for (const auto& notes : shapes)
        list.push_back (makeChordDefinition (identifyChord (notes), notes));
    list[1].session = true;
    list[2].on = false;
    return list;
}
} // namespace

TEST_F (OptionsGalleryTest, EveryPageInBothThemesAndTwoSizes)
{
    OptionsPanel panel;
    panel.setChordDefinitions (galleryDefinitions());
    panel.setDetectionSwitches (true, true, false, true, false);
    for (const int theme : { 0, 1 })
    {
        setTheme (theme, AccentPaint::solid (AccentPaint::defaultColour));
        panel.sendLookAndFeelChange();
        for (const auto size : { juce::Point<int> (660, 480), juce::Point<int> (1100, 1000) })
        {
            panel.setSize (size.x, size.y);
            for (int page = 0; page < 12; ++page)
            {
                panel.showPage (page);
                keep (snapshot (panel), juce::String ("page") + juce::String (page).paddedLeft ('0', 2) + (theme == 0 ? "-dark-" : "-light-")
                                            + juce::String (size.x) + "x" + juce::String (size.y));
            }
        }
    }
    setTheme (0, AccentPaint::solid (AccentPaint::defaultColour));
    panel.sendLookAndFeelChange();
    panel.setSize (820, 640);
    for (const auto* query : { "rec", "clock" })
    {
        panel.searchBox->setText (query, true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30); // the change arrives as a message
        EXPECT_EQ (countPageEntries (panel.search()), juce::String (query) == "rec" ? 3 : 0);
        keep (snapshot (panel), juce::String ("search-") + query);
    }
    panel.searchBox->setText ({}, true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    panel.showPage (5);
    panel.startChordCapture();
    keep (snapshot (panel), "chords-listening");
    panel.updateChordCapture ({ 57, 60, 64, 67 });
    keep (snapshot (panel), "chords-captured");
    panel.addLabelForCapture();
    keep (snapshot (panel), "chords-editing");

    // The card sits where the frame says, with the accent dot of the selected entry.
    const auto image = snapshot (panel);
    const auto o = panel.cardOrigin();
    EXPECT_EQ (image.getPixelAt (o.x + 20, o.y + 21).getARGB(), 0xFFFF5F57u) << "the first title-bar dot";
}

TEST_F (OptionsGalleryTest, TheDialogInItsThreeModesAndTheGradientEditor)
{
    ChordLabelDialog dialog;
    dialog.setSize (1000, 760);
    dialog.open ({ 60, 64, 67, 70, 74 }, std::nullopt, 0, 0);
    for (const int mode : { 0, 1, 2 })
    {
        dialog.editor.mode = mode;
        dialog.editor.selectedTone = mode == 2 ? 2 : -1;
        dialog.editor.refresh();
        keep (snapshot (dialog), "dialog-new-mode" + juce::String (mode));
    }
    auto existing = dialog.editor.definition;
    existing.session = true;
    dialog.open ({ 64, 67, 72 }, existing, 0, 0);
    keep (snapshot (dialog), "dialog-editing");

    GradientEditor gradients;
    gradients.setSize (540, 206);
    SavedGradient two { "g", "Two", { { 0.0f, 0xFF5B8CFF }, { 1.0f, 0xFFFF5B5B } } };
    gradients.open (two);
    keep (snapshot (gradients), "gradient-2-stops");
    auto twelve = two;
    twelve.stops.clear();
    for (int i = 0; i < 12; ++i)
        twelve.stops.push_back ({ (float) i / 11.0f, juce::Colour::fromHSV ((float) i / 12.0f, 0.8f, 0.9f, 1.0f).getARGB() });
    gradients.open (twelve);
    gradients.selected = 5;
    const auto image = snapshot (gradients);
    keep (image, "gradient-12-stops");
    // The strip (inside its 1 px outline) shows the stops' colours from left to right.
    auto near = [] (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) <= 6 && std::abs (a.getGreen() - b.getGreen()) <= 6
               && std::abs (a.getBlue() - b.getBlue()) <= 6;
    };
    EXPECT_TRUE (near (image.getPixelAt (13, 30), juce::Colour (twelve.stops.front().colour)));
    EXPECT_TRUE (near (image.getPixelAt (12 + 514, 30), juce::Colour (twelve.stops.back().colour)));
    EXPECT_FALSE (near (image.getPixelAt (12 + 258, 30), juce::Colour (twelve.stops.front().colour)));

    const juce::File montage ("/usr/bin/montage");
    if (! montage.existsAsFile())
        return;
    juce::StringArray args { montage.getFullPathName(), "-geometry", "330x+4+4", "-tile", "6x" };
    // This test's own pictures: other galleries write into the same folder, and a sheet of all
    // of them takes montage longer than the wait below.
    for (const auto& f : written)
        args.add (f.getFullPathName());
    args.add (optionsGalleryFolder().getChildFile ("sheet.png").getFullPathName());
    juce::ChildProcess child;
    ASSERT_TRUE (child.start (args));
    child.waitForProcessToFinish (60000);
    EXPECT_TRUE (optionsGalleryFolder().getChildFile ("sheet.png").existsAsFile());
}

// The look pages on screen: the "+" colour picker in its call-out over the swatch, the picture
// chooser answered by a stand-in zenity, and the notices opened through the desktop opener.
// Each test runs in a process of its own: JUCE decides once per process whether zenity exists.

#include "options/OptionsPanel.h"
#include "options/OptionsTestSupport.h"

#include <cstdlib>

using namespace optionstest;

namespace
{
/** A folder of stand-in programs put first on PATH: zenity prints the file named by an
    environment variable (or cancels), xdg-open writes its arguments to a log. */
struct LookStandIns
{
    LookStandIns()
    {
        folder.createDirectory();
        auto zenity = folder.getChildFile ("zenity");
        zenity.replaceWithText ("#!/bin/sh\nif [ -n \"$HARMOLUX_TEST_CHOOSER_RESULT\" ]; then printf '%s\\n' "
                                "\"$HARMOLUX_TEST_CHOOSER_RESULT\"; exit 0; fi\nexit 1\n",
                                false, false, "\n");
        zenity.setExecutePermission (true);
        auto opener = folder.getChildFile ("xdg-open");
        opener.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + log.getFullPathName()
                                    + ".tmp\"\nmv \"" + log.getFullPathName() + ".tmp\" \"" + log.getFullPathName() + "\"\n",
                                false, false, "\n");
        opener.setExecutePermission (true);
        oldPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
        setenv ("PATH", (folder.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
    }
    ~LookStandIns()
    {
        setenv ("PATH", oldPath.toRawUTF8(), 1);
        unsetenv ("HARMOLUX_TEST_CHOOSER_RESULT");
        folder.deleteRecursively();
        log.deleteFile();
    }
    juce::File folder = juce::File::createTempFile ("standins");
    juce::File log = juce::File::createTempFile ("opened");
    juce::String oldPath;
};

class OptionsLookPickerIsolated : public OptionsTest
{
protected:
    void SetUp() override
    {
        OptionsTest::SetUp();
        panel = std::make_unique<OptionsPanel>();
        panel->setSize (820, 640);
        panel->addToDesktop (0);
        panel->setVisible (true);
        harmolux::test::pumpUntil ([this] { return panel->isShowing(); }, 2000);
    }
    void TearDown() override
    {
        panel.reset();
        OptionsTest::TearDown();
    }
    std::unique_ptr<OptionsPanel> panel;
};
} // namespace

TEST_F (OptionsLookPickerIsolated, PlusPickerOpensOverItsSwatchAndSavesOnClose)
{
    std::vector<juce::uint32> live;
    std::vector<std::vector<juce::uint32>> saved;
    panel->onAccentColourChanged = [&] (juce::uint32 c) { live.push_back (c); };
    panel->onSavedColoursChanged = [&] (const std::vector<juce::uint32>& l) { saved.push_back (l); };
    panel->showPage (6);
    ASSERT_FALSE (panel->plusSwatchRect.isEmpty());
    panel->content.mouseDown (mouseAt (panel->content, panel->plusSwatchRect.getCentre()));
    ASSERT_TRUE (panel->accentCallout.isOpen());
    // Watched: the call-out deletes itself when it closes (on a lost focus too).
    juce::Component::SafePointer<juce::CallOutBox> box (panel->accentCallout.getCallOutBox());
    ASSERT_NE (box, nullptr);
    harmolux::test::pumpUntil ([&box] { return box != nullptr && box->isShowing(); }, 2000);
    ASSERT_NE (box, nullptr);
    const auto swatch = panel->content.localAreaToGlobal (panel->plusSwatchRect);
    const auto boxArea = box->getScreenBounds();
    EXPECT_TRUE (boxArea.getY() >= swatch.getBottom() - 4 || boxArea.getBottom() <= swatch.getY() + 4
                 || boxArea.getX() >= swatch.getRight() - 4 || boxArea.getRight() <= swatch.getX() + 4)
        << "the call-out sits beside the swatch, not over it";
    EXPECT_LT (std::abs (boxArea.getCentreX() - swatch.getCentreX()), boxArea.getWidth());

    auto* selector = panel->accentCallout.getSelector();
    ASSERT_NE (selector, nullptr);
    selector->setCurrentColour (juce::Colour (0xFF112233));
    selector->setCurrentColour (juce::Colour (0xFF223344));
    harmolux::test::pumpUntil ([&] { return live.size() >= 2; }, 2000);
    ASSERT_GE (live.size(), 1u);
    EXPECT_EQ (live.back(), 0xFF223344u) << "the accent follows the picker live";
    EXPECT_TRUE (saved.empty()) << "nothing is saved while dragging";

    ASSERT_NE (box, nullptr) << "the call-out closed on its own";
    box->dismiss();
    harmolux::test::pumpUntil ([&] { return ! saved.empty(); }, 3000);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    ASSERT_EQ (saved.size(), 1u) << "closing saves the colour once";
    EXPECT_EQ (saved[0].front(), 0xFF223344u);
    EXPECT_EQ (panel->savedSwatchRects.size(), 1u);
}

TEST_F (OptionsLookPickerIsolated, PanelDestroyedWhilePickerOpen)
{
    int savedCalls = 0;
    panel->onSavedColoursChanged = [&] (const std::vector<juce::uint32>&) { ++savedCalls; };
    panel->showPage (6);
    panel->openCustomColourPicker();
    ASSERT_TRUE (panel->accentCallout.isOpen());
    juce::Component::SafePointer<juce::CallOutBox> box (panel->accentCallout.getCallOutBox());
    panel->accentCallout.getSelector()->setCurrentColour (juce::Colour (0xFF445566));
    panel.reset();
    harmolux::test::pumpUntil ([&] { return box == nullptr; }, 3000);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (box, nullptr) << "the call-out closes with the panel";
    EXPECT_EQ (savedCalls, 0) << "nothing is saved into a panel that is gone";
}

TEST_F (OptionsLookPickerIsolated, ChooserAndNoticesThroughTheirPrograms)
{
    LookStandIns standIns;
    std::vector<juce::String> pictures;
    panel->onBackdropImageChanged = [&] (juce::String p) { pictures.push_back (p); };
    panel->showPage (6);

    const auto picture = juce::File::createTempFile (".png");
    {
        juce::Image image (juce::Image::RGB, 8, 8, true);
        juce::FileOutputStream out (picture);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
    // Cancelled first, then answered with the picture.
    panel->chooseImageButton.onClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (800);
    EXPECT_TRUE (pictures.empty());
    setenv ("HARMOLUX_TEST_CHOOSER_RESULT", picture.getFullPathName().toRawUTF8(), 1);
    panel->chooseImageButton.onClick();
    harmolux::test::pumpUntil ([&] { return ! pictures.empty(); }, 5000);
    ASSERT_EQ (pictures.size(), 1u);
    EXPECT_EQ (pictures[0], picture.getFullPathName());
    EXPECT_TRUE (panel->removeImageButton.isVisible());
    picture.deleteFile();

    // The notices file opens through xdg-open with its path as one argument.
    const auto bundle = juce::File::createTempFile ("bundle $(touch pwned)");
    const auto binaries = bundle.getChildFile ("Contents/x86_64-linux");
    binaries.createDirectory();
    bundle.getChildFile ("Contents/Resources").createDirectory();
    const auto notices = bundle.getChildFile ("Contents/Resources/THIRD-PARTY-NOTICES.txt");
    notices.replaceWithText ("licences");
    panel->noticesProgramFile = binaries.getChildFile ("Harmolux.so");
    panel->openerSearchPath = standIns.folder.getFullPathName();
    panel->showPage (11);
    ASSERT_TRUE (panel->noticesButton.isVisible());
    panel->noticesButton.onClick();
    harmolux::test::pumpUntil ([&] { return standIns.log.existsAsFile(); }, 5000);
    EXPECT_EQ (standIns.log.loadFileAsString().trimEnd(), notices.getFullPathName());
    bundle.deleteRecursively();
}

// A drop-down of the options pages opened in the real options window on the test display, in
// the light and the dark theme: the menu the X server shows must use that theme's background and
// text colours (a menu left on another theme's colours, or on JUCE's defaults, fails). A click
// on an item of that menu, through the X server, then picks it as a person would.
//
// The pictures are the screen's, the pointer is the display's, and JUCE keeps a menu open only
// while the program holds the input focus: on the display the other suites share, their windows
// could lie over the menu or take the focus. So the case runs in a child process on an X server
// of its own.

#include "look/VorlaLookAndFeel.h"
#include "options/OptionsInk.h"
#include "options/OptionsPanel.h"
#include "options/OptionsTestSupport.h"
#include "options/OptionsWindow.h"
#include "support/HangGuard.h"
#include "support/PrivateXServer.h"
#include "support/ScreenPixels.h"
#include "support/SelfProcess.h"
#include "support/XTestPointer.h"

#include <algorithm>
#include <map>
#include <set>
#include <typeinfo>

using namespace optionstest;

namespace
{
juce::Component* popupMenuWindowOnDesktop()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c != nullptr && c->isShowing()
                                                && juce::String (typeid (*c).name()).contains ("MenuWindow"))
            return c;
    return nullptr;
}

int popupChannelDistance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()));
}

class OptionsPopupOnScreen : public OptionsTest
{
protected:
    void SetUp() override
    {
        OptionsTest::SetUp();
        if (! harmolux::test::adoptParentHomeIfChild())
            GTEST_SKIP() << "runs in a child of OptionsPopupOnScreenDisplay.OnADisplayOfItsOwn";
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        harmolux::test::pumpMessages (50);
        OptionsTest::TearDown();
    }
};
} // namespace

TEST (OptionsPopupOnScreenDisplay, OnADisplayOfItsOwn)
{
    harmolux::test::runInChildOnDisplayOfItsOwn ("OptionsPopupOnScreen.*");
}

TEST_F (OptionsPopupOnScreen, DropDownMenusUseTheThemesColoursAndAClickPicksAnItem)
{
    struct Case
    {
        int themeMode;
        const char* name;
        juce::uint32 background, text;
    };
    // The theme's popup background and text colours.
    for (const auto& c : { Case { 1, "light", 0xFFFFFFFF, 0xFF1A1A1E }, Case { 0, "dark", 0xFF161619, 0xFFEDEDF0 } })
    {
        SCOPED_TRACE (c.name);
        setTheme (c.themeMode, AccentPaint::solid (AccentPaint::defaultColour));
        VorlaLookAndFeel look;
        OptionsPanel panel;
        panel.setVisible (true);
        OptionsWindow window (optionsInk::slot (11), look);
        window.setContentNonOwned (&panel, false);
        window.setBounds (100, 80, 820, 640);
        window.setVisible (true);
        window.toFront (true);
        panel.showPage (2);
        ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return panel.clipLengthChoice.isShowing(); }, harmolux::test::hangGuardMs));

        panel.clipLengthChoice.showPopup();
        juce::Component* menu = nullptr;
        ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return (menu = popupMenuWindowOnDesktop()) != nullptr; }, harmolux::test::hangGuardMs))
            << "no menu window";
        const auto area = menu->getScreenBounds();
        ASSERT_GT (area.getHeight(), 4 * 16) << "four items";
        // The server maps the window, then the menu paints: wait until the screen there shows
        // more than one colour and stays the same between two looks.
        juce::Image picture, previous;
        const bool settled = harmolux::test::pumpUntil (
            [&]
            {
                previous = picture;
                picture = harmolux::test::screenPixels (area);
                std::set<juce::uint32> colours;
                for (int y = 0; y < picture.getHeight() && colours.size() < 2; ++y)
                    for (int x = 0; x < picture.getWidth(); ++x)
                        colours.insert (picture.getPixelAt (x, y).getARGB());
                return colours.size() >= 2 && previous.isValid() && harmolux::test::sameImage (picture, previous);
            },
            harmolux::test::hangGuardMs);
        EXPECT_TRUE (settled) << "the menu never showed on screen";
        auto file = harmolux::test::testOutputDir().getChildFile ("options");
        file.createDirectory();
        file = file.getChildFile (juce::String ("popup-") + c.name + ".png");
        file.deleteFile();
        {
            juce::FileOutputStream out (file);
            juce::PNGImageFormat().writeImageToStream (picture, out);
        }

        // The most common colour is the menu's background; the ink furthest from it is the text.
        std::map<juce::uint32, int> counts;
        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 0; x < picture.getWidth(); ++x)
                ++counts[picture.getPixelAt (x, y).getARGB()];
        auto background = counts.begin();
        for (auto it = counts.begin(); it != counts.end(); ++it)
            if (it->second > background->second)
                background = it;
        EXPECT_EQ (juce::Colour (background->first).toDisplayString (false), juce::Colour (c.background).toDisplayString (false));
        juce::Colour ink (background->first);
        for (const auto& [argb, count] : counts)
            if (popupChannelDistance (juce::Colour (argb), juce::Colour (background->first))
                > popupChannelDistance (ink, juce::Colour (background->first)))
                ink = juce::Colour (argb);
        EXPECT_LE (popupChannelDistance (ink, juce::Colour (c.text)), 40)
            << "text drawn in " << ink.toDisplayString (false);

        // Picking "30 s" with a real click: the box takes the item, the hook hears 30 seconds and
        // the clip button follows.
        std::vector<juce::Component*> items;
        for (auto* child : menu->getChildren())
            if (child->isVisible() && child->getHeight() > 8)
                items.push_back (child);
        std::sort (items.begin(), items.end(), [] (auto* a, auto* b) { return a->getY() < b->getY(); });
        ASSERT_EQ (items.size(), 4u);
        std::vector<int> seconds;
        panel.onClipLengthChanged = [&] (int s) { seconds.push_back (s); };
        harmolux::test::XTestPointer pointer;
        ASSERT_TRUE (pointer.available());
        // A menu ignores a release in its first quarter second (the press that opened it); a
        // person takes longer than that to aim.
        harmolux::test::pumpMessages (400);
        const auto target = items[2]->getScreenBounds().getCentre();
        pointer.clickAt (target.x, target.y);
        EXPECT_TRUE (harmolux::test::pumpUntil ([&] { return ! seconds.empty(); }, harmolux::test::hangGuardMs)) << "the menu's item reached no hook";
        EXPECT_EQ (seconds, std::vector<int> { 30 });
        EXPECT_EQ (panel.clipLengthChoice.getSelectedId(), 3);
        EXPECT_EQ (panel.clipButton->text, "Grab last 30s");
        panel.onClipLengthChanged = nullptr;

        juce::PopupMenu::dismissAllActiveMenus();
        harmolux::test::pumpMessages (50);
        window.clearContentComponent();
    }
}

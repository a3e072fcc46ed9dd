// The edit bar's controls and its size fields. The cases that type into a focused field run in a
// child process on an X server of their own: which component has the keyboard focus follows the
// X server's input focus, of which a display has one, and another test process's window that
// takes it would take the focus from the field in the middle of a case.

#include "editor/EditBar.h"
#include "support/HangGuard.h"
#include "support/PrivateXServer.h"
#include "support/SelfProcess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
class EditBarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bar.setSize (1100, 44);
        bar.setVisible (true); // the size fields exist while the bar is shown
        bar.setSizeLimits (200, 200, 4096, 4096);
        bar.setCurrentSize (1280, 720);
        bar.onSizeChanged = [this] (int w, int h) { sizes.push_back ({ w, h }); };
        bar.onRatioChanged = [this] (double r) { ratios.push_back (r); };
    }

    juce::Point<int> lastSize() const { return sizes.empty() ? juce::Point<int> (-1, -1) : sizes.back(); }

    EditBar bar;
    std::vector<juce::Point<int>> sizes;
    std::vector<double> ratios;
};

/** The bar in a window of its own on the child's private display. */
class EditBarFocusTest : public EditBarTest
{
protected:
    void SetUp() override
    {
        if (! harmolux::test::adoptParentHomeIfChild())
            GTEST_SKIP() << "runs in a child of EditBarFocus.OnADisplayOfItsOwn";
        EditBarTest::SetUp();
        window.setSize (1100, 100);
        window.addAndMakeVisible (bar);
        window.addToDesktop (0);
        window.setVisible (true);
    }

    void TearDown() override { window.removeFromDesktop(); }

    /** Until the window is mapped the server refuses the focus: then it is asked again. */
    static bool focusField (juce::TextEditor& field)
    {
        return harmolux::test::pumpUntil ([&]
        {
            field.grabKeyboardFocus();
            return field.hasKeyboardFocus (true);
        }, harmolux::test::hangGuardMs);
    }

    juce::Component window;
};
} // namespace

TEST (EditBarFocus, OnADisplayOfItsOwn)
{
    harmolux::test::runInChildOnDisplayOfItsOwn ("EditBarFocusTest.*");
}

TEST_F (EditBarTest, SizeCommitsClampAndFollowTheRatio)
{
    struct Case
    {
        const char* what;
        double ratio;
        bool widthField;
        const char* text;
        juce::Point<int> reported;
    };
    const Case cases[] = {
        { "16:9 from the width", 16.0 / 9.0, true, "1001", { 1001, 563 } },
        { "a half rounds to even", 16.0 / 9.0, true, "1000", { 1000, 562 } },
        { "beyond the limits", 16.0 / 9.0, true, "5000", { 4096, 2304 } },
        { "height with 9:16 capped by the height", 9.0 / 16.0, false, "5000", { 2304, 4096 } },
        { "free: zero falls back", 0.0, true, "0", { 1280, 720 } },
        { "free: empty falls back", 0.0, false, "", { 1280, 720 } },
        { "free: below the minimum", 0.0, true, "50", { 200, 720 } },
        { "free: height alone", 0.0, false, "900", { 1280, 900 } },
    };
    for (const auto& c : cases)
    {
        bar.ratio = c.ratio;
        bar.currentWidth = 1280;
        bar.currentHeight = 720;
        bar.syncSizeFields (true);
        (c.widthField ? bar.widthField : bar.heightField)->setText (c.text, false);
        bar.applySize (c.widthField);
        EXPECT_EQ (lastSize(), c.reported) << c.what;
        EXPECT_EQ (bar.widthField->getText(), juce::String (c.reported.x)) << c.what;
        EXPECT_EQ (bar.heightField->getText(), juce::String (c.reported.y)) << c.what;
    }
}

TEST_F (EditBarTest, FieldsTakeDigitsOnlyUpToFive)
{
    bar.widthField->setText ({}, false);
    bar.widthField->insertTextAtCaret ("12a34567");
    EXPECT_EQ (bar.widthField->getText(), "12345");
}

TEST_F (EditBarFocusTest, KeysNudgeEscapeAndReturnCommitAsTheUserSeesThem)
{
    ASSERT_TRUE (focusField (*bar.heightField));
    bar.heightField->keyPressed (juce::KeyPress (juce::KeyPress::upKey, juce::ModifierKeys::shiftModifier, 0));
    EXPECT_EQ (lastSize(), juce::Point<int> (1280, 730));
    bar.heightField->setText ("0", false);
    bar.heightField->keyPressed (juce::KeyPress (juce::KeyPress::downKey, {}, 0));
    EXPECT_EQ (bar.heightField->getText(), "730") << "0 falls back to the current height on commit";

    // Escape: both fields back to the current size, and the focus loss reports that size.
    sizes.clear();
    ASSERT_TRUE (focusField (*bar.widthField));
    harmolux::test::pumpMessages (50);
    sizes.clear(); // the height field's focus loss reported its own commit
    bar.widthField->setText ("999", false);
    bar.widthField->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    harmolux::test::pumpMessages (50);
    EXPECT_EQ (bar.widthField->getText(), "1280");
    ASSERT_EQ (sizes.size(), 1u);
    EXPECT_EQ (sizes[0], juce::Point<int> (1280, 730));

    // Return: reports, then the focus loss reports a second time.
    sizes.clear();
    ASSERT_TRUE (focusField (*bar.widthField));
    bar.widthField->setText ("1500", false);
    bar.widthField->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    harmolux::test::pumpMessages (50);
    ASSERT_EQ (sizes.size(), 2u);
    EXPECT_EQ (sizes[0], juce::Point<int> (1500, 730));
    EXPECT_EQ (sizes[1], juce::Point<int> (1500, 730));
}

TEST_F (EditBarTest, RatioMenuAnswersReportOnlyChanges)
{
    struct Step
    {
        int id;
        std::vector<double> reported;
        const char* label;
    };
    const Step steps[] = {
        { 2, { 16.0 / 9.0 }, "16:9" },
        { 2, {}, "16:9" },          // already active
        { 0, {}, "16:9" },          // dismissed
        { 7, {}, "16:9" },          // outside the presets
        { 1, { 0.0 }, "Free" },
        { 5, { 0.8 }, "4:5" },
    };
    for (const auto& s : steps)
    {
        ratios.clear();
        bar.handleRatioChoice (s.id);
        EXPECT_EQ (ratios, s.reported) << "id " << s.id;
        EXPECT_EQ (bar.ratioButton.getButtonText(), s.label) << "id " << s.id;
    }
    bar.setRatio (2.0);
    EXPECT_EQ (bar.ratioButton.getButtonText(), "Free") << "no preset matches 2.0";
    EXPECT_TRUE (ratios.size() == 1) << "setRatio reports nothing";

    // An answer that arrives after the bar is gone is dropped.
    auto doomed = std::make_unique<EditBar>();
    bool reported = false;
    doomed->onRatioChanged = [&] (double) { reported = true; };
    juce::Component::SafePointer<EditBar> safe (doomed.get());
    doomed.reset();
    if (safe != nullptr)
        safe->handleRatioChoice (3);
    EXPECT_FALSE (reported);
}

TEST_F (EditBarTest, NarrowBarsDropSizeThenRatioCaptionThenRatio)
{
    struct Case
    {
        int width;
        bool size, caption, ratio;
    };
    // Find the widths from the layout itself: each step removes the next group.
    std::vector<Case> seen;
    bar.setLayoutMode (false, true, false);
    for (int w = 1100; w >= 300; w -= 2)
    {
        bar.setSize (w, 44);
        seen.push_back ({ w, bar.widthField->isVisible(), bar.ratioCaption.isVisible(), bar.ratioButton.isVisible() });
    }
    // Visibility only ever goes from shown to hidden as the bar narrows, in the right order.
    for (size_t i = 1; i < seen.size(); ++i)
    {
        EXPECT_FALSE (! seen[i - 1].size && seen[i].size) << seen[i].width;
        EXPECT_FALSE (! seen[i - 1].caption && seen[i].caption) << seen[i].width;
        EXPECT_FALSE (! seen[i - 1].ratio && seen[i].ratio) << seen[i].width;
        EXPECT_FALSE (seen[i].size && ! seen[i].caption) << "size shown without the ratio caption at " << seen[i].width;
        EXPECT_FALSE (seen[i].caption && ! seen[i].ratio) << seen[i].width;
    }
    EXPECT_TRUE (seen.front().size && seen.front().caption && seen.front().ratio);
    EXPECT_FALSE (seen.back().ratio);
    bool sawRatioWithoutSize = false, sawButtonWithoutCaption = false;
    for (const auto& c : seen)
    {
        sawRatioWithoutSize |= c.caption && ! c.size;
        sawButtonWithoutCaption |= c.ratio && ! c.caption;
    }
    EXPECT_TRUE (sawRatioWithoutSize);
    EXPECT_TRUE (sawButtonWithoutCaption);
}

TEST_F (EditBarTest, ButtonsReportTheirActionsAndSnapShowsItsState)
{
    std::vector<std::pair<char, int>> actions;
    bar.onAlign = [&] (int m) { actions.push_back ({ 'a', m }); };
    bar.onDistribute = [&] (int a) { actions.push_back ({ 'd', a }); };
    bar.onTidyUp = [&] { actions.push_back ({ 't', 0 }); };
    bar.onSnapChanged = [&] (bool on) { actions.push_back ({ 's', on ? 1 : 0 }); };
    bar.onGridChanged = [&] (int px) { actions.push_back ({ 'g', px }); };
    for (auto& b : bar.arrangeButtons)
        b->triggerClick();
    bar.tidyButton.triggerClick();
    bar.snapButton.triggerClick();
    harmolux::test::pumpMessages (30);
    EXPECT_EQ (bar.snapButton.getVariant(), 3);
    bar.gridSlider.setValue (12.7, juce::sendNotificationSync);
    EXPECT_EQ (bar.gridValue.getText(), "13px") << "whole pixels";
    bar.setGridPx (40);
    const std::vector<std::pair<char, int>> expected { { 'a', 0 }, { 'a', 1 }, { 'a', 2 }, { 'd', 0 }, { 'd', 1 },
                                                       { 't', 0 }, { 's', 0 }, { 'g', 13 } };
    EXPECT_EQ (actions, expected);
    EXPECT_EQ (bar.gridValue.getText(), "40px");
    bar.setSnap (true);
    EXPECT_EQ (bar.snapButton.getVariant(), 2);
}

TEST_F (EditBarTest, SizeFieldsExistWhileTheBarShows)
{
    bar.setVisible (false);
    harmolux::test::pumpMessages (20);
    EXPECT_EQ (bar.widthField, nullptr) << "no text fields while the bar is hidden";
    EXPECT_EQ (bar.heightField, nullptr);
    bar.setCurrentSize (1000, 600);
    bar.setVisible (true);
    ASSERT_NE (bar.widthField, nullptr);
    ASSERT_NE (bar.heightField, nullptr);
    EXPECT_EQ (bar.widthField->getText(), "1000") << "new fields show the current size";
    EXPECT_EQ (bar.heightField->getText(), "600");
    EXPECT_TRUE (bar.widthField->isVisible());
}

TEST_F (EditBarFocusTest, ATypedSizeIsCommittedWhenTheBarHides)
{
    bar.setCurrentSize (1000, 600);
    auto* field = bar.widthField.get();
    ASSERT_NE (field, nullptr);
    ASSERT_TRUE (focusField (*field));
    harmolux::test::pumpMessages (50);
    sizes.clear();
    field->setText ("1500", false);
    bar.setVisible (false); // leaving edit mode with a size typed but not committed
    EXPECT_TRUE (harmolux::test::pumpUntil ([&] { return ! sizes.empty() && bar.widthField == nullptr; },
                                            harmolux::test::hangGuardMs));
    EXPECT_EQ (bar.widthField, nullptr);
    ASSERT_EQ (sizes.size(), 1u) << "committed once, as its focus loss did";
    EXPECT_EQ (sizes[0], juce::Point<int> (1500, 600));
}

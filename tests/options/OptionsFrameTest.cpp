// The options panel's frame: page table search, sidebar, row kinds, footer and frame actions.

#include "options/OptionsPanel.h"
#include "options/OptionsTestSupport.h"

using namespace optionstest;

namespace
{
/** Text-change and click notifications arrive as messages. */
void deliverOptionsMessages()
{
    // The wait is a fixed 30 ms, so it covers messages that are already queued but not work that a
    // longer timer would start later.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
}

// Kind 0 picks the page entries and kind 1 the group captions. The order of the items is kept, so
// the result also shows the table's order.
juce::StringArray entryTitles (const std::vector<OptionsSidebarItem>& items, int kind = 0)
{
    juce::StringArray titles;
    for (const auto& item : items)
        if (item.kind == kind)
            titles.add (item.text);
    return titles;
}

// The panel is created in SetUp, after the base class has prepared its part. As a plain member it
// would be constructed before SetUp runs.
class OptionsFrameTest : public OptionsTest
{
protected:
    void SetUp() override
    {
        OptionsTest::SetUp();
        panel = std::make_unique<OptionsPanel>();
        panel->setSize (760, 560);
    }
    std::unique_ptr<OptionsPanel> panel;
};
} // namespace

// An empty query gives the whole table, 12 pages under 6 captions. Otherwise a page is listed when
// one of its rows holds every token, and a caption appears only with a page of its group.
TEST (OptionsPageTable, SearchListsTheMatchingPagesInTableOrderUnderTheirCaptions)
{
    struct Case
    {
        const char* query;
        juce::StringArray pages;
        juce::StringArray captions;
    };
    const Case cases[] = {
        { "", { "Devices", "Metronome", "Audio recording", "Video & streaming", "Detection", "Chord definitions", "Interface",
                "Meter gradient", "Text & notes", "Layout", "Status bar", "About" },
          { "Audio & MIDI", "Capture", "Chords", "Appearance", "Workspace", "Support" } },
        { "   ", { "Devices", "Metronome", "Audio recording", "Video & streaming", "Detection", "Chord definitions",
                   "Interface", "Meter gradient", "Text & notes", "Layout", "Status bar", "About" },
          { "Audio & MIDI", "Capture", "Chords", "Appearance", "Workspace", "Support" } },
        { "clock", {}, {} },
        { "midi sync", {}, {} }, // every token must occur in the same row
        { "fps", { "Video & streaming", "Interface" }, { "Capture", "Appearance" } },
        { "tap", { "Metronome" }, { "Audio & MIDI" } },
        { "rec", { "Audio recording", "Chord definitions", "Status bar" }, { "Capture", "Chords", "Workspace" } },
        { "sustain\tpedal", { "Detection" }, { "Chords" } },
        { "$(touch x) ' \" \\", {}, {} },
    };
    for (const auto& c : cases)
    {
        int scroll = 0;
        // The search is given a trimmed, lower-case query here, the form in which the panel keeps
        // its own searchQuery. Blanks alone thus become the empty query.
        const auto items = searchOptionsPages (juce::String (c.query).trim().toLowerCase(), 0, 0, 460, scroll);
        EXPECT_EQ (entryTitles (items, 0), c.pages) << c.query;
        EXPECT_EQ (entryTitles (items, 1), c.captions) << c.query;
    }
}

// Positions are checked against the sidebar's origin and the running cursor. The scroll argument
// goes in and comes back clamped, so the calls here pass it on from one to the next.
TEST (OptionsPageTable, EntriesStackFromTheSidebarTopWithGapsOnlyBetweenGroups)
{
    int scroll = 0;
    auto items = searchOptionsPages ("tap", 100, 50, 460, scroll);
    ASSERT_EQ (items.size(), 2u);
    // The list starts 96 px below the origin: 50 + 96 = 146. A caption takes 20 px, which puts the
    // entry at 166; entries are 32 px high and step by 34.
    EXPECT_EQ (items[0].bounds, juce::Rectangle<int> (112, 146, 186, 16)) << "the first caption has no 8 px gap";
    EXPECT_EQ (items[1].bounds, juce::Rectangle<int> (110, 166, 188, 32));

    items = searchOptionsPages ("", 0, 0, 460, scroll);
    // Devices, Metronome, then the Capture caption 8 px lower than the list would put it.
    EXPECT_EQ (items[3].kind, 1);
    EXPECT_EQ (items[3].bounds.getY(), 96 + 20 + 34 + 34 + 8);

    // The full list is taller than the sidebar, so it scrolls, but never past its end or above 0.
    scroll = -10000;
    items = searchOptionsPages ("", 0, 0, 460, scroll);
    const int height = 6 * 20 + 5 * 8 + 12 * 34;
    // The content is 120 + 40 + 408 = 568 px, so the lowest scroll is 460 - 568 - 62 = -170. The
    // jmin keeps the limit at 0 for a list that fits.
    EXPECT_EQ (scroll, juce::jmin (0, 460 - height - 62));
    scroll = 50;
    searchOptionsPages ("", 0, 0, 460, scroll);
    EXPECT_EQ (scroll, 0);
}

// Typing filters the sidebar, and only Return may change the page, provided the filter leaves
// exactly one.
TEST_F (OptionsFrameTest, TypingResetsTheScrollAndReturnShowsASingleMatchOnly)
{
    auto& box = *panel->searchBox;
    // Set by hand to a scrolled position, so that the 0 checked below must come from the typing.
    panel->sidebarScroll = -40;
    box.setText ("Tap", true);
    deliverOptionsMessages();
    EXPECT_EQ (panel->searchQuery, "tap");
    EXPECT_EQ (panel->sidebarScroll, 0);
    EXPECT_EQ (panel->currentPage, 0) << "typing does not change the page";

    struct Case
    {
        const char* text;
        int pageAfterReturn;
    };
    // The cases share one panel, so each expected page depends on those before. "rec" finds three
    // pages and "clock" none, so page 0 stays; "gutter" opens 9; "fps" finds two and leaves 9
    // open; "tap" opens 1.
    const Case cases[] = { { "rec", 0 }, { "clock", 0 }, { "gutter", 9 }, { "fps", 9 }, { "tap", 1 } };
    for (const auto& c : cases)
    {
        box.setText (c.text, true);
        deliverOptionsMessages();
        // The handler is called directly, so no key event or keyboard focus is needed.
        box.onReturnKey();
        EXPECT_EQ (panel->currentPage, c.pageAfterReturn) << c.text;
    }

    box.onEscapeKey();
    deliverOptionsMessages();
    EXPECT_TRUE (box.isEmpty());
    EXPECT_EQ (panel->searchQuery, "");
    EXPECT_EQ (countPageEntries (panel->search()), 12);
}

// Presses are handed to the panel in its own coordinates and sorted into three cases: a sidebar
// entry, the rest of the card, and the area around the card.
TEST_F (OptionsFrameTest, PressesSelectPagesAndAPressOutsideTheCardDismisses)
{
    int dismissed = 0;
    panel->onDismiss = [&] { ++dismissed; };
    // The 760 x 560 card is centred: (1000 - 760) / 2 = 120 and (700 - 560) / 2 = 70.
    panel->setSize (1000, 700); // card at (120, 70)
    const auto items = panel->search();
    // The search box is empty, so the full list is sure to contain page 4 and the iterator can be
    // dereferenced. The reference points into items, which must outlive it.
    const auto& detection = *std::find_if (items.begin(), items.end(), [] (const auto& i) { return i.pageId == 4; });
    panel->mouseDown (mouseAt (*panel, detection.bounds.getCentre()));
    EXPECT_EQ (panel->currentPage, 4);
    EXPECT_EQ (panel->pageTitle, "Detection");
    EXPECT_EQ (dismissed, 0);

    panel->mouseDown (mouseAt (*panel, { 600, 300 })); // inside the card, on no entry
    EXPECT_EQ (panel->currentPage, 4);
    EXPECT_EQ (dismissed, 0);
    panel->mouseDown (mouseAt (*panel, { 10, 10 }));
    EXPECT_EQ (dismissed, 1);

    // Done and Cancel both dismiss; nothing else happens.
    panel->doneButton.triggerClick();
    deliverOptionsMessages();
    panel->cancelButton.triggerClick();
    deliverOptionsMessages();
    // One press outside the card plus Done and Cancel makes three.
    EXPECT_EQ (dismissed, 3);
}

// The two buttons exclude each other, and the log button moves with them: it starts at 148, or at
// 148 + 168 + 8 = 324 while the update button is there.
TEST_F (OptionsFrameTest, ReportABugShowsExactlyWhileCheckForUpdatesIsHidden)
{
    // The second false checks that turning the row off again restores the first layout.
    for (const bool updates : { false, true, false })
    {
        panel->setUpdateRowEnabled (updates);
        EXPECT_EQ (panel->checkUpdatesButton.isVisible(), updates);
        EXPECT_EQ (panel->reportBugButton.isVisible(), ! updates);
        EXPECT_EQ (panel->revealLogButton.getX(), updates ? 148 + 168 + 8 : 148);
    }
    int checks = 0;
    panel->onCheckForUpdates = [&] { ++checks; };
    panel->setUpdateRowEnabled (true);
    panel->checkUpdatesButton.triggerClick();
    // The click arrives as a message, so the loop must run before the second click; otherwise the
    // button would not yet be disabled when that one is made.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    panel->checkUpdatesButton.triggerClick(); // disabled until the check ends
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (checks, 1);
    EXPECT_EQ (panel->checkUpdatesButton.getButtonText(), "Checking...");
    panel->finishUpdateCheck (true);
    EXPECT_TRUE (panel->checkUpdatesButton.isEnabled());
    EXPECT_EQ (panel->checkUpdatesButton.getButtonText(), "Update available");
}

// The card is the panel less 8 px on each side, held between 600 x 400 and 760 x 560 and centred.
// A 560 px panel therefore gives x = (560 - 600) / 2 = -20, and a 900 px one x = 70.
TEST_F (OptionsFrameTest, TheCardShrinksToASmallPanelWithItsButtonsInside)
{
    struct Case
    {
        int width, height;
        juce::Rectangle<int> card;
    };
    // The window's smallest content (660 x 480), one in between, and one below the smallest card.
    for (auto c : { Case { 660, 480, { 8, 8, 644, 464 } }, Case { 700, 540, { 8, 8, 684, 524 } },
                    Case { 560, 360, { -20, -20, 600, 400 } }, Case { 900, 700, { 70, 70, 760, 560 } } })
    {
        panel->setSize (c.width, c.height);
        EXPECT_EQ (panel->cardBounds(), c.card) << c.width << " x " << c.height;
        const auto visible = panel->getLocalBounds().getIntersection (c.card);
        for (auto* button : { &panel->doneButton, &panel->cancelButton, &panel->revealLogButton })
        {
            // Below the smallest size the card is wider than the panel and its edges are cut off,
            // so the buttons are not required to be inside.
            if (c.card.getWidth() < c.width)
            {
                EXPECT_TRUE (visible.contains (button->getBounds())) << button->getButtonText() << " at " << c.width;
            }
        }
        EXPECT_LE (panel->viewport.getBottom(), panel->doneButton.getY()) << "the page ends above the footer";
        EXPECT_EQ (panel->viewport.getRight(), c.card.getRight());
        EXPECT_LE (panel->sidebarBounds().getBottom(), c.card.getBottom() - 58);
    }

    // In the smallest window the page keeps the full card's width and scrolls sideways.
    panel->setSize (660, 480);
    panel->showPage (4);
    // The card has shrunk from 760 to 644 px, but the page inside keeps its width, so the viewport
    // is the narrower of the two.
    EXPECT_GT (panel->viewport.getViewedComponent()->getWidth(), panel->viewport.getWidth());
    EXPECT_TRUE (panel->viewport.getHorizontalScrollBar().isVisible()) << "a bar shows that the page goes on to the right";
    harmolux::test::savePng (snapshot (*panel), "options-card-660x480");
    panel->setSize (900, 700);
    EXPECT_FALSE (panel->viewport.getHorizontalScrollBar().isVisible()) << "a whole page needs no sideways bar";
}

// The layout holds no cursor of its own that the test could read: it moves the top of area down as
// rows are taken, and it adds finished cards to parts. The expected numbers follow that cursor.
TEST (OptionsRows, CardsDividersAndRowsFollowTheCursor)
{
    loadEmbeddedFonts();
    OptionsPageParts parts;
    juce::Rectangle<int> area (28, 80, 484, 19896);
    OptionsPageLayout layout (area, parts);
    layout.beginSection ("Titled");
    // A titled card uses 30 px before its first row, 80 + 30 = 110. An untitled one uses 12.
    EXPECT_EQ (area.getY(), 110);
    const auto first = layout.nextRow (46);
    // Rows are inset 16 px on both sides of the card: 28 + 16 = 44 and 484 - 32 = 452.
    EXPECT_EQ (first, juce::Rectangle<int> (44, 110, 452, 46));
    const auto second = layout.nextRow (30);
    EXPECT_EQ (second.getY(), 156);
    layout.nextRowWithoutDivider (20);
    const auto card = layout.endSection();
    // The height is the cursor after the rows, plus 10 px at the bottom, less the card's top: 216
    // - 80 = 136.
    EXPECT_EQ (card, juce::Rectangle<int> (28, 80, 484, 110 + 46 + 30 + 20 + 10 - 80));
    EXPECT_EQ (area.getY(), card.getBottom() + 16);
    ASSERT_EQ (parts.cards.size(), 1u);
    // A divider belongs to the top of the row below it. The first row has none and the third asked
    // for none, which leaves the one at 156.
    EXPECT_EQ (parts.cards[0].dividers, std::vector<int> { 156 });

    layout.beginSection ({});
    EXPECT_EQ (area.getY(), card.getBottom() + 16 + 12);
    const int noteTop = area.getY();
    const auto button = layout.addNote ("A short note.", 120);
    ASSERT_EQ (parts.textBlocks.size(), 1u);
    const auto& note = parts.textBlocks[0];
    EXPECT_EQ (note.kind, 1);
    // 1.22 * 12 is 14.64, rounded to 15, so the note is 15 + 24 = 39 px high and its 28 px button
    // sits 5 px below the note's top.
    const int line = juce::roundToInt (1.22f * 12.0f);
    EXPECT_EQ (note.bounds.getHeight(), juce::jmax (line + 24, 34)) << "one line of text";
    EXPECT_EQ (button, juce::Rectangle<int> (28 + 16 + 452 - 120, noteTop + (note.bounds.getHeight() - 28) / 2, 120, 28));
    // The button's 120 px and a 12 px gap are taken from the text's width, leaving 320.
    EXPECT_EQ (note.bounds.getWidth(), 452 - 132);
    EXPECT_TRUE (layout.dividers.empty()) << "a note records no divider";

    // A page narrower than 33 px gives rows of no width.
    juce::Rectangle<int> narrow (0, 0, 30, 500);
    OptionsPageLayout thin (narrow, parts);
    thin.beginSection ("x");
    // The two 16 px insets need 32 px and the page has 30, so the width is held at 0 instead of
    // going negative.
    EXPECT_EQ (thin.nextRow (46).getWidth(), 0);
    // A row never takes more than what is left.
    juce::Rectangle<int> shortArea (0, 0, 400, 20);
    OptionsPageLayout tight (shortArea, parts);
    EXPECT_EQ (tight.nextRow (46).getHeight(), 20);
}

// Heights are whole numbers of 15 px lines, so the checks hold without knowing where the font
// breaks the text. Empty text or no width gives 0.
TEST (OptionsRows, TextHeightsCountWrappedLines)
{
    loadEmbeddedFonts();
    const auto font = uiFont (12.0f, 400);
    const int line = juce::roundToInt (1.22f * 12.0f);
    EXPECT_EQ (measureTextHeight (font, {}, 300), 0);
    EXPECT_EQ (measureTextHeight (font, "word", 0), 0);
    EXPECT_EQ (measureTextHeight (font, "word", 300), line);
    const juce::String longText ("Draw the held notes paler, the way sustained notes fade, so you can see nothing is being pressed.");
    const int narrow = measureTextHeight (font, longText, 120);
    EXPECT_GE (narrow, 4 * line);
    EXPECT_EQ (narrow % line, 0);
    EXPECT_LT (measureTextHeight (font, longText, 2000), narrow);
    // Five copies in 40 px would wrap into a very long block; the measured height stops at 20
    // lines, 300 px.
    EXPECT_LE (measureTextHeight (font, longText + longText + longText + longText + longText, 40), 20 * line);

    EXPECT_EQ (toggleRowHeight ({}, 400), 46);
    // With a description the row is 16 + 15 + 29 = 60 px for one line, against the fixed 46
    // without one.
    EXPECT_EQ (toggleRowHeight ("Hold notes lit while the pedal is down.", 420), 16 + line + 29);
    EXPECT_EQ (hintHeight ({}, 100), 0);
    EXPECT_EQ (hintHeight ("x", 10), juce::roundToInt (1.22f * 11.0f) + 6);
}

// Both parts are centred vertically in the row: (46 - 20) / 2 = 13 for the label and (46 - 30) / 2
// = 8 for the control.
TEST (OptionsRows, LabelAndControlShareANarrowRow)
{
    OptionsPageParts parts;
    juce::Label label;
    juce::Component control;
    placeLabelAndControl (parts, { 0, 0, 452, 46 }, label, 150, control, 200);
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (0, 13, 150, 20));
    EXPECT_EQ (control.getBounds(), juce::Rectangle<int> (150, 8, 200, 30));
    placeLabelAndControl (parts, { 0, 0, 300, 46 }, label, 150, control, 200);
    EXPECT_EQ (label.getWidth(), 150); // min (max (150, 100), 150)
    // The label keeps its 150 px and the control gets what is left, 300 - 150 = 150, instead of
    // the 200 it asked for.
    EXPECT_EQ (control.getWidth(), 150);
    // Each call adds its label and control again, even when they are already listed, so two calls
    // give four.
    EXPECT_EQ (parts.shown.size(), 4u);
}

// The press lands on the row's text area, which passes it to the switch. Counting the calls
// catches a switch that flips twice or reports twice.
TEST_F (OptionsFrameTest, APressOnAToggleRowsTextFlipsItsSwitchOnce)
{
    int calls = 0;
    bool last = false;
    panel->onSustainPedalChanged = [&] (bool on)
    {
        ++calls;
        last = on;
    };
    panel->showPage (4);
    // Stops the test before the next line indexes an empty list.
    ASSERT_FALSE (panel->page.toggleHits.empty());
    const auto hit = panel->page.toggleHits[0];
    ASSERT_EQ (hit.toggle, &panel->sustainSwitch);
    // The hit areas are in the content component's coordinates, so the press goes to content and
    // not to the panel.
    panel->content.mouseDown (mouseAt (panel->content, hit.bounds.getCentre()));
    EXPECT_EQ (calls, 1);
    EXPECT_TRUE (last);
    EXPECT_TRUE (panel->sustainSwitch.isOn());
}

// Calling an empty std::function throws, so the panel has to check a hook before using it. No hook
// is set here, and the display state must change all the same.
TEST_F (OptionsFrameTest, AHooklessPanelStillUpdatesItsOwnDisplay)
{
    panel->showPage (4);
    panel->holdLastChordSwitch.setOn (true, true);
    EXPECT_EQ (panel->page.toggleHits.size(), 5u);
    panel->startChordCapture();
    EXPECT_EQ (panel->chordCaptureState, OptionsPanel::captureListening);
    panel->doneButton.triggerClick();
    panel->revealLogButton.triggerClick();
    // The two clicks are still queued as messages; without this loop their handlers would not run
    // inside the test.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}

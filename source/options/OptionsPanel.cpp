/*
 * Runs the options window: a centred card with title strip, searchable sidebar, scrolling page and
 * footer, over a dimmed background. Layout starts in resized, which places the frame and calls
 * buildPage; that refills the shared page description, and paintPage and pagePressed then read it
 * to draw and to find the switch under a press. The sidebar keeps no list of its own: painting,
 * clicks and the Return key each run the search again from the stored query and scroll. Controls
 * are created once in the constructor and only shown, hidden or moved after that.
 */
#include "options/OptionsPanel.h"

#include "engine/Log.h"
#include "look/Fonts.h"
#include "options/OptionsInk.h"
#include "services/DesktopOpen.h"

#include <atomic>

namespace
{
// The card's full size, and the smallest it shrinks to in a small window (the page and the
// sidebar scroll; the window's own minimum is 660 x 480).
constexpr int optionsCardWidth = 760;
constexpr int optionsCardHeight = 560;
constexpr int smallestCardWidth = 600;
constexpr int smallestCardHeight = 400;
constexpr int cardMargin = 8;
// The sidebar's 208 pixels are the 188 of the search box plus 10 on either side.
constexpr int titleHeight = 42, footerHeight = 58, sidebarWidth = 208;
// Pages are laid out no narrower than at the full card; a narrower view scrolls sideways.
constexpr int narrowestPage = 540;
} // namespace

// Builds the controls of the pages, colours them, then makes the panel visible. That last step
// triggers visibilityChanged, which does the first page build, so it must come after the controls
// exist. The image path starts as an empty string rather than a null pointer because
// getImageBrowsePath dereferences it unchecked.
OptionsPanel::OptionsPanel() : imageBrowsePath (std::make_shared<const juce::String>())
{
    // The false keeps ownership of the content with the panel; the viewport must not delete it.
    viewport.setViewedComponent (&content, false);
    // The sideways bar shows only when the window is too narrow for a whole page.
    viewport.setScrollBarsShown (true, true);
    // buildPage is given the viewport's width less 12, which leaves room for this bar.
    viewport.setScrollBarThickness (10);
    addAndMakeVisible (viewport);

    // The button locks itself until finishUpdateCheck is called, so a second check cannot be
    // started from here while one is running.
    checkUpdatesButton.onClick = [this]
    {
        checkUpdatesButton.setEnabled (false);
        if (checkUpdatesButton.getButtonText() != "Checking...")
        {
            checkUpdatesButton.setButtonText ("Checking...");
            checkUpdatesButton.repaint();
        }
        if (onCheckForUpdates)
            onCheckForUpdates();
    };
    revealLogButton.onClick = [this] { revealLog(); };
    reportBugButton.onClick = [this]
    {
        if (onReportBug)
            onReportBug();
    };
    // Every control applied its change when it was made: both buttons only close.
    cancelButton.onClick = [this]
    {
        if (onDismiss)
            onDismiss();
    };
    doneButton.onClick = [this]
    {
        if (onDismiss)
            onDismiss();
    };
    doneButton.setVariant (0);
    // The update and bug report buttons start hidden because resized decides whether they are
    // shown.
    addChildComponent (checkUpdatesButton);
    addAndMakeVisible (revealLogButton);
    addChildComponent (reportBugButton);
    addAndMakeVisible (cancelButton);
    addAndMakeVisible (doneButton);

    buildDetectionControls();
    buildChordDefinitionControls();
    buildDevicesControls();
    buildMetronomeControls();
    buildRecordingControls();
    buildVideoControls();
    buildAppearanceControls();
    buildParticleControls();

    currentPage = 0;
    applyThemeColours();
    // Shown from the start, as a panel on its own is; its owner hides it while nobody sees it.
    setVisible (true);
}

void OptionsPanel::setUpSearchBox (juce::TextEditor& box)
{
    box.setMultiLine (false);
    box.setFont (uiFont (12.5f, 400));
    box.setJustification (juce::Justification::centredLeft);
    // The left indent of 26 keeps the text clear of the magnifier, which paintOverChildren draws
    // up to about 19 pixels into the box.
    box.setIndents (26, 6);
    box.onTextChange = [this] { searchTextChanged(); };
    box.onReturnKey = [this] { searchReturnPressed(); };
    // Clearing with true sends the change on to searchTextChanged, so the stored query and the
    // list are reset along with the text.
    box.onEscapeKey = [this] { searchBox->setText ({}, true); };
    box.setTextToShowWhenEmpty ("Search settings", optionsInk::slot (10));
    styleSearchBox();
}

void OptionsPanel::visibilityChanged()
{
    // The text fields go with the panel and come back with it (text kept): a live text field has
    // JUCE poll the mouse position through the window system, shown or not.
    if (isVisible())
    {
        gradientEditor.setNameFieldInUse (true);
        refreshPage();
        return;
    }
    // The query itself is held in searchQuery, so the sidebar's filter does not depend on the box
    // being there.
    searchBox.release();
    lessonCodeBox.release();
    gradientEditor.setNameFieldInUse (false);
}

// Cuts the links that hold plain pointers before the members go: the lists to their models, the
// device manager to this listener, the viewport to the content. Without it, one of them could
// reach an object already destroyed.
OptionsPanel::~OptionsPanel()
{
    definitionList.setModel (nullptr);
    if (deviceManager != nullptr)
        deviceManager->removeChangeListener (this);
    midiInputList.setModel (nullptr);
    sourceList.setModel (nullptr);
    viewport.setViewedComponent (nullptr, false);
}

// Per axis: a panel 1000 wide gives the full 760, one 700 wide gives 700 - 16 = 684, and one 500
// wide gives the smallest 600, placed at x = -50. Layout, painting and hit tests all start from
// this rectangle, so they stay aligned.
juce::Rectangle<int> OptionsPanel::cardBounds() const
{
    // Full size in a panel that holds it, else as large as a margin around it allows (never
    // below the smallest card, which is then centred and clipped).
    const auto fit = [] (int room, int full, int smallest)
    { return room >= full ? full : juce::jmax (smallest, room - 2 * cardMargin); };
    const int w = fit (getWidth(), optionsCardWidth, smallestCardWidth);
    const int h = fit (getHeight(), optionsCardHeight, smallestCardHeight);
    return { (getWidth() - w) / 2, (getHeight() - h) / 2, w, h };
}

juce::Point<int> OptionsPanel::cardOrigin() const
{
    return cardBounds().getPosition();
}

// The strip between title and footer; at the full card it is 560 - 42 - 58 = 460 high. resized
// also takes the viewport's top and height from it.
juce::Rectangle<int> OptionsPanel::sidebarBounds() const
{
    const auto card = cardBounds();
    return { card.getX(), card.getY() + titleHeight, sidebarWidth, card.getHeight() - titleHeight - footerHeight };
}

void OptionsPanel::setUpdateRowEnabled (bool enabled)
{
    updateRowEnabled = enabled;
    // Showing or hiding the update button moves the two buttons to its right, so the footer is
    // laid out again.
    resized();
}

void OptionsPanel::finishUpdateCheck (bool updateAvailable)
{
    checkUpdatesButton.setEnabled (true);
    checkUpdatesButton.setButtonText (updateAvailable ? "Update available" : "Check for updates");
    checkUpdatesButton.repaint();
}

void OptionsPanel::setImageBrowsePath (const juce::String& folder)
{
    // Publishes a new string in one atomic step instead of changing the old one, so a reader on
    // another thread gets either the old or the new path whole.
    std::atomic_store (&imageBrowsePath, std::make_shared<const juce::String> (folder));
}

juce::String OptionsPanel::getImageBrowsePath() const
{
    // The temporary shared pointer keeps the string alive until the return value has been copied,
    // even if a new path is stored meanwhile.
    return *std::atomic_load (&imageBrowsePath);
}

void OptionsPanel::revealLog()
{
    const auto log = logFile();
    // An empty path means there is no log file to show. A failed reveal is only written to the
    // log.
    if (log.getFullPathName().isEmpty())
        return;
    juce::String problem;
    if (! harmolux::revealFileOrFolder (log, problem, openerSearchPath))
        logMessage ("Options: could not reveal the log: " + problem);
}

//==============================================================================
void OptionsPanel::resized()
{
    const auto card = cardBounds();
    const int left = card.getX(), top = card.getY();
    // A hidden panel has released its search box in visibilityChanged, so layout must leave the
    // box alone then.
    if (isVisible())
        searchBox->setBounds (left + 10, top + 54, 188, 30);

    const int footerY = card.getBottom() - footerHeight + 12;
    doneButton.setBounds (card.getRight() - 108, footerY, 92, 34);
    cancelButton.setBounds (card.getRight() - 206, footerY, 88, 34);
    checkUpdatesButton.setVisible (updateRowEnabled);
    int revealX = left + 148;
    if (updateRowEnabled)
    {
        checkUpdatesButton.setBounds (left + 148, footerY, 168, 34);
        revealX = left + 148 + 168 + 8;
    }
    revealLogButton.setBounds (revealX, footerY, 108, 34);
    const int bugX = revealLogButton.getRight() + 8;
    reportBugButton.setBounds (bugX, footerY, 128, 34);
    // The bug button appears only if its 128 pixels fit with 8 before and 10 after. At the full
    // card the gap is 554 - 256 = 298 without the update button, so it shows; with it the gap is
    // 554 - 432 = 122, so it stays hidden.
    reportBugButton.setVisible (cancelButton.getX() - revealLogButton.getRight() >= 128 + 18);

    const auto body = sidebarBounds();
    viewport.setBounds (body.getRight(), body.getY(), card.getRight() - body.getRight(), body.getHeight());
    // At the full card this is 760 - 208 - 12 = 540, exactly the narrowest page, so no sideways
    // scrolling is needed.
    buildPage (viewport.getWidth() - 12);
}

// Rebuilds the current page from nothing: clears the description, lets the page's builder fill it,
// then applies visibility and size to the content.
void OptionsPanel::buildPage (int contentWidth)
{
    page.clear();
    const int width = juce::jmax (contentWidth, narrowestPage);
    // The area is far taller than a page needs. Builders take rows off its top, so its y
    // afterwards marks where the page ends. It starts at 80, below the heading that paintPage
    // draws between 24 and 64.
    juce::Rectangle<int> area (28, 80, juce::jmax (width - 56, 0), 19896);
    PageLayout layout (area, page);

    const auto& info = optionsPageTable()[(size_t) juce::jlimit (0, 11, currentPage)];
    pageTitle = info.title;
    pageBlurb = info.blurb;

    switch (currentPage)
    {
        case 0: buildDevicesPage (layout); break;
        case 1: buildMetronomePage (layout, area); break;
        case 2: buildRecordingPage (layout); break;
        case 3: buildVideoPage (layout, area); break;
        case 4: buildDetectionPage (layout, area); break;
        case 5: buildChordDefinitionsPage (layout, area); break;
        case 6: buildInterfacePage (layout, area); break;
        case 7: buildMeterGradientPage (layout, area); break;
        case 8: buildTextPage (layout, area); break;
        case 9: buildLayoutPage (layout, area); break;
        case 10: buildStatusBarPage (layout, area); break;
        case 11: buildAboutPage (layout, area); break;
        default: break; // the other pages' rows are added as their controls arrive
    }

    // This has to follow the builder, which fills page.shown. A control the builder did not list
    // is hidden, and that is how the previous page's controls disappear.
    for (auto* child : content.getChildren())
        child->setVisible (std::find (page.shown.begin(), page.shown.end(), child) != page.shown.end());
    // The content is at least as high as the viewport, so its background also covers the space
    // under a short page.
    content.setBounds (0, 0, width, juce::jmax (area.getY() + 24, viewport.getHeight()));
}

void OptionsPanel::refreshPage()
{
    // Resizing the content can move the view, so the position is noted before the rebuild and
    // restored after it.
    const auto position = viewport.getViewPosition();
    buildPage (content.getWidth());
    resized();
    viewport.setViewPosition (position);
    content.repaint();
}

// An id outside 0 to 11 is clamped to the nearest page. The view returns to the top, and the full
// repaint also moves the highlight in the sidebar.
void OptionsPanel::showPage (int pageId)
{
    currentPage = juce::jlimit (0, 11, pageId);
    viewport.setViewPosition (0, 0);
    resized();
    repaint();
}

// Painting code fetches its colours each time, but child components store theirs. They need
// setting again, and the page rebuild lets the builders restyle their labels.
void OptionsPanel::lookAndFeelChanged()
{
    applyThemeColours();
    refreshPage();
}

void OptionsPanel::styleSearchBox()
{
    using optionsInk::slot;
    auto* box = searchBox.find();
    if (box == nullptr)
        return;
    box->setColour (juce::TextEditor::backgroundColourId, slot (23));
    box->setColour (juce::TextEditor::outlineColourId, slot (24));
    box->setColour (juce::TextEditor::focusedOutlineColourId, slot (5));
    box->setColour (juce::TextEditor::textColourId, slot (3));
    // A text editor applies a new text colour only to text entered later, so what is already typed
    // is recoloured separately.
    box->applyColourToAllText (slot (3));
    // The hint's colour is passed together with its text, so a theme change has to set both again.
    box->setTextToShowWhenEmpty ("Search settings", slot (10));
}

void OptionsPanel::applyThemeColours()
{
    using optionsInk::slot;
    styleSearchBox();
    definitionList.setColour (juce::ListBox::backgroundColourId, slot (16));
    definitionList.setColour (juce::ListBox::outlineColourId, slot (14));
    definitionList.setOutlineThickness (1);
    emptyListLabel.setColour (juce::Label::textColourId, slot (13));
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, slot (30));
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::trackColourId, juce::Colours::transparentBlack);
    repaint();
}

//==============================================================================
std::vector<OptionsSidebarItem> OptionsPanel::search()
{
    // Paint, clicks and Return share this call, so a row is hit exactly where it was drawn. It
    // also writes the clamped value back to sidebarScroll.
    const auto o = cardOrigin();
    return searchOptionsPages (searchQuery, o.x, o.y, sidebarBounds().getHeight(), sidebarScroll);
}

void OptionsPanel::searchTextChanged()
{
    // searchOptionsPages compares against lower-case text and does not convert the query itself,
    // so that happens here. The scroll goes back to the top because the new list may be much
    // shorter.
    searchQuery = searchBox->getText().trim().toLowerCase();
    sidebarScroll = 0;
    repaint (sidebarBounds());
}

void OptionsPanel::searchReturnPressed()
{
    const auto items = search();
    // Return opens a page only when the query leaves exactly one; with none or several it does
    // nothing.
    if (countPageEntries (items) != 1)
        return;
    for (const auto& item : items)
        if (item.kind == 0)
            showPage (item.pageId);
}

void OptionsPanel::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.getEventRelativeTo (this).getPosition();
    // A press outside the card closes the window, as the footer buttons do.
    if (! cardBounds().contains (p))
    {
        if (onDismiss)
            onDismiss();
        return;
    }
    for (const auto& item : search())
        if (item.kind == 0 && item.bounds.contains (p))
        {
            // Pressing the current page's row is ignored; showPage would throw away its scroll
            // position.
            if (item.pageId != currentPage)
                showPage (item.pageId);
            return;
        }
}

void OptionsPanel::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (! sidebarBounds().contains (e.getEventRelativeTo (this).getPosition()))
        return;
    // The sum may leave the allowed range for a moment, and the search in the next paint clamps
    // it. A wheel step of 0.25 moves the list by 15 pixels.
    sidebarScroll += juce::roundToInt (wheel.deltaY * 60.0f);
    repaint (sidebarBounds());
}

//==============================================================================
void OptionsPanel::paint (juce::Graphics& g)
{
    using optionsInk::slot;
    const auto cardArea = cardBounds();
    const int left = cardArea.getX(), top = cardArea.getY(), cardWidth = cardArea.getWidth();
    const int footerY = cardArea.getBottom() - footerHeight;
    const auto card = cardArea.toFloat();
    {
        // The scrim shows only around the card and in its rounded corners: an opaque card fill
        // replaces every pixel inside, so blending the scrim there as well only costs time.
        juce::Graphics::ScopedSaveState scrimState (g);
        if (slot (0).isOpaque())
        {
            // Together the two rectangles leave out the whole card except its four 12 by 12
            // corners, where the scrim must show behind the rounding.
            g.excludeClipRegion (cardArea.reduced (12, 0));
            g.excludeClipRegion (cardArea.reduced (0, 12));
        }
        g.fillAll (juce::Colour (0xC8000000));
    }

    {
        juce::Graphics::ScopedSaveState clipState (g);
        juce::Path cardShape;
        cardShape.addRoundedRectangle (card, 12.0f);
        // The fills below are plain rectangles; this clip gives the card its round corners.
        g.reduceClipRegion (cardShape);
        g.setColour (slot (0));
        g.fillRect (card);

        // Title strip.
        g.setGradientFill (juce::ColourGradient (slot (39), 0.0f, (float) top, slot (31), 0.0f, (float) top + 42.0f, false));
        g.fillRect (left, top, cardWidth, titleHeight);
        g.setColour (juce::Colours::black);
        g.fillRect (left, top + titleHeight - 1, cardWidth, 1);
        const juce::uint32 dots[] = { 0xFFFF5F57, 0xFFFEBC2E, 0xFF28C840 };
        for (int i = 0; i < 3; ++i)
        {
            g.setColour (juce::Colour (dots[i]));
            g.fillEllipse ((float) (left + 14 + 20 * i), (float) (top + 15), 12.0f, 12.0f);
        }
        g.setColour (juce::Colour (0xFFC9C9D0));
        g.setFont (uiFont (13.0f, 600));
        g.drawText ("Options", left, top, cardWidth, titleHeight, juce::Justification::centred, false);

        // Sidebar.
        const auto sidebar = sidebarBounds();
        g.setColour (slot (16));
        g.fillRect (sidebar);
        g.setColour (slot (6));
        g.fillRect (left + sidebarWidth - 1, sidebar.getY(), 1, sidebar.getHeight());

        const auto items = search();
        if (items.empty())
        {
            g.setColour (slot (10));
            g.setFont (uiFont (12.0f, 400));
            g.drawText ("Nothing matches that.", left + 12, top + 98, 184, 18, juce::Justification::centredLeft, false);
        }
        {
            juce::Graphics::ScopedSaveState listClip (g);
            // Scrolled rows are cut off at 88, between the search box, which ends at 84, and the
            // first row at 96.
            g.reduceClipRegion (sidebar.getX(), top + 88, sidebar.getWidth(), sidebar.getBottom() - (top + 88));
            for (const auto& item : items)
            {
                const auto& b = item.bounds;
                if (item.kind == 1)
                {
                    g.setColour (slot (15));
                    g.setFont (uiMonoFont (10.0f, 500).withExtraKerningFactor (0.16f));
                    g.drawText (item.text.toUpperCase(), b, juce::Justification::centredLeft, false);
                    continue;
                }
                const bool current = item.pageId == currentPage;
                if (current)
                {
                    g.setColour (slot (36));
                    g.fillRoundedRectangle (b.toFloat(), 7.0f);
                    g.setColour (slot (5));
                    g.fillEllipse ((float) b.getX() + 11.0f, (float) b.getY() + (float) b.getHeight() / 2.0f - 2.5f, 5.0f, 5.0f);
                }
                g.setColour (slot (current ? 3 : 13));
                g.setFont (uiFont (13.0f, current ? 500 : 400));
                // The text starts 24 pixels in for each row, so it does not shift when the current
                // row gains its dot at 11 to 16.
                g.drawText (item.text, b.getX() + 24, b.getY(), b.getWidth() - 24, b.getHeight(),
                            juce::Justification::centredLeft, true);
            }
        }

        // Footer.
        g.setColour (slot (16));
        g.fillRect (left, footerY, cardWidth, footerHeight);
        g.setColour (slot (6));
        g.fillRect (left, footerY, cardWidth, 1);
        g.setColour (slot (10));
        g.setFont (uiMonoFont (11.0f, 400));
        g.drawText ("Harmolux v0.1.8", left + 16, footerY, 120, footerHeight, juce::Justification::centredLeft, false);
    }
    // The border is drawn after the clip is lifted, since the clip would cut off the outer half of
    // the line.
    g.setColour (slot (22));
    g.drawRoundedRectangle (card, 12.0f, 1.0f);
}

void OptionsPanel::paintOverChildren (juce::Graphics& g)
{
    // The magnifier sits in the search box's left indent, over the box's own background.
    const auto o = cardOrigin();
    g.setColour (optionsInk::slot (19));
    const juce::Point<float> centre ((float) o.x + 23.0f, (float) o.y + 68.0f);
    g.drawEllipse (centre.x - 4.0f, centre.y - 4.0f, 8.0f, 8.0f, 1.3f);
    // 2.8284 is 4 divided by the square root of 2, so the handle starts on the ring at 45 degrees.
    // Ring and handle together span about 64 to 74, centred on the box's middle at 69.
    g.drawLine (centre.x + 2.8284f, centre.y + 2.8284f, centre.x + 6.0284f, centre.y + 6.0284f, 1.3f);
}

void OptionsPanel::paintPage (juce::Graphics& g)
{
    using optionsInk::slot;
    g.fillAll (slot (0));
    const int cw = content.getWidth(), ch = content.getHeight();
    // The title gets 22 pixels, or less in very low content: a height of 60 leaves 12. The limits
    // at zero keep the heights from going negative.
    const int titleHeight = juce::jmax (0, juce::jmin (ch - 48, 22));
    g.setColour (slot (3));
    g.setFont (uiFont (17.0f, 600));
    g.drawText (pageTitle, 28, 24, cw - 56, titleHeight, juce::Justification::centredLeft, true);
    g.setColour (slot (10));
    g.setFont (uiFont (12.5f, 400));
    g.drawText (pageBlurb, 28, 24 + titleHeight, cw - 56, juce::jmax (0, juce::jmin (18, ch - 24 - titleHeight)),
                juce::Justification::centredLeft, true);

    for (const auto& card : page.cards)
    {
        const auto b = card.bounds.toFloat();
        g.setColour (slot (16));
        g.fillRoundedRectangle (b, 10.0f);
        // Half a pixel inward puts the one pixel line wholly inside the card.
        g.setColour (slot (14));
        g.drawRoundedRectangle (b.reduced (0.5f), 10.0f, 1.0f);
        if (card.title.isNotEmpty())
        {
            g.setColour (slot (10));
            g.setFont (uiMonoFont (10.0f, 500).withExtraKerningFactor (0.16f));
            g.drawText (card.title.toUpperCase(), card.bounds.getX() + 16, card.bounds.getY() + 12, card.bounds.getWidth() - 32,
                        14, juce::Justification::centredLeft, true);
        }
        g.setColour (slot (2));
        for (auto y : card.dividers)
            g.fillRect (card.bounds.getX() + 16, y, card.bounds.getWidth() - 32, 1);
    }

    for (const auto& block : page.textBlocks)
    {
        const auto& b = block.bounds;
        // Kind 0 is a row's title with an optional body, kind 1 a note beside an accent bar, and
        // other kinds a boxed callout with a dot.
        if (block.kind == 0)
        {
            const int titleH = juce::jmax (0, juce::jmin (b.getHeight() - 13, 16));
            g.setColour (slot (3));
            g.setFont (uiFont (13.5f, 500));
            g.drawText (block.title, b.getX(), b.getY() + 13, b.getWidth(), titleH, juce::Justification::topLeft, true);
            if (block.body.isNotEmpty())
            {
                // In a block 60 high the title takes 16 and the body starts 32 down, with 28 left.
                // In one 20 high the title shrinks to 7, the gap to 0, and the body gets no
                // height.
                const int bodyY = b.getY() + 13 + titleH + juce::jmin (3, juce::jmax (0, b.getBottom() - (b.getY() + 13 + titleH)));
                g.setColour (slot (19));
                g.setFont (uiFont (12.0f, 400));
                g.drawFittedText (block.body, b.getX(), bodyY, b.getWidth(), juce::jmax (0, b.getBottom() - bodyY),
                                  juce::Justification::topLeft, 20, 1.0f);
            }
        }
        else if (block.kind == 1)
        {
            g.setColour (slot (5).withMultipliedAlpha (0.55f));
            g.fillRoundedRectangle ((float) b.getX(), (float) b.getY() + 2.0f, 2.0f, (float) juce::jmax (0, b.getHeight() - 4), 1.0f);
            g.setColour (slot (13));
            g.setFont (uiFont (12.0f, 400));
            g.drawFittedText (block.body, b.getX() + 12, b.getY() + 12, b.getWidth() - 12, b.getHeight() - 12,
                              juce::Justification::topLeft, 20, 1.0f);
        }
        else
        {
            g.setColour (slot (17).withMultipliedAlpha (0.55f));
            g.fillRoundedRectangle (b.toFloat(), 9.0f);
            g.setColour (slot (14));
            g.drawRoundedRectangle (b.toFloat().reduced (0.5f), 9.0f, 1.0f);
            g.setColour (slot (5));
            g.fillEllipse ((float) b.getX() + 15.0f, (float) b.getY() + 18.0f, 6.0f, 6.0f);
            g.setColour (slot (13));
            g.setFont (uiFont (12.0f, 400));
            g.drawFittedText (block.body, b.getX() + 32, b.getY() + 13, b.getWidth() - 47, b.getHeight() - 26,
                              juce::Justification::topLeft, 20, 1.0f);
        }
    }

    // These pages draw parts of their own on top of the cards. The numbers are page ids from the
    // options table and must change with it.
    if (currentPage == 5)
        paintChordCaptureCard (g);
    if (currentPage >= 6 && currentPage <= 8)
        paintSwatchPages (g);
    if (currentPage == 10)
        paintStatusBarPreview (g);
}

// The whole row acts as the switch's target, not just the switch. The press passes true to setOn,
// while code that only loads a state passes false.
void OptionsPanel::pagePressed (juce::Point<int> position)
{
    for (const auto& hit : page.toggleHits)
        if (hit.toggle != nullptr && hit.bounds.contains (position))
        {
            hit.toggle->setOn (! hit.toggle->isOn(), true);
            return;
        }
}

void OptionsPanel::Content::paint (juce::Graphics& g)
{
    panel.paintPage (g);
}

void OptionsPanel::Content::mouseDown (const juce::MouseEvent& e)
{
    // Only presses on the content's own surface count. swatchPagePressed gets them first, and the
    // toggle rows are tried only if it returns false.
    if (e.eventComponent == this && ! panel.swatchPagePressed (e))
        panel.pagePressed (e.getPosition());
}

// The Status bar page with its live preview, and the About page with support, privacy and the
// acknowledgements.

#include "options/OptionsPanel.h"

#include "engine/Log.h"
#include "look/Fonts.h"
#include "options/OptionsInk.h"
#include "options/OptionsLabels.h"
#include "services/DesktopOpen.h"

namespace
{
// The name is the row's label, the tag is painted beside the switch and the sample goes into the
// preview. Only the sample is decoded as UTF-8, so the other two must stay plain ASCII.
struct StatusItemText
{
    const char* name;
    const char* tag;
    const char* sample;
};

// The position in this table is the item's index throughout: for the switches, the labels, the
// stored rows, the array passed to setStatusBarOptions() and the number given to
// onStatusBarItemChanged. Moving an entry changes what each of them means.
const StatusItemText statusItemTexts[7] = {
    { "Record", "BUTTON", "\xe2\x97\x8f Record \xe2\x96\xbe" },
    { "Grab clip", "CLIP", "Grab clip" },
    { "Sustain", "PEDAL", "Sustain" },
    { "MIDI in", "INDICATOR", "\xe2\x97\x8f MIDI in" },
    { "Key", "PICKER", "Key \xe2\x96\xbe" },
    { "Metronome", "TEMPO", "Tap 120 \xe2\x97\x8b\xe2\x97\x8f" },
    { "Player", "MIDI FILE", "\xe2\x96\xb6 1:03 / 3:24" },
};

const char* const statusBarBlurb = "The slim readout above the keyboard.";
const char* const aboutShareBlurb = "Sends anonymous usage events (features used, crashes) to help improve Harmolux. They "
                                    "never include your audio, MIDI or layouts.";
const char* const aboutShareOffBlurb = "Usage reporting is off in this build: no usage service is configured, so nothing "
                                       "is ever sent.";

/** The acknowledgements as this build ships them. */
juce::String aboutAcknowledgements()
{
    return juce::String::fromUTF8 (
        "Electric pianos (CP80, Wurlitzer EP200, Pianet T) rendered from FluidR3_GM by Frank Wen (MIT)\n"
        "SFZ playback: Harmolux's own SFZ engine\n"
        "Fonts: IBM Plex + Bravura & Petaluma (SIL Open Font License 1.1)\n"
        "Also includes JUCE, the VST3 SDK and others.");
}
} // namespace

//==============================================================================
void OptionsPanel::buildStatusBarPage (PageLayout& layout, juce::Rectangle<int>& area)
{
    styleOwnPageLabels();
    const int w = area.getWidth() - 32;
    layout.beginSection ({});
    layout.addToggleRow (layout.nextRow (toggleRowHeight (statusBarBlurb, w)), "Show status bar", statusBarBlurb,
                         statusBarSwitch);
    layout.endSection();

    // The item rows stay on the page while the bar is hidden and are only dimmed, so the choice
    // remains readable.
    const float opacity = statusBarShown ? 1.0f : 0.45f;
    layout.beginSection ("Shown items");
    for (size_t i = 0; i < 7; ++i)
    {
        const auto row = layout.nextRow (42);
        // Kept for paintStatusBarPreview(), which paints the tags at these places, so the tags
        // follow the last build of the page.
        statusItemRows[i] = { row.getX(), row.getY(), row.getWidth(), 42 };
        statusItemSwitches[i].setAlpha (opacity);
        statusItemLabels[i].setAlpha (opacity);
        page.showOnPage (statusItemSwitches[i], { row.getRight() - 38, row.getY() + 10, 38, 21 });
        const int labelSpace = row.getWidth() - 38;
        // The label keeps its width of 140 even when less room is left and moves left by half of
        // what is missing: with 100 pixels free it starts 20 before the row's edge.
        const int labelX = labelSpace < 140 ? row.getX() + (labelSpace - 140) / 2 : row.getX();
        page.showOnPage (statusItemLabels[i], { labelX, row.getY() + 11, 140, 20 });
    }
    layout.endSection();

    // The gap makes room for the "PREVIEW" caption, which is painted 16 pixels above the stored
    // rectangle.
    area.removeFromTop (2 + 18);
    statusPreviewArea = { area.getX(), area.getY(), area.getWidth(), 36 };
    area.removeFromTop (36 + 4);
}

// Joins the samples of the switched-on items in table order, with four spaces between them: Grab
// clip and Sustain alone give "Grab clip    Sustain". With no item on, the text is empty.
juce::String OptionsPanel::statusPreviewText() const
{
    juce::StringArray samples;
    for (size_t i = 0; i < 7; ++i)
        if (statusItemSwitches[i].isOn())
            samples.add (juce::String::fromUTF8 (statusItemTexts[i].sample));
    return samples.joinIntoString ("    ");
}

// Reads the switches directly instead of a stored copy, so repainting the content is enough to
// bring the tags and the preview up to date after a change.
void OptionsPanel::paintStatusBarPreview (juce::Graphics& g)
{
    using optionsInk::slot;
    const float b = statusBarShown ? 1.0f : 0.45f;
    g.setFont (uiMonoFont (10.0f, 500).withExtraKerningFactor (0.08f));
    for (size_t i = 0; i < 7; ++i)
    {
        const auto& row = statusItemRows[i];
        // A rectangle is empty until the page has been built, and also when the row had no width
        // left.
        if (row.isEmpty())
            continue;
        const float a = statusItemSwitches[i].isOn() ? 1.0f : 0.5f;
        // Both reasons for dimming multiply: an item that is off while the bar is hidden is drawn
        // at 0.5 x 0.45 = 0.225 of the ink's alpha.
        g.setColour (slot (15).withMultipliedAlpha (a * b));
        // The 50 pixels left out hold the switch, 38 wide, and a gap of 12.
        g.drawText (statusItemTexts[i].tag, row.getX(), row.getY(), row.getWidth() - 50, row.getHeight(),
                    juce::Justification::centredRight, false);
    }
    if (statusPreviewArea.isEmpty())
        return;
    const auto& p = statusPreviewArea;
    g.setColour (slot (10));
    g.setFont (uiMonoFont (10.0f, 500).withExtraKerningFactor (0.16f));
    g.drawText ("PREVIEW", p.getX(), p.getY() - 16, 200, 14, juce::Justification::centredLeft, false);
    g.setColour (slot (16));
    g.fillRoundedRectangle (p.toFloat(), 8.0f);
    g.setColour (slot (14));
    // Pulled in by half a pixel so the outline, one pixel wide, falls inside the filled shape
    // instead of straddling its edge.
    g.drawRoundedRectangle (p.toFloat().reduced (0.5f), 8.0f, 1.0f);
    const juce::Rectangle<int> text (p.getX() + 14, p.getY(), p.getWidth() - 28, p.getHeight());
    if (statusBarShown)
    {
        g.setColour (slot (13));
        g.setFont (uiFont (12.0f, 400));
        g.drawText (statusPreviewText(), text, juce::Justification::centredLeft, true);
        g.setColour (slot (15));
        g.setFont (uiMonoFont (10.0f, 500).withExtraKerningFactor (0.1f));
        g.drawText ("LIVE", text, juce::Justification::centredRight, false);
    }
    else
    {
        g.setColour (slot (10));
        g.setFont (uiMonoFont (11.0f, 400));
        g.drawText (juce::String::fromUTF8 ("Status bar hidden \xe2\x80\x94 more room for widgets"), text,
                    juce::Justification::centredLeft, true);
    }
}

// Hiding the bar disables the item switches but leaves their on and off values alone, so the same
// selection is there when the bar is shown again.
void OptionsPanel::setStatusBarOptions (bool shown, const std::array<bool, 7>& items)
{
    statusBarShown = shown;
    statusBarSwitch.setOn (shown, false);
    for (size_t i = 0; i < 7; ++i)
    {
        statusItemSwitches[i].setOn (items[i], false);
        statusItemSwitches[i].setEnabled (shown);
    }
    if (currentPage == 10)
        refreshPage();
    content.repaint();
}

//==============================================================================
juce::File OptionsPanel::locateThirdPartyNotices (const juce::File& programFile)
{
    // An empty file stands for the running executable; a given one makes the search start from
    // that program's folder instead.
    const auto program = programFile.getFullPathName().isNotEmpty()
                             ? programFile
                             : juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    const auto folder = program.getParentDirectory();
    const juce::String name ("THIRD-PARTY-NOTICES.txt");
    // The first existing file wins: the Resources folder beside the program's own folder, as in a
    // macOS bundle, then the program's folder, then the shared documentation. A program in
    // /usr/bin would look in /usr/share/doc/harmolux last. If none exists, the result is an empty
    // file.
    for (const auto& candidate : { folder.getParentDirectory().getChildFile ("Resources").getChildFile (name),
                                   folder.getChildFile (name),
                                   folder.getParentDirectory().getChildFile ("share/doc/harmolux").getChildFile (name) })
        if (candidate.existsAsFile())
            return candidate;
    return {};
}

void OptionsPanel::openThirdPartyNotices()
{
    // Searched again at the click, because the file may have gone since the page was built; in
    // that case the click does nothing. A failure to open it is only logged.
    const auto notices = locateThirdPartyNotices (noticesProgramFile);
    if (notices.getFullPathName().isEmpty() || notices.isDirectory() || ! notices.existsAsFile())
        return;
    // Opened through the desktop opener with the path as one argument, never through a shell.
    juce::String problem;
    if (! harmolux::openWithDesktop (notices, problem, openerSearchPath))
        logMessage ("Options: could not open the third-party notices: " + problem);
}

void OptionsPanel::setShareUsageData (bool on, bool serviceAvailable)
{
    // Stored before the refresh, because buildAboutPage() picks the blurb from it. Without a
    // service the switch shows off whatever the wish was, and it is disabled and dimmed.
    usageServiceAvailable = serviceAvailable;
    shareUsageSwitch.setOn (on && serviceAvailable, false);
    shareUsageSwitch.setEnabled (serviceAvailable);
    shareUsageSwitch.setAlpha (serviceAvailable ? 1.0f : 0.45f);
    refreshPage();
}

void OptionsPanel::setUpdateNote (const juce::String& text)
{
    // An unchanged note returns early and spares a rebuild. A changed one needs the rebuild
    // because the Updates card exists only while the text is not empty.
    if (updatesLabel.getText() == text)
        return;
    updatesLabel.setText (text, juce::dontSendNotification);
    refreshPage();
}

// Trims the area directly between cards as well as through the layout, so both have to work on the
// same rectangle. The cards from Privacy on move up or down with what the blurb, the update note
// and the notices button need.
void OptionsPanel::buildAboutPage (PageLayout& layout, juce::Rectangle<int>& area)
{
    styleOwnPageLabels();
    const int w = area.getWidth() - 32;
    area.removeFromTop (8);
    layout.beginSection ("Support");
    page.showOnPage (supportLabel, layout.nextRowWithoutDivider (40));
    {
        const auto row = layout.nextRowWithoutDivider (38);
        page.showOnPage (aboutBugButton, { row.getX(), row.getY(), juce::jmin (row.getWidth(), 160), 34 });
    }
    layout.endSection();

    area.removeFromTop (8);
    layout.beginSection ("Privacy");
    {
        // The wording is chosen before the row is taken, as the two blurbs can wrap to different
        // heights.
        const juce::String blurb (usageServiceAvailable ? aboutShareBlurb : aboutShareOffBlurb);
        layout.addToggleRow (layout.nextRow (toggleRowHeight (blurb, w)), "Share usage data", blurb, shareUsageSwitch);
    }
    layout.endSection();

    if (updatesLabel.getText().isNotEmpty())
    {
        area.removeFromTop (8);
        layout.beginSection ("Updates");
        page.showOnPage (updatesLabel, layout.nextRowWithoutDivider (40));
        layout.endSection();
    }

    area.removeFromTop (8);
    layout.beginSection ("Acknowledgments");
    page.showOnPage (acknowledgementsLabel, layout.nextRowWithoutDivider (96));
    // The disk is searched on every build of the page. Without the file neither the button nor its
    // row is added, and the card is 38 pixels shorter.
    const auto notices = locateThirdPartyNotices (noticesProgramFile);
    if (notices.existsAsFile())
    {
        const auto row = layout.nextRowWithoutDivider (38);
        page.showOnPage (noticesButton, { row.getX(), row.getY(), juce::jmin (row.getWidth(), 190), 34 });
    }
    layout.endSection();
}

//==============================================================================
// Controls of both pages; called from the appearance controls' builder so the constructor
// stays one call.
namespace
{
void statusAboutTextLabel (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (uiFont (12.0f, 400));
    label.setJustificationType (juce::Justification::topLeft);
    // Clicks fall through to the component behind, so these labels act as plain text.
    label.setInterceptsMouseClicks (false, false);
    setOptionsLabelInk (label, 13);
}
} // namespace

// Creates the starting state, with the bar and its seven items switched on, and connects the
// handlers. The controls are added hidden and appear once their page places them.
void OptionsPanel::buildStatusAboutControls()
{
    statusBarSwitch.setOn (true, false);
    statusBarSwitch.onChange = [this] (bool on)
    {
        // Set before the refresh, since buildStatusBarPage() reads it for the dimming.
        statusBarShown = on;
        refreshPage();
        for (size_t i = 0; i < 7; ++i)
        {
            // The page build sets only the alpha, so the switches have to be enabled or disabled
            // here.
            statusItemSwitches[i].setEnabled (on);
            statusItemSwitches[i].setAlpha (on ? 1.0f : 0.45f);
            statusItemLabels[i].setAlpha (on ? 1.0f : 0.45f);
        }
        content.repaint();
        if (onStatusBarVisibleChanged)
            onStatusBarVisibleChanged (on);
    };
    content.addChildComponent (statusBarSwitch);
    for (size_t i = 0; i < 7; ++i)
    {
        statusItemSwitches[i].setOn (true, false);
        // The index is captured by value, so each switch keeps its own number after the loop has
        // ended. The repaint updates the tag's dimming and the preview text.
        statusItemSwitches[i].onChange = [this, i] (bool on)
        {
            content.repaint();
            if (onStatusBarItemChanged)
                onStatusBarItemChanged ((int) i, on);
        };
        auto& label = statusItemLabels[i];
        label.setText (statusItemTexts[i].name, juce::dontSendNotification);
        label.setFont (uiFont (13.0f, 500));
        label.setJustificationType (juce::Justification::centredLeft);
        label.setInterceptsMouseClicks (false, false);
        // Removes the label's default inner margin, so the name starts exactly at the row's left
        // edge.
        label.setBorderSize ({});
        setOptionsLabelInk (label, 13);
        content.addChildComponent (statusItemSwitches[i]);
        content.addChildComponent (label);
    }

    statusAboutTextLabel (supportLabel, "Something not working? Tell us from here - the report includes the app version "
                                        "and a recent log so we can reproduce it.");
    statusAboutTextLabel (acknowledgementsLabel, aboutAcknowledgements());
    statusAboutTextLabel (updatesLabel, {});
    aboutBugButton.setVariant (1);
    noticesButton.setVariant (1);
    aboutBugButton.onClick = [this]
    {
        if (onReportBug)
            onReportBug();
    };
    noticesButton.onClick = [this] { openThirdPartyNotices(); };
    shareUsageSwitch.onChange = [this] (bool on)
    {
        if (onShareUsageChanged)
            onShareUsageChanged (on);
    };
    for (auto* c : std::initializer_list<juce::Component*> { &supportLabel, &acknowledgementsLabel, &updatesLabel, &aboutBugButton,
                                                             &noticesButton, &shareUsageSwitch })
        content.addChildComponent (*c);
}

/*
 * Tests the status bar and its controls without an editor or an audio thread. The fixture attaches
 * a metronome engine and a MIDI file player to a bar, and the tests write the player's fields
 * themselves, send mouse events to the handlers and read back the request flags, layout areas,
 * texts and pixels. Nothing here serves the player's requests, so a flag that was raised stays up
 * until the test clears it. Menus are built and walked, and their results passed in by hand,
 * without being opened. File and drag actions go through callbacks that the tests replace, except
 * in the external drag test.
 */
#include "editor/StatusBar.h"

#include "canvas/CanvasTestSupport.h"
#include "look/LookTestSupport.h"
#include "look/TextMetrics.h"
#include "midi/MetronomeEngine.h"
#include "midi/MidiFilePlayer.h"
#include "support/HangGuard.h"
#include "support/TestSupport.h"
#include "theory/KeySpelling.h"
#include "theory/NoteNames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numeric>

using harmolux::test::leftButton;
using harmolux::test::mouseEventAt;

namespace
{
// Gives each test a new bar, engine and player. The bar is created after the base set-up and
// destroyed before the base tear-down, while the engine and the player it was attached to still
// exist.
class StatusBarTest : public looktest::LookTest
{
protected:
    void SetUp() override
    {
        LookTest::SetUp();
        bar = std::make_unique<StatusBar>();
        bar->attachMetronome (&engine);
        bar->attachPlayer (&player);
        bar->setSize (1265, 48);
    }
    void TearDown() override
    {
        bar.reset();
        LookTest::TearDown();
    }

    /** A song the strip can show without loading a file: n bars of one second each. */
    void fakeSong (int bars, double length)
    {
        // Bars are spread evenly over the length, so 8 bars in 16 seconds start at 0, 2, 4 and so
        // on up to 14.
        auto times = std::make_shared<std::vector<float>>();
        for (int i = 0; i < bars; ++i)
            times->push_back ((float) i * (float) (length / juce::jmax (1, bars)));
        player.sharedBarTimes = times;
        player.songLengthSeconds = length;
        // The bar is told separately that there is a song; filling in the player's fields does not
        // show the strip by itself.
        bar->setPlayerHasSong (true);
    }

    // Which items the bar shows at its present width and state, taken as a snapshot so that two
    // widths can be compared.
    struct Shown
    {
        bool record, grab, sustain, midi, key, metronome, transport;
    };
    Shown shown() const
    {
        // MIDI and key are areas of the bar and not child components, so an empty rectangle means
        // that they are hidden.
        return { bar->getRecordControl().isVisible(), bar->getGrabButton().isVisible(), bar->getSustainButton().isVisible(),
                 ! bar->getMidiInArea().isEmpty(), ! bar->getKeyArea().isEmpty(), bar->getMetronomeBar()->isVisible(),
                 bar->getTransportBar()->isVisible() };
    }

    // Paints the bar with its children into a transparent image, so pixels can be checked without
    // a window.
    juce::Image render()
    {
        juce::Image image (juce::Image::ARGB, bar->getWidth(), bar->getHeight(), true);
        juce::Graphics g (image);
        bar->paintEntireComponent (g, true);
        return image;
    }

    // Declared ahead of the bar so that members are destroyed in the right order even if TearDown
    // did not reset it.
    MetronomeEngine engine;
    MidiFilePlayer player;
    std::unique_ptr<StatusBar> bar;
};

TEST_F (StatusBarTest, ItemsDropInTheFixedOrderAndRecordAndTransportStay)
{
    fakeSong (8, 16.0);
    bar->setSize (1400, 48);
    auto s = shown();
    EXPECT_TRUE (s.record && s.grab && s.sustain && s.midi && s.key && s.metronome && s.transport);

    std::vector<juce::String> dropped;
    // Narrows the bar two pixels at a time and notes an item when it was there at the last width
    // and is gone at this one. An item that came back and went again would be listed twice, so the
    // comparison also proves that each goes once. Two items lost in the same step are listed in
    // table order, which is the expected order.
    for (int w = 1400; w >= 100; w -= 2)
    {
        bar->setSize (w, 48);
        const auto now = shown();
        const std::pair<const char*, std::pair<bool, bool>> items[] = {
            { "metronome", { s.metronome, now.metronome } }, { "grab", { s.grab, now.grab } },
            { "midi", { s.midi, now.midi } },                  { "sustain", { s.sustain, now.sustain } },
            { "key", { s.key, now.key } },
        };
        for (const auto& [name, change] : items)
            if (change.first && ! change.second)
                dropped.push_back (name);
        EXPECT_TRUE (now.record) << w;
        EXPECT_TRUE (now.transport) << w;
        s = now;
    }
    EXPECT_EQ (dropped, (std::vector<juce::String> { "metronome", "grab", "midi", "sustain", "key" }));

    // No song, or the Player item off: no strip, the content starts at the top, no transport.
    bar->setSize (1265, 48);
    // Without the strip its 6 pixels are given back, so the key area starts at y = 0.
    bar->setItemVisible (StatusBar::playerItem, false);
    EXPECT_TRUE (bar->getSeekStrip().isEmpty());
    EXPECT_FALSE (bar->getTransportBar()->isVisible());
    EXPECT_EQ (bar->getKeyArea().getY(), 0);
    bar->setItemVisible (StatusBar::playerItem, true);
    // An index outside the items must change nothing, which the full-width strip below confirms.
    bar->setItemVisible (7, false); // outside the items: ignored
    bar->setItemVisible (-1, false);
    EXPECT_EQ (bar->getSeekStrip(), juce::Rectangle<int> (0, 0, 1265, 6));
}

TEST_F (StatusBarTest, AMessageThatDoesNotFitLeavesOnlyRecordTransportAndMessage)
{
    fakeSong (8, 16.0);
    // Wide enough for every item, with too little left for a message.
    int width = 600;
    // Looks for the narrowest width that holds everything. The metronome is the first item to
    // drop, so once it shows, the others fit as well, and little room is left over.
    for (; width < 2000; width += 2)
    {
        bar->setSize (width, 48);
        if (shown().metronome && shown().key)
            break;
    }
    // 20 repeats of 13 characters make 260, far more than the remaining room.
    bar->showMessage (juce::String::repeatedString ("long message ", 20));
    const auto s = shown();
    EXPECT_TRUE (s.record && s.transport);
    EXPECT_FALSE (s.grab || s.sustain || s.midi || s.key || s.metronome);
    // With the items hidden there is no separator, reported as -1.
    EXPECT_EQ (bar->getSeparatorX(), -1);
    EXPECT_FALSE (bar->getMessageArea().isEmpty());
    EXPECT_GE (bar->getMessageArea().getX(), bar->getTransportBar()->getRight());

    // The width has not changed, so the items come back purely because the message is gone.
    bar->messageExpired();
    EXPECT_TRUE (shown().metronome);
}

TEST_F (StatusBarTest, LongMessagesKeepTheirEndAndGoStandsEightPixelsRight)
{
    // createTempFile just picks an unused name, so the folder can be created under it.
    auto folder = juce::File::createTempFile ("saved");
    folder.createDirectory();
    auto clip = folder.getChildFile ("a rather long folder name for a clip").getChildFile ("clip 2026-12-14 take.wav");
    // Creates the missing parent folder along with the file.
    clip.create();
    bar->setSize (700, 48);
    bar->showSavedMessage (clip.getFullPathName(), 0);
    EXPECT_EQ (bar->getMessage(), "Saved to " + clip.getFullPathName());
    const auto elided = bar->getElidedMessage();
    ASSERT_TRUE (elided.isNotEmpty());
    // The temporary folder's path differs between machines, so the message may fit whole. The cut
    // is checked only when there is one.
    if (elided != bar->getMessage())
    {
        EXPECT_TRUE (elided.startsWith (juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6"))));
        // Drops the leading ellipsis, one character, and what is left must be the true end of the
        // message.
        EXPECT_TRUE (bar->getMessage().endsWith (elided.substring (1)));
    }
    EXPECT_TRUE (bar->getRevealButton().isVisible());
    EXPECT_EQ (bar->getRevealButton().getX(), bar->getMessageArea().getRight() + 8);

    // The elision itself: "…" and the end, never the beginning.
    const auto font = uiFont (12.5f, 500);
    const auto text = juce::String ("/home/player/Music/Harmolux/clips/very/deep/folder/take.wav");
    for (const int width : { 40, 120, 250 })
    {
        const auto e = StatusBar::elideStart (text, font, width);
        EXPECT_TRUE (text.endsWith (e.substring (1))) << e;
        // Half a pixel is allowed for rounding in the text measurement.
        EXPECT_LE (glyphRunWidth (font, e), (float) width + 0.5f) << e;
    }
    // Text that fits comes back unchanged, without an ellipsis.
    EXPECT_EQ (StatusBar::elideStart ("short", font, 200), "short");

    // A saved-file message for three files names the first and counts the rest.
    bar->showSavedMessage ("/tmp/a.wav", 2);
    EXPECT_EQ (bar->getMessage(), "Saved to /tmp/a.wav +2 stems");
    bar->showSavedMessage ({}, 0); // ignored
    EXPECT_EQ (bar->getMessage(), "Saved to /tmp/a.wav +2 stems");
    folder.deleteRecursively();
}

TEST_F (StatusBarTest, MessagesLastEightSecondsFromTheLastOne)
{
    bar->showMessage ("first");
    EXPECT_TRUE (bar->isMessageTimerRunning());
    bar->showSavedMessage ("/tmp/x.wav", 0);
    EXPECT_TRUE (bar->getRevealButton().isVisible());
    EXPECT_TRUE (bar->isMessageTimerRunning());
    // Called directly, so the test need not wait for the timer. It clears the text, the saved path
    // and the reveal button together and stops the timer.
    bar->messageExpired();
    EXPECT_FALSE (bar->isMessageTimerRunning());
    EXPECT_TRUE (bar->getMessage().isEmpty());
    EXPECT_TRUE (bar->getSavedPath().isEmpty());
    EXPECT_FALSE (bar->getRevealButton().isVisible());
    // An empty message must not start the timer for nothing.
    bar->showMessage ({}); // ignored
    EXPECT_FALSE (bar->isMessageTimerRunning());
}

TEST_F (StatusBarTest, SeekStripFractionAndBarLineThinning)
{
    bar->setSize (500, 48);
    // The x values follow from the share of the song: bar 10 of 1000 on 500 pixels is at 5, and
    // bar 1 of 50 is at 10. With length zero there are no lines, so the -1 is never compared.
    struct Case
    {
        int bars;
        double length;
        size_t lines;
        int firstLineX;
    };
    // 1000 bars on 500 px: every tenth (bars 10, 20 .. 990); 50 bars: every bar but the first.
    for (const auto& c : { Case { 1000, 1000.0, 99, 5 }, Case { 50, 50.0, 49, 10 }, Case { 10, 0.0, 0, -1 } })
    {
        SCOPED_TRACE (c.bars);
        fakeSong (c.bars, c.length);
        const auto xs = bar->barLineXs();
        EXPECT_EQ (xs.size(), c.lines);
        if (! xs.empty())
        {
            EXPECT_EQ (xs.front(), c.firstLineX);
        }
    }

    fakeSong (4, 100.0);
    struct Position
    {
        double seconds;
        double fraction;
    };
    for (const auto& p : { Position { 25.0, 0.25 }, Position { -3.0, 0.0 }, Position { 500.0, 1.0 },
                           Position { std::nan (""), 0.0 }, Position { INFINITY, 0.0 } })
    {
        // Finite positions are clamped into 0 to 1, so 500 of 100 seconds gives 1. NaN and
        // infinity give 0 instead, so a bad position shows the start and not the end.
        player.publishedPosition = p.seconds;
        EXPECT_DOUBLE_EQ (bar->seekFraction(), p.fraction) << p.seconds;
    }

    // Zero length: an empty strip with the playhead at x = -1 (its second pixel at 0).
    fakeSong (0, 0.0);
    // The list of bar times may be null as well as empty, and painting has to cope with that.
    player.sharedBarTimes.reset();
    player.publishedPosition = 10.0;
    const auto image = render();
    EXPECT_EQ (image.getPixelAt (0, 3).getARGB(), 0xFFFFFFFFu);
    EXPECT_NE (image.getPixelAt (1, 3).getARGB(), 0xFFFFFFFFu);
    // The position is 10 seconds, but with no length there is no played part to fill.
    EXPECT_NE (image.getPixelAt (250, 3).getARGB(), juce::Colour (themePalette().accent).getARGB());
}

TEST_F (StatusBarTest, PressesInTheTopTenPixelsScrubAndTheReleaseRetriggers)
{
    fakeSong (4, 100.0);
    bar->setSize (1000, 48);
    player.playing = true;

    // The strip is 6 pixels high but takes presses down to y = 9, which makes it easier to hit; y
    // = 10 belongs to the items below.
    struct Case
    {
        int y;
        bool scrubs;
    };
    for (const auto& c : { Case { 9, true }, Case { 0, true }, Case { 10, false }, Case { 30, false } })
    {
        SCOPED_TRACE (c.y);
        // Reset for each case, because the flags of the previous press are still set.
        player.playing = true;
        player.seekRequest = false;
        player.retriggerRequest = false;
        const juce::Point<int> at (250, c.y);
        bar->mouseDown (mouseEventAt (*bar, at, leftButton, at));
        EXPECT_EQ (bar->isScrubbing(), c.scrubs);
        EXPECT_EQ (player.playing.load(), ! c.scrubs);
        EXPECT_EQ (player.seekRequest.load(), c.scrubs);
        if (! c.scrubs)
            continue;
        EXPECT_TRUE (player.scrubbing.load());
        EXPECT_TRUE (player.releaseAllRequest.load());
        // x = 250 of 1000 pixels is a quarter of the 100 seconds.
        EXPECT_DOUBLE_EQ (player.seekTarget.load(), 25.0);
        // The pointer has left the bar to the left and below. The scrub goes on regardless, since
        // the height matters for the press alone.
        bar->mouseDrag (mouseEventAt (*bar, { -40, 200 }, leftButton, at, true));
        EXPECT_DOUBLE_EQ (player.seekTarget.load(), 0.0); // clamped to the start
        bar->mouseUp (mouseEventAt (*bar, { -40, 200 }, leftButton, at, true));
        EXPECT_FALSE (player.scrubbing.load());
        EXPECT_TRUE (player.retriggerRequest.load());
        EXPECT_FALSE (player.playing.load()) << "releasing does not resume";
    }

    // A song of length 0 ignores the seek.
    fakeSong (4, 0.0);
    // Still set from the last scrub; left alone, it would hide whether this press was ignored.
    player.seekRequest = false;
    bar->mouseDown (mouseEventAt (*bar, { 250, 2 }, leftButton, { 250, 2 }));
    EXPECT_FALSE (player.seekRequest.load());
    bar->mouseUp (mouseEventAt (*bar, { 250, 2 }, leftButton, { 250, 2 }));
}

TEST_F (StatusBarTest, KeyTextAndKeyMenu)
{
    bar->setKeyIndex (13);
    auto name = keyTable()[13].name;
    ASSERT_TRUE (name.endsWithChar ('m'));
    // Minor names in the table end in m, which the bar replaces with the word.
    EXPECT_EQ (bar->keyText(), name.dropLastCharacters (1) + " minor");
    // There are 24 keys, so 99 becomes 23, and -4 below becomes 0.
    bar->setKeyIndex (99);
    EXPECT_EQ (bar->keyText(), keyDisplayName (23, 0)) << "clamped into the table";
    bar->setKeyIndex (-4);
    EXPECT_EQ (bar->keyText(), keyDisplayName (0, 0));
    bar->setKeyIndex (13);
    bar->setNamingScheme (1);
    EXPECT_EQ (bar->keyText(), keyDisplayName (13, 1));

    std::vector<int> ids;
    int ticked = -1;
    // Goes down into submenus by calling itself, which is why it is a std::function and not a
    // plain lambda. Entries without a positive id, such as headings and separators, are passed
    // over.
    std::function<void (const juce::PopupMenu&)> walk = [&] (const juce::PopupMenu& menu)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            if (item.subMenu != nullptr)
                walk (*item.subMenu);
            else if (item.itemID > 0)
            {
                ids.push_back (item.itemID);
                if (item.isTicked)
                    ticked = item.itemID;
            }
        }
    };
    walk (bar->buildKeyMenu());
    std::vector<int> expected (24);
    std::iota (expected.begin(), expected.end(), 1);
    // Sorted because the order in the menu is not what is tested, just that the ids 1 to 24 occur
    // once each.
    std::sort (ids.begin(), ids.end());
    EXPECT_EQ (ids, expected);
    // Ids are the key index plus one, as 0 is what a menu returns when it is dismissed.
    EXPECT_EQ (ticked, 14);

    int chosen = -1;
    bar->onKeyChosen = [&chosen] (int k) { chosen = k; };
    // A dismissed menu chooses nothing, so the callback must not run.
    bar->handleKeyMenuResult (0);
    EXPECT_EQ (chosen, -1);
    // Id 3 is key 2. The bar updates its own text as well as telling the listener.
    bar->handleKeyMenuResult (3);
    EXPECT_EQ (chosen, 2);
    EXPECT_EQ (bar->keyText(), keyDisplayName (2, 1));
}

//==============================================================================
TEST_F (StatusBarTest, RecordControlWidthHitAreasAndBadges)
{
    RecordControl control;
    control.setSize (160, 28);
    int records = 0, menus = 0;
    control.onRecord = [&records] { ++records; };
    control.onFormatMenu = [&menus] { ++menus; };

    struct Click
    {
        int width, x;
        bool dragged;
        int records, menus;
    };
    // The last 26 pixels open the format menu, so at width 160 x = 134 is menu and 133 is record.
    // A drag does nothing, and x = 160 is already outside. At width 20 the control is narrower
    // than the menu part, so all of it opens the menu.
    const Click clicks[] = {
        { 160, 160 - 26, false, 0, 1 }, { 160, 160 - 27, false, 1, 0 }, { 160, 5, true, 0, 0 },
        { 160, 160, false, 0, 0 },      { 20, 0, false, 0, 1 },         { 20, 19, false, 0, 1 },
    };
    for (const auto& c : clicks)
    {
        records = menus = 0;
        control.setSize (c.width, 28);
        control.mouseUp (mouseEventAt (control, { c.x, 10 }, {}, { c.x, 10 }, c.dragged));
        EXPECT_EQ (records, c.records) << c.width << " " << c.x;
        EXPECT_EQ (menus, c.menus) << c.width << " " << c.x;
    }

    // Minutes run on past the hour: 3600 seconds is 60:00 and 7500 is 125:00.
    const std::pair<int, const char*> badges[] = { { 59, "00:59" }, { 60, "01:00" }, { 3600, "60:00" }, { 7500, "125:00" } };
    control.setRecording (true);
    for (const auto& [seconds, text] : badges)
    {
        control.setElapsedSeconds (seconds);
        EXPECT_EQ (control.badgeText(), text);
    }
    control.setRecording (false);
    // Formats are clamped to 0 to 2, so 9 shows as MIDI and -1 as AUDIO.
    for (const auto& [format, text] : { std::pair { 0, "AUDIO" }, { 1, "VIDEO" }, { 2, "MIDI" }, { 9, "MIDI" }, { -1, "AUDIO" } })
    {
        control.setFormat (format);
        EXPECT_EQ (control.badgeText(), text);
    }
    // The control is as wide recording as not, so the bar's other controls stay where they were
    // when a take starts or stops, and it fits its widest label and badge.
    const auto width = [] (const juce::Font& f, const juce::String& t) { return juce::roundToInt (glyphRunWidth (f, t)); };
    // The wider label plus the wider badge, plus 85 pixels for the rest of the control.
    const int widest = juce::jmax (width (uiFont (14.5f, 500), "Record"), width (uiFont (14.5f, 500), "Stop"))
                       + juce::jmax (width (uiMonoFont (10.5f, 500), "AUDIO"), width (uiMonoFont (10.5f, 500), "01:15")) + 85;
    for (const int format : { 0, 1, 2 })
    {
        control.setFormat (format);
        control.setRecording (false);
        const int idle = control.getIdealWidth();
        control.setRecording (true);
        control.setElapsedSeconds (75);
        EXPECT_EQ (control.getIdealWidth(), idle) << "format " << format;
        // Taken while recording, so the badge measured here is the elapsed time 01:15.
        EXPECT_GE (idle, width (uiMonoFont (10.5f, 500), control.badgeText()) + 85);
    }
    control.setRecording (false);
    control.setFormat (0);
    EXPECT_EQ (control.getIdealWidth(), widest);
}

TEST_F (StatusBarTest, RecordAsMenuEnablesVideoOnlyWhereItIsAvailable)
{
    for (const bool video : { true, false })
    {
        bar->setVideoAvailable (video);
        // The format matches what is available, so the tick must move between audio and video
        // along with it.
        bar->setRecordFormat (video ? 1 : 0);
        std::map<int, std::pair<bool, bool>> items; // id -> enabled, ticked
        juce::StringArray texts;
        const auto menu = bar->buildRecordFormatMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            texts.add (item.text);
            if (item.itemID > 0)
                items[item.itemID] = { item.isEnabled, item.isTicked };
        }
        EXPECT_TRUE (texts.contains ("RECORD AS"));
        EXPECT_TRUE (texts.contains ("Video captures the visualization plus audio."));
        // Counted before the lookups below, because indexing a map adds an entry for a missing id.
        // The heading and the note have no id and are not in it.
        EXPECT_EQ (items.size(), 3u);
        EXPECT_TRUE (items[1].first);
        EXPECT_EQ (items[2].first, video);
        EXPECT_TRUE (items[3].first);
        EXPECT_EQ (items[1].second, ! video);
        EXPECT_EQ (items[2].second, video);
    }
    int chosen = -1;
    bar->onRecordFormatChosen = [&chosen] (int f) { chosen = f; };
    bar->handleRecordFormatResult (0);
    EXPECT_EQ (chosen, -1);
    // Item 3 is format 2. The record control takes it over too, not just the callback.
    bar->handleRecordFormatResult (3);
    EXPECT_EQ (chosen, 2);
    EXPECT_EQ (bar->getRecordControl().getFormat(), 2);
}

TEST_F (StatusBarTest, GrabClickSavesOnceAndANothingGrabSaysWhy)
{
    auto folder = juce::File::createTempFile ("grab");
    folder.createDirectory();
    const auto clip = folder.getChildFile ("clip.wav");
    clip.replaceWithText ("RIFF");

    juce::Array<juce::File> toReturn;
    int grabs = 0, saved = 0;
    bar->grabClip = [&] { ++grabs; return toReturn; };
    bar->onClipSaved = [&saved] (juce::Array<juce::File>) { ++saved; };

    struct Case
    {
        juce::Array<juce::File> files;
        juce::String failure;
        juce::String message;
        int saved;
    };
    // The stem count comes from the length of the list: b.wav and c.wav do not exist, yet the
    // message says +2. The first entry must be an existing file, so a folder or a missing file
    // there counts as nothing saved. A failure text, when there is one, replaces the general
    // message.
    const Case cases[] = {
        { { clip, folder.getChildFile ("b.wav"), folder.getChildFile ("c.wav") }, {}, "Saved to " + clip.getFullPathName() + " +2 stems", 1 },
        { { clip }, {}, "Saved to " + clip.getFullPathName(), 1 },
        { {}, {}, "No clip saved - nothing has been recorded yet", 0 },
        { { folder }, {}, "No clip saved - nothing has been recorded yet", 0 },
        { { folder.getChildFile ("missing.wav") }, {}, "No clip saved - nothing has been recorded yet", 0 },
        { {}, "Could not write the clip to /nowhere", "Could not write the clip to /nowhere", 0 },
    };
    for (const auto& c : cases)
    {
        toReturn = c.files;
        saved = 0;
        // The failure is set during the call, because the bar looks at it after the callback has
        // returned. It is captured by copy, the counters and the file list by reference.
        bar->grabClip = [&, failure = c.failure]
        {
            ++grabs;
            bar->grabFailure = failure;
            return toReturn;
        };
        bar->grabClicked();
        EXPECT_EQ (bar->getMessage(), c.message);
        EXPECT_EQ (saved, c.saved);
        EXPECT_EQ (bar->getSavedPath().isNotEmpty(), c.saved > 0);
    }
    folder.deleteRecursively();
}

TEST_F (StatusBarTest, GrabDragStartsAtEightPixelsAndTheReleaseDoesNotSaveAgain)
{
    auto folder = juce::File::createTempFile ("drag");
    folder.createDirectory();
    const auto clip = folder.getChildFile ("clip.wav");
    clip.replaceWithText ("RIFF");

    auto& button = bar->getGrabButton();
    juce::StringArray dragged;
    int drags = 0, grabs = 0, saved = 0;
    // Takes the place of the system drag and reports success, so no desktop is needed and the
    // paths can be checked.
    button.startDrag = [&] (const juce::StringArray& paths) { ++drags; dragged = paths; return true; };
    // Just the first of the four can be dragged: the others are a folder, a missing file and an
    // empty path.
    juce::Array<juce::File> files { clip, folder, folder.getChildFile ("gone.wav"), juce::File() };
    bar->grabClip = [&] { ++grabs; return files; };
    bar->onClipSaved = [&saved] (juce::Array<juce::File>) { ++saved; };

    for (const int distance : { 7, 8 })
    {
        drags = grabs = saved = 0;
        // The 7 pixel case ends as a click and leaves a message, while the 8 pixel case expects
        // none.
        bar->messageExpired();
        const juce::Point<int> down (10, 10);
        button.mouseDown (mouseEventAt (button, down, leftButton, down));
        button.mouseDrag (mouseEventAt (button, down.translated (distance, 0), leftButton, down, true));
        if (distance == 8) // dragging on does not start a second drag
            button.mouseDrag (mouseEventAt (button, down.translated (distance + 5, 0), leftButton, down, true));
        button.mouseUp (mouseEventAt (button, down.translated (distance, 0), leftButton, down, true));
        if (distance == 7)
        {
            EXPECT_EQ (drags, 0); // no drag: the release is an ordinary click
            continue;
        }
        EXPECT_EQ (grabs, 1) << "one clip for the drag, none for the release";
        EXPECT_EQ (drags, 1);
        EXPECT_EQ (dragged, juce::StringArray (clip.getFullPathName())) << "folders and missing files stay behind";
        EXPECT_EQ (saved, 0);
        EXPECT_TRUE (bar->getMessage().isEmpty());
    }

    // A drag that produced no file says so, and starts no drag.
    files = {};
    drags = 0;
    const juce::Point<int> down (10, 10);
    button.mouseDown (mouseEventAt (button, down, leftButton, down));
    // Straight down this time, so the distance counts in that direction too.
    button.mouseDrag (mouseEventAt (button, down.translated (0, 20), leftButton, down, true));
    button.mouseUp (mouseEventAt (button, down.translated (0, 20), leftButton, down, true));
    EXPECT_EQ (drags, 0);
    EXPECT_EQ (bar->getMessage(), "No clip saved - nothing has been recorded yet");
    folder.deleteRecursively();
}

TEST_F (StatusBarTest, ARealExternalDragWithNobodyToTakeItReturns)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "needs a display";
    auto file = juce::File::createTempFile (".wav");
    file.replaceWithText ("RIFF");
    juce::Component window;
    window.setSize (200, 100);
    window.addToDesktop (0);
    window.setVisible (true);
    harmolux::test::pumpMessages (50);
    // No mouse button is held and no window accepts the file, so the drag has no natural end.
    // Reaching the next line is the whole test; a failure would show as a hang.
    GrabClipButton::performExternalDrag (juce::StringArray (file.getFullPathName())); // must come back
    harmolux::test::pumpMessages (100);
    window.removeFromDesktop();
    file.deleteFile();
    SUCCEED();
}

//==============================================================================
TEST_F (StatusBarTest, TransportMetricsTimesAndLayout)
{
    TransportBar transport (player);
    const auto m = transport.metrics (30);
    EXPECT_EQ (m.pad, 4);
    EXPECT_EQ (m.gap, 5);
    EXPECT_FLOAT_EQ (m.fontHeight, 11.0f);
    EXPECT_EQ (m.loopPad, 7);
    // The height less the padding above and below: 30 - 2 * 4.
    EXPECT_EQ (m.buttonSize, 22);
    // Play button, time and loop button in a row, with a gap between neighbours and padding at
    // both ends.
    EXPECT_EQ (transport.getPreferredWidth (30), m.loopWidth + 2 * m.gap + 2 * m.pad + m.timeWidth + m.buttonSize);

    // Seconds are cut, not rounded, so 59.99 is still 0:59. Negative and non-finite times show as
    // 0:00, and minutes do not turn into hours.
    const std::pair<double, const char*> times[] = { { 125.9, "2:05" }, { 3600.0, "60:00" }, { 0.0, "0:00" }, { -4.0, "0:00" },
                                                     { std::nan (""), "0:00" }, { INFINITY, "0:00" }, { 59.99, "0:59" } };
    for (const auto& [seconds, text] : times)
        EXPECT_EQ (TransportBar::formatTime (seconds), text) << seconds;

    transport.setSize (transport.getPreferredWidth (30), 30);
    EXPECT_FALSE (transport.getLoopArea().isEmpty());
    EXPECT_EQ (transport.getLoopArea().getRight(), transport.getWidth() - m.pad);
    EXPECT_EQ (transport.getTimeArea().getWidth(), m.timeWidth);
    // Short by exactly the loop button's width. The button is dropped whole and not squeezed, and
    // the time may take over part of its room.
    transport.setSize (transport.getPreferredWidth (30) - m.loopWidth, 30);
    EXPECT_TRUE (transport.getLoopArea().isEmpty()) << "too narrow: the loop button goes";
    EXPECT_LT (transport.getTimeArea().getWidth(), m.timeWidth + m.loopWidth);
    transport.setSize (0, 30);
    EXPECT_TRUE (transport.getPlayArea().isEmpty());
}

TEST_F (StatusBarTest, TransportClicksNeedASongAndHitTheirButtons)
{
    TransportBar transport (player);
    transport.setSize (transport.getPreferredWidth (30), 30);
    int changes = 0;
    transport.onChange = [&changes] { ++changes; };
    const auto click = [&transport] (juce::Point<int> p) { transport.mouseUp (mouseEventAt (transport, p, {}, p)); };

    // The bar has its preferred width, so both buttons have a real area to hit; the missing song
    // is what makes the clicks do nothing.
    click (transport.getPlayArea().getCentre()); // no song loaded
    click (transport.getLoopArea().getCentre());
    EXPECT_FALSE (player.playing.load());
    EXPECT_FALSE (player.loop.load());
    EXPECT_EQ (changes, 0);
}
} // namespace

namespace
{
TEST_F (StatusBarTest, GoRevealsTheSavedFilesFolderThroughTheOpenerAndIgnoresOtherPaths)
{
    auto base = juce::File::createTempFile ("go");
    const auto bin = base.getChildFile ("bin");
    // The name contains shell syntax. Read by a shell, it would run a command, so the path has to
    // reach the opener as one plain argument.
    const auto folder = base.getChildFile ("clips $(touch pwned)");
    ASSERT_TRUE (bin.createDirectory().wasOk());
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto log = base.getChildFile ("args.txt");
    const auto opener = bin.getChildFile ("xdg-open");
    // A script that appends its arguments to the log, one a line, which shows both whether it ran
    // and what it was given. Line ends are set to a bare newline because a carriage return would
    // become part of the interpreter's name.
    opener.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + log.getFullPathName() + "'\n", false, false, "\n");
    opener.setExecutePermission (true);
    const auto clip = folder.getChildFile ("clip.wav");
    clip.replaceWithText ("RIFF");
    // Makes the bar find this script and not the system's opener.
    bar->openerSearchPath = bin.getFullPathName();

    EXPECT_EQ (bar->getRevealButton().getTooltip(), "Reveal the saved file in the file manager");
    // A folder, a missing file and a relative path are ignored: the opener never runs for them.
    for (const auto& path : { folder.getFullPathName(), folder.getChildFile ("gone.wav").getFullPathName(), juce::String ("clip.wav") })
    {
        bar->showSavedMessage (path, 0);
        // triggerClick posts a message and returns, so the click happens in the pumping that
        // follows.
        bar->getRevealButton().triggerClick();
        harmolux::test::pumpMessages (50);
    }
    // Gives an opener started by mistake time to write its log before its absence is checked.
    harmolux::test::pumpMessages (300);
    EXPECT_FALSE (log.exists());

    bar->showSavedMessage (clip.getFullPathName(), 0);
    bar->revealClicked();
    // The opener is a process of its own, so its log appears some time after the call.
    ASSERT_TRUE (harmolux::test::pumpUntil ([&log] { return log.existsAsFile(); }, harmolux::test::hangGuardMs));
    // The shell creates the log before anything is written to it, so its existence alone does not
    // mean that the line is there.
    harmolux::test::pumpMessages (100);
    juce::StringArray lines;
    log.readLines (lines);
    lines.removeEmptyStrings();
    // The argument is the containing folder, not the clip, and there is exactly one.
    EXPECT_EQ (lines, juce::StringArray (folder.getFullPathName()));
    EXPECT_FALSE (folder.getChildFile ("pwned").exists());

    // With no opener to start, the bar says why instead of doing nothing.
    bar->openerSearchPath = base.getChildFile ("empty").getFullPathName();
    // The search path now names a folder that was never created, while the saved clip is still
    // valid, so the lack of an opener is the one obstacle.
    bar->revealClicked();
    EXPECT_TRUE (bar->getMessage().contains ("xdg-utils")) << bar->getMessage();
    base.deleteRecursively();
}
} // namespace

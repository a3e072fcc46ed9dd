// Renders each music widget with C-E-G in G major, in the dark and the light theme, into PNGs
// for a person to look at (build/test-output/music-gallery-*.png).

#include "MusicWidgetTestSupport.h"

#include "support/TestSupport.h"
#include "widgets/music/ChordNameWidget.h"
#include "widgets/music/ChromaticStripWidget.h"
#include "widgets/music/CircleOfFifthsWidget.h"
#include "widgets/music/KeyBadgeWidget.h"
#include "widgets/music/MusicStaffWidget.h"
#include "widgets/music/NotePillsWidget.h"

namespace
{
using namespace musictest;

// Paints the widget in the middle of a larger image of an unusual colour and counts the pixels
// it changed inside and outside its own bounds.
std::pair<int, int> inkInsideAndOutside (VizWidget& w)
{
    // Ink that strays further than this beyond the widget's edge falls off the image and is not
    // counted.
    const int margin = 24;
    const auto ground = juce::Colour (0xFF13572Eu);
    juce::Image image (juce::Image::ARGB, w.getWidth() + 2 * margin, w.getHeight() + 2 * margin, true);
    {
        // The inner block ends the graphics context before the pixels are read. Moving the origin
        // does not clip, so painting past the widget's bounds can reach the margin and be seen.
        juce::Graphics g (image);
        g.fillAll (ground);
        g.setOrigin (margin, margin);
        paintWidget (g, w);
    }
    const juce::Rectangle<int> own (margin, margin, w.getWidth(), w.getHeight());
    // A pixel counts as ink when it differs at all from the ground, so faint antialiasing or glow
    // outside the bounds is counted as well.
    int inside = 0, outside = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y) != ground)
                ++(own.contains (x, y) ? inside : outside);
    return { inside, outside };
}

// One widget of the sheet with the text printed under it, which also names the widget when a check
// fails.
struct GalleryItem
{
    std::unique_ptr<VizWidget> widget;
    juce::String caption;
};

// Builds the widgets afresh for each theme, in the order they are placed on the sheet. All share
// one chord and key, so the pictures differ only by widget and setting.
std::vector<GalleryItem> makeGallery()
{
    std::vector<GalleryItem> items;
    // Takes the widget over, so settings particular to one type have to be made before the call;
    // afterwards the caller's pointer is empty.
    auto add = [&items] (std::unique_ptr<VizWidget> w, int width, int height, const juce::String& caption)
    {
        w->setBounds (0, 0, width, height);
        w->setKeyIndex (7); // G major
        w->setMusicSnapshot (snapshotOf ({ 60, 64, 67 }));
        items.push_back ({ std::move (w), caption });
    };

    for (int mode = 0; mode < 4; ++mode)
    {
        auto chord = std::make_unique<ChordNameWidget>();
        chord->setLabelMode (mode);
        add (std::move (chord), 260, 150, "chordName mode " + juce::String (mode));
    }

    add (std::make_unique<CircleOfFifthsWidget>(), 360, 360, "circleOfFifths");
    auto highlighted = std::make_unique<CircleOfFifthsWidget>();
    highlighted->setHighlightRoot (true);
    // Three gradient stops, each written as a position from 0 to 1, a colon and an ARGB colour in
    // hex.
    highlighted->setAccentPaint ("0:FF5B8CFF,0.5:FFB45BFF,1:FFFF5B8C");
    add (std::move (highlighted), 360, 360, "circleOfFifths root, gradient");

    add (std::make_unique<MusicStaffWidget>(), 420, 300, "musicStaff grand");
    auto treble = std::make_unique<MusicStaffWidget>();
    treble->setClef (1);
    treble->setAccentNotes (true);
    treble->setStaffFont ("Petaluma");
    add (std::move (treble), 420, 220, "musicStaff treble, Petaluma, accent");

    add (std::make_unique<NotePillsWidget>(), 300, 44, "notePills names");
    auto roman = std::make_unique<NotePillsWidget>();
    roman->setLabelMode (1);
    roman->setAlignment (0);
    add (std::move (roman), 300, 44, "notePills Roman, left");
    add (std::make_unique<ChromaticStripWidget>(), 420, 90, "chromaticStrip");
    add (std::make_unique<KeyBadgeWidget>(), 200, 70, "keyBadge");
    return items;
}

// Lays the widgets out in rows first, because the image size must be known before anything is
// drawn, then paints the sheet and finally checks each widget alone.
TEST_F (MusicWidgetTest, GalleryOfCEGInGMajor)
{
    for (int mode : { 0, 1 })
    {
        // The theme is set before the widgets are made, so they are built and painted under the
        // same look. The fixture's teardown goes back to the dark theme.
        resetLook (mode);
        auto items = makeGallery();

        const int pad = 12;
        int width = pad, height = 0, rowWidth = pad, rowHeight = 0, y = pad;
        std::vector<juce::Point<int>> places;
        for (auto& item : items)
        {
            // Starts a new row when the widget and its padding would pass 1100 px. The four chord
            // names just fit: the fourth starts at 12 + 3 * 272 = 828, and 828 + 260 + 12 is
            // exactly 1100. The circle after them wraps to y = 12 + 150 + 24 = 186.
            if (rowWidth + item.widget->getWidth() + pad > 1100)
            {
                y += rowHeight + 24;
                rowWidth = pad;
                rowHeight = 0;
            }
            places.emplace_back (rowWidth, y);
            rowWidth += item.widget->getWidth() + pad;
            rowHeight = std::max (rowHeight, item.widget->getHeight());
            // The sheet becomes as wide as its widest row, whose trailing pad is already included.
            width = std::max (width, rowWidth);
        }
        height = y + rowHeight + 24;

        juce::Image sheet (juce::Image::ARGB, width, height, true);
        {
            juce::Graphics g (sheet);
            g.fillAll (juce::Colour (themePalette().track));
            for (size_t i = 0; i < items.size(); ++i)
            {
                auto& w = *items[i].widget;
                g.setColour (juce::Colour (themePalette().surface));
                // The frame is one pixel larger on each side, so it stays visible around the
                // widget painted next.
                g.drawRect (places[i].x - 1, places[i].y - 1, w.getWidth() + 2, w.getHeight() + 2);
                g.setColour (juce::Colour (themePalette().textMuted));
                g.setFont (uiFont (11.0f));
                // The caption takes 4 + 14 of the 24 px left below each row.
                g.drawText (items[i].caption, places[i].x, places[i].y + w.getHeight() + 4, w.getWidth(), 14,
                            juce::Justification::centredLeft);
                // Restores the origin at the end of each pass; otherwise the offsets would add up
                // and later widgets would land in the wrong place.
                juce::Graphics::ScopedSaveState state (g);
                g.setOrigin (places[i]);
                paintWidget (g, w);
            }
        }
        const auto file = harmolux::test::savePng (sheet, mode == 0 ? "music-gallery-dark.png" : "music-gallery-light.png");
        EXPECT_TRUE (file.existsAsFile());

        // Every widget draws something, and nothing outside its own bounds.
        for (auto& item : items)
        {
            // Painted a second time on a ground of its own, since on the sheet the frames and
            // captions would hide stray ink.
            const auto [inside, outside] = inkInsideAndOutside (*item.widget);
            EXPECT_GT (inside, 0) << item.caption;
            EXPECT_EQ (outside, 0) << item.caption;
        }
    }
}

// Harder engraving: seconds, shared steps, stacked accidentals, ledger lines above and below.
TEST_F (MusicWidgetTest, GalleryOfStaffEngraving)
{
    // A chord with the key index and clef it is engraved in. Clef 0 is the grand staff, 1 treble,
    // 2 bass and 3 alto.
    struct Case
    {
        std::vector<int> notes;
        int key, clef;
        const char* caption;
    };
    const Case cases[] = {
        { { 65, 66, 71 }, 7, 0, "F4 F#4 B4 in G" },
        { { 60, 62, 64, 65 }, 0, 1, "C4 D4 E4 F4" },
        { { 61, 63, 66, 68, 70 }, 0, 1, "Db Eb Gb Ab Bb" },
        { { 36, 40, 43, 84, 88 }, 0, 0, "C2 E2 G2 C6 E6" },
        { { 54, 58, 61, 66 }, 6, 2, "F# major, bass" },
        { { 60, 64, 67 }, 3, 3, "C E G in Eb, alto" },
    };

    // Three columns by two rows, with 20 px under each cell for its caption. The sheet size and
    // the loop's limit both rely on there being six cases.
    const int cellW = 360, cellH = 220;
    juce::Image sheet (juce::Image::ARGB, cellW * 3, (cellH + 20) * 2, true);
    juce::Graphics g (sheet);
    g.fillAll (juce::Colour (themePalette().track));
    for (int i = 0; i < 6; ++i)
    {
        MusicStaffWidget w;
        w.setBounds (0, 0, cellW - 8, cellH);
        w.setKeyIndex (cases[i].key);
        w.setClef (cases[i].clef);
        w.setMusicSnapshot (snapshotOf (cases[i].notes));
        // Case 4 goes to column 4 % 3 = 1 and row 4 / 3 = 1, which is x 360, y 240.
        const juce::Point<int> at ((i % 3) * cellW, (i / 3) * (cellH + 20));
        g.setColour (juce::Colour (themePalette().textMuted));
        g.setFont (uiFont (11.0f));
        g.drawText (cases[i].caption, at.x + 4, at.y + cellH, cellW, 16, juce::Justification::centredLeft);
        juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (at);
        paintWidget (g, w);

        // Ink at every notehead's centre rim, and at every accidental.
        const auto image = renderWidget (w);
        const auto ink = juce::Colour (themePalette().text);
        // The boxes from engrave are in the widget's own coordinates, so they are looked up in a
        // picture of the widget alone, not in the sheet.
        for (const auto& n : w.engrave().notes)
        {
            // The box is rounded outwards to whole pixels, so ink on a fractional edge is not cut
            // off.
            EXPECT_GT (countPixelsNear (image.getClippedImage (n.headBox.getSmallestIntegerContainer()), ink, 60), 0)
                << cases[i].caption << ", note " << n.note.note;
            // A negative column marks a note without an accidental, which has no box to check.
            if (n.accidentalColumn >= 0)
            {
                EXPECT_GT (countPixelsNear (image.getClippedImage (n.accidentalBox.getSmallestIntegerContainer()), ink, 60), 0)
                    << cases[i].caption << ", accidental of " << n.note.note;
            }
        }
    }
    EXPECT_TRUE (harmolux::test::savePng (sheet, "music-staff-engraving.png").existsAsFile());
}
} // namespace

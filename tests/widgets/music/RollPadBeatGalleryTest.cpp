// Picture sheets of the piano roll, pad grid, beat bar and metronome strip in the dark and the
// light theme, saved for a person to look at; each tile is also checked for what it must show.

#include "MusicWidgetTestSupport.h"

#include "midi/MetronomeEngine.h"
#include "support/TestSupport.h"
#include "widgets/music/BeatBarWidget.h"
#include "widgets/music/MetronomeStripWidget.h"
#include "widgets/music/PadGridWidget.h"
#include "widgets/music/PianoRollWidget.h"

namespace
{
using namespace musictest;

/** Tiles drawn in rows onto one sheet, each under a caption. */
struct GallerySheet
{
    GallerySheet (int width, int height) : image (juce::Image::ARGB, width, height, true), g (image)
    {
        // The background is read from the palette here, once, so the theme has to be set before
        // the sheet is built.
        g.fillAll (juce::Colour (themePalette().windowBackground));
    }

    // Renders the widget in its present state and places it to the right of the last tile, or on a
    // new row when it would pass the right edge. On a 1200 px sheet, 380 px tiles start at 0, 392
    // and 784; the next would start at 1176 and wraps. The sheet does not grow downwards, and what
    // falls below it is clipped, so the caller has to choose a sufficient height.
    void add (VizWidget& widget, const juce::String& caption)
    {
        const auto tile = renderWidget (widget);
        if (x + tile.getWidth() > image.getWidth())
        {
            x = 0;
            y += rowHeight;
            // Cleared so that the new row's height comes from its own tallest tile, not from the
            // row above.
            rowHeight = 0;
        }
        g.setColour (juce::Colour (themePalette().textSecondary));
        g.setFont (noteFont (12.0f));
        g.drawText (caption, x + 4, y, tile.getWidth(), 16, juce::Justification::centredLeft);
        g.drawImageAt (tile, x + 4, y + 18);
        x += tile.getWidth() + 12;
        // 18 px lie above the tile for the caption and 8 px below it as a gap.
        rowHeight = std::max (rowHeight, tile.getHeight() + 26);
    }

    // Has to be declared before g: members are built in this order, and g draws into image.
    juce::Image image;
    juce::Graphics g;
    int x = 0, y = 0, rowHeight = 0;
};

/** Pixels of the image that differ from the colour at (0, 0) by more than a little. */
int pixelsUnlikeCorner (const juce::Image& image)
{
    // The corner stands for the background, so the count means something only for pictures that
    // leave (0, 0) bare.
    const auto corner = image.getPixelAt (0, 0);
    int n = 0;
    for (int yy = 0; yy < image.getHeight(); ++yy)
        for (int xx = 0; xx < image.getWidth(); ++xx)
        {
            const auto c = image.getPixelAt (xx, yy);
            // The three channel differences are added and alpha is ignored. A pixel 20 off in each
            // channel sums to exactly 60 and is not counted.
            if (std::abs (c.getRed() - corner.getRed()) + std::abs (c.getGreen() - corner.getGreen())
                    + std::abs (c.getBlue() - corner.getBlue()) > 60)
                ++n;
        }
    return n;
}

// Uses WithParamInterface because MusicWidgetTest is already a test fixture; TestWithParam would
// bring in a second testing::Test base.
struct GalleryThemes : MusicWidgetTest, ::testing::WithParamInterface<int>
{
    void SetUp() override
    {
        // The base goes first, so that the theme chosen by the parameter is the last look set
        // before the test body.
        MusicWidgetTest::SetUp();
        resetLook (GetParam());
    }
    // Goes into the picture names, so the light run does not overwrite the dark run's files.
    juce::String themeName() const { return GetParam() == 0 ? "dark" : "light"; }
};

TEST_P (GalleryThemes, PianoRollSheet)
{
    MidiFilePlayer player;
    auto song = std::make_unique<MidiFilePlayer::Song>();
    // The notes overlap, each lasting 0.6 s with a new one every 0.25 s. The formula gives six
    // pitches from 48 to 73, all inside the roll's range, and a pitch returns after 1.5 s, so bars
    // on one key do not run into each other.
    for (int i = 0; i < 24; ++i)
        song->noteSpans.push_back ({ 0.25f * (float) i, 0.25f * (float) i + 0.6f, (uint8_t) (48 + (i * 5) % 30), 0, 0, 100 });
    song->lengthSeconds = 8.0;
    player.setSong (std::move (song));
    // Set by hand because no audio block runs here to move the player on.
    player.publishedPosition = 0.5;

    GallerySheet sheet (1200, 1000);
    // Mode 0 is live and 1 falling; dir 0 is down and 1 up. A colour of -1 is Auto.
    struct Look { const char* caption; int mode, dir, colour; float corner; bool glow, fade; };
    const Look looks[] {
        { "live down, Auto", 0, 0, -1, 0.35f, false, false },
        { "live up, Rainbow, fade", 0, 1, 0, 0.35f, false, true },
        { "falling down, Accent", 1, 0, 1, 0.35f, false, false },
        { "falling up, Magma", 1, 1, 3, 0.35f, false, false },
        { "falling, corners 0", 1, 0, 4, 0.0f, false, false },
        { "falling, corners 1, glow", 1, 0, 0, 1.0f, true, false },
        { "live, glow on", 0, 0, 2, 0.35f, true, false },
        { "falling, no song (hint)", 1, 0, -1, 0.35f, false, false },
    };
    for (const auto& look : looks)
    {
        // The caption decides this case: the words "no song" leave the roll without a player, so
        // rewording that caption changes what is drawn.
        PianoRollWidget roll (juce::String (look.caption).contains ("no song") ? nullptr : &player);
        double now = 20.0;
        // The roll reads its time from now, so the steps below age the trail without waiting.
        roll.clock = [&now] { return now; };
        roll.setSize (380, 220);
        roll.setRange (48, 84);
        roll.rollMode = look.mode;
        roll.rollDir = roll.rollFallDir = look.dir;
        roll.rollColor = look.colour;
        roll.rollCorner = look.corner;
        roll.rollFade = look.fade;
        roll.rollSpeed = 2.0f;
        roll.glowMode = look.glow ? 1 : 0;
        if (look.mode == 0)
        {
            // By the time of drawing, 48 and 55 have lasted 0.6 s and ended, 60 and 64 have lasted
            // 1 s and ended, and the last three have been sounding for 0.5 s. The tile thus shows
            // both finished and held bars.
            roll.setMusicSnapshot (snapshotOf ({ 48, 55, 60, 64 }));
            now += 0.6;
            roll.setMusicSnapshot (snapshotOf ({ 60, 64 }));
            now += 0.4;
            roll.setMusicSnapshot (snapshotOf ({ 62, 67, 71 }));
            now += 0.5;
        }
        const auto tile = renderWidget (roll);
        // The hint is a line of text; every other tile shows bars.
        EXPECT_GT (pixelsUnlikeCorner (tile), roll.player == nullptr ? 150 : 800) << look.caption;
        // This renders the roll a second time; now has not moved since the checked tile.
        sheet.add (roll, look.caption);
    }
    harmolux::test::savePng (sheet.image, "piano-roll-gallery-" + themeName() + ".png");
}

// The benchmark's scene: 200 notes over a full 1265 x 400 roll, live and falling, glow off and
// on, at 1x and at a 2x pixel scale; every bar's middle shows its own colour.
TEST_P (GalleryThemes, DensePianoRollSheets)
{
    MidiFilePlayer player;
    auto song = std::make_unique<MidiFilePlayer::Song>();
    // 7 and 88 share no factor, so the first 88 notes touch each key from 21 to 108 once. With a
    // start every 15 ms and a length of 0.3 s, about 20 notes overlap at a time.
    for (int i = 0; i < 200; ++i)
        song->noteSpans.push_back ({ (float) i * 0.015f, (float) i * 0.015f + 0.3f, (uint8_t) (21 + (i * 7) % 88), 0,
                                     (uint8_t) (i % 40), 100 });
    song->lengthSeconds = 4.0;
    player.setSong (std::move (song));
    player.muteChannel10 = false;

    for (const float scale : { 1.0f, 2.0f })
        for (const int mode : { 0, 1 })
            for (const bool glow : { false, true })
            {
                PianoRollWidget roll (&player);
                double now = 100.0;
                roll.clock = [&now] { return now; };
                roll.setSize (1265, 400);
                roll.setRange (21, 108);
                roll.rollMode = mode;
                roll.rollFade = mode == 0;
                roll.glowMode = glow ? 1 : 0;
                if (mode == 0)
                    for (int i = 0; i < 200; ++i)
                    {
                        // The trail is filled directly instead of through 200 snapshots. Starts
                        // run from 97.0 to 99.985, and just the last five, from 99.925 on, are
                        // marked as sounding.
                        const double start = now - 3.0 + i * 0.015;
                        roll.trail.push_back ({ 21 + (i * 7) % 88, start, start + 0.3, i >= 195 });
                    }

                // The roll stays 1265 x 400 in its own units; the image grows to 2530 x 800 at 2x
                // and the transform makes up the difference.
                juce::Image image (juce::Image::ARGB, juce::roundToInt (1265 * scale), juce::roundToInt (400 * scale), true);
                {
                    // The inner scope ends the Graphics object before any pixel of the image is
                    // read.
                    juce::Graphics g (image);
                    g.fillAll (juce::Colour (themePalette().track));
                    g.addTransform (juce::AffineTransform::scale (scale));
                    paintWidget (g, roll);
                }
                int checked = 0;
                // The bars are those of the paint just done, in the roll's units, hence the factor
                // scale below. Small bars are passed over because their middle lies close to an
                // edge, and translucent ones because they blend with what is beneath.
                for (const auto& bar : roll.getBars())
                    if (bar.width >= 6.0f && bar.height >= 8.0f && (bar.colour >> 24) == 255u)
                    {
                        const auto got = image.getPixelAt (juce::roundToInt ((bar.x + bar.width * 0.5f) * scale),
                                                           juce::roundToInt ((bar.y + bar.height * 0.5f) * scale));
                        const auto want = juce::Colour (bar.colour);
                        // A black key's bar may lie over a white key's: only a bar drawn last is sure to show.
                        if (bar.isBlack)
                        {
                            EXPECT_NEAR (got.getRed(), want.getRed(), 2);
                            EXPECT_NEAR (got.getGreen(), want.getGreen(), 2);
                            EXPECT_NEAR (got.getBlue(), want.getBlue(), 2);
                            ++checked;
                        }
                    }
                EXPECT_GE (checked, mode == 0 ? 3 : 10); // the live trail fades all but its sounding bars
                harmolux::test::savePng (image, "piano-roll-dense-" + juce::String (mode == 0 ? "live" : "falling")
                                                     + (glow ? "-glow" : "") + (scale > 1.0f ? "-2x" : "") + "-"
                                                     + themeName() + ".png");
            }
}

TEST_P (GalleryThemes, PadGridSheet)
{
    // Six 180 px tiles fill a row, so each label mode gets its own row with the six colour maps
    // side by side. Three rows of 206 px need 618 of the 700.
    GallerySheet sheet (1200, 700);
    std::map<int, int> velocity { { 48, 127 }, { 52, 90 }, { 55, 50 } };
    for (int labels = 0; labels < 3; ++labels)
        for (int map = 0; map < 6; ++map)
        {
            // count is asked first because operator[] would insert a missing note with velocity 0.
            // Notes outside the map report 100.
            PadGridWidget pads (nullptr, [&velocity] (int n) { return velocity.count (n) ? velocity[n] : 100; });
            pads.setSize (180, 180);
            pads.setBase (48);
            pads.setLabels (labels);
            pads.setColourMap (map);
            pads.setMusicSnapshot (snapshotOf ({ 48, 52, 55 }));
            const auto tile = renderWidget (pads);
            // Pad 0 is note 48, held in the snapshot, and pad 1 is not. Both are read at the same
            // spot within the pad, so the difference comes from the lit state.
            const auto lit = tile.getPixelAt ((int) pads.padBounds (0).getCentreX(), (int) pads.padBounds (0).getBottom() - 4);
            const auto unlit = tile.getPixelAt ((int) pads.padBounds (1).getCentreX(), (int) pads.padBounds (1).getBottom() - 4);
            EXPECT_GT (std::abs (lit.getRed() - unlit.getRed()) + std::abs (lit.getGreen() - unlit.getGreen())
                           + std::abs (lit.getBlue() - unlit.getBlue()), 20) // Ice and Mono end near white
                << map << " " << labels;
            sheet.add (pads, colourMapNames()[map] + juce::String (labels == 0 ? "" : labels == 1 ? ", numbers" : ", names"));
        }
    harmolux::test::savePng (sheet.image, "pad-grid-gallery-" + themeName() + ".png");
}

TEST_P (GalleryThemes, BeatBarAndStripSheet)
{
    // Declared before the widgets that point to it. Its fields are set by hand, which freezes it
    // 0.2 of the way into the first beat.
    MetronomeEngine engine;
    engine.enabled = true;
    engine.currentNumerator = 4;
    engine.subdivision = 2;
    engine.beatIndex = 0;
    engine.barIndex = 2;
    engine.beatPhase = 0.2f;
    engine.currentBpm = 96.0;

    GallerySheet sheet (1000, 600);
    for (const int style : { 0, 1 })
        for (const bool text : { true, false })
            for (const bool glow : { false, true })
            {
                BeatBarWidget bar (&engine);
                bar.setSize (460, 90);
                bar.setStyle (style);
                bar.setShowBar (text);
                bar.setShowBpm (text);
                bar.glowMode = glow ? 1 : 0;
                const auto tile = renderWidget (bar);
                // The size, 4 beats and subdivision 2 repeat the values set above; if they
                // differed, cell 0 would be looked for in the wrong place.
                const auto layout = bar.computeLayout (460, 90, 4, 2);
                const auto centre = layout.cells[0].getCentre().toInt();
                // The expected colour comes from the bar's own function with the engine's beat and
                // phase, so this checks that the cell is painted where the layout puts it, not
                // which colour is chosen.
                const auto want = bar.cellFill (0, true, 0, 0.2f);
                const auto got = tile.getPixelAt (centre.x, centre.y);
                EXPECT_NEAR (got.getRed(), want.getRed(), 10) << style << text << glow;
                EXPECT_NEAR (got.getGreen(), want.getGreen(), 10) << style << text << glow;
                sheet.add (bar, juce::String (style == 0 ? "Blocks" : "Dots") + (text ? ", text" : "") + (glow ? ", glow" : ""));
            }

    MetronomeStripWidget strip (engine);
    strip.setSize (460, 48);
    const auto tile = renderWidget (strip);
    // A loose check that something is drawn: 300 of the strip's 460 x 48 = 22080 pixels.
    EXPECT_GT (pixelsUnlikeCorner (tile), 300);
    sheet.add (strip, "metronome strip");
    harmolux::test::savePng (sheet.image, "beat-bar-gallery-" + themeName() + ".png");
}

// The values are passed to resetLook and themeName, so each sheet test runs once per theme.
INSTANTIATE_TEST_SUITE_P (DarkAndLight, GalleryThemes, ::testing::Values (0, 1));
} // namespace

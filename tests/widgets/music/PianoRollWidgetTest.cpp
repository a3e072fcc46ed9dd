// The piano roll's own logic on a stepped clock: range and key columns, the live trail, the
// smoothed play position, the falling bars of a song (loop wrap, drums, mute and solo), bar
// geometry, and its settings.

#include "MusicWidgetTestSupport.h"

#include "KeyboardTestSupport.h"
#include "canvas/CanvasHost.h"
#include "canvas/SettingsStack.h"
#include "look/ColourMaps.h"
#include "widgets/music/KeyColours.h"
#include "widgets/music/KeyboardWidget.h"
#include "widgets/music/PianoRollWidget.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace
{
using namespace musictest;
using Span = MidiFilePlayer::NoteSpan;

struct RollTestHost : CanvasHost
{
    std::map<juce::String, std::vector<CanvasWidgetRef>> byType;
    // operator[] inserts an empty list for a type not seen before, so asking for a type that was
    // not filled in gives no widgets instead of failing.
    std::vector<CanvasWidgetRef> findWidgetsOfType (const juce::String& type) override { return byType[type]; }
    // Searches through the lists of every type, so a uid has to be unique across types; with a
    // duplicate, the first match in map order wins. A match can still return null, because some
    // tests fill in refs without a widget.
    VizWidget* findWidgetByUid (const juce::String& uid) override
    {
        for (auto& [type, refs] : byType)
            for (auto& r : refs)
                if (r.uid == uid)
                    return r.widget;
        return nullptr;
    }
    void layoutChanged() override { ++layouts; }
    // Counts layoutChanged() calls, which lets a test check that one choice in the settings panel
    // triggers exactly one new layout.
    int layouts = 0;
};

struct RollFixture : MusicWidgetTest
{
    // The base class is set up first, then the roll gets a clock that reads the fixture's now, so
    // time moves only when a test changes it. The size fixes the numbers used in the tests below:
    // range 36..96 has 5 octaves of 7 white keys plus the top C, so 36 keys across 360 px, and 300
    // px over 3 s gives 100 px per second.
    void SetUp() override
    {
        MusicWidgetTest::SetUp();
        roll = std::make_unique<PianoRollWidget> (&player);
        roll->clock = [this] { return now; };
        roll->setVisible (true); // repaints of a hidden component go nowhere
        roll->setSize (360, 300); // 36 white keys of 10 px; 100 px per second at the default 3 s
    }

    // Hands a new song over to the player, which owns it from then on. This helper does not sort
    // the spans, so callers list them by start time.
    void loadSong (std::vector<Span> spans, double length)
    {
        auto song = std::make_unique<MidiFilePlayer::Song>();
        song->noteSpans = std::move (spans);
        song->lengthSeconds = length;
        player.setSong (std::move (song));
    }

    /** Note and (near, far) of each bar, from its geometry. */
    struct Seen { int note; float near, far; bool sounding; };
    // Builds one frame the way falling mode does and turns its bars back into notes and distances.
    // beginFrame() has to come first, since it empties the bar list and fixes the range, mapping
    // and keyboard edge that collectFallingBars() and the conversion rely on.
    std::vector<Seen> barsSeen()
    {
        std::vector<Seen> out;
        const auto frame = roll->beginFrame();
        roll->collectFallingBars();
        for (const auto& b : roll->getBars())
        {
            // A bar does not give its note here, so it is recovered by comparing x and width with
            // the span of each key in the range. Exact float comparison works because equal inputs
            // to keySpan() give equal results; -1 remains when no key matches.
            int note = -1;
            for (int n = frame.lo; n <= frame.hi; ++n)
                if (roll->keySpan (n, frame.mapping).first == b.x && roll->keySpan (n, frame.mapping).second - b.x == b.width)
                    note = n;
            // near is the distance from the keyboard edge to the closest end of the bar, whichever
            // side the edge is on: the top of the bar when the edge is at the top, otherwise the
            // gap between the bottom of the bar and edgeY. The expected values therefore hold for
            // both directions.
            const float near = frame.edgeAtTop ? b.y : frame.edgeY - (b.y + b.height);
            out.push_back ({ note, near, near + b.height, b.sounding });
        }
        return out;
    }

    // Members are destroyed in reverse order, so the roll goes first, while the player and the
    // clock value it refers to still exist. Keep roll last.
    double now = 100.0;
    MidiFilePlayer player;
    std::unique_ptr<PianoRollWidget> roll;
};

// The range holds at least two notes within 0..127, and low takes precedence: 40..20 keeps 40 and
// lifts high to 41. At the top there is no room above 127, so 127..127 moves low down to 126.
TEST_F (RollFixture, SetRangeClamps)
{
    struct Case { int low, high, wantLow, wantHigh; };
    for (const auto c : { Case { 127, 127, 126, 127 }, Case { 40, 20, 40, 41 }, Case { -5, 200, 0, 127 }, Case { 21, 108, 21, 108 } })
    {
        roll->setRange (c.low, c.high);
        EXPECT_EQ (roll->rollLow, c.wantLow) << c.low << ".." << c.high;
        EXPECT_EQ (roll->rollHigh, c.wantHigh) << c.low << ".." << c.high;
    }
}

// With an empty mapping the roll lays out its own range. White keys are 10 px steps: note 60 is
// two octaves, or 14 white keys, above 36, so it starts at 140. Black keys are 7 px wide and
// overlap both neighbours, as 37 does at 7..14. Notes just outside, 35 and 97, give an empty span
// at 0.
TEST_F (RollFixture, OwnRangeKeySpans)
{
    const PianoRollWidget::KeyMapping none;
    struct Case { int note; float left, right; };
    for (const auto c : { Case { 36, 0, 10 }, Case { 37, 7, 14 }, Case { 38, 10, 20 }, Case { 47, 60, 70 }, Case { 60, 140, 150 },
                          Case { 96, 350, 360 }, Case { 35, 0, 0 }, Case { 97, 0, 0 } })
    {
        const auto [left, right] = roll->keySpan (c.note, none);
        EXPECT_FLOAT_EQ (left, c.left) << c.note;
        EXPECT_FLOAT_EQ (right, c.right) << c.note;
    }
    // A roll without width gives an empty span even for a note inside the range, so callers need
    // no separate check before layout.
    roll->setSize (0, 300);
    EXPECT_EQ (roll->keySpan (60, none), std::make_pair (0.0f, 0.0f));
}

// The lead-in is the time a note needs to fall from the far edge to the keyboard. Several rolls
// share one player, so the slowest falling roll decides: of 2 s and 6 s it is 6, while the live
// roll's 10 s does not count.
TEST_F (RollFixture, LeadInIsTheLargestFallTimeOfTheFallingRolls)
{
    RollTestHost host;
    PianoRollWidget a (&player), b (&player), live (&player);
    a.rollMode = b.rollMode = 1;
    a.rollSpeed = 2.0f;
    b.rollSpeed = 6.0f;
    live.rollSpeed = 10.0f; // a live roll asks for nothing
    EXPECT_EQ (live.leadInSeconds(), 0.0);
    // The host has no widgets yet, and the maximum over no rolls is 0.
    EXPECT_EQ (PianoRollWidget::largestLeadIn (host), 0.0);
    host.byType["pianoRoll"] = { { &a, "a" }, { &b, "b" }, { &live, "c" } };
    EXPECT_EQ (PianoRollWidget::largestLeadIn (host), 6.0);
}

// Each snapshot lists the notes held now. The roll compares it with its trail: a newly held note
// appends an entry starting at the clock time, and a note that is gone closes its entry. The steps
// build on each other, so the indices below depend on the order in which entries were added.
TEST_F (RollFixture, TrailAppendsReleasesAndPrunes)
{
    roll->setMusicSnapshot (snapshotOf ({ 60, 64, 67 }));
    ASSERT_EQ (roll->getTrail().size(), 3u);
    const int chord[] { 60, 64, 67 };
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (roll->getTrail()[i].note, chord[i]);
        EXPECT_EQ (roll->getTrail()[i].startTime, 100.0);
        EXPECT_TRUE (roll->getTrail()[i].sounding);
    }

    now = 100.5;
    roll->setMusicSnapshot (snapshotOf ({ 64, 67 }));
    EXPECT_FALSE (roll->getTrail()[0].sounding);
    EXPECT_EQ (roll->getTrail()[0].endTime, 100.5);

    // Struck again before the old bar has left: two entries of one note.
    now = 101.0;
    roll->setMusicSnapshot (snapshotOf ({ 60, 64, 67 }));
    ASSERT_EQ (roll->getTrail().size(), 4u);
    EXPECT_EQ (roll->getTrail()[3].note, 60);
    EXPECT_TRUE (roll->getTrail()[3].sounding);

    // Bars in paint: the released one has moved 50 px away, the new one has no length yet.
    roll->beginFrame();
    // Distances at 101.0: the released 60 spans 50..100 px, since it ended 0.5 s ago and began 1 s
    // ago; 64 and 67 span 0..100; the new 60 spans 0..0 and is dropped by addBar(). The cap of 304
    // lets a long bar end 4 px beyond the 300 px widget.
    for (const auto& t : roll->getTrail())
        roll->addBar (t.note, t.sounding ? 0.0f : (float) ((now - t.endTime) * 100.0),
                      std::min ((float) ((now - t.startTime) * 100.0), 304.0f), t.sounding);
    EXPECT_EQ (roll->getBars().size(), 3u); // the note struck this frame is not drawn yet

    // The released entry leaves once it crossed the widget (3 s after release).
    now = 103.5;
    roll->pruneTrail (now);
    EXPECT_EQ (roll->getTrail().size(), 4u);
    now = 103.51;
    roll->pruneTrail (now);
    EXPECT_EQ (roll->getTrail().size(), 3u);

    // A new jump count (seek in the file player) clears the trail.
    auto jumped = snapshotOf ({ 60 });
    // The count differs from the one in earlier snapshots, so old entries no longer belong to the
    // music now playing. Note 60 was already held, yet it gets a fresh entry starting now instead
    // of continuing its old bar.
    jumped.playerJumpCount = 7;
    roll->setMusicSnapshot (jumped);
    ASSERT_EQ (roll->getTrail().size(), 1u);
    EXPECT_EQ (roll->getTrail()[0].startTime, now);

    // Falling mode keeps no trail.
    roll->setMode (1);
    roll->setMusicSnapshot (snapshotOf ({ 60 }));
    EXPECT_TRUE (roll->getTrail().empty());
}

TEST_F (RollFixture, TrailKeepsTheNewest512)
{
    for (int i = 0; i < 600; ++i)
    {
        now = 100.0 + i * 0.001;
        roll->setMusicSnapshot (snapshotOf ({ i % 128 }));
        roll->setMusicSnapshot (snapshotOf ({}));
    }
    ASSERT_EQ (roll->getTrail().size(), 512u);
    EXPECT_DOUBLE_EQ (roll->getTrail().front().startTime, 100.0 + 88 * 0.001);
    EXPECT_DOUBLE_EQ (roll->getTrail().back().startTime, 100.0 + 599 * 0.001);
}

// The player publishes its position in steps, and the roll fills in the time between them from its
// own clock. The rows run in order on one roll and each starts from the state the previous row
// left, so inserting or moving a row changes the results after it.
TEST_F (RollFixture, ShownPlayPositionSmoothsAndJumps)
{
    struct Step { double dt; double published; int generation; bool playing; double rate; double shown; const char* what; };
    // The third row is 0.1 s after the anchor and would reach 1.10 without the limit of 1.05. In
    // the last two rows the tolerance for moving back grows with the rate: 0.4 s would exceed the
    // 0.25 s allowed at rate 1 but is held at rate 2, while 0.6 s is followed.
    const Step steps[] {
        { 0.0, 1.0, 0, true, 1.0, 1.0, "a new value anchors" },
        { 0.02, 1.0, 0, true, 1.0, 1.02, "extrapolated between blocks" },
        { 0.08, 1.0, 0, true, 1.0, 1.05, "at most 50 ms ahead of the published value" },
        { 0.0, 0.9, 0, true, 1.0, 1.05, "a lag under 0.25 s never moves back" },
        { 0.1, 0.0, 1, true, 1.0, 0.0, "a seek (new jump count) moves at once" },
        { 0.1, 2.0, 1, false, 1.0, 2.0, "paused: the published position" },
        { 0.0, 2.5, 1, true, 2.0, 2.5, "rate 2 anchors" },
        { 0.0, 2.1, 1, true, 2.0, 2.5, "at rate 2 a lag of 0.4 s is held" },
        { 0.0, 1.9, 1, true, 2.0, 1.9, "a step of 0.6 s back at rate 2 is real" },
    };
    for (const auto& s : steps)
    {
        // dt is the time since the previous row, not since the start, so the waits add up.
        now += s.dt;
        player.publishedPosition = s.published;
        player.generation = s.generation;
        player.playing = s.playing;
        player.tempoScale = s.rate;
        EXPECT_NEAR (roll->shownPlayPosition(), s.shown, 1e-9) << s.what;
    }
}

// A bar's ends are (time - position) * 100 px, cut at 0 on the keyboard side and at 304 on the far
// side. The fourth and fifth numbers of a span are its channel, counted from 0 so that drums are
// 9, and its track.
TEST_F (RollFixture, FallingBarsOfASong)
{
    // Sorted by start: A, C, D, B, E.
    loadSong ({ { 0.0f, 1.0f, 60, 0, 0, 100 }, { 1.0f, 2.0f, 64, 0, 31, 100 }, { 1.5f, 2.5f, 65, 0, 40, 100 },
                { 2.0f, 3.0f, 62, 9, 1, 100 }, { 9.0f, 9.5f, 67, 0, 0, 100 } },
              10.0);
    roll->setMode (1);

    struct Case
    {
        const char* what;
        double position;
        bool loop, drumsMuted;
        uint32_t mute, solo;
        std::vector<Seen> want;
    };
    // Tracks from 31 upwards share the top mask bit, so muting it hides both 64 and 65. A nonzero
    // solo mask decides alone, even when the same bit is muted. In the loop row the 10 s song
    // repeats: note 60 returns at 10 s, 1 s after position 9, hence 100..200, and 65 would span
    // 250..350 but is cut at 304.
    const Case cases[] {
        { "all tracks", 0.0, false, false, 0, 0, { { 60, 0, 100, true }, { 64, 100, 200, false }, { 65, 150, 250, false }, { 62, 200, 300, false } } },
        { "drums muted", 0.0, false, true, 0, 0, { { 60, 0, 100, true }, { 64, 100, 200, false }, { 65, 150, 250, false } } },
        { "track 0 muted", 0.0, false, false, 1u, 0, { { 64, 100, 200, false }, { 65, 150, 250, false }, { 62, 200, 300, false } } },
        { "tracks 31 and 40 share bit 31", 0.0, false, false, 1u << 31, 0, { { 60, 0, 100, true }, { 62, 200, 300, false } } },
        { "solo wins over mute", 0.0, false, false, 1u << 31, 1u << 31, { { 64, 100, 200, false }, { 65, 150, 250, false } } },
        { "loop shows the start after the end", 9.0, true, true, 0, 0,
          { { 67, 0, 50, true }, { 60, 100, 200, false }, { 64, 200, 300, false }, { 65, 250, 304, false } } },
        { "no loop, nothing after the end", 9.0, false, true, 0, 0, { { 67, 0, 50, true } } },
        { "a note that started at the position sounds", 1.0, false, true, 0, 0,
          { { 64, 0, 100, true }, { 65, 50, 150, false } } },
    };
    for (const auto& c : cases)
    {
        player.publishedPosition = c.position;
        player.loop = c.loop;
        player.muteChannel10 = c.drumsMuted;
        player.trackMuteMask = c.mute;
        player.trackSoloMask = c.solo;
        const auto seen = barsSeen();
        // This has to be ASSERT, because the loop below indexes the expected list by the size of
        // the seen one.
        ASSERT_EQ (seen.size(), c.want.size()) << c.what;
        for (size_t i = 0; i < seen.size(); ++i)
        {
            EXPECT_EQ (seen[i].note, c.want[i].note) << c.what;
            EXPECT_NEAR (seen[i].near, c.want[i].near, 0.01) << c.what;
            EXPECT_NEAR (seen[i].far, c.want[i].far, 0.01) << c.what;
            EXPECT_EQ (seen[i].sounding, c.want[i].sounding) << c.what;
        }
    }
}

// Position and rate come from the player and are used as divisor and offset for every bar. These
// cases check that values which are not finite give an empty frame, and that a zero rate or a very
// long note keeps the geometry bounded.
TEST_F (RollFixture, FallingBarsSurviveBrokenPositionsRatesAndLongNotes)
{
    loadSong ({ { 0.0f, 30.0f, 48, 0, 0, 100 }, { 0.0f, 1.0f, 60, 0, 0, 100 }, { 1.0f, 2.0f, 64, 0, 0, 100 } }, 40.0);
    roll->setMode (1);
    player.muteChannel10 = false;

    player.publishedPosition = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE (barsSeen().empty());
    player.publishedPosition = 0.5;
    player.tempoScale = std::numeric_limits<double>::infinity();
    EXPECT_TRUE (barsSeen().empty());

    // Rate 0 counts as 1e-6: only the sounding notes remain, reaching across the widget.
    player.tempoScale = 0.0;
    auto seen = barsSeen();
    ASSERT_EQ (seen.size(), 2u);
    for (const auto& s : seen)
    {
        EXPECT_TRUE (s.sounding);
        EXPECT_FLOAT_EQ (s.far, 304.0f);
    }

    // 25 s into a 30 s note: beyond the 20 s look-back, not drawn.
    player.tempoScale = 1.0;
    player.publishedPosition = 25.0;
    EXPECT_TRUE (barsSeen().empty());

    // At rate 2 the window holds twice the song time at the same pixel speed.
    player.tempoScale = 2.0;
    player.publishedPosition = 0.0;
    seen = barsSeen();
    ASSERT_EQ (seen.size(), 3u);
    EXPECT_NEAR (seen[2].near, 50.0f, 0.01);

    // Without a song the falling roll draws nothing and shows its hint.
    player.setSong (nullptr);
    EXPECT_TRUE (barsSeen().empty());
}

// addBar() takes a note and its near and far distance from the keyboard edge, and drops what
// cannot be seen. Each part calls beginFrame() again after changing a setting, both to empty the
// list, so that index 0 is the new bar, and to take up the setting.
TEST_F (RollFixture, BarGeometryCornersAndFade)
{
    auto frame = roll->beginFrame();
    EXPECT_TRUE (frame.edgeAtTop);
    EXPECT_FLOAT_EQ (frame.keyWidth, 10.0f);
    EXPECT_FLOAT_EQ (frame.pixelsPerSecond, 100.0f);

    roll->addBar (60, 0.0f, 50.0f, true);
    roll->addBar (60, 10.0f, 10.0f, false);  // no length
    roll->addBar (60, 301.0f, 350.0f, false); // beyond the far edge
    roll->addBar (30, 0.0f, 50.0f, true);     // outside the range
    ASSERT_EQ (roll->getBars().size(), 1u);
    auto bar = roll->getBars()[0];
    EXPECT_EQ (juce::Rectangle<float> (bar.x, bar.y, bar.width, bar.height), juce::Rectangle<float> (140, 0, 10, 50));
    // The corner setting is a share of half the key width: 0.35 * 5 px = 1.75 px.
    EXPECT_FLOAT_EQ (bar.cornerRadius, 1.75f);
    // The accent gradient runs over the roll's range: note 60 lies 24 semitones above 36, in a
    // range of 60, so it takes the colour at 0.4. The alpha is full because fading is off.
    EXPECT_EQ (bar.colour, accentColourAt (24.0f / 60.0f) | 0xFF000000u);

    // Rounded ends: a sounding bar is square at the keyboard edge only.
    roll->rollCorner = 1.0f;
    roll->beginFrame();
    roll->addBar (60, 0.0f, 50.0f, true);
    roll->addBar (60, 60.0f, 110.0f, false);
    const auto sounding = roll->getBars()[0], released = roll->getBars()[1];
    EXPECT_FLOAT_EQ (sounding.cornerRadius, 5.0f); // half the key width: a half circle
    // The probe points sit 0.2 px inside a corner of the bar's rectangle. With radius 5 a rounded
    // corner leaves them out, since they are about 6.8 px from the arc's centre; a square corner
    // contains them.
    EXPECT_TRUE (roll->barPath (sounding).contains (140.2f, 0.2f));
    EXPECT_FALSE (roll->barPath (sounding).contains (140.2f, 49.8f));
    EXPECT_FALSE (roll->barPath (released).contains (140.2f, 60.2f));
    roll->rollCorner = 0.0f;
    roll->beginFrame();
    roll->addBar (60, 60.0f, 110.0f, false);
    EXPECT_TRUE (roll->barPath (roll->getBars()[0]).contains (140.2f, 60.2f));

    // Keyboard edge at the bottom.
    roll->rollDir = 1;
    roll->beginFrame();
    // y is the top of the bar, which is its far end when the keyboard edge is at the bottom: 300 -
    // 50 = 250.
    roll->addBar (60, 20.0f, 50.0f, false);
    EXPECT_FLOAT_EQ (roll->getBars()[0].y, 250.0f);

    // Fade with distance; black keys darker.
    roll->rollFade = true;
    roll->beginFrame();
    // The near end sets the fade. At 0 px the bar keeps alpha 255 and level 15; at 150 of 300 px
    // half is left, 127.5 and 7.5, which round to 128 and 8.
    roll->addBar (60, 0.0f, 50.0f, true);
    roll->addBar (60, 150.0f, 200.0f, false);
    roll->addBar (61, 0.0f, 50.0f, true);
    EXPECT_EQ (roll->getBars()[0].colour >> 24, 255u);
    EXPECT_EQ (roll->getBars()[0].fadeLevel, 15);
    EXPECT_EQ (roll->getBars()[1].colour >> 24, 128u);
    EXPECT_EQ (roll->getBars()[1].fadeLevel, 8);
    // noteColour() gives the colour before darkening; addBar() then scales the channels of a black
    // key by 0.72. The bar compared here starts at the keyboard edge, so the fade does not affect
    // it.
    const auto plain = juce::Colour (roll->noteColour (61, nullptr));
    const auto dark = juce::Colour (roll->getBars()[2].colour);
    EXPECT_TRUE (roll->getBars()[2].isBlack);
    EXPECT_EQ (dark.getRed(), juce::roundToInt (plain.getRed() * 0.72f));
    EXPECT_EQ (dark.getBlue(), juce::roundToInt (plain.getBlue() * 0.72f));
}

// Note colours depend on the colour setting: by pitch class relative to the key, from a colour
// map, or along the accent gradient. The glow pass count grows with the radius, but stops at 10.
TEST_F (RollFixture, NoteColoursAndGlowPasses)
{
    roll->setKeyIndex (2);
    roll->rollColor = 0;
    EXPECT_EQ (roll->noteColour (64, nullptr), fifthsRainbowColour (4, 2, 0.95f, 1.0f, 1.0f).getARGB());
    roll->rollColor = 3; // colour map 1
    // Note 62 has pitch class 2, so it reads the map at 0.45 + 0.55 * 2 / 11 = 0.55. The offset of
    // 0.45 keeps low pitch classes away from the start of the map.
    EXPECT_EQ (roll->noteColour (62, nullptr), colourMapColour (1, 0.45f + 0.55f * 2.0f / 11.0f));
    roll->rollColor = -1; // unattached Auto is the accent gradient over the own range
    // setRange() widens this to 60..61, so the gradient divides by 1 and note 60 sits at 0.
    roll->setRange (60, 60);
    EXPECT_EQ (roll->noteColour (60, nullptr), accentColourAt (0.0f) | 0xFF000000u);

    struct Case { float radius; int passes; };
    // Up to radius 15 a step is at most 1.5 px wide; beyond that the count is capped and the steps
    // widen, to 4 px at radius 40.
    for (const auto c : { Case { 3.5f, 3 }, Case { 6.0f, 4 }, Case { 15.0f, 10 }, Case { 40.0f, 10 } })
        EXPECT_EQ (PianoRollWidget::glowPassCount (c.radius), c.passes) << c.radius;
}

TEST_F (RollFixture, GlowSurroundsBarsOnlyAboveHalfAPixel)
{
    themePalette().glowEnabled = true;
    roll->rollSpeed = 3.0f;
    roll->setMusicSnapshot (snapshotOf ({ 60 }));
    now += 1.0;
    auto image = renderWidget (*roll);
    // Key width 10, amount 1: radius 3.5; the glow lights the gap right of the bar.
    const auto beside = image.getPixelAt (152, 40);
    const auto background = image.getPixelAt (200, 40);
    EXPECT_GT (beside.getBrightness(), background.getBrightness() + 0.01f);

    themePalette().glowAmount = 0.1f; // radius 0.35: no glow
    image = renderWidget (*roll);
    EXPECT_NEAR (image.getPixelAt (152, 40).getBrightness(), background.getBrightness(), 0.01f);
}

// The glow as the stacked path fills it stands for: per colour and fade step, the bars grown in
// n equal steps up to the radius, each step filled at alpha 1 - 0.6^(1/n), with the inside of long
// bars left clear.
namespace
{
// Draws the slow reference glow for a list of bars. The n passes overlap, and x to the power n is
// 0.6, so an opaque colour covers 1 - 0.6 = 40 % where all of them meet, at the bar itself, and
// less further out, where fewer passes reach. For radius 3.5, n is 3, x about 0.843 and each pass
// covers about 16 %.
void fillSteppedRollGlow (juce::Graphics& g, const std::vector<PianoRollWidget::Bar>& bars, float radius)
{
    const int n = PianoRollWidget::glowPassCount (radius);
    const float x = std::pow (0.6f, 1.0f / (float) n);
    std::vector<std::pair<juce::uint64, int>> order;
    // Bars at or below 8 % alpha get no glow: alpha 20 is 0.078 and is skipped, 21 is 0.082 and
    // stays. The sort key puts the fade level above the 24 colour bits and leaves alpha out, so
    // bars of one colour and fade step become neighbours.
    for (int i = 0; i < (int) bars.size(); ++i)
        if ((float) (bars[(size_t) i].colour >> 24) / 255.0f > 0.08f)
            order.emplace_back ((juce::uint64) (bars[(size_t) i].colour & 0x00FFFFFFu) + ((juce::uint64) bars[(size_t) i].fadeLevel << 24), i);
    std::stable_sort (order.begin(), order.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t start = 0; start < order.size();)
    {
        size_t end = start;
        while (end < order.size() && order[end].first == order[start].first)
            ++end;
        // Restores the clip at the end of each group, so the holes cut for one colour do not block
        // the glow of the next.
        juce::Graphics::ScopedSaveState state (g);
        int cuts = 0;
        // Cuts out the inside of long bars, where the bar is painted over the glow anyway. At
        // radius 3.5 a bar needs at least 14 px of height, and a group gets at most 24 holes.
        for (size_t k = start; k < end && cuts < 24; ++k)
        {
            const auto& bar = bars[(size_t) order[k].second];
            if (bar.height < 4.0f * radius)
                continue;
            // The hole is inset by 1 px, lengthwise also by the corner radius, and rounded inwards
            // to whole pixels, so bar edges and curves keep glow beneath them. A bar at 140, 0 of
            // 10 by 50 px with radius 1.75 gives a hole of x 141..149, y 3..47.
            const int li = (int) std::ceil (bar.x + 1.0f), ti = (int) std::ceil (bar.y + 1.0f + bar.cornerRadius);
            const int ri = (int) std::floor (bar.x + bar.width - 1.0f), bi = (int) std::floor (bar.y + bar.height - 1.0f - bar.cornerRadius);
            if (ri > li && bi > ti)
            {
                g.excludeClipRegion ({ li, ti, ri - li, bi - ti });
                ++cuts;
            }
        }
        const auto first = juce::Colour (bars[(size_t) order[start].second].colour);
        g.setColour (first.withAlpha ((juce::uint8) std::min (255, juce::roundToInt ((float) first.getAlpha() * (1.0f - x)))));
        for (int pass = n; pass >= 1; --pass)
        {
            const float d = (float) pass * radius / (float) n;
            // All bars of a group go into one path per pass, filled with JUCE's default non-zero
            // winding, so overlapping bars of the same colour are not blended twice.
            juce::Path path;
            for (size_t k = start; k < end; ++k)
            {
                const auto& bar = bars[(size_t) order[k].second];
                // The corner radius grows by the same d as the sides, which keeps the outline at
                // an even distance from the bar.
                path.addRoundedRectangle (bar.x - d, bar.y - d, bar.width + 2.0f * d, bar.height + 2.0f * d, bar.cornerRadius + d);
            }
            g.fillPath (path);
        }
        start = end;
    }
}
} // namespace

TEST_F (RollFixture, GlowLooksLikeTheSteppedPathFill)
{
    // Overlapping bars of many lengths and colours; the glow drawn against its definition, with
    // the bars painted over it the same way, at 1x and 2x, faded and not, small and round corners.
    struct Case { float corner; bool fade; float scale; int colour; float amount; };
    for (const auto c : { Case { 0.35f, false, 1.0f, -1, 1.0f }, Case { 1.0f, false, 1.0f, 0, 1.0f },
                          Case { 0.35f, true, 1.0f, 2, 1.0f }, Case { 0.35f, false, 2.0f, 0, 1.0f },
                          Case { 1.0f, true, 2.0f, -1, 2.0f }, Case { 0.0f, false, 1.0f, 1, 3.0f } })
    {
        const auto where = juce::String (c.corner) + (c.fade ? " fade " : " ") + juce::String (c.scale) + "x colour "
                           + juce::String (c.colour) + " amount " + juce::String (c.amount);
        roll->trail.clear();
        for (int i = 0; i < 60; ++i)
        {
            const double start = now - 2.9 + i * 0.045;
            // 7 and 60 have no common factor, so the 60 entries land once on each key from 36 to
            // 95. The last three are still sounding.
            roll->trail.push_back ({ 36 + (i * 7) % 60, start, start + 0.12 + 0.1 * (i % 6), i >= 57 });
        }
        roll->rollCorner = c.corner;
        roll->rollFade = c.fade;
        roll->rollColor = c.colour;
        roll->glowAmount = c.amount;
        roll->bgGuides[0] = roll->bgGuides[1] = false;

        const int w = juce::roundToInt ((float) roll->getWidth() * c.scale), h = juce::roundToInt ((float) roll->getHeight() * c.scale);
        // Renders the roll with its own glow off or on, or with the reference glow underneath. For
        // the reference a first paint fills the bar list, the background is wiped, the stepped
        // glow is drawn, and the roll is painted again with its own glow off. The fixed clock
        // makes both paints produce the same bars.
        auto render = [&] (int glow, bool reference)
        {
            juce::Image image (juce::Image::ARGB, w, h, true);
            juce::Graphics g (image);
            g.fillAll (juce::Colour (0xFF1E2228));
            g.addTransform (juce::AffineTransform::scale (c.scale));
            roll->glowMode = glow;
            if (reference)
            {
                const auto frame = roll->beginFrame();
                roll->paintEntireComponent (g, true); // only to collect this frame's bars
                g.fillAll (juce::Colour (0xFF1E2228));
                // This has to match the radius the roll uses, key width * 0.35 * amount: 3.5 px at
                // amount 1 and 10.5 px at amount 3.
                fillSteppedRollGlow (g, roll->getBars(), frame.keyWidth * 0.35f * c.amount);
                roll->glowMode = 0;
            }
            roll->paintEntireComponent (g, true);
            return image;
        };
        const auto plain = render (0, false), drawn = render (1, false), wanted = render (1, true);

        int worst = 0, lit = 0;
        double litTotal = 0.0;
        for (int y = 0; y < h; ++y)
            for (int xx = 0; xx < w; ++xx)
            {
                const auto a = drawn.getPixelAt (xx, y), b = wanted.getPixelAt (xx, y), p = plain.getPixelAt (xx, y);
                const int d = std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                          std::abs (a.getBlue() - b.getBlue()) });
                worst = std::max (worst, d);
                // Pixels count as lit where the reference differs from the picture without glow by
                // more than 8 levels of red. Averaging over those alone keeps the large dark area
                // from hiding a difference.
                if (std::abs (b.getRed() - p.getRed()) > 8)
                {
                    ++lit;
                    litTotal += d;
                }
            }
        // Without this check an empty reference would agree with an empty glow. At 1x, at least
        // 2160 of the 108000 pixels have to be lit.
        EXPECT_GT (lit, w * h / 50) << where; // the reference does glow
        EXPECT_LE (worst, 24) << where;       // a few levels, more only where curves are flattened
        EXPECT_LT (litTotal / std::max (lit, 1), 2.5) << where; // on average within a few levels where it glows
    }
}

// On a software target the roll is blended straight into the target's pixels band by band; a
// clip of another shape sends it through JUCE's blit of the whole layer. Both give the same
// pixels, live and falling, glow on and off, with and without the tinted surface, and for a
// repaint of part of the roll.
TEST_F (RollFixture, StraightToTheTargetEqualsJucesBlit)
{
    loadSong ({ { 0.0f, 0.8f, 48, 0, 0, 100 }, { 0.3f, 1.9f, 55, 0, 1, 100 }, { 0.9f, 1.3f, 61, 0, 2, 100 },
                { 1.2f, 2.6f, 67, 0, 0, 100 }, { 2.0f, 2.4f, 70, 0, 1, 100 } },
              8.0);
    player.publishedPosition = 0.4;
    for (int i = 0; i < 40; ++i)
    {
        const double start = now - 2.9 + i * 0.07;
        roll->trail.push_back ({ 36 + (i * 7) % 60, start, start + 0.1 + 0.05 * (i % 5), i >= 37 });
    }
    for (const int mode : { 0, 1 })
        for (const bool glow : { false, true })
            for (const bool surface : { true, false })
                for (const bool part : { false, true })
                {
                    const auto where = juce::String (mode == 0 ? "live" : "falling") + (glow ? " glow" : "")
                                       + (surface ? " surface" : "") + (part ? " part" : "");
                    roll->rollMode = mode;
                    roll->glowMode = glow ? 1 : 0;
                    roll->bgGuides[0] = surface;
                    const auto area = part ? juce::Rectangle<int> (37, 21, 201, 150) : roll->getLocalBounds();
                    auto render = [&] (bool throughJuce)
                    {
                        // The image type is named because JUCE's default type can be a native one
                        // on some platforms, whose pixels are not on the software path compared
                        // here.
                        juce::Image image (juce::Image::ARGB, 380, 320, true, juce::SoftwareImageType());
                        juce::Graphics g (image);
                        g.fillAll (juce::Colour (0xFF2A3038));
                        // The roll lies at 11, 9 inside a larger image, so mixing up widget and
                        // target coordinates would shift pixels or paint outside the clip, and
                        // either shows in the comparison.
                        g.setOrigin (11, 9);
                        if (throughJuce)
                        {
                            juce::Path shape; // the same area, but not a list of rectangles
                            shape.addRectangle (area.toFloat());
                            g.reduceClipRegion (shape);
                        }
                        else
                        {
                            g.reduceClipRegion (area);
                        }
                        roll->paintEntireComponent (g, true);
                        return image;
                    };
                    const auto direct = render (false), viaJuce = render (true);
                    int differing = 0, shown = 0;
                    for (int y = 0; y < direct.getHeight(); ++y)
                        for (int x = 0; x < direct.getWidth(); ++x)
                        {
                            differing += direct.getPixelAt (x, y) != viaJuce.getPixelAt (x, y) ? 1 : 0;
                            shown += direct.getPixelAt (x, y) != juce::Colour (0xFF2A3038) ? 1 : 0;
                        }
                    EXPECT_EQ (differing, 0) << where;
                    // Two blank images would also be equal, so a minimum of painted pixels is
                    // required: half the area with the surface, a twentieth with bars alone.
                    EXPECT_GT (shown, area.getWidth() * area.getHeight() / (surface ? 2 : 20)) << where;
                }
}

// Glow and border are off and the clock stands still between the two renders, so the gate makes
// the difference. The second added after the strike gives the bar its length; the probe lies
// inside it, 2 px from the keyboard edge.
TEST_F (RollFixture, SoundingHighlightOnlyThroughItsGate)
{
    themePalette().glowEnabled = false;
    roll->rollBorder = false;
    roll->setMusicSnapshot (snapshotOf ({ 60 }));
    now += 1.0;
    roll->highlightGate = [] { return false; };
    const auto closed = renderWidget (*roll).getPixelAt (145, 2);
    roll->highlightGate = [] { return true; };
    const auto open = renderWidget (*roll).getPixelAt (145, 2);
    EXPECT_GT (open.getGreen(), closed.getGreen() + 20); // towards white
}

TEST_F (RollFixture, IdleRollRepaintsNothing)
{
    auto& recorder = *new harmolux::test::RepaintRecorder(); // owned by the roll from here on
    roll->setCachedComponentImage (&recorder);
    for (const int mode : { 0, 1 })
    {
        roll->setMode (mode);
        // This tick takes up the mode change; the counter is cleared after it, so the 100 ticks
        // that follow measure the idle state alone.
        roll->tick();
        recorder.reset();
        for (int i = 0; i < 100; ++i)
        {
            now += 1.0 / 60.0;
            roll->tick();
        }
        EXPECT_EQ (recorder.count, 0) << mode;
    }

    // A sounding trail repaints every tick; a playing player too.
    roll->setMode (0);
    roll->setMusicSnapshot (snapshotOf ({ 60 }));
    // Cleared after the snapshot, so a repaint caused by the new note itself is not counted as one
    // from tick().
    recorder.reset();
    roll->tick();
    EXPECT_EQ (recorder.count, 1);
    roll->setMode (1);
    player.playing = true;
    recorder.reset();
    roll->tick();
    EXPECT_EQ (recorder.count, 1);
}

// Loading changes what the element names and leaves the rest as it is; out of range numbers are
// clamped and values that are not finite are ignored.
TEST_F (RollFixture, SettingsLoadWithClampsAndKeepMissingKeys)
{
    {
        juce::XmlElement empty ("Widget");
        roll->loadSettings (empty);
        EXPECT_EQ (roll->rollLow, 36);
        EXPECT_EQ (roll->rollHigh, 96);
        EXPECT_FLOAT_EQ (roll->rollSpeed, 3.0f);
        EXPECT_FLOAT_EQ (roll->rollCorner, 0.35f);
        EXPECT_EQ (roll->rollColor, -1);
    }

    struct Case { const char* key; const char* value; std::function<bool (const PianoRollWidget&)> holds; };
    // The rows load into the same roll one after another. The expected 10 for "nan" is what the
    // row with 50 left, and the 0.5 for "inf" comes from the row before it, so keep their order.
    const Case cases[] {
        { "rollSpeed", "0", [] (const PianoRollWidget& r) { return r.rollSpeed == 0.25f; } },
        { "rollSpeed", "50", [] (const PianoRollWidget& r) { return r.rollSpeed == 10.0f; } },
        { "rollSpeed", "nan", [] (const PianoRollWidget& r) { return r.rollSpeed == 10.0f; } },
        { "rollSpeed", "1e99999999999", [] (const PianoRollWidget& r) { return r.rollSpeed == 10.0f; } },
        { "rollCorner", "-2", [] (const PianoRollWidget& r) { return r.rollCorner == 0.0f; } },
        { "rollCorner", "0.5", [] (const PianoRollWidget& r) { return r.rollCorner == 0.5f; } },
        { "rollCorner", "inf", [] (const PianoRollWidget& r) { return r.rollCorner == 0.5f; } },
        { "rollColor", "9", [] (const PianoRollWidget& r) { return r.rollColor == 7; } },
        { "rollColor", "-4", [] (const PianoRollWidget& r) { return r.rollColor == -1; } },
        { "rollMode", "5", [] (const PianoRollWidget& r) { return r.rollMode == 1; } },
        { "rollDir", "3", [] (const PianoRollWidget& r) { return r.rollDir == 1; } },
        { "rollDir", "-1", [] (const PianoRollWidget& r) { return r.rollDir == 0; } },
        { "rollFallDir", "x", [] (const PianoRollWidget& r) { return r.rollFallDir == 0; } },
    };
    for (const auto& c : cases)
    {
        juce::XmlElement e ("Widget");
        e.setAttribute (c.key, c.value);
        roll->loadSettings (e);
        EXPECT_TRUE (c.holds (*roll)) << c.key << "=" << c.value;
    }

    juce::XmlElement range ("Widget");
    range.setAttribute ("rollLow", 120);
    range.setAttribute ("rollHigh", 100);
    roll->loadSettings (range);
    EXPECT_EQ (roll->rollLow, 120);
    EXPECT_EQ (roll->rollHigh, 121);

    // Saved and loaded again; type defaults leave the anchor out.
    roll->rollAnchor = "kb1";
    roll->rollFade = true;
    juce::XmlElement saved ("Widget");
    roll->saveSettings (saved);
    // A roll without a player can still load settings. The expected speed of 10 is the value the
    // rows above left behind.
    PianoRollWidget copy (nullptr);
    copy.loadSettings (saved);
    EXPECT_EQ (copy.rollAnchor, "kb1");
    EXPECT_TRUE (copy.rollFade);
    EXPECT_EQ (copy.rollLow, 120);
    EXPECT_FLOAT_EQ (copy.rollSpeed, 10.0f);
    // The anchor is the uid of one particular keyboard, so it is removed, while a general setting
    // such as the speed stays.
    roll->stripInstanceSettings (saved);
    EXPECT_FALSE (saved.hasAttribute ("rollAnchor"));
    EXPECT_TRUE (saved.hasAttribute ("rollSpeed"));
}

// Start choices are the Cs from which the present number of keys still ends by 108, plus the
// present start. With 61 keys, 48 + 60 = 108 fits and 60 does not; with 25 keys, the present start
// 40 is listed between the Cs.
TEST_F (RollFixture, KeysAndStartChoices)
{
    struct Start { int low, high; std::vector<int> choices; };
    for (const auto& c : { Start { 36, 96, { 24, 36, 48 } }, Start { 21, 108, { 21 } }, Start { 40, 64, { 24, 36, 40, 48, 60, 72, 84 } } })
    {
        roll->setRange (c.low, c.high);
        EXPECT_EQ (roll->startNoteChoices(), c.choices) << c.low;
    }
    EXPECT_EQ (roll->startNoteNames ({ 21, 60 }), juce::StringArray ({ "A0", "C4" }));

    struct Keys { int low, high, keys, preset; int wantLow, wantHigh; };
    // A new key count keeps the present start where it can: 24 with 49 keys ends at 72. From 72 it
    // would reach 120, past 108, so the preset start 36 is used. The A at 21 is not kept for 25
    // keys, although it would fit.
    for (const auto& c : { Keys { 36, 96, 88, 21, 21, 108 }, Keys { 21, 108, 25, 48, 48, 72 }, Keys { 24, 84, 49, 36, 24, 72 },
                           Keys { 72, 108, 49, 36, 36, 84 } })
    {
        roll->setRange (c.low, c.high);
        roll->applyKeysPreset (c.keys, c.preset);
        EXPECT_EQ (roll->rollLow, c.wantLow) << c.low << " " << c.keys;
        EXPECT_EQ (roll->rollHigh, c.wantHigh) << c.low << " " << c.keys;
    }
}

TEST_F (RollFixture, KeyboardListIsNumberedByRowThenColumn)
{
    // The next float above 1 counts as a later row, so b comes after everything in row 1 despite
    // its column 0. Comparing exactly, without a tolerance, keeps the order consistent for
    // sorting. a and c share one position, and the uid decides between them.
    const float almost = std::nextafter (1.0f, 2.0f);
    std::vector<CanvasWidgetRef> refs { { nullptr, "d", 0.0f, 2.0f }, { nullptr, "c", 4.0f, 1.0f }, { nullptr, "b", 0.0f, almost },
                                        { nullptr, "a", 4.0f, 1.0f }, { nullptr, "e", 0.0f, 1.0f } };
    PianoRollWidget::sortKeyboards (refs);
    juce::StringArray order;
    for (const auto& r : refs)
        order.add (r.uid);
    EXPECT_EQ (order.joinIntoString (""), "eacbd");

    // The panel lists them so, and a missing anchor shows as such.
    RollTestHost host;
    host.byType["keyboard"] = refs;
    roll->host = &host;
    roll->rollAnchor = "gone";
    auto panel = roll->createSettingsPanel ({});
    auto* stack = dynamic_cast<SettingsStack*> (panel.get());
    ASSERT_NE (stack, nullptr);
    auto* attach = dynamic_cast<juce::ComboBox*> (stack->rows[1].control);
    ASSERT_NE (attach, nullptr);
    // One entry ahead of the keyboards, five keyboards, and one for the anchor that was not found.
    EXPECT_EQ (attach->getNumItems(), 7);
    EXPECT_EQ (attach->getItemText (1), "Keyboard 1");
    EXPECT_EQ (attach->getText(), "(missing keyboard)");
    EXPECT_TRUE (stack->isShown (3)); // Range rows show without a usable anchor

    // The synchronous notification runs the panel's handler before this call returns, so the
    // checks below already see the new anchor.
    attach->setSelectedItemIndex (2, juce::sendNotificationSync); // Keyboard 2 = uid "a"
    EXPECT_EQ (roll->rollAnchor, "a");
    EXPECT_EQ (host.layouts, 1);
    EXPECT_FALSE (stack->isShown (3));
    // The host is local to this test while the roll lives until the fixture is torn down, so the
    // pointer must not remain.
    roll->host = nullptr;
}

// An anchor counts as attached while the keyboard shares a window with the roll and has a width;
// otherwise key positions cannot be carried over, and the roll falls back to its own range.
// Nothing is cached between the checks: moving or resizing the keyboard changes the next answer.
TEST_F (RollFixture, KeyboardInAnotherWindowOrOfNoWidthIsNotUsed)
{
    juce::MidiKeyboardState state;
    KeyboardWidget keyboard (state, [] { return false; }, [] (bool) {});
    juce::Component windowA, windowB;
    windowA.setSize (400, 500);
    windowB.setSize (400, 500);
    windowA.addAndMakeVisible (*roll);
    windowB.addAndMakeVisible (keyboard);
    keyboard.setBounds (0, 300, 360, 100);
    RollTestHost host;
    host.byType["keyboard"] = { { &keyboard, "k", 0.0f, 0.0f } };
    roll->host = &host;
    roll->rollAnchor = "k";

    EXPECT_EQ (roll->attachedKeyboard(), nullptr); // another window
    EXPECT_EQ (roll->beginFrame().lo, 36);         // the roll keeps its own range

    windowB.removeChildComponent (&keyboard);
    windowA.addAndMakeVisible (keyboard);
    EXPECT_EQ (roll->attachedKeyboard(), &keyboard);
    EXPECT_EQ (roll->beginFrame().lo, keyboard.kbLow);

    keyboard.setSize (0, 100);
    EXPECT_EQ (roll->attachedKeyboard(), nullptr);
    // Detaches the fixture's roll and the keyboard while both windows still exist; the windows
    // hold their children without owning them.
    windowA.removeAllChildren();
    roll->host = nullptr;
}
} // namespace

// The pad grid on its own: numbering and hit testing, the clamps of its settings, the level each
// pad shows and the particle emitters it hands to the canvas.

#include "MusicWidgetTestSupport.h"

#include "KeyboardTestSupport.h"
#include "widgets/music/PadGridWidget.h"

#include <cmath>
#include <map>

namespace
{
using namespace musictest;

// A grid wired to a keyboard state and to a velocity lookup that the tests control.
struct PadGridFixture : MusicWidgetTest
{
    void SetUp() override
    {
        MusicWidgetTest::SetUp();
        // The lookup reads the map each time it is called, so a test may fill it after the grid is
        // made. Notes not in the map report velocity 100.
        grid = std::make_unique<PadGridWidget> (&state, [this] (int note)
        {
            const auto it = velocities.find (note);
            return it != velocities.end() ? it->second : 100;
        });
        grid->setSize (400, 400); // 4 x 4 cells of 100 px, gap 10
    }

    juce::MidiKeyboardState state;
    std::map<int, int> velocities;
    // Declared last so that it is destroyed first, while the keyboard state and the map it refers
    // to still exist.
    std::unique_ptr<PadGridWidget> grid;
};

TEST_F (PadGridFixture, PadsNumberFromBottomLeftAndGapsHitNothing)
{
    // Half the gap goes to each side of a pad. Pad 0 has the cell from (0, 300) to (100, 400),
    // which leaves a 90 px square at (5, 305). Pad 15 is the top right cell.
    EXPECT_EQ (grid->padBounds (0), juce::Rectangle<float> (5.0f, 305.0f, 90.0f, 90.0f));
    EXPECT_EQ (grid->padBounds (15), juce::Rectangle<float> (305.0f, 5.0f, 90.0f, 90.0f));

    struct Case { float x, y; int pad; };
    // The points at x 100 and y 300 lie in the middle of a gap, and the last two are just outside
    // the widget. The one at (50, 250) is pad 4, the first of the second row up.
    for (const auto c : { Case { 50, 350, 0 }, Case { 150, 350, 1 }, Case { 50, 250, 4 }, Case { 350, 50, 15 },
                          Case { 100, 350, -1 }, Case { 50, 300, -1 }, Case { -1, 50, -1 }, Case { 401, 50, -1 } })
        EXPECT_EQ (grid->padAt ({ c.x, c.y }), c.pad) << c.x << "," << c.y;

    // A wide widget centres the square grid.
    grid->setSize (800, 400);
    // The 400 px square leaves 200 px free on each side, plus the half gap of 5. The point below
    // hit pad 1 before the resize and is now in the empty left margin.
    EXPECT_FLOAT_EQ (grid->padBounds (0).getX(), 205.0f);
    EXPECT_EQ (grid->padAt ({ 150.0f, 350.0f }), -1);
}

// Columns and rows are held to 1 to 8, and the base to 0 to 128 less the number of pads, so the
// last pad never goes beyond note 127.
TEST_F (PadGridFixture, GridAndBaseClamp)
{
    struct Case { int cols, rows, base; int wantCols, wantRows, wantBase; };
    const Case cases[] {
        { 8, 8, 96, 8, 8, 64 },    // 64 pads end at 127
        { 4, 2, 120, 4, 2, 120 },  // notes 120..127 all exist
        { 4, 4, 120, 4, 4, 112 },
        { 0, 12, -5, 1, 8, 0 },
    };
    for (const auto& c : cases)
    {
        // The grid is set first because the highest base allowed depends on it: 4 x 4 gives 128 -
        // 16 = 112.
        grid->setGrid (c.cols, c.rows);
        grid->setBase (c.base);
        EXPECT_EQ (grid->getColumns(), c.wantCols);
        EXPECT_EQ (grid->getRows(), c.wantRows);
        EXPECT_EQ (grid->getBase(), c.wantBase) << c.cols << "x" << c.rows << " base " << c.base;
    }

    // Growing the grid pulls the base down so every pad keeps a note.
    grid->setGrid (2, 4);
    // Eight pads may start at 120, but the sixteen that follow may not.
    grid->setBase (120);
    grid->setGrid (4, 4);
    EXPECT_EQ (grid->getBase(), 112);
}

// Numbers out of range are clamped on load, and a missing base keeps its value; a save and load
// then has to give the same settings.
TEST_F (PadGridFixture, LoadClampsAndKeepsMissingKeys)
{
    juce::XmlElement e ("Widget");
    e.setAttribute ("padCols", "12");
    e.setAttribute ("padRows", "two");
    e.setAttribute ("padLabels", 9);
    e.setAttribute ("padColorMap", -3);
    // Must differ from whatever is loaded, to show that the absent base attribute leaves it alone.
    grid->setBase (40);
    grid->loadSettings (e);
    EXPECT_EQ (grid->getColumns(), 8);
    EXPECT_EQ (grid->getRows(), 1); // unreadable text reads as 0
    EXPECT_EQ (grid->getBase(), 40);
    EXPECT_EQ (grid->getLabels(), 2);
    EXPECT_EQ (grid->getColourMap(), 0);

    juce::XmlElement saved ("Widget");
    grid->saveSettings (saved);
    // Made without a keyboard state or a velocity lookup, as loading and reading settings needs
    // neither.
    auto copy = std::make_unique<PadGridWidget> (nullptr, nullptr);
    copy->loadSettings (saved);
    EXPECT_EQ (copy->getColumns(), 8);
    EXPECT_EQ (copy->getBase(), 40);
    EXPECT_EQ (copy->getLabels(), 2);
}

TEST_F (PadGridFixture, LevelsFollowPointerThenProcessorVelocity)
{
    // Note 38 is held with a reported velocity of 0. It still has to look held, so its level is
    // raised to 1/127.
    velocities = { { 36, 127 }, { 38, 0 }, { 40, 64 } };
    grid->setMusicSnapshot (snapshotOf ({ 36, 38, 40 }));

    // Note 41 has a pad but is not held, and 200 is outside the MIDI range; both read as 0.
    struct Case { int note; float level; };
    for (const auto c : { Case { 36, 1.0f }, Case { 38, 1.0f / 127.0f }, Case { 40, 64.0f / 127.0f }, Case { 41, 0.0f },
                          Case { 200, 0.0f } })
        EXPECT_FLOAT_EQ (grid->level (c.note), c.level) << c.note;

    // A pointer's press shows 100/127 whatever the processor reports, and plays channel 1.
    grid->mouseDown (harmolux::test::mouseAt (*grid, { 50.0f, 350.0f }, true));
    // The processor reports 127 for this note, which would give 1.0, so the value shows that the
    // pointer's press takes precedence.
    EXPECT_FLOAT_EQ (grid->level (36), 100.0f / 127.0f);
    EXPECT_TRUE (state.isNoteOn (1, 36));
    // Dragging slides from pad to pad: the old note is released and the one under the pointer
    // starts. Pad 1 is note 37, one above the base of 36.
    grid->mouseDrag (harmolux::test::mouseAt (*grid, { 150.0f, 350.0f }, true));
    EXPECT_FALSE (state.isNoteOn (1, 36));
    EXPECT_TRUE (state.isNoteOn (1, 37));
    grid->mouseDrag (harmolux::test::mouseAt (*grid, { 100.0f, 350.0f }, true)); // into the gap
    EXPECT_FALSE (state.isNoteOn (1, 37));
    EXPECT_TRUE (grid->getPointerNotes().empty());
}

// Each of these changes can alter what a pad plays or where its notes go, so the sounding note has
// to be released under its old number or it would hang.
TEST_F (PadGridFixture, ChangingGridOrBaseReleasesHeldPads)
{
    // The wrapper gives the three lambdas one common type, which the braced list needs.
    for (auto change : { std::function<void()> ([this] { grid->setGrid (3, 3); }),
                         std::function<void()> ([this] { grid->setBase (48); }),
                         std::function<void()> ([this] { grid->setMidiSource ("track:1", "Track 1"); }) })
    {
        grid->mouseDown (harmolux::test::mouseAt (*grid, { 20.0f, 380.0f }, true));
        // Read back instead of assumed, because changes carry over between passes: after the
        // second one the base is 48, so the third press plays 48 and not 36.
        const int held = grid->getPointerNotes().begin()->second;
        ASSERT_TRUE (state.isNoteOn (1, held));
        change();
        EXPECT_FALSE (state.isNoteOn (1, held));
        EXPECT_TRUE (grid->getPointerNotes().empty());
        // Ends the gesture whose note is already gone, then the source is cleared so the next pass
        // starts without one.
        grid->mouseUp (harmolux::test::mouseAt (*grid, { 20.0f, 380.0f }, true));
        grid->setMidiSource ({}, {});
    }
}

TEST_F (PadGridFixture, EmittersSitOnTheirPads)
{
    std::vector<ParticleEmitter> bursts;
    // Sixteen pads from 36 cover notes 36 to 51, so 52 is one too high and 20 is below the base.
    grid->collectNoteBursts (snapshotOf ({ 36, 51 }), { 36, 51, 52, 20 }, -1, bursts);
    ASSERT_EQ (bursts.size(), 2u); // 52 and 20 have no pad
    const auto& b = bursts[0];
    // The centre of pad 0; note 51 is pad 15, whose centre is at (350, 50).
    EXPECT_FLOAT_EQ (b.x, 50.0f);
    EXPECT_FLOAT_EQ (b.y, 350.0f);
    EXPECT_FLOAT_EQ (bursts[1].x, 350.0f);
    EXPECT_FLOAT_EQ (bursts[1].y, 50.0f);
    EXPECT_EQ (b.colour >> 24, 0xFFu);
    EXPECT_EQ (b.colour, juce::Colour (accentColourAt (1.0f)).withAlpha ((juce::uint8) 255).getARGB());
    // Half of the 90 px pad.
    EXPECT_FLOAT_EQ (b.size, 45.0f);
    // Screen y grows downwards, so minus a quarter turn points up.
    EXPECT_FLOAT_EQ (b.angle, -juce::MathConstants<float>::halfPi);
    EXPECT_FLOAT_EQ (b.spread, juce::MathConstants<float>::pi);
    EXPECT_EQ (b.count, 18);
    EXPECT_FLOAT_EQ (b.speed, 0.8f);
    EXPECT_FLOAT_EQ (b.gravity, 0.35f);
    EXPECT_FLOAT_EQ (b.life, 1.0f);
    EXPECT_FLOAT_EQ (b.rate, 0.0f);
    EXPECT_FLOAT_EQ (b.jitterX, 0.0f);

    // Only styles 2 and 3 produce links between the notes of a chord. The grid asks for the style
    // through this callback, so a new one is set for each pass.
    for (const int style : { 0, 2, 3, 4 })
    {
        grid->particleStyleNow = [style] { return style; };
        std::vector<ParticleEmitter> links;
        grid->collectChordLinks (snapshotOf ({ 36, 40 }), links);
        if (style != 2 && style != 3)
        {
            EXPECT_TRUE (links.empty()) << style;
            continue;
        }
        // Two held notes give two emitters, the first of them on pad 0.
        ASSERT_EQ (links.size(), 2u);
        const auto& l = links[0];
        EXPECT_FLOAT_EQ (l.x, 50.0f);
        EXPECT_FLOAT_EQ (l.y, 305.0f + 20.0f); // the pad's top + 0.2 cell
        EXPECT_FLOAT_EQ (l.size, 30.0f);
        EXPECT_FLOAT_EQ (l.spread, 0.35f);
        EXPECT_EQ (l.count, 14);
        EXPECT_FLOAT_EQ (l.gravity, -0.12f);
        EXPECT_FLOAT_EQ (l.life, 1.8f);
        EXPECT_FLOAT_EQ (l.jitterX, 60.0f);
        EXPECT_FLOAT_EQ (l.rate, 5.0f);
    }
}

TEST_F (PadGridFixture, LitPadsPaintInTheirLevelColour)
{
    // Glow would spread light over the pads and shift the sampled colours.
    themePalette().glowEnabled = false;
    grid->setMusicSnapshot (snapshotOf ({ 36 }));
    // Full velocity makes the level 1; the fallback of 100 would give about 0.79 and a different
    // colour.
    velocities = { { 36, 127 } };
    for (const int map : { 0, 1, 5 })
    {
        grid->setColourMap (map);
        const auto image = renderWidget (*grid);
        // The centres of pad 0, which is lit, and further down of pad 1, which is not.
        const auto lit = image.getPixelAt (50, 350);
        // At level 1 the blend is entirely the level colour, with nothing of the surface left.
        const auto want = juce::Colour (themePalette().surface).interpolatedWith (grid->levelColour (1.0f), 1.0f);
        EXPECT_NEAR (lit.getRed(), want.getRed(), 3) << map;
        EXPECT_NEAR (lit.getGreen(), want.getGreen(), 3) << map;
        EXPECT_NEAR (lit.getBlue(), want.getBlue(), 3) << map;
        const auto dark = image.getPixelAt (150, 350);
        // The unlit pad has to differ clearly in brightness, so a grid painted all in one colour
        // fails.
        EXPECT_GT (std::abs (dark.getBrightness() - lit.getBrightness()), 0.1f) << map;
    }
}
} // namespace

// The beat bar: its layout for stopped and running metronomes, odd meters and tiny heights, its
// settings, and the processor's real metronome lighting the downbeat.

#include "MusicWidgetTestSupport.h"

#include "KeyboardTestSupport.h"
#include "engine/ProcessorFixture.h"
#include "midi/MetronomeEngine.h"
#include "widgets/music/BeatBarWidget.h"

namespace
{
using namespace musictest;

// The distance is the largest difference in any one of red, green and blue, with alpha left out. A
// limit of 8 therefore means that no single channel is off by 8 or more; differences spread over
// the channels do not add up.
int beatBarChannelDistance (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()) });
}

TEST_F (MusicWidgetTest, BeatBarLayoutTable)
{
    struct Case
    {
        const char* name;
        int w, h, beats, subdiv;
        bool text;
        juce::Rectangle<float> row;
        float cellH;
        size_t ticks;
        float cellW;
    };
    // 400 wide less a pad of 8 on both sides leaves 384. A gap is 2 % of that, 7.68, and seven
    // cells have six gaps between them. The other widths follow the same sum, such as (384 - 3 *
    // 7.68) / 4 = 90.24 for four cells.
    const float w7 = (384.0f - 6.0f * 7.68f) / 7.0f;
    // With a text row the heights add up from the top: pad 8, cells 62, gap 4, row 18, pad 8.
    // Ticks appear only when a beat is subdivided, beats times subdivisions of them, so 7 by 2
    // gives 14 and a subdivision of 1 gives none. At a height of 20 the text takes all the room
    // and the cells get height 0, but they are still laid out.
    const Case cases[] {
        { "4/4 with text", 400, 100, 4, 1, true, { 8, 74, 384, 18 }, 62.0f, 0, 90.24f },
        { "7/8 by 2 with text", 400, 100, 7, 2, true, { 8, 74, 384, 18 }, 52.0f, 14, w7 },
        { "no text", 400, 100, 4, 1, false, {}, 84.0f, 0, 90.24f },
        { "subdivided, no text", 400, 100, 4, 2, false, {}, 69.0f, 8, 90.24f },
        { "only the text row", 400, 20, 4, 1, true, { 3, 5, 394, 12 }, 0.0f, 0, (394.0f - 3.0f * 7.88f) / 4.0f },
        { "numerator clamped to 16", 400, 100, 40, 1, false, {}, 84.0f, 0, (384.0f - 15.0f * 7.68f) / 16.0f },
    };
    BeatBarWidget bar (nullptr);
    for (const auto& c : cases)
    {
        // One bar serves all the cases, so both switches are set each time; a value left from the
        // case before would add or remove the text row.
        bar.setShowBar (c.text);
        bar.setShowBpm (c.text);
        const auto l = bar.computeLayout (c.w, c.h, c.beats, c.subdiv);
        EXPECT_EQ (l.textRow, c.row) << c.name;
        EXPECT_FLOAT_EQ (l.cellHeight, c.cellH) << c.name;
        EXPECT_EQ (l.ticks.size(), c.ticks) << c.name;
        EXPECT_EQ (l.cells.size(), (size_t) juce::jlimit (1, 16, c.beats)) << c.name;
        EXPECT_NEAR (l.cells[0].getWidth(), c.cellW, 1e-3) << c.name;
        EXPECT_FLOAT_EQ (l.cells[0].getX(), (float) l.pad) << c.name;
    }

    // 7/8 by 2: every other tick is a beat, the ticks sit under the cells.
    bar.setShowBar (true);
    // Show BPM is still off from the last case, so this also checks that the bar text alone is
    // enough to reserve the row. The cells then end at 8 + 52 = 60, and the ticks start 3 pixels
    // lower.
    const auto l = bar.computeLayout (400, 100, 7, 2);
    for (size_t i = 0; i < l.ticks.size(); ++i)
        EXPECT_EQ (l.tickIsBeat[i], i % 2 == 0) << i;
    EXPECT_FLOAT_EQ (l.ticks[0].getY(), 63.0f);
    EXPECT_FLOAT_EQ (l.ticks[0].getHeight(), 7.0f);
    // The 14 ticks share 384 pixels, about 27.43 each, and the last one ends half way through its
    // share, at about 378.29.
    EXPECT_NEAR (l.ticks[13].getRight(), 8.0f + 13.0f * 384.0f / 14.0f + 0.5f * 384.0f / 14.0f, 1e-3);
}

TEST_F (MusicWidgetTest, BeatBarFadesTheActiveCellOverTheBeat)
{
    BeatBarWidget bar (nullptr);
    const auto accent = juce::Colour (themePalette().accent);
    // A stopped metronome may still report beat 0, so the flag has to win over the matching index.
    EXPECT_EQ (bar.cellFill (0, false, 0, 0.0f), juce::Colour (themePalette().surface));
    EXPECT_EQ (bar.cellFill (0, true, 0, 0.0f), accent);
    // The first beat of the bar lights in the accent colour, the other beats in this fixed green.
    EXPECT_EQ (bar.cellFill (1, true, 1, 0.0f), juce::Colour (0xFF3DDC8Au));
    EXPECT_EQ (bar.cellFill (1, true, 0, 0.0f), juce::Colour (themePalette().surface));
    // At the end of the beat the light has dropped to 65 % of its brightness, not to the unlit
    // colour.
    EXPECT_NEAR (bar.cellFill (0, true, 0, 1.0f).getBrightness(), accent.getBrightness() * 0.65f, 0.01f);
    // A phase that is not a number counts as the start of the beat, so the cell shows the full
    // accent.
    EXPECT_EQ (bar.cellFill (0, true, 0, std::numeric_limits<float>::quiet_NaN()), accent);
}

TEST_F (MusicWidgetTest, BeatBarSettingsLoadWithClampsAndKeepMissingKeys)
{
    BeatBarWidget bar (nullptr);
    juce::XmlElement e ("Widget");
    e.setAttribute ("beatBarStyle", 7);
    e.setAttribute ("beatBarShowBpm", 0);
    bar.loadSettings (e);
    EXPECT_EQ (bar.getStyle(), 1);
    EXPECT_FALSE (bar.getShowBpm());
    EXPECT_TRUE (bar.getShowBar());

    juce::XmlElement saved ("Widget");
    bar.saveSettings (saved);
    BeatBarWidget copy (nullptr);
    copy.loadSettings (saved);
    EXPECT_EQ (copy.getStyle(), 1);
    EXPECT_FALSE (copy.getShowBpm());
    EXPECT_TRUE (copy.getShowBar());
}

TEST_F (MusicWidgetTest, BeatBarLightsTheDownbeatOfTheProcessorsMetronome)
{
    harmolux::test::ProcessorHarness harness;
    auto& engine = harness.processor->metronome;
    BeatBarWidget bar (&engine);
    bar.setSize (400, 100);
    bar.setVisible (true);
    // Without glow the sampled pixels can be compared with the plain cell fills.
    themePalette().glowEnabled = false;
    // The component owns its cached image: a recorder is handed over, and removing it deletes it.
    auto* recorder = new harmolux::test::RepaintRecorder();
    bar.setCachedComponentImage (recorder);

    // Stopped: every cell unlit, no repaint while nothing changes.
    bar.tick();
    // The first tick may repaint while the bar picks up the engine's state, so counting starts
    // after it.
    recorder->reset();
    for (int i = 0; i < 5; ++i)
        bar.tick();
    EXPECT_EQ (recorder->count, 0);
    // The recorder is deleted here and the pointer must not be used again until a new one is
    // assigned below.
    bar.setCachedComponentImage (nullptr);
    auto image = renderWidget (bar);
    // With four beats, cell 0 spans x 8 to 98 and cell 1 about 106 to 196, so x 50 and x 150 fall
    // well inside them.
    const auto cell0 = juce::Point<int> (50, 40);
    EXPECT_LT (beatBarChannelDistance (image.getPixelAt (cell0.x, cell0.y), juce::Colour (themePalette().surface)), 8);

    engine.setEnabled (true);
    // The metronome moves on in the processor's audio block, so the beat index and phase are only
    // worth reading after a run.
    harness.run();
    ASSERT_TRUE (engine.enabled.load());
    ASSERT_EQ (engine.beatIndex.load(), 0);
    recorder = new harmolux::test::RepaintRecorder();
    bar.setCachedComponentImage (recorder);
    recorder->reset();
    bar.tick();
    bar.tick();
    EXPECT_EQ (recorder->count, 2); // the light fades, so a running bar repaints every tick
    bar.setCachedComponentImage (nullptr);

    image = renderWidget (bar);
    // The block has already advanced the phase, so the expected colour is computed from the
    // engine's own value instead of the pure accent. The looser limit of 40 below checks that the
    // fade has only just begun.
    const auto want = bar.cellFill (0, true, 0, engine.beatPhase.load());
    EXPECT_LT (beatBarChannelDistance (image.getPixelAt (cell0.x, cell0.y), want), 8);
    EXPECT_LT (beatBarChannelDistance (want, juce::Colour (themePalette().accent)), 40);
    EXPECT_LT (beatBarChannelDistance (image.getPixelAt (150, 40), juce::Colour (themePalette().surface)), 8);
}
} // namespace

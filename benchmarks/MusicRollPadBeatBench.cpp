// The piano roll's full paint at 1265 x 400 with 200 notes on screen (live trail and falling,
// glow off and on), the falling-bar walk over a short and a very long song with the same notes
// on screen, and one paint of a running beat bar; software renderer throughout.

#include "look/FontRegistry.h"
#include "look/ThemePalette.h"
#include "midi/MetronomeEngine.h"
#include "widgets/music/BeatBarWidget.h"
#include "widgets/music/PianoRollWidget.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
// Notes start spacing seconds apart and last 0.3 s each, so they overlap when spacing is shorter.
// Stepping the pitch by 7 modulo 88 visits all 88 keys from 21 to 108 before one repeats: note 12
// is 105, note 13 wraps to 24.
std::unique_ptr<MidiFilePlayer::Song> songOf (int notes, float spacing)
{
    auto song = std::make_unique<MidiFilePlayer::Song>();
    for (int i = 0; i < notes; ++i)
        song->noteSpans.push_back ({ (float) i * spacing, (float) i * spacing + 0.3f, (uint8_t) (21 + (i * 7) % 88), 0,
                                     (uint8_t) (i % 40), 100 });
    // Ends after the last note has finished: 200 notes at 0.015 s give 4.0 s, while the last one
    // stops at about 3.285 s.
    song->lengthSeconds = (double) notes * spacing + 1.0;
    return song;
}

void pianoRollFullPaint (benchmark::State& bench)
{
    loadEmbeddedFonts();
    setThemeWithColour (0, 0xFFFF5B5B);
    const bool falling = bench.range (0) == 1;
    const bool glow = bench.range (1) == 1;

    MidiFilePlayer player;
    player.setSong (songOf (200, 3.0f / 200.0f)); // 200 notes in one 3 s fall
    player.muteChannel10 = false;
    auto roll = std::make_unique<PianoRollWidget> (&player);
    double now = 100.0;
    // The clock stands still at 100 s, so each pass paints the same moment and the timings
    // compare.
    roll->clock = [&now] { return now; };
    roll->setBounds (0, 0, 1265, 400);
    roll->setRange (21, 108);
    roll->glowMode = glow ? 1 : 0;
    roll->rollMode = falling ? 1 : 0;
    if (! falling)
        for (int i = 0; i < 200; ++i)
        {
            // Starts run from 97.0 to 99.985 s, the 3 s up to now, with songOf's pitches and
            // lengths. Both modes therefore draw a similar load.
            const double start = now - 3.0 + i * 0.015;
            roll->trail.push_back ({ 21 + (i * 7) % 88, start, start + 0.3, false });
        }

    juce::Image image (juce::Image::ARGB, 1265, 400, true);
    for (auto _ : bench)
    {
        juce::Graphics g (image);
        roll->paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelData());
    }
    // Gathers the bars once more outside the timed loop, just to report how many there were.
    roll->beginFrame();
    if (falling)
        roll->collectFallingBars();
    bench.counters["bars"] = falling ? (double) roll->getBars().size() : (double) roll->trail.size();
    bench.SetLabel (std::string (falling ? "falling" : "live") + (glow ? ", glow" : ""));
}

void pianoRollCollectFallingBars (benchmark::State& bench)
{
    const int notes = (int) bench.range (0);
    MidiFilePlayer player;
    player.setSong (songOf (notes, 0.1f)); // the same density: about 30 notes in a 3 s window
    // Half way through the song, 50 s for 1,000 notes and 5,000 s for 100,000, so there are as
    // many notes behind the position as ahead of it.
    player.publishedPosition = notes * 0.1 / 2.0;
    auto roll = std::make_unique<PianoRollWidget> (&player);
    roll->clock = [] { return 100.0; };
    roll->setBounds (0, 0, 1265, 400);
    roll->setRange (21, 108);
    roll->rollMode = 1;
    for (auto _ : bench)
    {
        roll->beginFrame();
        roll->collectFallingBars();
        benchmark::DoNotOptimize (roll->getBars().data());
    }
    // Should come out about equal for both song lengths; otherwise the two timings measure
    // different amounts of visible work.
    bench.counters["bars"] = (double) roll->getBars().size();
}

void beatBarRunningPaint (benchmark::State& bench)
{
    loadEmbeddedFonts();
    setThemeWithColour (0, 0xFFFF5B5B);
    themePalette().glowEnabled = true;
    MetronomeEngine engine;
    engine.enabled = true;
    engine.subdivision = 2;
    engine.beatIndex = 1;
    // Nothing here advances the engine, so every pass paints the bar at this same phase.
    engine.beatPhase = 0.3f;
    BeatBarWidget bar (&engine);
    bar.setBounds (0, 0, 600, 100);
    juce::Image image (juce::Image::ARGB, 600, 100, true);
    for (auto _ : bench)
    {
        juce::Graphics g (image);
        bar.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelData());
    }
}
} // namespace

// The first argument picks live (0) or falling (1), the second glow off or on: four runs.
BENCHMARK (pianoRollFullPaint)->Name ("PianoRollFullPaint")->ArgsProduct ({ { 0, 1 }, { 0, 1 } })->Unit (benchmark::kMillisecond);
BENCHMARK (pianoRollCollectFallingBars)->Name ("PianoRollCollectFallingBars")->Arg (1000)->Arg (100000)->Unit (benchmark::kMicrosecond);
BENCHMARK (beatBarRunningPaint)->Name ("BeatBarRunningPaint")->Unit (benchmark::kMillisecond);

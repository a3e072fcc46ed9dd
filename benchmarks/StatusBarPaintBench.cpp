// One full paint of the status bar at 1265 x 48 with every item shown, a 1000-bar song in the
// seek strip, the metronome running (its lit beat light glowing) and a saved-file message, with
// the software renderer; and the metronome bar's own paint at its status-bar size.

#include "editor/StatusBar.h"
#include "look/FontRegistry.h"
#include "look/ThemePalette.h"
#include "midi/MetronomeEngine.h"
#include "midi/MidiFilePlayer.h"

#include "ComponentPaintLoop.h"

#include <benchmark/benchmark.h>

namespace
{
struct Scene
{
    Scene()
    {
        loadEmbeddedFonts();
        setThemeWithColour (0, 0xFFFF5B5B);
        themePalette().glowEnabled = true;

        auto song = std::make_unique<MidiFilePlayer::Song>();
        song->lengthSeconds = 1000.0;
        for (int b = 0; b < 1000; ++b)
            song->barTimes.push_back ((float) b);
        player.setSong (std::move (song));
        player.publishedPosition = 400.0;
        engine.enabled = true;
        engine.beatIndex = 0;

        bar.attachMetronome (&engine);
        bar.attachPlayer (&player);
        bar.setPlayerHasSong (player.hasSong());
        bar.setSize (1265, 48);
        bar.showSavedMessage ("/home/player/Music/Harmolux/clip.wav", 0);
    }

    MetronomeEngine engine;
    MidiFilePlayer player;
    StatusBar bar;
};

void statusBarFullPaint (benchmark::State& bench)
{
    Scene scene;
    benchComponentPaint (bench, scene.bar);
}

void metronomeBarPaint (benchmark::State& bench)
{
    Scene scene;
    benchComponentPaint (bench, *scene.bar.getMetronomeBar());
}
} // namespace

BENCHMARK (statusBarFullPaint)->Name ("StatusBarFullPaint")->Unit (benchmark::kMillisecond);
BENCHMARK (metronomeBarPaint)->Name ("MetronomeBarPaint")->Unit (benchmark::kMillisecond);

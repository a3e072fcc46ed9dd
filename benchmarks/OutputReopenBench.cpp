// The audio output watchdog's reopen, with an output whose close and open take 300 ms each (a
// sound server that answers slowly): the real editor ticks at 60 Hz while the output stops, is
// reopened and plays again. One iteration is one such episode. Counters:
//   max_tick_ms  the longest editor tick of the episode: how long the message thread was
//                blocked at most (the goal is under 16 ms, one frame);
//   reopen_ms    from the reopen's start to the output playing again (wall clock);
//   ticks        editor ticks while the reopen ran (the window kept its frames).

#include "editor/PluginEditor.h"
#include "support/ScriptedAudioDevice.h"

#include "BenchStandaloneEditor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace
{
void OutputReopenWhileTicking (benchmark::State& state)
{
    BenchStandaloneEditor bench ([] (AudioPluginAudioProcessor& p) { p.adoptOutputPin = false; });
    auto& editor = *bench.editor;
    harmolux::test::ScriptedAudioSystem audio (*bench.processor);
    audio.change ([] (harmolux::test::ScriptedOutputState& s) { s.openDelayMs = s.closeDelayMs = 300; });
    double nowMs = 1000.0;
    editor.audioOutput.clock = [&nowMs] { return nowMs; };
    constexpr double frameMs = 1000.0 / 60.0;
    using Clock = std::chrono::steady_clock;

    double worstTickMs = 0.0, reopenMs = 0.0, ticksDuringReopen = 0.0;
    auto frame = [&]
    {
        nowMs += frameMs;
        audio.pump (frameMs);
        const auto start = Clock::now();
        editor.tick();
        const double ms = std::chrono::duration<double, std::milli> (Clock::now() - start).count();
        worstTickMs = std::max (worstTickMs, ms);
        return ms;
    };
    for (int i = 0; i < 120; ++i)
        frame(); // settled and playing
    worstTickMs = 0.0;

    for (auto _ : state)
    {
        editor.audioOutput.restart();
        audio.change ([] (harmolux::test::ScriptedOutputState& s) {
            s.stopped = true;
            s.backAfterOpens = s.opens + 1;
        });
        // Silent until the watchdog starts the reopen.
        while (! editor.audioOutput.isOpenPending())
            frame();
        const auto reopenStart = Clock::now();
        int ticks = 0;
        // Frames paced as the display would (about 60 a second) until the output plays again.
        const auto playing = bench.processor->noteSummary.blockCounter.load();
        while (editor.audioOutput.isOpenPending() || bench.processor->noteSummary.blockCounter.load() == playing)
        {
            const double ms = frame();
            ++ticks;
            std::this_thread::sleep_for (std::chrono::microseconds ((int) std::max (0.0, (frameMs - ms) * 1000.0)));
            if (std::chrono::duration<double> (Clock::now() - reopenStart).count() > 10.0)
            {
                state.SkipWithError ("the output did not play again within 10 s");
                break;
            }
        }
        reopenMs = std::chrono::duration<double, std::milli> (Clock::now() - reopenStart).count();
        ticksDuringReopen = ticks;
        state.SetIterationTime (reopenMs / 1000.0);
    }
    state.counters["max_tick_ms"] = worstTickMs;
    state.counters["reopen_ms"] = reopenMs;
    state.counters["ticks"] = ticksDuringReopen;
}
} // namespace

BENCHMARK (OutputReopenWhileTicking)->UseManualTime()->Iterations (3)->Unit (benchmark::kMillisecond);

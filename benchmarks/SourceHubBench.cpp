// The source mixer's audio-thread work: SourceHub::mixInto with two active external sources
// (desktop audio at 48 kHz, an audio input at 44.1 kHz) into 48 kHz blocks of 512 frames, both
// routed to record tracks. The goal is at most 15 us per block (Release).

#include "engine/SourceHub.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
void BM_MixIntoTwoActiveSlots (benchmark::State& state)
{
    SourceHub hub;
    hub.prepare (48000.0, 512);
    hub.setSourceActive (SourceHub::desktopSlot, true);
    hub.setSourceActive (SourceHub::inputSlot, true);
    hub.setTrackMask (SourceHub::inputSlot, 0b0011);

    juce::AudioBuffer<float> mix (2, 512), tracks (8, 512);
    std::vector<float> desktopL (512), desktopR (512), input (471);
    for (size_t i = 0; i < desktopL.size(); ++i)
    {
        desktopL[i] = 0.5f * std::sin ((float) i * 0.05f);
        desktopR[i] = 0.5f * std::cos ((float) i * 0.05f);
    }
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = 0.3f * std::sin ((float) i * 0.07f);
    const float* desktop[2] = { desktopL.data(), desktopR.data() };
    const float* in[1] = { input.data() };

    // Each block the sources deliver what one block takes, so the mixes neither starve nor trim.
    // The pushes (two copies into the rings, which run on the sources' threads) are timed with
    // the mix: pausing the timer around them costs more than they do.
    for (int i = 0; i < 4; ++i)
    {
        hub.push (SourceHub::desktopSlot, desktop, 2, 512, 48000.0);
        hub.push (SourceHub::inputSlot, in, 1, 471, 44100.0);
    }
    for (auto _ : state)
    {
        hub.push (SourceHub::desktopSlot, desktop, 2, 512, 48000.0);
        hub.push (SourceHub::inputSlot, in, 1, 471, 44100.0);
        mix.clear();
        tracks.clear();
        hub.mixInto (mix, &tracks, 512);
        benchmark::DoNotOptimize (mix.getReadPointer (0)[511]);
    }
    const auto desktopStats = hub.getStats (SourceHub::desktopSlot), inputStats = hub.getStats (SourceHub::inputSlot);
    state.counters["underruns"] = desktopStats.underruns + inputStats.underruns;
    state.counters["trims"] = desktopStats.trims + inputStats.trims;
}
} // namespace

BENCHMARK (BM_MixIntoTwoActiveSlots)->Unit (benchmark::kMicrosecond);

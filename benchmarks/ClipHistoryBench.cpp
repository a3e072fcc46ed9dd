// The message thread's time in a clip-length change: the clip history of four record tracks
// (eight channels), full at 15 s, made 60 s long and back. Arg 0 makes the storage on the
// message thread, as a grab that cannot wait does (and as every change did before the storage
// was made in the background); arg 1 as the options' handler and the editor's ticks do: the
// handler's call, then each tick's call until the storage made in the background is swapped in.
// Manual time is the message thread's time in those calls; "longest_call_ms" the longest one.

#include "engine/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace
{
double timedMs (const std::function<void()>& call)
{
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}
} // namespace

static void BM_ClipLengthChange (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    auto processor = std::make_unique<AudioPluginAudioProcessor>();
    auto& p = *processor;
    const double rate = (double) state.range (1);
    p.setRateAndBufferSizeDetails (rate, 512);
    p.prepareToPlay (rate, 512);
    p.setSourceRecordTracks (SourceHub::desktopSlot, 0b1111);
    p.recClipSeconds = 15.0;
    p.startClipHistory();
    juce::AudioBuffer<float> block (8, 4096);
    block.clear();
    for (int64_t f = 0; f < (int64_t) (16 * rate); f += block.getNumSamples())
        p.recordRing.write (block.getArrayOfReadPointers(), 8, block.getNumSamples());

    const bool inBackground = state.range (0) == 1;
    using Fit = AudioPluginAudioProcessor::ClipHistoryFit;
    double longest = 0.0;
    for (auto _ : state)
    {
        double spent = 0.0;
        for (const double seconds : { 60.0, 15.0 })
        {
            p.recClipSeconds = seconds;
            const int frames = (int) std::ceil (seconds * rate);
            auto call = [&] (Fit fit)
            {
                const auto ms = timedMs ([&] { p.fitClipHistory (fit); });
                longest = std::max (longest, ms);
                spent += ms;
            };
            call (inBackground ? Fit::retry : Fit::now);
            for (int polls = 0; p.recordRing.getReadableFrames() != frames; ++polls)
            {
                if (polls == 5000)
                {
                    state.SkipWithError ("the clip history never took its new length");
                    return;
                }
                std::this_thread::sleep_for (std::chrono::milliseconds (2)); // the next tick
                call (Fit::inBackground);
            }
        }
        state.SetIterationTime (spent / 1000.0);
    }
    state.counters["longest_call_ms"] = longest;
    processor.reset();
}
BENCHMARK (BM_ClipLengthChange)
    ->ArgNames ({ "background", "rate" })
    ->Args ({ 0, 48000 })
    ->Args ({ 1, 48000 })
    ->Args ({ 0, 192000 })
    ->Args ({ 1, 192000 })
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond)
    ->Iterations (5);

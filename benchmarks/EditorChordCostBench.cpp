// What a chord change costs the message thread on the real editor ("Wide Layout", glow and
// particles on, software renderer, a window on the display: run under Xvfb), in thread CPU time:
//   EditorFirstChordAfterResize/W/H/W2/H2: the window goes to W2 x H2, paints and plays a chord
//   there, then goes to W x H. resize_ms is the frame that paints the resized window; a quarter
//   of a second of frames at 60 Hz with nothing playing follows (settle_ms, their CPU time all
//   together), as a player's first chord comes a moment after the window has its size; first_ms
//   is the frame of the first chord pressed then and release_ms the frame of its release: what
//   a player who just enlarged the window sees on the first chord. first_new_size_ms is that
//   frame in the first iteration, the first time the process has the window at W x H (nothing
//   made for the size is kept yet); first_new_size_faults counts the pages of fresh memory that
//   frame touched (the system hands each over on first touch), first_faults the median of all.
//   The particles' clock moves one 60 Hz frame per frame.
//   EditorChordWholeCost/W/H: frames paced at 60 Hz on the wall clock, as the program runs: a new
//   chord held for a second, the second of its release, then a second of rest (nothing held; a
//   held chord's keys emit particles on every frame), in turn. The whole seconds are timed: the
//   press's and the release's own frames and every animation frame they start (particles, glow
//   fades), with the ticks between, less the audio blocks (block_ms; the audio thread's work in the
//   program). change_ms is the median over the iterations of the two chord seconds less twice the
//   rest second right after them, so it is the cost of one chord as the player pays it, a second
//   of holding included; change_p25_ms and change_p75_ms its quartiles, change_best_ms and
//   change_worst_ms its range; rest_ms the median rest second. painted_frames counts the frames of
//   the two chord seconds that painted anything, rest_painted_frames the most of a rest second (0
//   when a chord's animations end within its release's second).

#include "canvas/WidgetCanvas.h"
#include "fx/ParticleLayer.h"

#include "EditorWindowRig.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace
{
using namespace EditorBench;

using Chord = std::array<int, 4>;

/** A dominant seventh chord, the n-th in a walk up by fifths from G3 (twelve, then again). */
Chord chordNumber (int n)
{
    const int root = 55 + (n * 7) % 12;
    return { root, root + 4, root + 7, root + 10 };
}

/** One audio block that releases `off` (when given) and presses `on` (when given). */
void playChordBlock (EditorWindowRig& rig, const Chord* off, const Chord* on)
{
    rig.midi.clear();
    if (off != nullptr)
        for (int note : *off)
            rig.midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);
    if (on != nullptr)
        for (int note : *on)
            rig.midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
    rig.buffer.clear();
    rig.processor->processBlock (rig.buffer, rig.midi);
}

double median (std::vector<double> values)
{
    return values.empty() ? 0.0 : FrameStats::percentile (values, 50.0);
}

double best (const std::vector<double>& values)
{
    return values.empty() ? 0.0 : *std::min_element (values.begin(), values.end());
}

void editorFirstChordAfterResize (benchmark::State& state)
{
    if (skippedWithoutDisplay (state))
        return;
    const int width = (int) state.range (0), height = (int) state.range (1);
    const int otherWidth = (int) state.range (2), otherHeight = (int) state.range (3);
    const bool particlesBefore = Fx::particlesEnabled;
    EditorWindowRig rig (otherWidth, otherHeight);
    Fx::particlesEnabled = true;
    double effectsClockMs = 0.0;
    rig.editor->getCanvas()->effectsClock = [&effectsClockMs] { return effectsClockMs; };
    // A frame that waits for its paint, or (with nothing left to paint) one that does not.
    auto frame = [&rig, &effectsClockMs] (bool untilPainted = true)
    {
        effectsClockMs += 1000.0 / 60.0;
        rig.frame (untilPainted);
        return rig.lastTickMs + rig.lastPaintMs;
    };
    std::vector<double> resize, settle, first, release, firstFaults;
    constexpr int settleFrames = 15;
    int n = 0;
    for (auto _ : state)
    {
        // At the other size: the window painted and a chord played, so whatever is kept per size
        // is kept for that one.
        state.PauseTiming();
        const auto warm = chordNumber (n++);
        rig.editor->setSize (otherWidth, otherHeight);
        frame();
        playChordBlock (rig, nullptr, &warm);
        frame();
        playChordBlock (rig, &warm, nullptr);
        frame();
        for (int i = 0; i < 30; ++i) // the particles of that chord die out
            frame();
        state.ResumeTiming();

        const auto chord = chordNumber (n++);
        rig.editor->setSize (width, height);
        resize.push_back (frame());
        // A player's first chord comes a moment after the window has its new size: a quarter of
        // a second of frames at 60 Hz with nothing playing.
        double settling = 0.0;
        for (int i = 0; i < settleFrames; ++i)
        {
            std::this_thread::sleep_for (std::chrono::microseconds (16667));
            settling += frame (false);
        }
        settle.push_back (settling);
        playChordBlock (rig, nullptr, &chord);
        first.push_back (frame());
        firstFaults.push_back ((double) rig.lastFaults);
        playChordBlock (rig, &chord, nullptr);
        release.push_back (frame());
    }
    state.counters["resize_ms"] = median (resize);
    state.counters["first_ms"] = median (first);
    state.counters["first_best_ms"] = best (first);
    state.counters["first_worst_ms"] = first.empty() ? 0.0 : *std::max_element (first.begin(), first.end());
    // The first iteration is the first time in the process the window has this size: nothing
    // made for it is kept yet.
    state.counters["first_new_size_ms"] = first.empty() ? 0.0 : first.front();
    // Pages of fresh memory the first chord's frame touched (the first time at this size, and the median).
    state.counters["first_new_size_faults"] = firstFaults.empty() ? 0.0 : firstFaults.front();
    state.counters["first_faults"] = median (firstFaults);
    state.counters["settle_ms"] = median (settle);
    state.counters["release_ms"] = median (release);
    state.SetLabel ("Wide Layout " + std::to_string (otherWidth) + "x" + std::to_string (otherHeight) + " -> "
                    + std::to_string (width) + "x" + std::to_string (height) + ", particles at 60 Hz");
    rig.editor->getCanvas()->effectsClock = nullptr;
    Fx::particlesEnabled = particlesBefore;
}
BENCHMARK (editorFirstChordAfterResize)->Name ("EditorFirstChordAfterResize")
    ->Args ({ 2560, 1440, 1265, 821 })->Args ({ 1265, 821, 2560, 1440 })
    ->Unit (benchmark::kMillisecond)->Iterations (20);

void editorChordWholeCost (benchmark::State& state)
{
    if (skippedWithoutDisplay (state))
        return;
    const bool particlesBefore = Fx::particlesEnabled;
    EditorWindowRig rig ((int) state.range (0), (int) state.range (1));
    Fx::particlesEnabled = true;
    constexpr int framesPerSecond = 60;
    const auto period = std::chrono::microseconds (16667);
    auto next = std::chrono::steady_clock::now();
    double blockMs = 0.0;
    // One second of 60 Hz frames on the wall clock, `change` (an audio block) run before the
    // first: returns the message thread's CPU time over the second less the block's (the audio
    // thread's work in the program) and counts the frames that painted.
    auto second = [&rig, &next, &blockMs, period] (const std::function<void()>& change, int& painted)
    {
        painted = 0;
        blockMs = 0.0;
        const double start = FrameStats::threadCpuMs();
        for (int i = 0; i < framesPerSecond; ++i)
        {
            std::this_thread::sleep_until (next);
            next = std::max (next + period, std::chrono::steady_clock::now());
            if (i == 0 && change)
            {
                const double blockStart = FrameStats::threadCpuMs();
                change();
                blockMs = FrameStats::threadCpuMs() - blockStart;
            }
            const auto reads = rig.probeReads;
            rig.frame (i == 0);
            // The tick reads the probe's clock twice; a paint of the window reads it twice more.
            painted += rig.probeReads - reads > 2 ? 1 : 0;
        }
        return FrameStats::threadCpuMs() - start - blockMs;
    };
    int n = 0;
    int painted = 0;
    // Warm-up: the first chords fill the caches, then the last one's animations end.
    for (int i = 0; i < 2; ++i)
    {
        const auto chord = chordNumber (n++);
        second ([&] { playChordBlock (rig, nullptr, &chord); }, painted);
        second ([&] { playChordBlock (rig, &chord, nullptr); }, painted);
    }
    second (nullptr, painted);

    // Each iteration is a second with a new chord held, the second of its release and a second of
    // rest. A held chord animates on every frame (its keys keep emitting), so a rest is a second
    // with nothing held. The machine's load and speed drift over a run by more than a change
    // costs, so each chord is taken against the rest right beside it rather than against one rest
    // measured before.
    std::vector<double> changes, chordSeconds, releaseSeconds, rests, paintedFrames, restPainted, blocks;
    for (auto _ : state)
    {
        const auto chord = chordNumber (n++);
        const double pressed = second ([&] { playChordBlock (rig, nullptr, &chord); }, painted);
        blocks.push_back (blockMs);
        double framesPainted = painted;
        const double released = second ([&] { playChordBlock (rig, &chord, nullptr); }, painted);
        framesPainted += painted;
        const double rest = second (nullptr, painted);
        restPainted.push_back ((double) painted);
        paintedFrames.push_back (framesPainted);
        chordSeconds.push_back (pressed);
        releaseSeconds.push_back (released);
        rests.push_back (rest);
        changes.push_back (pressed + released - 2.0 * rest);
    }
    auto quartile = [] (std::vector<double> values, double p) { return values.empty() ? 0.0 : FrameStats::percentile (values, p); };
    state.counters["change_ms"] = median (changes);
    state.counters["change_p25_ms"] = quartile (changes, 25.0);
    state.counters["change_p75_ms"] = quartile (changes, 75.0);
    state.counters["change_best_ms"] = best (changes);
    state.counters["change_worst_ms"] = quartile (changes, 100.0);
    state.counters["held_second_ms"] = median (chordSeconds);
    state.counters["release_second_ms"] = median (releaseSeconds);
    state.counters["rest_ms"] = median (rests);
    state.counters["rest_best_ms"] = best (rests);
    state.counters["rest_worst_ms"] = quartile (rests, 100.0);
    state.counters["block_ms"] = median (blocks);
    state.counters["painted_frames"] = median (paintedFrames);
    // Frames that painted in the seconds of rest: 0 when a change's animations end within its second.
    state.counters["rest_painted_frames"] = quartile (restPainted, 100.0);
    state.SetLabel ("Wide Layout " + std::to_string (state.range (0)) + "x" + std::to_string (state.range (1))
                    + ", a chord held a second, released, a second of rest, frames at 60 Hz");
    Fx::particlesEnabled = particlesBefore;
}
BENCHMARK (editorChordWholeCost)->Name ("EditorChordWholeCost")
    ->Args ({ 1265, 821 })->Args ({ 2560, 1440 })
    ->Unit (benchmark::kMillisecond)->Iterations (20);
} // namespace

// What a chord change costs the message thread on the real editor ("Wide Layout", glow and
// particles on, software renderer, a window on the display: run under Xvfb), in thread CPU time:
//   EditorFirstChordAfterResize/W/H/W2/H2: the window goes to W2 x H2, paints and plays a chord
//   there, then goes to W x H. resize_ms is the frame that paints the resized window, first_ms the
//   frame of the first chord pressed after it and release_ms the frame of its release: what a
//   player who just enlarged the window sees on the first chord. The particles' clock moves one
//   60 Hz frame per frame.
//   EditorChordWholeCost/W/H: frames paced at 60 Hz on the wall clock, as the program runs, and
//   every second a new chord (the last one's notes off and the new one's on in one block). The
//   whole second is timed: the change's own frame and every animation frame it starts (particles,
//   glow fades), with the ticks between. change_ms is that second's CPU less a second of rest
//   measured before (rest_ms), so it is the cost of one change as the player pays it;
//   painted_frames counts the frames of the second that painted anything.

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
    auto frame = [&rig, &effectsClockMs]
    {
        effectsClockMs += 1000.0 / 60.0;
        rig.frame (true);
        return rig.lastTickMs + rig.lastPaintMs;
    };
    std::vector<double> resize, first, release;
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
        playChordBlock (rig, nullptr, &chord);
        first.push_back (frame());
        playChordBlock (rig, &chord, nullptr);
        release.push_back (frame());
    }
    state.counters["resize_ms"] = median (resize);
    state.counters["first_ms"] = median (first);
    state.counters["first_best_ms"] = best (first);
    state.counters["first_worst_ms"] = first.empty() ? 0.0 : *std::max_element (first.begin(), first.end());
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
    constexpr int framesPerChange = 60;
    const auto period = std::chrono::microseconds (16667);
    auto next = std::chrono::steady_clock::now();
    // One second of 60 Hz frames on the wall clock, `change` run before the first: returns the
    // message thread's CPU time over the second and counts the frames that painted.
    auto second = [&rig, &next, period] (const std::function<void()>& change, int& painted)
    {
        painted = 0;
        const double start = FrameStats::threadCpuMs();
        for (int i = 0; i < framesPerChange; ++i)
        {
            std::this_thread::sleep_until (next);
            next = std::max (next + period, std::chrono::steady_clock::now());
            if (i == 0 && change)
                change();
            const auto reads = rig.probeReads;
            rig.frame (i == 0);
            painted += rig.probeReads != reads ? 1 : 0;
        }
        return FrameStats::threadCpuMs() - start;
    };
    int n = 0;
    Chord held = chordNumber (n++);
    int painted = 0;
    // Warm-up: the first chords fill the caches.
    for (int i = 0; i < 2; ++i)
    {
        const auto chord = chordNumber (n++);
        second ([&] { playChordBlock (rig, i == 0 ? nullptr : &held, &chord); }, painted);
        held = chord;
    }
    playChordBlock (rig, &held, nullptr);
    second (nullptr, painted);
    std::vector<double> rest;
    for (int i = 0; i < 3; ++i)
        rest.push_back (second (nullptr, painted));
    const double restMs = median (rest);

    bool holding = false;
    std::vector<double> seconds, paintedFrames;
    for (auto _ : state)
    {
        const auto chord = chordNumber (n++);
        seconds.push_back (second ([&] { playChordBlock (rig, holding ? &held : nullptr, &chord); }, painted));
        paintedFrames.push_back ((double) painted);
        held = chord;
        holding = true;
    }
    state.counters["rest_ms"] = restMs;
    state.counters["second_ms"] = median (seconds);
    state.counters["change_ms"] = median (seconds) - restMs;
    state.counters["change_best_ms"] = best (seconds) - restMs;
    state.counters["painted_frames"] = median (paintedFrames);
    state.SetLabel ("Wide Layout " + std::to_string (state.range (0)) + "x" + std::to_string (state.range (1))
                    + ", a new chord each second, frames at 60 Hz");
    Fx::particlesEnabled = particlesBefore;
}
BENCHMARK (editorChordWholeCost)->Name ("EditorChordWholeCost")
    ->Args ({ 1265, 821 })->Args ({ 2560, 1440 })
    ->Unit (benchmark::kMillisecond)->Iterations (12);
} // namespace

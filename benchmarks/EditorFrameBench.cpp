// Frames of the real editor on the seeded "Wide Layout", in a window on the display (run under
// Xvfb), with the software renderer:
//   EditorChordChange: a four-note chord pressed and released through processBlock, each change
//   followed by one editor tick and the window's repaints, as a frame does. CPU time per change
//   (one iteration): with the audio block (mean_ms) and the editor's frame alone (frame_ms, its
//   median and 99th percentile, the worst frame with its tick and repaint parts). The first
//   changes after the editor opened fill the caches and are not in those figures: first_ms is
//   the first chord's frame. Glow on; particles as the third argument says (on by default in the
//   program, so all are measured): 0 none, 1 living by a clock that moves one 60 Hz frame per
//   frame, 2 living by the wall clock (the frames here come about 250 a second, so the layer
//   stays full at its cap), with the area the particle layer asked to repaint and the particles
//   alive, and the pages of fresh memory touched per frame (faults, worst_faults: the system hands
//   each over on first touch). With the fourth argument 1 each press is a new chord (up a fifth each time,
//   twelve chords in turn), so the pictures kept per chord are never the ones shown; with 2 the
//   presses go round four chords (C, G, A minor, F), as many songs do.
//   This machine's own noise is measured beside it: after each change, outside the figures, the
//   same fixed piece of arithmetic is timed on the same thread. Its worst time over its median
//   (noise_worst_x) shows how far the machine alone stretched work in that run (a shared or
//   virtual machine stretches a few pieces of work several times over: CPU time taken from the
//   thread counts as its own), and frames_over_4ms counts the frames over 4 ms. A second,
//   frame-sized reference (about 1 ms of fixed work on a 256 KB buffer, ref_p50_ms) runs after
//   each change too: ref_over_4ms counts how often the machine alone took such work past 4 ms.
//   The same work on a 4 MB buffer (mem_ref_p50_ms, mem_ref_worst_ms, mem_ref_over_4ms), past this
//   core's own caches as a large window's frame is: it feels the traffic of the shared cache and
//   memory, which the 256 KB reference does not.
//   With HARMOLUX_BENCH_FRAME_LOG set to a path, each frame's span and CPU time are written there,
//   with the references timed after it (scripts/frame-stops.sh reads them).
//   EditorIdleFrames / CanvasIdleTick: sixty ticks with nothing playing (editor tick plus the
//   window's repaints, and the canvas's own tick alone).

#include "canvas/WidgetCanvas.h"
#include "fx/ParticleLayer.h"
#include "widgets/music/KeyboardWidget.h"

#include "EditorWindowRig.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

namespace
{
using namespace EditorBench;

/** A fixed piece of arithmetic on registers alone (about 0.2 ms, leaving the caches as the frames
    left them), the noise reference: returns its thread CPU time in milliseconds. */
double timeNoiseReference()
{
    const double start = FrameStats::threadCpuMs();
    juce::uint32 x = 0x80402010u;
    for (int i = 0; i < 150000; ++i)
    {
        x = x * 1664525u + 1013904223u;
        benchmark::DoNotOptimize (x);
    }
    return FrameStats::threadCpuMs() - start;
}

/** A fixed piece of work about as long as a chord-change frame (about 1 ms here), on memory as
    well as registers: a 256 KB buffer stirred `passes` times. Returns its thread CPU time in
    milliseconds. Interleaved with the frames, it shows how often this machine alone stretches
    frame-sized work past 4 ms. */
double timeFrameSizedReference (std::vector<juce::uint32>& buffer, int passes)
{
    const double start = FrameStats::threadCpuMs();
    for (int pass = 0; pass < passes; ++pass)
        for (auto& v : buffer)
            v = v * 1664525u + 1013904223u;
    benchmark::DoNotOptimize (buffer.data());
    benchmark::ClobberMemory();
    return FrameStats::threadCpuMs() - start;
}

/** The passes that make the frame-sized reference last about `targetMs` on this machine now. */
int frameSizedReferencePasses (std::vector<juce::uint32>& buffer, double targetMs)
{
    std::vector<double> one;
    for (int i = 0; i < 21; ++i)
        one.push_back (timeFrameSizedReference (buffer, 1));
    std::sort (one.begin(), one.end());
    return juce::jmax (1, juce::roundToInt (targetMs / juce::jmax (one[one.size() / 2], 1.0e-3)));
}

/** The p-th percentile (nearest rank) of the values; 0 for none. */
double chordBenchPercentile (std::vector<double> values, double p)
{
    return values.empty() ? 0.0 : FrameStats::percentile (values, p);
}

void editorChordChange (benchmark::State& state)
{
    if (skippedWithoutDisplay (state))
        return;
    const bool particlesBefore = Fx::particlesEnabled;
    EditorWindowRig rig ((int) state.range (0), (int) state.range (1));
    Fx::particlesEnabled = state.range (2) != 0; // after the editor pushed the stored setting
    // The frames here come far faster than a display's: on the wall clock the particles of 250
    // changes a second pile up to the layer's cap. Paced, the canvas's effects clock (the particles') moves one
    // 60 Hz frame per frame, as a player changing chord on every frame would see.
    const bool pacedParticles = state.range (2) == 1;
    double effectsClockMs = 0.0;
    if (pacedParticles)
        rig.editor->getCanvas()->effectsClock = [&effectsClockMs] { return effectsClockMs; };
    const bool newChords = state.range (3) == 1, progression = state.range (3) == 2;
    int chord[] = { 60, 64, 67, 70 };
    int presses = 0;
    bool down = false;
    double total = 0.0, worstFrame = 0.0, worstTick = 0.0, worstPaint = 0.0, particleArea = 0.0, worstArea = 0.0, faults = 0.0;
    long worstFaults = 0;
    int changes = 0, litChanges = 0;
    double liveParticles = 0.0;
    std::vector<double> frames, noise, reference, memoryReference;
    std::vector<juce::uint32> referenceBuffer (65536, 1u), memoryReferenceBuffer (1 << 20, 1u);
    const int referencePasses = frameSizedReferencePasses (referenceBuffer, 1.0);
    const int memoryReferencePasses = frameSizedReferencePasses (memoryReferenceBuffer, 1.0);
    auto change = [&rig, &chord, &presses, newChords, progression, &effectsClockMs] (bool on)
    {
        effectsClockMs += 1000.0 / 60.0;
        if (on && progression)
        {
            // C, G, A minor, F, in turn: the four chords of many a song.
            static constexpr int loop[4][4] = { { 60, 64, 67, 72 }, { 55, 59, 62, 67 }, { 57, 60, 64, 69 }, { 53, 57, 60, 65 } };
            std::copy (std::begin (loop[presses % 4]), std::end (loop[presses % 4]), chord);
        }
        else if (on && newChords)
        {
            // A dominant seventh chord on G3 .. F#4, up a fifth each press.
            const int root = 55 + (presses * 7) % 12;
            for (int k = 0; k < 4; ++k)
                chord[k] = root + (k == 0 ? 0 : k == 1 ? 4 : k == 2 ? 7 : 10);
        }
        presses += on ? 1 : 0;
        if (on)
            rig.block ({ juce::MidiMessage::noteOn (1, chord[0], (juce::uint8) 100), juce::MidiMessage::noteOn (1, chord[1], (juce::uint8) 100),
                         juce::MidiMessage::noteOn (1, chord[2], (juce::uint8) 100), juce::MidiMessage::noteOn (1, chord[3], (juce::uint8) 100) });
        else
            rig.block ({ juce::MidiMessage::noteOff (1, chord[0]), juce::MidiMessage::noteOff (1, chord[1]),
                         juce::MidiMessage::noteOff (1, chord[2]), juce::MidiMessage::noteOff (1, chord[3]) });
        rig.frame (true);
    };
    // The first chord meets empty caches; then every chord of the run is played once.
    change (true);
    const double firstFrame = rig.lastTickMs + rig.lastPaintMs;
    change (false);
    for (int i = 0; i < (newChords || progression ? 24 : 4); ++i)
        change (i % 2 == 0);
    rig.paintMs = 0.0;
    KeyboardWidget* keyboard = nullptr;
    for (const auto& ref : rig.editor->getCanvas()->findWidgetsOfType ("keyboard"))
        if (auto* k = dynamic_cast<KeyboardWidget*> (ref.widget))
            keyboard = k;
    // Each frame's span on the monotonic clock and its CPU time, for scripts/frame-stops.sh to
    // set beside what the core did meanwhile. Rewritten by each run of the function, so it holds
    // the frames of the figures printed.
    FILE* frameLog = nullptr;
    if (const char* path = std::getenv ("HARMOLUX_BENCH_FRAME_LOG"))
        if ((frameLog = std::fopen (path, "w")) != nullptr)
            std::fprintf (frameLog, "# thread %ld: start_ns end_ns frame_ms tick_ms paint_ms ref_ms mem_ref_ms faults\n", (long) syscall (SYS_gettid));
    for (auto _ : state)
    {
        const double start = FrameStats::threadCpuMs();
        down = ! down;
        change (down);
        const double spent = FrameStats::threadCpuMs() - start;
        const double frame = rig.lastTickMs + rig.lastPaintMs;
        frames.push_back (frame);
        juce::RectangleList<int> asked;
        for (const auto& r : rig.editor->getCanvas()->particleLayer.lastRepaints())
            asked.add (r);
        double area = 0.0;
        for (const auto& r : asked)
            area += (double) r.getWidth() * (double) r.getHeight();
        particleArea += area;
        liveParticles += (double) rig.editor->getCanvas()->particleLayer.liveParticles().size();
        if (frame > worstFrame)
        {
            // What the worst frame was made of: the tick, the repaints and the particles' share of the window.
            worstFrame = frame;
            worstTick = rig.lastTickMs;
            worstPaint = rig.lastPaintMs;
            worstArea = area;
            worstFaults = rig.lastFaults;
        }
        faults += (double) rig.lastFaults;
        total += spent;
        ++changes;
        noise.push_back (timeNoiseReference());
        reference.push_back (timeFrameSizedReference (referenceBuffer, referencePasses));
        memoryReference.push_back (timeFrameSizedReference (memoryReferenceBuffer, memoryReferencePasses));
        if (frameLog != nullptr)
            std::fprintf (frameLog, "%lld %lld %.4f %.4f %.4f %.4f %.4f %ld\n", rig.lastStartNs, rig.lastEndNs, frame, rig.lastTickMs,
                          rig.lastPaintMs, reference.back(), memoryReference.back(), rig.lastFaults);
        if (keyboard != nullptr && keyboard->keyboard.isKeyLit (chord[0]) == down)
            ++litChanges;
    }
    if (frameLog != nullptr)
        std::fclose (frameLog);
    if (litChanges != changes)
        state.SkipWithError ("the keyboard did not follow the chord");
    state.counters["mean_ms"] = changes > 0 ? total / changes : 0.0;
    double frameSum = 0.0;
    for (double f : frames)
        frameSum += f;
    state.counters["frame_ms"] = changes > 0 ? frameSum / changes : 0.0;
    state.counters["frame_p50_ms"] = chordBenchPercentile (frames, 50.0);
    state.counters["frame_p99_ms"] = chordBenchPercentile (frames, 99.0);
    state.counters["worst_ms"] = worstFrame;
    state.counters["first_ms"] = firstFrame;
    state.counters["frames_over_4ms"] = (double) std::count_if (frames.begin(), frames.end(), [] (double f) { return f > 4.0; });
    const double noiseMedian = chordBenchPercentile (noise, 50.0);
    state.counters["noise_worst_x"] = noiseMedian > 0.0 ? chordBenchPercentile (noise, 100.0) / noiseMedian : 0.0;
    state.counters["ref_p50_ms"] = chordBenchPercentile (reference, 50.0);
    state.counters["ref_worst_ms"] = chordBenchPercentile (reference, 100.0);
    state.counters["ref_over_4ms"] = (double) std::count_if (reference.begin(), reference.end(), [] (double f) { return f > 4.0; });
    state.counters["mem_ref_p50_ms"] = chordBenchPercentile (memoryReference, 50.0);
    state.counters["mem_ref_worst_ms"] = chordBenchPercentile (memoryReference, 100.0);
    state.counters["mem_ref_over_4ms"] = (double) std::count_if (memoryReference.begin(), memoryReference.end(), [] (double f) { return f > 4.0; });
    state.counters["paint_ms"] = changes > 0 ? rig.paintMs / changes : 0.0;
    state.counters["worst_tick_ms"] = worstTick;
    state.counters["worst_paint_ms"] = worstPaint;
    // Thousands of pixels the particle layer asked to repaint per change (mean, and in the worst frame).
    state.counters["particle_kpx"] = changes > 0 ? particleArea / changes / 1000.0 : 0.0;
    state.counters["worst_particle_kpx"] = worstArea / 1000.0;
    // Pages of fresh memory touched per frame (mean, and in the worst frame): the system hands
    // each over on first touch, which costs a large frame dearly on a virtual machine.
    state.counters["faults"] = changes > 0 ? faults / changes : 0.0;
    state.counters["worst_faults"] = (double) worstFaults;
    state.counters["particles"] = changes > 0 ? liveParticles / changes : 0.0;
    state.SetLabel ("Wide Layout " + std::to_string (state.range (0)) + "x" + std::to_string (state.range (1))
                    + (state.range (2) == 0 ? ", no particles" : pacedParticles ? ", particles at 60 Hz" : ", particles on the wall clock")
                    + (newChords ? ", a new chord each press" : progression ? ", four chords in turn" : ""));
    rig.editor->getCanvas()->effectsClock = nullptr;
    Fx::particlesEnabled = particlesBefore;
}
BENCHMARK (editorChordChange)->Name ("EditorChordChange")
    ->Args ({ 1265, 821, 1, 0 })->Args ({ 1265, 821, 0, 0 })->Args ({ 1265, 821, 2, 0 })
    ->Args ({ 1265, 821, 1, 1 })->Args ({ 1265, 821, 0, 1 })->Args ({ 1265, 821, 2, 1 })
    ->Args ({ 1265, 821, 1, 2 })
    ->Args ({ 2560, 1440, 1, 0 })->Args ({ 2560, 1440, 0, 0 })->Args ({ 2560, 1440, 1, 1 })->Args ({ 2560, 1440, 1, 2 })
    ->Unit (benchmark::kMillisecond)->MinTime (2.0);

void editorIdleFrames (benchmark::State& state)
{
    if (skippedWithoutDisplay (state))
        return;
    EditorWindowRig rig (1265, 821);
    for (auto _ : state)
        for (int i = 0; i < 60; ++i)
            rig.frame();
    state.SetLabel ("60 editor frames, nothing playing");
}
BENCHMARK (editorIdleFrames)->Name ("EditorIdleFrames")->Unit (benchmark::kMillisecond);

void canvasIdleTick (benchmark::State& state)
{
    if (skippedWithoutDisplay (state))
        return;
    EditorWindowRig rig (1265, 821);
    auto& canvas = *rig.editor->getCanvas();
    for (auto _ : state)
        for (int i = 0; i < 60; ++i)
            canvas.tick();
    state.SetLabel ("60 canvas ticks, nothing playing");
}
BENCHMARK (canvasIdleTick)->Name ("CanvasIdleTick")->Unit (benchmark::kMicrosecond);
} // namespace

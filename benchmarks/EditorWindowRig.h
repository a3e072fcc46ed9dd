#pragma once

// The real processor and editor in a window on the display (run under Xvfb), driven frame by
// frame by a benchmark: one editor tick, then the window's pending repaints.

#include "editor/FrameStats.h"
#include "editor/PluginEditor.h"
#include "engine/PluginProcessor.h"
#include "look/ThemePalette.h"
#include "theory/MusicSnapshot.h"

#include "BenchStandaloneEditor.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <sys/resource.h>
#include <initializer_list>
#include <memory>

namespace EditorBench
{
inline bool haveDisplay()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

/** Marks the benchmark skipped when there is no display to put the window on. */
inline bool skippedWithoutDisplay (benchmark::State& state)
{
    if (haveDisplay())
        return false;
    state.SkipWithError ("needs a display (run under Xvfb)");
    return true;
}

inline long long monotonicNs()
{
    timespec t {};
    clock_gettime (CLOCK_MONOTONIC, &t);
    return (long long) t.tv_sec * 1000000000LL + t.tv_nsec;
}

/** Pages this thread has had the system hand over on first touch so far (fresh memory). */
inline long threadMinorFaults()
{
    rusage usage {};
    getrusage (RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

inline void paintPending()
{
    for (int i = juce::ComponentPeer::getNumPeers() - 1; i >= 0; --i)
        if (auto* peer = juce::ComponentPeer::getPeer (i))
            peer->performAnyPendingRepaintsNow();
}

/** The real processor and editor, the editor in a window of the given size. */
struct EditorWindowRig
{
    EditorWindowRig (int width, int height)
        : bench ([this] (AudioPluginAudioProcessor& p)
          {
              buffer.setSize (2, 512);
              midi.ensureSize (4096);
              blockOf (p, {}); // the first block after preparation runs the panic
              setHoldLastChord (false);
              setHoldLabelOnly (false);
              setKeepBassNote (false);
          })
    {
        themePalette().glowEnabled = true;
        // The benchmark drives the frames itself: no vertical-blank or timer ticks underneath
        // (the rig stops both).
        editor->setSize (width, height);
        editor->addToDesktop (0);
        editor->setVisible (true);
        // The probe's CPU clock is read at the start and end of every paint of the window: it
        // tells a frame whether its repaints ran.
        editor->frameStats.cpuClock = [this]
        {
            ++probeReads;
            return FrameStats::threadCpuMs();
        };
        editor->frameStats.report = nullptr;
        editor->frameStats.setEnabled (true);
        for (int i = 0; i < 3; ++i)
            frame();
    }

    void block (std::initializer_list<juce::MidiMessage> events) { blockOf (*processor, events); }

    void blockOf (AudioPluginAudioProcessor& p, std::initializer_list<juce::MidiMessage> events)
    {
        midi.clear();
        for (const auto& e : events)
            midi.addEvent (e, 0);
        buffer.clear();
        p.processBlock (buffer, midi);
    }

    /** One tick and the window's repaints. With `untilPainted`, waits (up to 100 ms) until the
        window has painted: a paint is put off while the server still holds the last frame's
        shared-memory blit, and a change whose paint slipped into the next frame would look free. */
    void frame (bool untilPainted = false)
    {
        lastStartNs = monotonicNs();
        const long faultsBefore = threadMinorFaults();
        const double tickStart = FrameStats::threadCpuMs();
        editor->tick();
        lastTickMs = FrameStats::threadCpuMs() - tickStart;
        const double start = FrameStats::threadCpuMs();
        const auto readsBefore = probeReads;
        // The window system's events (the shared-memory blit of the last frame finishing) come
        // through the message loop; a paint waits for them.
        for (int attempt = 0; attempt < 50; ++attempt)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
            paintPending();
            if (! untilPainted || probeReads != readsBefore)
                break;
        }
        lastPaintMs = FrameStats::threadCpuMs() - start;
        lastEndNs = monotonicNs();
        lastFaults = threadMinorFaults() - faultsBefore;
        paintMs += lastPaintMs;
    }

    juce::AudioBuffer<float> buffer; // made before the rig, whose first block uses them
    juce::MidiBuffer midi;
    BenchStandaloneEditor bench;
    std::unique_ptr<AudioPluginAudioProcessor>& processor = bench.processor;
    std::unique_ptr<AudioPluginAudioProcessorEditor>& editor = bench.editor;
    double paintMs = 0.0; // CPU time in the window's repaints
    double lastTickMs = 0.0, lastPaintMs = 0.0; // the last frame's tick and repaints
    long long lastStartNs = 0, lastEndNs = 0; // the last frame's span on the monotonic clock
    long lastFaults = 0; // pages the system handed over on first touch during the last frame
    juce::int64 probeReads = 0;
};
} // namespace EditorBench

// The whole program's frame at the window's default size (1265 x 821), real processor and
// editor in a window on the display (run under Xvfb), software renderer:
//   ProgramFrameWide: the seeded "Wide Layout" with a four-note chord held on the synthesiser;
//   each iteration runs one audio block (not timed) and then one frame (editor tick plus the
//   window's pending repaints), timed in CPU time of the message thread.
//   ProgramFrameEverything: the same on a layout with one widget of every type.
//   ProgramFrameWideLive/0 and /1: the Wide Layout as the running program draws it, glows and
//   particles on and a new chord every 24 frames so particles keep rising, on the CPU (0) or on
//   the OpenGL effect device (1; a software rasteriser is allowed, so without a GPU this is
//   llvmpipe); wall-clock time per frame (the device's work runs on its own thread and the
//   driver's, which the message thread's CPU time leaves out), with that CPU time beside it.
//   ProgramWidgetPaint: after the frames, each widget of the layout painted alone into an image,
//   so the dearest widgets can be named (counters per widget type, in ms).
//   ProgramNoteOnToFrame: an audio thread paced like a 48 kHz device with 512-frame blocks and a
//   60 Hz frame loop on the message thread; a note-on goes into one block at a random moment, and
//   the time from that processBlock call to the end of the first frame whose paint shows the key
//   lit is measured (wall clock).

#include "BenchStandaloneEditor.h"

#include "canvas/LayoutStore.h"
#include "canvas/WidgetCanvas.h"
#include "editor/FrameStats.h"
#include "engine/CrashHandler.h"
#include "engine/WidgetTypes.h"
#include "fx/GlGpuFxDevice.h"
#include "fx/GpuFx.h"
#include "fx/GpuFxTesting.h"
#include "fx/ParticleLayer.h"
#include "look/ThemePalette.h"
#include "widgets/music/KeyboardWidget.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <random>
#include <thread>

namespace
{
bool programBenchHasDisplay()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

void programBenchPaintPending()
{
    for (int i = juce::ComponentPeer::getNumPeers() - 1; i >= 0; --i)
        if (auto* peer = juce::ComponentPeer::getPeer (i))
            peer->performAnyPendingRepaintsNow();
}

/** Installs the test layout with one widget of every type as the preset "Everything". */
bool installProgramBenchEverything()
{
    const auto root = juce::File (juce::String (HARMOLUX_SOURCE_DIR));
    const auto text = root.getChildFile ("tests/editor/fixtures/EverythingLayout.xml").loadFileAsString();
    const auto target = presetFileFor ("Everything");
    target.getParentDirectory().createDirectory();
    return text.isNotEmpty() && writeLayoutStoreText (target, text);
}

struct ProgramFrameRig
{
    explicit ProgramFrameRig (const juce::String& preset)
    {
        auto& p = *rig.processor;
        buffer.setSize (2, 512);
        midi.ensureSize (4096);
        block ({}); // the first block after preparation runs the panic
        if (preset.isNotEmpty())
            rig.editor->presets->choosePreset (preset);
        presetChosen = preset.isEmpty() || rig.editor->presets->activePresetName == preset;
        p.setInternalInstrument ("synth");
        themePalette().glowEnabled = true;
        rig.editor->setSize (1265, 821);
        rig.editor->addToDesktop (0);
        rig.editor->setVisible (true);
        for (int i = 0; i < 3; ++i)
            frame();
    }

    ~ProgramFrameRig() { rig.editor->removeFromDesktop(); }

    void block (std::initializer_list<juce::MidiMessage> events)
    {
        midi.clear();
        for (const auto& e : events)
            midi.addEvent (e, 0);
        buffer.clear();
        rig.processor->processBlock (buffer, midi);
    }

    void holdChord()
    {
        block ({ juce::MidiMessage::noteOn (1, 57, (juce::uint8) 100), juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100),
                 juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), juce::MidiMessage::noteOn (1, 67, (juce::uint8) 100) });
    }

    /** One frame: the editor's tick, the window system's events, the pending repaints. */
    void frame()
    {
        rig.editor->tick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        programBenchPaintPending();
    }

    KeyboardWidget* keyboard()
    {
        for (const auto& ref : rig.editor->getCanvas()->findWidgetsOfType ("keyboard"))
            if (auto* k = dynamic_cast<KeyboardWidget*> (ref.widget))
                return k;
        return nullptr;
    }

    BenchStandaloneEditor rig;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    bool presetChosen = false;
};

void runProgramFrames (benchmark::State& state, const juce::String& preset, const char* label)
{
    if (! programBenchHasDisplay())
    {
        state.SkipWithError ("needs a display (run under Xvfb)");
        return;
    }
    if (preset == "Everything" && ! installProgramBenchEverything())
    {
        state.SkipWithError ("the Everything layout fixture could not be installed");
        return;
    }
    const bool particlesBefore = Fx::particlesEnabled;
    ProgramFrameRig r (preset);
    if (! r.presetChosen)
    {
        state.SkipWithError ("the preset was not chosen");
        return;
    }
    Fx::particlesEnabled = true;
    r.holdChord();
    for (int i = 0; i < 30; ++i) // caches filled, the audio widgets' histories running
    {
        r.block ({});
        r.frame();
    }
    std::vector<double> frames;
    for (auto _ : state)
    {
        r.block ({});
        const double start = FrameStats::threadCpuMs();
        r.frame();
        frames.push_back (FrameStats::threadCpuMs() - start);
    }
    auto* kb = r.keyboard();
    if (kb == nullptr || ! kb->keyboard.isKeyLit (60))
        state.SkipWithError ("the held chord is not on the keyboard");
    if (! frames.empty())
    {
        std::sort (frames.begin(), frames.end());
        double total = 0.0;
        for (double f : frames)
            total += f;
        state.counters["mean_ms"] = total / (double) frames.size();
        state.counters["median_ms"] = frames[frames.size() / 2];
        state.counters["p95_ms"] = frames[std::min (frames.size() - 1, frames.size() * 95 / 100)];
    }
    state.SetLabel (label);
    Fx::particlesEnabled = particlesBefore;
}

void programFrameWide (benchmark::State& state)
{
    runProgramFrames (state, {}, "Wide Layout, chord held, 1265x821");
}

void programFrameEverything (benchmark::State& state)
{
    runProgramFrames (state, "Everything", "Everything layout, chord held, 1265x821");
}

void programFrameWideLive (benchmark::State& state)
{
    if (! programBenchHasDisplay())
    {
        state.SkipWithError ("needs a display (run under Xvfb)");
        return;
    }
    const bool onDevice = state.range (0) == 1;
    if (onDevice)
    {
        auto owned = std::make_unique<GlGpuFxDevice>();
        owned->allowSoftwareRenderer (true);
        installGpuFxDeviceForTesting (std::move (owned));
    }
    setGpuEffectsEnabled (onDevice);
    const bool particlesBefore = Fx::particlesEnabled;
    {
        ProgramFrameRig r ({});
        Fx::particlesEnabled = true;
        if (onDevice && ! gpuFxActive())
            state.SkipWithError ("no OpenGL effect device (see the log)");
        const int chords[4][4] = { { 57, 60, 64, 67 }, { 53, 57, 60, 65 }, { 55, 59, 62, 67 }, { 52, 55, 60, 64 } };
        int frameIndex = 0, chord = 0;
        auto next = [&]
        {
            if (frameIndex++ % 24 != 0)
            {
                r.block ({});
                return;
            }
            const auto* off = chords[chord];
            chord = (chord + 1) % 4;
            const auto* on = chords[chord];
            r.block ({ juce::MidiMessage::noteOff (1, off[0]), juce::MidiMessage::noteOff (1, off[1]),
                       juce::MidiMessage::noteOff (1, off[2]), juce::MidiMessage::noteOff (1, off[3]),
                       juce::MidiMessage::noteOn (1, on[0], (juce::uint8) 100), juce::MidiMessage::noteOn (1, on[1], (juce::uint8) 100),
                       juce::MidiMessage::noteOn (1, on[2], (juce::uint8) 100), juce::MidiMessage::noteOn (1, on[3], (juce::uint8) 100) });
        };
        r.holdChord();
        for (int i = 0; i < 48; ++i)
        {
            next();
            r.frame();
        }
        std::vector<double> wall, cpu;
        for (auto _ : state)
        {
            next();
            const auto start = std::chrono::steady_clock::now();
            const double cpuStart = FrameStats::threadCpuMs();
            r.frame();
            cpu.push_back (FrameStats::threadCpuMs() - cpuStart);
            wall.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
        }
        if (onDevice && ! gpuFxActive())
            state.SkipWithError ("the device failed during the frames (see the log)");
        if (! wall.empty())
        {
            std::sort (wall.begin(), wall.end());
            std::sort (cpu.begin(), cpu.end());
            state.counters["wall_median_ms"] = wall[wall.size() / 2];
            state.counters["wall_p95_ms"] = wall[std::min (wall.size() - 1, wall.size() * 95 / 100)];
            state.counters["thread_cpu_median_ms"] = cpu[cpu.size() / 2];
        }
        state.SetLabel (onDevice ? "Wide Layout live, OpenGL device: "
                                       + GpuFxDevice::instance().adapterDescriptions().joinIntoString (", ").toStdString()
                                 : std::string ("Wide Layout live, CPU effects"));
    }
    Fx::particlesEnabled = particlesBefore;
    setGpuEffectsEnabled (true);
    if (onDevice)
        installGpuFxDeviceForTesting (nullptr);
}

/** Each widget's own paint (the component and its children into an image of its size), after
    the frames have filled its state; counters are ms per paint, by widget type. */
void programWidgetPaint (benchmark::State& state)
{
    if (! programBenchHasDisplay())
    {
        state.SkipWithError ("needs a display (run under Xvfb)");
        return;
    }
    const bool everything = state.range (0) != 0;
    if (everything && ! installProgramBenchEverything())
    {
        state.SkipWithError ("the Everything layout fixture could not be installed");
        return;
    }
    ProgramFrameRig r (everything ? "Everything" : "");
    r.holdChord();
    for (int i = 0; i < 30; ++i)
    {
        r.block ({});
        r.frame();
    }
    auto& canvas = *r.rig.editor->getCanvas();
    std::vector<std::pair<juce::String, VizWidget*>> widgets;
    for (const auto& info : allWidgetTypes())
        for (auto* w : canvas.widgetsOfType (info.id))
            widgets.push_back ({ info.id, w });
    std::map<juce::String, double> spent;
    int rounds = 0;
    for (auto _ : state)
    {
        r.block ({});
        r.rig.editor->tick();
        for (auto& [type, w] : widgets)
        {
            if (w->getWidth() <= 0 || w->getHeight() <= 0)
                continue;
            juce::Image image (juce::Image::ARGB, w->getWidth(), w->getHeight(), true);
            juce::Graphics g (image);
            const double start = FrameStats::threadCpuMs();
            w->paintEntireComponent (g, true);
            spent[type] += FrameStats::threadCpuMs() - start;
        }
        ++rounds;
    }
    for (const auto& [type, ms] : spent)
        state.counters[type.toStdString()] = rounds > 0 ? ms / rounds : 0.0;
    state.SetLabel (everything ? "Everything layout" : "Wide Layout");
}

/** An audio thread paced like a device; a note-on at a random block; the frame loop at 60 Hz on
    this (the message) thread. */
/** Reports the notes' latencies (median, worst, how many showed); false, with the run marked as
    failed, when no note showed. */
bool reportLatencies (benchmark::State& state, std::vector<double>& latencies)
{
    if (latencies.empty())
    {
        state.SkipWithError ("no note showed");
        return false;
    }
    std::sort (latencies.begin(), latencies.end());
    state.counters["median_ms"] = latencies[latencies.size() / 2];
    state.counters["worst_ms"] = latencies.back();
    state.counters["shown"] = (double) latencies.size();
    return true;
}

/** The processor's audio callback on a thread of its own, a block of 512 frames every 10.667 ms
    as a sound card asks for it: plays the pending note at the next block and notes when that
    block began (steady clock, nanoseconds), and lets go of releaseNote. */
struct PacedAudio
{
    explicit PacedAudio (AudioPluginAudioProcessor& processor)
        : thread ([this, &processor]
                  {
                      using Clock = std::chrono::steady_clock;
                      harmolux::prepareThreadForCrashes();
                      juce::AudioBuffer<float> buffer (2, 512);
                      juce::MidiBuffer midi;
                      midi.ensureSize (1024);
                      const auto period = std::chrono::microseconds (10667);
                      auto next = Clock::now();
                      while (running)
                      {
                          midi.clear();
                          if (const int off = releaseNote.exchange (0); off != 0)
                              midi.addEvent (juce::MidiMessage::noteOff (1, off), 0);
                          const int note = pending.load();
                          if (note != 0)
                              midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
                          buffer.clear();
                          const auto began = std::chrono::duration_cast<std::chrono::nanoseconds> (Clock::now().time_since_epoch()).count();
                          processor.processBlock (buffer, midi);
                          if (note != 0)
                          {
                              playedAtNs = (long long) began;
                              pending = 0;
                          }
                          next += period;
                          std::this_thread::sleep_until (next);
                      }
                  })
    {
    }

    ~PacedAudio()
    {
        running = false;
        thread.join();
    }

    std::atomic<bool> running { true };
    std::atomic<int> pending { 0 }, releaseNote { 0 };
    std::atomic<long long> playedAtNs { 0 };
    std::thread thread; // last: starts once the members above are made
};

void programNoteOnToFrame (benchmark::State& state)
{
    if (! programBenchHasDisplay())
    {
        state.SkipWithError ("needs a display (run under Xvfb)");
        return;
    }
    ProgramFrameRig r ({});
    auto* kb = r.keyboard();
    if (kb == nullptr)
    {
        state.SkipWithError ("no keyboard on the layout");
        return;
    }
    using Clock = std::chrono::steady_clock;
    PacedAudio audio (*r.rig.processor);
    auto& pending = audio.pending;
    auto& playedAtNs = audio.playedAtNs;
    auto& releaseNote = audio.releaseNote;
    std::mt19937 random (7);
    std::vector<double> latencies;
    const auto frameEvery = std::chrono::microseconds (16667);
    auto nextFrame = Clock::now();
    int noteIndex = 0;
    for (auto _ : state)
    {
        const int note = 60 + (noteIndex++ % 12);
        // Let a random part of a frame pass so the note lands anywhere in the frame's cycle.
        std::this_thread::sleep_for (std::chrono::microseconds (std::uniform_int_distribution<int> (0, 16667) (random)));
        playedAtNs = 0;
        pending = note;
        double latency = -1.0;
        for (int f = 0; f < 60 && latency < 0.0; ++f)
        {
            nextFrame = std::max (nextFrame + frameEvery, Clock::now());
            std::this_thread::sleep_until (nextFrame);
            r.frame();
            const long long played = playedAtNs.load();
            if (played != 0 && kb->keyboard.isKeyLit (note))
                latency = (double) (std::chrono::duration_cast<std::chrono::nanoseconds> (Clock::now().time_since_epoch()).count() - played) / 1.0e6;
        }
        releaseNote = note;
        for (int f = 0; f < 3; ++f)
        {
            nextFrame = std::max (nextFrame + frameEvery, Clock::now());
            std::this_thread::sleep_until (nextFrame);
            r.frame();
        }
        if (latency >= 0.0)
            latencies.push_back (latency);
    }
    if (reportLatencies (state, latencies))
        state.SetLabel ("processBlock to painted frame, budget 16.7 + 10.7 ms");
}

/** The same note-on to painted frame, but with the editor's own frame clock driving the frames
    (nothing here calls a frame): Arg 0 with the frames running (a wake before each note keeps
    them from resting), Arg 1 with them at rest, so that only the note's own wake from the audio
    thread can start them. The two medians should match: a note at rest shows in the frame it
    would have shown in anyway. */
void programNoteAtRestToFrame (benchmark::State& state)
{
    if (! programBenchHasDisplay())
    {
        state.SkipWithError ("needs a display (run under Xvfb)");
        return;
    }
    const bool atRest = state.range (0) == 1;
    ProgramFrameRig r ({});
    auto* kb = r.keyboard();
    if (kb == nullptr)
    {
        state.SkipWithError ("no keyboard on the layout");
        return;
    }
    // The rig stops the editor's clock: this one runs it again, as the program does.
    auto& editor = *r.rig.editor;
    auto& pacer = editor.pacer;
    pacer.tick = [&editor] { editor.tick(); };
    editor.frameClock = std::make_unique<FrameClock> (editor, pacer);
    using Clock = std::chrono::steady_clock;
    auto nowNs = [] { return (long long) std::chrono::duration_cast<std::chrono::nanoseconds> (Clock::now().time_since_epoch()).count(); };
    PacedAudio audio (*r.rig.processor);
    auto& pending = audio.pending;
    auto& playedAtNs = audio.playedAtNs;
    auto& releaseNote = audio.releaseNote;

    // The latency is taken right after the frame that shows the key has been put on the screen.
    int watchedNote = 0;
    double latency = -1.0;
    auto realPresent = pacer.presentFrame;
    pacer.presentFrame = [&]
    {
        realPresent();
        const long long played = playedAtNs.load();
        if (watchedNote != 0 && latency < 0.0 && played != 0 && kb->keyboard.isKeyLit (watchedNote))
            latency = (double) (nowNs() - played) / 1.0e6;
    };
    auto pumpUntil = [] (const std::function<bool()>& done)
    {
        const auto end = Clock::now() + std::chrono::seconds (10);
        while (! done() && Clock::now() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        return done();
    };

    std::mt19937 random (7);
    std::vector<double> latencies;
    int noteIndex = 0, notRested = 0;
    for (auto _ : state)
    {
        const int note = 60 + (noteIndex++ % 12);
        if (atRest)
            notRested += pumpUntil ([&pacer] { return pacer.isResting(); }) ? 0 : 1;
        else
            pacer.wake (false);
        // A random part of a frame passes, so the note lands anywhere in the frame's cycle.
        const auto until = Clock::now() + std::chrono::microseconds (std::uniform_int_distribution<int> (0, 16667) (random));
        pumpUntil ([until] { return Clock::now() >= until; });
        if (! atRest)
            pacer.wake (false);
        latency = -1.0;
        playedAtNs = 0;
        watchedNote = note;
        pending = note;
        pumpUntil ([&latency] { return latency >= 0.0; });
        watchedNote = 0;
        if (latency >= 0.0)
            latencies.push_back (latency);
        releaseNote = note;
        pumpUntil ([&kb, note] { return ! kb->keyboard.isKeyLit (note); });
    }
    pacer.presentFrame = realPresent;
    editor.frameClock.reset();
    pacer.tick = nullptr;
    if (! reportLatencies (state, latencies))
        return;
    state.counters["not_rested"] = notRested;
    state.SetLabel (atRest ? "frames at rest" : "frames running");
}
} // namespace

BENCHMARK (programFrameWide)->Name ("ProgramFrameWide")->Unit (benchmark::kMillisecond)->Iterations (300);
BENCHMARK (programFrameEverything)->Name ("ProgramFrameEverything")->Unit (benchmark::kMillisecond)->Iterations (300);
BENCHMARK (programFrameWideLive)->Name ("ProgramFrameWideLive")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (240)->UseRealTime();
BENCHMARK (programWidgetPaint)->Name ("ProgramWidgetPaint")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (60);
BENCHMARK (programNoteOnToFrame)->Name ("ProgramNoteOnToFrame")->Unit (benchmark::kMillisecond)->Iterations (40)->UseRealTime();
BENCHMARK (programNoteAtRestToFrame)->Name ("ProgramNoteAtRestToFrame")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (40)->UseRealTime();

// Window video takes (run under Xvfb, with Debian's ffmpeg):
// - VideoCaptureFrame: the message thread's part of one frame of a running MP4 take of the real
//   editor on the "Wide Layout" in a 1265 x 821 window: the window drawn into a pooled image and
//   handed to the writer. Goal: at most 4 ms a frame at 60 fps.
// - VideoWriterFrame: the writer thread's part: one 1264 x 820 frame written into ffmpeg's FIFO
//   while ffmpeg encodes H.264 (what the writer can sustain, ffmpeg's pace included).
// - VideoRecordClick: the message thread's time inside the status bar's Record click that starts
//   an MP4 take of the same editor (wall clock; ffmpeg starts on the take's own thread). Each
//   take is stopped and finished outside the timing. Goal: at most 16 ms, a frame, the first
//   click of a session included. On a loaded machine the wall clock counts other processes' turns
//   too: click_cpu_ms is the message thread's own CPU time in the click (mean of the clicks after
//   the first, which also makes the take's sound ring and the recorder), first_click_cpu_ms the
//   first's; click_ms and first_click_ms the same on the wall clock.
//   The first click starts from a session's state: a probe of ffmpeg of its own (as a fresh
//   process has, whatever the benchmarks before it ran), and video as the record format either
//   saved ("saved": the editor's start begins the probe, and the click comes after the window has
//   been open for 200 ms) or chosen in the status bar's menu right before the click ("chosen": the
//   probe has only just begun). probe_known_at_first_click says whether the probe had answered.
//   Run it alone for a first click with nothing of the take's code run before in the process.
//   "reopened" (chosen/2) records one take, reopens the processor at 44.1 kHz and counts the
//   clicks after that: the first click at a new rate finds its sound ring made ahead as well.

#include "capture/AlphaVideoEncoder.h"
#include "capture/FfmpegProbe.h"
#include "capture/LinuxVideoRecorder.h"
#include "editor/PluginEditor.h"
#include "engine/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>

namespace
{
double threadCpuMs()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
}

bool haveDisplay()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

juce::File benchFolder()
{
    auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("harmolux-video-bench");
    f.createDirectory();
    return f;
}

/** A standalone processor and its editor on the "Wide Layout" in a 1265 x 821 window. The
    processor is set up before its editor is made, as a restored program's is. */
struct WideEditorWindow
{
    explicit WideEditorWindow (const std::function<void (AudioPluginAudioProcessor&)>& restore = {})
    {
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
        processor = std::make_unique<AudioPluginAudioProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        processor->prepareToPlay (48000.0, 512);
        if (restore)
            restore (*processor);
        editor = std::make_unique<AudioPluginAudioProcessorEditor> (*processor);
        editor->presets->setActivePreset ("Wide Layout");
        editor->setSize (1265, 821);
        editor->addToDesktop (0);
        editor->setVisible (true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    }

    ~WideEditorWindow()
    {
        editor.reset();
        processor.reset();
        benchFolder().deleteRecursively();
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Undefined;
    }

    std::unique_ptr<AudioPluginAudioProcessor> processor;
    std::unique_ptr<AudioPluginAudioProcessorEditor> editor;
};

void BM_VideoCaptureFrame (benchmark::State& state)
{
    if (! haveDisplay())
    {
        state.SkipWithError ("needs a display (run under Xvfb)");
        return;
    }
    WideEditorWindow window;
    LinuxVideoRecorder recorder;
    VideoSettings settings;
    settings.audio = false;
    settings.outputPath = benchFolder().getChildFile ("capture.mp4").getNonexistentSibling().getFullPathName();
    if (! recorder.start (window.editor->getPeer(), settings, {}, {}, {}))
    {
        state.SkipWithError ("the take did not start");
        return;
    }
    for (auto _ : state)
        recorder.captureFrame();
    state.counters["pictures"] = (double) recorder.picturesCaptured();
    recorder.stop();
}
BENCHMARK (BM_VideoCaptureFrame)->Unit (benchmark::kMillisecond)->Iterations (180);

void BM_VideoWriterFrame (benchmark::State& state)
{
    AlphaVideoEncoder encoder;
    AlphaEncoderSettings s;
    s.mp4 = true;
    s.audio = false;
    s.inputWidth = 1264;
    s.inputHeight = 820;
    s.framesPerSecond = 60;
    s.outputFile = benchFolder().getChildFile ("writer.mp4").getNonexistentSibling().getFullPathName();
    juce::String error;
    if (! encoder.start (s, error))
    {
        state.SkipWithError (error.toRawUTF8());
        return;
    }
    std::vector<uint8_t> frame ((size_t) s.inputWidth * (size_t) s.inputHeight * 4);
    int n = 0;
    for (auto _ : state)
    {
        // A frame that changes a little, as a playing window does.
        std::fill (frame.begin() + (n % 800) * s.inputWidth * 4, frame.begin() + (n % 800 + 20) * s.inputWidth * 4, (uint8_t) n);
        if (! encoder.writeFrame (frame.data(), s.inputWidth * 4, (int64_t) n * 1000 / s.framesPerSecond))
            state.SkipWithError ("ffmpeg stopped reading");
        ++n;
    }
    encoder.finish();
    benchFolder().deleteRecursively();
}
BENCHMARK (BM_VideoWriterFrame)->Unit (benchmark::kMillisecond)->Iterations (180)->UseRealTime();

void BM_VideoRecordClick (benchmark::State& state)
{
    if (! haveDisplay())
    {
        state.SkipWithError ("needs a display (run under Xvfb)");
        return;
    }
    const bool chosenBeforeClick = state.range (0) == 1;
    const bool reopened = state.range (0) == 2;
    state.SetLabel (chosenBeforeClick ? "chosen" : (reopened ? "reopened" : "saved"));
    // The process's probe: finding ffmpeg on PATH and listing its encoders, here in a cache of the
    // benchmark's own so that its first click finds nothing another benchmark worked out.
    FfmpegProbeCache probe ([] (const std::atomic<bool>& stop) -> std::optional<FfmpegProbeResult>
    {
        const auto programFolder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
        auto r = harmolux::probeFfmpeg (programFolder, juce::SystemStats::getEnvironmentVariable ("PATH", {}), 10000, &stop);
        if (stop.load())
            return std::nullopt;
        return r;
    });
    WideEditorWindow window ([&probe, chosenBeforeClick] (AudioPluginAudioProcessor& p)
    {
        p.videoServices.makeRecorder = [&probe] { return createVideoRecorder (probe); };
        p.videoServices.prepareRecorder = [&probe] (const std::atomic<bool>& stop) { probe.prepare (stop); };
        p.recordFormat = chosenBeforeClick ? 0 : 1;
        p.videoSaveDir = benchFolder().getFullPathName();
    });
    auto& processor = *window.processor;
    auto& editor = *window.editor;
    auto* messages = juce::MessageManager::getInstance();
    if (chosenBeforeClick)
        editor.statusBar.onRecordFormatChosen (1);
    if (reopened)
    {
        // A take at the first rate, then the device reopens at another: the first click counted
        // is the first at the new rate, whose sound ring is made ahead again.
        editor.statusBar.onRecordClicked();
        messages->runDispatchLoopUntil (300);
        editor.statusBar.onRecordClicked();
        for (int i = 0; i < 300 && processor.videoAudioActive.load(); ++i)
            messages->runDispatchLoopUntil (100);
        processor.prepareToPlay (44100.0, 512);
        messages->runDispatchLoopUntil (200);
    }
    const bool knownAtFirstClick = probe.known() != nullptr;

    int started = 0, clicks = 0;
    double firstCpu = 0.0, laterCpu = 0.0, firstWall = 0.0, laterWall = 0.0;
    for (auto _ : state)
    {
        const auto before = std::chrono::steady_clock::now();
        const double cpuBefore = threadCpuMs();
        editor.statusBar.onRecordClicked();
        const double cpu = threadCpuMs() - cpuBefore;
        const auto took = std::chrono::steady_clock::now() - before;
        (clicks == 0 ? firstWall : laterWall) += std::chrono::duration<double, std::milli> (took).count();
        (clicks++ == 0 ? firstCpu : laterCpu) += cpu;
        state.SetIterationTime (std::chrono::duration<double> (took).count());
        started += processor.videoAudioActive.load() ? 1 : 0;
        messages->runDispatchLoopUntil (300);
        editor.statusBar.onRecordClicked();
        for (int i = 0; i < 300 && processor.videoAudioActive.load(); ++i)
            messages->runDispatchLoopUntil (100);
    }
    state.counters["takes started"] = started;
    state.counters["probe_known_at_first_click"] = knownAtFirstClick ? 1 : 0;
    state.counters["first_click_cpu_ms"] = firstCpu;
    state.counters["click_cpu_ms"] = clicks > 1 ? laterCpu / (clicks - 1) : 0.0;
    state.counters["first_click_ms"] = firstWall;
    state.counters["click_ms"] = clicks > 1 ? laterWall / (clicks - 1) : 0.0;
}
BENCHMARK (BM_VideoRecordClick)->ArgName ("chosen")->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond)->Iterations (8)->UseManualTime();
} // namespace

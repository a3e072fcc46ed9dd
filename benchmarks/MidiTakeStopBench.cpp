// Stopping a MIDI take of 20,000 notes from the editor (toggleRecording): the recorder's last
// drain, the file written and the result shown, all on the message thread (goal: 20 ms; the
// editor logs a toggle over 50 ms as blocking).

#include "BenchStandaloneEditor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace
{
void fillTake (MidiPerformanceRecorder& recorder, int notes)
{
    // 40,000 events through a ring of 16,384: the recorder's own timer drains it as it fills.
    int64_t sample = 0;
    for (int i = 0; i < notes; ++i)
    {
        const auto note = (uint8_t) (36 + i % 48);
        const uint8_t on[] { 0x90, note, 100 }, off[] { 0x80, note, 0 };
        recorder.pushEvent (sample, on, 3);
        recorder.pushEvent (sample + 600, off, 3);
        sample += 1200;
        if (i % 4000 == 3999)
            std::this_thread::sleep_for (std::chrono::milliseconds (12));
    }
    std::this_thread::sleep_for (std::chrono::milliseconds (12));
}

void stopAMidiTakeOf20000Notes (benchmark::State& state)
{
    BenchStandaloneEditor rig;
    auto& processor = rig.processor;
    auto& editor = rig.editor;

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("harmolux-midi-take-bench");
    folder.deleteRecursively();
    folder.createDirectory();
    processor->recSaveDir.set (folder.getFullPathName());
    processor->recordFormat = 2;
    processor->copyRecordingToClipboard = false;

    for (auto _ : state)
    {
        editor->toggleRecording(); // starts the take
        fillTake (processor->performanceRecorder, 20000);
        const auto started = std::chrono::steady_clock::now();
        editor->toggleRecording(); // stops it and writes the file
        const auto took = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
        state.SetIterationTime (took);
        const auto files = folder.findChildFiles (juce::File::findFiles, false, "*.mid");
        if (files.size() != 1)
            state.SkipWithError ("the take was not written");
        state.counters["fileKB"] = files.isEmpty() ? 0.0 : (double) files[0].getSize() / 1024.0;
        for (const auto& f : files)
            f.deleteFile();
    }

    folder.deleteRecursively();
}
} // namespace

BENCHMARK (stopAMidiTakeOf20000Notes)->Name ("StopAMidiTakeOf20000Notes")->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (10);

// The editor's load of a dropped MIDI file of about 1 MB with 100,000 notes: parsing, the swap
// into the player and the editor's updates, all on the message thread (goal: 100 ms).

#include "BenchStandaloneEditor.h"

#include <benchmark/benchmark.h>

namespace
{
juce::File hundredThousandNotes()
{
    static const auto file = []
    {
        auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("harmolux-editor-load-bench");
        folder.createDirectory();
        juce::MidiMessageSequence meta, notes;
        meta.addEvent (juce::MidiMessage::tempoMetaEvent (500000));
        for (int i = 0; i < 100000; ++i)
        {
            const int note = 36 + i % 48;
            const double tick = i * 24.0;
            notes.addEvent (juce::MidiMessage::noteOn (1 + i % 4, note, (juce::uint8) (60 + i % 60)), tick);
            notes.addEvent (juce::MidiMessage::noteOff (1 + i % 4, note), tick + 20.0);
        }
        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (480);
        midi.addTrack (meta);
        midi.addTrack (notes);
        const auto f = folder.getChildFile ("Take 1.mid");
        f.deleteFile();
        juce::FileOutputStream out (f);
        midi.writeTo (out, 1);
        return f;
    }();
    return file;
}

void editorLoadsALargeMidiFile (benchmark::State& state)
{
    BenchStandaloneEditor rig;
    auto& processor = rig.processor;
    auto& editor = rig.editor;

    const auto& file = hundredThousandNotes();
    state.counters["fileKB"] = (double) file.getSize() / 1024.0;
    const bool editorPath = state.range (0) == 1;
    juce::String error;
    for (auto _ : state)
        if (! (editorPath ? editor->loadMidiFile (file, "drop") : processor->loadMidiFile (file.getFullPathName(), error)))
            state.SkipWithError ("the file did not load");

}
} // namespace

// Arg 1: the editor's whole load; arg 0: the processor's parse and swap alone, for comparison.
BENCHMARK (editorLoadsALargeMidiFile)->Name ("EditorLoadsALargeMidiFile")->Arg (1)->Arg (0)->Unit (benchmark::kMillisecond)->Iterations (10);

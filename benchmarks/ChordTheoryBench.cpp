// Cost of naming the sounding notes, as the editor does on every change of them: identifyChord
// alone and chordAlternatives (the chord name widget's popover), on 3-, 4- and 6-note chords.
// Each size cycles through several voicings so that the different reading paths are all paid for
// (plain bass reading, slash triad, best-root search, tritone substitute).

#include "theory/ChordIdentify.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
const std::vector<std::vector<int>>& chordsOfSize (int size)
{
    static const std::vector<std::vector<int>> three {
        { 60, 64, 67 },  // C
        { 64, 67, 72 },  // C/E: no plausible bass reading, roots are scored
        { 66, 69, 73 },  // Gbm
        { 60, 64, 68 },  // Caug
        { 60, 62, 67 },  // Csus2
        { 55, 60, 64 },  // C/G
    };
    static const std::vector<std::vector<int>> four {
        { 60, 64, 67, 70 },  // C7
        { 62, 72, 76, 79 },  // C/D: slash triad
        { 65, 72, 76, 79 },  // Fmaj9(omit 3)
        { 59, 62, 65, 69 },  // Bm7b5
        { 59, 62, 65, 68 },  // Bdim7
        { 60, 63, 67, 71 },  // Cm(maj7)
    };
    static const std::vector<std::vector<int>> six {
        { 60, 64, 67, 70, 74, 77 },  // C9(11)
        { 60, 63, 67, 70, 74, 77 },  // Cm11
        { 48, 60, 64, 67, 69, 74 },  // C6/9 with a doubled bass
        { 60, 64, 67, 70, 73, 75 },  // C7(b9,#9)
        { 52, 60, 62, 65, 67, 71 },  // a cluster over E
        { 57, 60, 64, 67, 71, 74 },  // Am11 shapes
    };
    return size == 3 ? three : (size == 4 ? four : six);
}

void BM_ChordIdentify (benchmark::State& state)
{
    const auto& chords = chordsOfSize ((int) state.range (0));
    size_t next = 0;
    for (auto _ : state)
    {
        auto r = identifyChord (chords[next]);
        benchmark::DoNotOptimize (r);
        next = (next + 1) % chords.size();
    }
    state.SetItemsProcessed (state.iterations());
}

void BM_ChordAlternatives (benchmark::State& state)
{
    const auto& chords = chordsOfSize ((int) state.range (0));
    size_t next = 0;
    for (auto _ : state)
    {
        auto list = chordAlternatives (chords[next]);
        benchmark::DoNotOptimize (list);
        next = (next + 1) % chords.size();
    }
    state.SetItemsProcessed (state.iterations());
}
} // namespace

BENCHMARK (BM_ChordIdentify)->Arg (3)->Arg (4)->Arg (6);
BENCHMARK (BM_ChordAlternatives)->Arg (3)->Arg (4)->Arg (6);

// The SFZ engine: render cost per voice and sample at 48 kHz with 32 sounding voices, and the
// time and memory to load the rendered CP80 electric piano. The sine is rendered from a 16-bit
// file (kept packed) and from the same values in a float file (kept as floats), so the two
// ways a voice reads its sample compare in one run.

#include "instruments/sfz/SfzEngine.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>

namespace
{
juce::File renderedCp80()
{
#ifdef HARMOLUX_RENDERED_INSTRUMENTS
    return juce::File (HARMOLUX_RENDERED_INSTRUMENTS).getChildFile ("E-Pianos/CP80/CP80.sfz");
#else
    return {};
#endif
}

/** A 4-second mono sine on 16-bit steps, as the rendered pianos store their notes, written with
    `bits` bits (16, or 32 for floats holding the same values). */
juce::File writeFixture (int bits)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("harmolux-sfz-bench");
    folder.createDirectory();
    const juce::String stem = "tone-" + juce::String (bits);
    const auto wav = folder.getChildFile (stem + ".wav");
    if (! wav.existsAsFile())
    {
        juce::AudioBuffer<float> tone (1, 4 * 48000);
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample (0, i, std::round (0.3f * (float) std::sin (i * 0.0576) * 32768.0f) / 32768.0f);
        juce::WavAudioFormat format;
        std::unique_ptr<juce::OutputStream> stream (wav.createOutputStream().release());
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), 48000.0, 1, bits, {}, 0));
        stream.release();
        writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
    }
    const auto sfz = folder.getChildFile (stem + ".sfz");
    sfz.replaceWithText ("<region> sample=" + stem + ".wav pitch_keycenter=60 ampeg_release=0.5\n");
    return sfz;
}

long residentBytes()
{
    std::ifstream statm ("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * 4096;
}

void renderVoices (benchmark::State& state, const juce::File& sfz)
{
    sfz::Engine engine;
    engine.setSampleRate (48000.0);
    juce::String reason;
    if (! engine.loadSfzFile (sfz, reason))
    {
        state.SkipWithError (reason.toRawUTF8());
        return;
    }
    constexpr int block = 512, voices = 32;
    std::vector<float> l (block), r (block);
    float* out[2] = { l.data(), r.data() };
    auto restart = [&]
    {
        engine.allSoundOff (0);
        for (int i = 0; i < voices; ++i)
            engine.noteOn (0, 40 + i, 100); // pitched: every voice interpolates
        engine.renderBlock (out, block);
    };
    restart();
    int blocks = 0;
    for (auto _ : state)
    {
        if (++blocks == 100) // a second: before the shortest notes end
        {
            state.PauseTiming();
            restart();
            blocks = 0;
            state.ResumeTiming();
        }
        engine.renderBlock (out, block);
        benchmark::DoNotOptimize (l[0]);
    }
    state.counters["active_voices"] = engine.numActiveVoices();
    state.counters["sample_KB"] = (double) engine.sampleBytes() / 1024.0;
    // Seconds per voice and sample: printed with an SI prefix ("7.9n" is 7.9 ns).
    state.counters["s_per_voice_sample"] = benchmark::Counter (
        (double) block * voices, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
} // namespace

static void BM_SfzRender32VoicesSine (benchmark::State& state) { renderVoices (state, writeFixture (16)); }
BENCHMARK (BM_SfzRender32VoicesSine)->Unit (benchmark::kMicrosecond);

static void BM_SfzRender32VoicesSineFromFloats (benchmark::State& state) { renderVoices (state, writeFixture (32)); }
BENCHMARK (BM_SfzRender32VoicesSineFromFloats)->Unit (benchmark::kMicrosecond);

static void BM_SfzRender32VoicesCP80 (benchmark::State& state)
{
    if (! renderedCp80().existsAsFile())
        return state.SkipWithError ("the CP80 was not rendered");
    renderVoices (state, renderedCp80());
}
BENCHMARK (BM_SfzRender32VoicesCP80)->Unit (benchmark::kMicrosecond);

static void BM_SfzLoadCP80 (benchmark::State& state)
{
    if (! renderedCp80().existsAsFile())
        return state.SkipWithError ("the CP80 was not rendered");
    size_t sampleBytes = 0;
    long residentGrowth = 0;
    for (auto _ : state)
    {
        const long before = residentBytes();
        sfz::Engine engine;
        juce::String reason;
        if (! engine.loadSfzFile (renderedCp80(), reason))
            return state.SkipWithError (reason.toRawUTF8());
        sampleBytes = engine.sampleBytes();
        residentGrowth = juce::jmax (residentGrowth, residentBytes() - before);
    }
    state.counters["sample_MB"] = (double) sampleBytes / (1024.0 * 1024.0);
    state.counters["resident_growth_MB"] = (double) residentGrowth / (1024.0 * 1024.0);
}
BENCHMARK (BM_SfzLoadCP80)->Unit (benchmark::kMillisecond)->Iterations (5);

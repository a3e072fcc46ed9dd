// Quitting while a sampled instrument loads: the time the processor's destructor takes (what the
// program waits for on its way out) when the load is slow, stalled for good in a read, or busy
// decoding many large samples; and the time a load's start takes on the message thread, which
// reads the .sfz text for the instrument's release tail, for large texts in UTF-8 and Latin-1.

#include "engine/PluginProcessor.h"
#include "instruments/sfz/SfzFileRead.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{
juce::File benchFolder()
{
    // HOME is the benchmarks' own fresh folder.
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("sampled-load-quit");
    folder.createDirectory();
    return folder;
}

void writeTone (const juce::File& file, double seconds, double frequency)
{
    if (file.existsAsFile())
        return;
    file.getParentDirectory().createDirectory();
    const int frames = (int) (seconds * 48000.0);
    juce::AudioBuffer<float> tone (2, frames);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            tone.setSample (c, i, 0.3f * (float) std::sin (i * frequency * 2.0 * juce::MathConstants<double>::pi / 48000.0));
    juce::WavAudioFormat format;
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), 48000.0, 2, 24, {}, 0));
    stream.release();
    writer->writeFromAudioSampleBuffer (tone, 0, frames);
}

/** 64 regions, each with its own 8-second stereo 24-bit sample: seconds of decoding. */
juce::File largeInstrument()
{
    const auto folder = benchFolder();
    const auto sfz = folder.getChildFile ("large.sfz");
    if (! sfz.existsAsFile())
    {
        juce::String text;
        for (int i = 0; i < 64; ++i)
        {
            writeTone (folder.getChildFile ("large/" + juce::String (i) + ".wav"), 8.0, 100.0 + i);
            text << "<region> key=" << (30 + i) << " sample=large/" << i << ".wav\n";
        }
        sfz.replaceWithText (text);
    }
    return sfz;
}

struct Processor
{
    std::unique_ptr<AudioPluginAudioProcessor> processor;

    Processor()
    {
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
        processor = std::make_unique<AudioPluginAudioProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        processor->prepareToPlay (48000.0, 512);
    }
};

enum class Stall
{
    slowUntilStopped, // every read from the third on is slow until the load is told to stop
    stuckInRead,      // the third read never returns while the processor goes (a dead disk)
    decoding          // no pause: the load decodes the large samples as fast as it can
};

/** The seconds the processor's destructor takes once the load has made its third read. */
double quitDuringLoad (Stall stall)
{
    struct Shared
    {
        std::atomic<int> reads { 0 };
        juce::WaitableEvent reached, release;
    };
    auto shared = std::make_shared<Shared>();
    const auto loadThread = std::this_thread::get_id();
    sfz::setReadPauseForTests ([shared, stall, loadThread] (const juce::File&, const sfz::ShouldStop& stop)
    {
        if (std::this_thread::get_id() == loadThread || ++shared->reads < 3)
            return;
        if (shared->reads == 3)
            shared->reached.signal();
        if (stall == Stall::slowUntilStopped)
            while (! (stop && stop()))
                juce::Thread::sleep (1);
        else if (stall == Stall::stuckInRead && shared->reads == 3)
            shared->release.wait (-1);
    });

    Processor p;
    p.processor->sampledInstrument.load ("large", largeInstrument());
    shared->reached.wait (-1);
    const auto start = std::chrono::steady_clock::now();
    p.processor.reset();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    shared->release.signal(); // the read left behind ends, and its load with it
    sfz::setReadPauseForTests (nullptr);
    return took.count();
}

void BM_QuitDuringLoad (benchmark::State& state, Stall stall)
{
    largeInstrument();
    for (auto _ : state)
        state.SetIterationTime (quitDuringLoad (stall));
}
BENCHMARK_CAPTURE (BM_QuitDuringLoad, slow_read, Stall::slowUntilStopped)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (10);
BENCHMARK_CAPTURE (BM_QuitDuringLoad, stuck_read, Stall::stuckInRead)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK_CAPTURE (BM_QuitDuringLoad, decoding, Stall::decoding)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (10);

/** An .sfz text of about `bytes`: comment lines and one region; Latin-1 when `latin1` (a byte
    that is not UTF-8 in each line). */
juce::File largeText (juce::int64 bytes, bool latin1)
{
    const auto file = benchFolder().getChildFile ("text-" + juce::String (bytes) + (latin1 ? "-latin1" : "-utf8") + ".sfz");
    if (! file.existsAsFile())
    {
        writeTone (benchFolder().getChildFile ("short.wav"), 0.1, 440.0);
        juce::FileOutputStream out (file);
        const std::string line = latin1 ? "// caf\xe9 padding padding padding padding padding padding\n"
                                        : "// cafe padding padding padding padding padding padding\n";
        for (juce::int64 written = 0; written < bytes; written += (juce::int64) line.size())
            out.write (line.data(), line.size());
        out << "<region> sample=short.wav ampeg_release=1\n";
    }
    return file;
}

/** A 16 MiB text that includes two more of 16 MiB (48 MiB in all, within the 64 MiB the files of
    one load may come to). */
juce::File includeChain()
{
    const auto root = benchFolder().getChildFile ("chain.sfz");
    if (! root.existsAsFile())
    {
        const auto part = largeText (16000 * 1024, false);
        part.copyFileTo (benchFolder().getChildFile ("chain-a.sfzh"));
        part.copyFileTo (benchFolder().getChildFile ("chain-b.sfzh"));
        root.replaceWithText ("#include \"chain-a.sfzh\"\n#include \"chain-b.sfzh\"\n" + part.loadFileAsString());
    }
    return root;
}

/** range(0): KiB of text, or 0 for the 48 MiB include chain; range(1): 1 to give the start all
    the time it needs for the tail read (the whole text is parsed there, as it was before the
    budget). */
void BM_LoadStartOnMessageThread (benchmark::State& state, bool latin1)
{
    const auto file = state.range (0) > 0 ? largeText (state.range (0) * 1024, latin1) : includeChain();
    Processor p;
    if (state.range (1) != 0)
        p.processor->sampledInstrument.tailReadBudgetMs = 600000;
    for (auto _ : state)
    {
        p.processor->sampledInstrument.load ("text", file);
        state.PauseTiming();
        p.processor->sampledInstrument.unload();
        p.processor->sampledInstrument.waitForLoads (60000);
        state.ResumeTiming();
    }
}
BENCHMARK_CAPTURE (BM_LoadStartOnMessageThread, utf8, false)
    ->ArgsProduct ({ { 256, 1024, 4096, 16000, 0 }, { 0, 1 } })->ArgNames ({ "KiB", "whole" })->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_LoadStartOnMessageThread, latin1, true)
    ->ArgsProduct ({ { 256, 1024, 4096, 16000 }, { 0, 1 } })->ArgNames ({ "KiB", "whole" })->Unit (benchmark::kMillisecond);
} // namespace

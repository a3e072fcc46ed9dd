#include "instruments/SfzTestSupport.h"
#include "instruments/sfz/SfzPackedPcm.h"

#include <gtest/gtest.h>

#include <random>

using harmolux::test::SfzRig;

namespace
{
/** Writes interleaved frames as a WAV file: integers (left-justified in 32 bits, as JUCE's writers
    take them) for 16 and 24 bits, floats for 32. */
void writePackedTestWav (const juce::File& file, const std::vector<std::vector<float>>& channels, int bits)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), 48000.0, (unsigned int) channels.size(), bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    const int frames = (int) channels[0].size();
    if (bits == 32)
    {
        juce::AudioBuffer<float> buffer ((int) channels.size(), frames);
        for (size_t c = 0; c < channels.size(); ++c)
            buffer.copyFrom ((int) c, 0, channels[c].data(), frames);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, frames));
        return;
    }
    std::vector<std::vector<int>> ints (channels.size(), std::vector<int> ((size_t) frames));
    std::vector<const int*> pointers;
    for (size_t c = 0; c < channels.size(); ++c)
    {
        for (int i = 0; i < frames; ++i) // the values are exact multiples of the file's step
            ints[c][(size_t) i] = (int) std::lround ((double) channels[c][(size_t) i] * 2147483648.0);
        pointers.push_back (ints[c].data());
    }
    pointers.push_back (nullptr);
    ASSERT_TRUE (writer->write (pointers.data(), frames));
}

/** A decaying tone with noise, quantised to `bits` (a recorded note: loud start, long quiet tail). */
std::vector<float> decayingNote (double frequency, int frames, int bits, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> noise (-0.02, 0.02);
    const double step = std::ldexp (1.0, 1 - bits);
    std::vector<float> v ((size_t) frames);
    for (int i = 0; i < frames; ++i)
    {
        const double decay = std::exp (-6.0 * i / frames);
        const double x = decay * (0.9 * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / 48000.0) + noise (random));
        v[(size_t) i] = (float) (std::round (juce::jlimit (-1.0, 1.0 - step, x) / step) * step);
    }
    return v;
}

struct PackedTestRender
{
    std::vector<float> left, right;
    size_t sampleBytes = 0;
};

/** Loads one region over `sample` and renders notes on several keys (so the voices interpolate,
    and loop when the opcodes say so), with a note-off, as one run of blocks. */
PackedTestRender renderPackedTestNotes (SfzRig& rig, const juce::String& sample, const juce::String& opcodes)
{
    PackedTestRender out;
    if (! rig.load ("<region> sample=" + sample + " pitch_keycenter=60 ampeg_release=0.05 " + opcodes + "\n", sample + ".sfz"))
    {
        ADD_FAILURE() << rig.reason.toStdString();
        return out;
    }
    out.sampleBytes = rig.engine.sampleBytes();
    rig.engine.noteOn (0, 60, 127);
    rig.engine.noteOn (100, 67, 90);
    rig.engine.noteOn (300, 53, 70);
    rig.engine.noteOff (20000, 67, 0);
    rig.render (36000);
    out.left = rig.left;
    out.right = rig.right;
    return out;
}

float largestPackedTestDifference (const PackedTestRender& a, const PackedTestRender& b)
{
    float worst = 0.0f;
    for (size_t i = 0; i < a.left.size() && i < b.left.size(); ++i)
        worst = juce::jmax (worst, std::abs (a.left[i] - b.left[i]), std::abs (a.right[i] - b.right[i]));
    return worst;
}

float peakOfPackedTestRender (const PackedTestRender& r)
{
    float peak = 0.0f;
    for (size_t i = 0; i < r.left.size(); ++i)
        peak = juce::jmax (peak, std::abs (r.left[i]), std::abs (r.right[i]));
    return peak;
}

/** A tone on 16-bit steps: `frames` frames of `channels` interleaved channels, channel c at
    `frequency` times c + 1 with peak `amplitude` (1 reaches both extremes). */
std::vector<int16_t> packedTestTone (double frequency, double amplitude, int frames, int channels)
{
    std::vector<int16_t> values;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
        {
            const double x = amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * (c + 1) * i / 48000.0);
            values.push_back ((int16_t) juce::jlimit (-32768.0, 32767.0, std::round (x * 32768.0)));
        }
    return values;
}

TEST (SfzPackedPcm, EveryValueReadsBackAsPacked)
{
    std::mt19937 random (7);
    const auto noise = [&random] (int magnitude)
    {
        std::uniform_int_distribution<int> d (-magnitude - 1, magnitude);
        return (int16_t) d (random);
    };
    struct Case
    {
        const char* name;
        std::vector<int16_t> values;
    };
    std::vector<Case> cases;
    cases.push_back ({ "empty", {} });
    cases.push_back ({ "one value", { -5 } });
    cases.push_back ({ "silence over a partial block", std::vector<int16_t> (100, 0) });
    cases.push_back ({ "the extremes", { -32768, 32767, -1, 0, 1, -32768, 32767 } });
    std::vector<int16_t> widths; // a block at each width, from 1 to 16 bits, then a partial block
    for (int bits = 1; bits <= 16; ++bits)
        for (size_t i = 0; i < sfz::PackedPcm::blockValues; ++i)
            widths.push_back (noise ((1 << (bits - 1)) - 1));
    for (int i = 0; i < 37; ++i)
        widths.push_back (noise (300));
    cases.push_back ({ "every width", widths });
    std::vector<int16_t> edges; // each block's values at the edges of its width
    for (int bits = 2; bits <= 16; ++bits)
        for (size_t i = 0; i < sfz::PackedPcm::blockValues; ++i)
            edges.push_back ((int16_t) (i % 2 == 0 ? (1 << (bits - 1)) - 1 : -(1 << (bits - 1))));
    cases.push_back ({ "edges of each width", edges });
    // Smooth: stored as what the line through the two values before misses.
    cases.push_back ({ "a full-scale tone", packedTestTone (440.0, 1.0, 1000, 1) });
    cases.push_back ({ "a quiet low tone", packedTestTone (55.0, 0.001, 1000, 1) });
    auto steps = packedTestTone (300.0, 0.9, 700, 1); // smooth blocks with a leap in some
    for (size_t i = 150; i < steps.size(); i += 211)
        steps[i] = (int16_t) (steps[i] > 0 ? -32768 : 32767);
    cases.push_back ({ "leaps in a tone", steps });

    for (const auto& c : cases)
        for (const int stride : { 1, 2 })
        {
            SCOPED_TRACE (juce::String (c.name) + ", stride " + juce::String (stride));
            const sfz::PackedPcm packed (c.values.data(), c.values.size(), stride);
            ASSERT_EQ (packed.size(), c.values.size());
            for (size_t i = 0; i < c.values.size(); ++i)
                ASSERT_EQ (packed[i], c.values[i]) << "value " << i;
            // Whole blocks, as the voices decode them.
            ASSERT_EQ (packed.blocks(), (c.values.size() + sfz::PackedPcm::blockValues - 1) / sfz::PackedPcm::blockValues);
            for (size_t b = 0; b < packed.blocks(); ++b)
            {
                float block[sfz::PackedPcm::blockValues];
                const size_t first = b * sfz::PackedPcm::blockValues;
                const size_t n = packed.decodeBlock (b, block);
                ASSERT_EQ (n, std::min (sfz::PackedPcm::blockValues, c.values.size() - first));
                for (size_t i = 0; i < n; ++i)
                    ASSERT_EQ (block[i], (float) c.values[first + i]) << "value " << first + i << " in block " << b;
            }
        }
}

TEST (SfzPackedPcm, SmoothOrQuietValuesTakeAFractionOfTheirSixteenBits)
{
    const auto note = decayingNote (220.0, 96000, 16, 3);
    std::vector<int16_t> decaying;
    for (const float v : note)
        decaying.push_back ((int16_t) std::lround (v * 32768.0f));
    struct Case
    {
        const char* name;
        std::vector<int16_t> values;
        int stride;
        double mostOfSixteenBits;
    };
    for (const auto& c : { Case { "a noisy note's quiet tail", decaying, 1, 0.85 },
                           Case { "a loud mono tone", packedTestTone (440.0, 0.9, 48000, 1), 1, 0.65 },
                           Case { "a loud stereo tone, an octave up on the right", packedTestTone (220.0, 0.9, 48000, 2), 2, 0.65 } })
    {
        SCOPED_TRACE (c.name);
        const sfz::PackedPcm packed (c.values.data(), c.values.size(), c.stride);
        EXPECT_LT ((double) packed.bytes(), (double) (c.values.size() * sizeof (int16_t)) * c.mostOfSixteenBits);
    }
}

TEST (SfzPackedPcm, NoiseTakesItsSixteenBitsAndTheBlocksHeadersAtMost)
{
    std::mt19937 random (5);
    std::uniform_int_distribution<int> full (-32768, 32767);
    std::vector<int16_t> values (10000);
    for (auto& v : values)
        v = (int16_t) full (random);
    for (const int stride : { 1, 2 })
    {
        const sfz::PackedPcm packed (values.data(), values.size(), stride);
        // Whole blocks of 16-bit values (the last one too), and for each where it starts (4 bytes)
        // and the two values per channel before it; one more start and a spare word at the end.
        const size_t wholeBlocks = packed.blocks() * sfz::PackedPcm::blockValues * sizeof (int16_t);
        const size_t headers = packed.blocks() * (4 + 2 * (size_t) stride * sizeof (int16_t)) + 4 + 8;
        EXPECT_LE (packed.bytes(), wholeBlocks + headers) << "stride " << stride;
    }
}

TEST (SfzPackedPcm, SixteenBitSamplesPlayAsTheSameValuesStoredAsFloats)
{
    SfzRig rig;
    struct Case
    {
        const char* name;
        int channels;
        const char* opcodes;
    };
    for (const auto& c : { Case { "mono", 1, "" }, Case { "stereo", 2, "" },
                           Case { "looped stereo", 2, "loop_mode=loop_continuous loop_start=1000 loop_end=4999" },
                           Case { "stereo with an offset and end", 2, "offset=777 end=9000" } })
    {
        SCOPED_TRACE (c.name);
        std::vector<std::vector<float>> channels;
        for (int ch = 0; ch < c.channels; ++ch)
            channels.push_back (decayingNote (261.6 * (ch + 1), 48000, 16, (unsigned) (11 + ch)));
        const juce::String stem = juce::String (c.channels) + "ch";
        writePackedTestWav (rig.folder.getChildFile (stem + "-16.wav"), channels, 16);
        writePackedTestWav (rig.folder.getChildFile (stem + "-float.wav"), channels, 32);

        const auto packed = renderPackedTestNotes (rig, stem + "-16.wav", c.opcodes);
        const auto floats = renderPackedTestNotes (rig, stem + "-float.wav", c.opcodes);
        ASSERT_GT (peakOfPackedTestRender (floats), 0.1f);
        // The same to the bit: a 16-bit value scaled by 2^-15 is exactly the float the file holds.
        ASSERT_EQ (packed.left.size(), floats.left.size());
        EXPECT_EQ (largestPackedTestDifference (packed, floats), 0.0f);
        // Stored compactly: the 16-bit sample takes under its 2 bytes a value.
        EXPECT_LT (packed.sampleBytes * 2, floats.sampleBytes);
    }
}

/** Renders `frames` frames in blocks of `block` frames, appended to `out`. */
void renderPackedTestBlocks (sfz::Engine& engine, int frames, int block, PackedTestRender& out)
{
    for (int done = 0; done < frames;)
    {
        const int n = juce::jmin (block, frames - done);
        const size_t at = out.left.size();
        out.left.resize (at + (size_t) n);
        out.right.resize (at + (size_t) n);
        float* channels[2] = { out.left.data() + at, out.right.data() + at };
        engine.renderBlock (channels, n);
        done += n;
    }
}

TEST (SfzPackedPcm, VoicesPlayTheSameInBlocksOfAnySizeAndFromOneSampleToAnother)
{
    SfzRig rig;
    // Two samples in two key ranges: the voice that played the first plays the second next.
    for (const char* stem : { "low", "high" })
    {
        const unsigned seed = stem[0] == 'l' ? 21u : 22u;
        const std::vector<std::vector<float>> channels { decayingNote (stem[0] == 'l' ? 110.0 : 330.0, 24000, 16, seed),
                                                         decayingNote (stem[0] == 'l' ? 165.0 : 495.0, 24000, 16, seed + 10) };
        writePackedTestWav (rig.folder.getChildFile (juce::String (stem) + "-16.wav"), channels, 16);
        writePackedTestWav (rig.folder.getChildFile (juce::String (stem) + "-float.wav"), channels, 32);
    }
    const auto play = [&rig] (const char* kind, int block)
    {
        PackedTestRender out;
        const juce::String k (kind);
        if (! rig.load ("<region> sample=low-" + k + ".wav hikey=59 pitch_keycenter=48 ampeg_release=0.02\n"
                        "<region> sample=high-" + k + ".wav lokey=60 pitch_keycenter=72 ampeg_release=0.02\n",
                        "two-" + k + ".sfz"))
        {
            ADD_FAILURE() << rig.reason.toStdString();
            return out;
        }
        // A moment of the first sample, so that the voice taking the next note has just
        // decoded the same stretch of another sample.
        rig.engine.noteOn (0, 50, 127); // pitched: reads between values
        renderPackedTestBlocks (rig.engine, 20, block, out);
        rig.engine.allSoundOff (0);
        rig.engine.noteOn (0, 73, 100);
        renderPackedTestBlocks (rig.engine, 9000, block, out);
        rig.engine.allSoundOff (0);
        rig.engine.noteOn (0, 50, 127);
        renderPackedTestBlocks (rig.engine, 9000, block, out);
        rig.engine.noteOff (0, 73, 0);
        renderPackedTestBlocks (rig.engine, 3000, block, out);
        return out;
    };
    const auto reference = play ("float", 30000);
    ASSERT_GT (peakOfPackedTestRender (reference), 0.1f);
    for (const int block : { 30000, 512, 64, 33, 1 })
    {
        SCOPED_TRACE ("blocks of " + juce::String (block));
        const auto packed = play ("16", block);
        ASSERT_EQ (packed.left.size(), reference.left.size());
        EXPECT_EQ (largestPackedTestDifference (packed, reference), 0.0f);
    }
}

TEST (SfzPackedPcm, TwentyFourBitAndFloatSamplesKeepTheirQuietestDetail)
{
    SfzRig rig;
    // Below half a 16-bit step: cut to 16 bits it would be silence.
    std::vector<float> whisper ((size_t) 24000);
    for (size_t i = 0; i < whisper.size(); ++i)
        whisper[i] = (float) (std::round (1.2e-5 * std::sin (0.05 * (double) i) * 8388608.0) / 8388608.0);
    const std::vector<std::vector<float>> channels { whisper };
    writePackedTestWav (rig.folder.getChildFile ("whisper-24.wav"), channels, 24);
    writePackedTestWav (rig.folder.getChildFile ("whisper-float.wav"), channels, 32);
    writePackedTestWav (rig.folder.getChildFile ("whisper-16.wav"), channels, 16);

    const auto reference = renderPackedTestNotes (rig, "whisper-float.wav", "");
    const float peak = peakOfPackedTestRender (reference);
    ASSERT_GT (peak, 1.0e-6f);
    EXPECT_LT (largestPackedTestDifference (renderPackedTestNotes (rig, "whisper-24.wav", ""), reference), peak * 1.0e-5f);
    // The check can tell: the same whisper written with 16 bits is lost.
    EXPECT_GT (largestPackedTestDifference (renderPackedTestNotes (rig, "whisper-16.wav", ""), reference), peak * 0.5f);
}
} // namespace

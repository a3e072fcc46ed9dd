/*
 * Decodes one audio file into memory in a single pass. The cheap checks come first, on the path
 * and then on the length, channels and rate the reader reports, so that nothing sized by the file
 * is allocated until they pass. The loop points are then taken from the metadata, and the frames
 * are read in chunks into one interleaved array with silent padding at both ends. Each way out
 * that returns null sets the reason first and drops whatever was decoded so far.
 */
#include "instruments/sfz/SfzSample.h"

namespace sfz
{
namespace
{
/** About 40 minutes of stereo audio at 48 kHz: a longer "sample" is a mistake or an attack. */
constexpr juce::int64 maxSampleFrames = (juce::int64) 1 << 27;
constexpr int chunkFrames = 16384;

// Needs sample.frames to be set already, since the loop is checked against it. A missing or
// unusable loop leaves the sample's loop fields as they were.
void readFileLoop (const juce::AudioFormatReader& reader, Sample& sample)
{
    const auto& meta = reader.metadataValues;
    if (meta.getValue ("NumSampleLoops", "0").getIntValue() <= 0 || ! meta.containsKey ("Loop0Start"))
        return;
    const auto start = meta.getValue ("Loop0Start", "0").getLargeIntValue();
    const auto end = meta.getValue ("Loop0End", "0").getLargeIntValue();
    // The end is inclusive, so in a file of 100 frames it may be 99 at most.
    if (start >= 0 && end > start && end < sample.frames)
    {
        sample.hasFileLoop = true;
        sample.fileLoopStart = start;
        sample.fileLoopEnd = end;
    }
}
} // namespace

std::shared_ptr<const Sample> loadSample (juce::AudioFormatManager& formats, const juce::File& file, juce::String& reason,
                                          const ShouldStop& stop)
{
    if (! file.existsAsFile())
    {
        reason = "the file does not exist";
        return nullptr;
    }
    // Opening a FIFO would wait for a writer, and a device never ends.
    if (! isRegularFile (file))
    {
        reason = "it is not a regular file";
        return nullptr;
    }
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
    {
        reason = "it is not an audio file this program can read";
        return nullptr;
    }
    // The negated comparison also turns away a sample rate that is NaN.
    if (reader->lengthInSamples <= 0 || reader->numChannels <= 0 || ! (reader->sampleRate > 0.0))
    {
        reason = "it holds no audio";
        return nullptr;
    }
    if (reader->lengthInSamples > maxSampleFrames)
    {
        reason = "it is too long for a sample";
        return nullptr;
    }

    auto sample = std::make_shared<Sample>();
    sample->channels = reader->numChannels >= 2 ? 2 : 1;
    sample->frames = reader->lengthInSamples;
    sample->sampleRate = reader->sampleRate;
    readFileLoop (*reader, *sample);

    const int channels = sample->channels;
    const auto total = (size_t) (sample->frames + 2 * Sample::padFrames) * (size_t) channels;
    const bool integer = ! reader->usesFloatingPointData && reader->bitsPerSample <= 16;
    // 16-bit values are decoded whole, then packed.
    std::vector<int16_t> values;
    // The zeros matter: the loop below writes only the real frames, so the padding stays silent.
    if (integer)
        values.assign (total, 0);
    else
        sample->pcmFloat.assign (total, 0.0f);

    juce::AudioBuffer<float> floats (channels, chunkFrames);
    juce::HeapBlock<int> ints ((size_t) chunkFrames * 2);
    int* intChannels[2] = { ints.get(), ints.get() + chunkFrames };

    for (juce::int64 start = 0; start < sample->frames; start += chunkFrames)
    {
        if (stop && stop())
        {
            reason = "the load was abandoned";
            return nullptr;
        }
        pauseBeforeRead (file, stop);
        // The last chunk is usually short: 40000 frames are read as 16384, 16384 and 7232.
        const int n = (int) juce::jmin ((juce::int64) chunkFrames, sample->frames - start);
        // Skips the leading padding: in stereo, frame 0 lands at index 4 * 2 = 8.
        const auto base = (size_t) (start + Sample::padFrames) * (size_t) channels;
        if (integer)
        {
            if (! reader->read (intChannels, channels, start, n, false))
            {
                reason = "it could not be decoded";
                return nullptr;
            }
            // JUCE delivers integer samples left-justified in 32 bits, so the top half holds the
            // whole value; an 8-bit 0x12 arrives as 0x12000000 and is kept as 0x1200.
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c)
                    values[base + (size_t) (i * channels + c)] = (int16_t) (intChannels[c][i] >> 16);
        }
        else
        {
            if (! reader->read (&floats, 0, n, start, true, channels > 1))
            {
                reason = "it could not be decoded";
                return nullptr;
            }
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c)
                {
                    const float v = floats.getSample (c, i);
                    // The finite test must come first, as a NaN would pass through the limits
                    // unchanged.
                    sample->pcmFloat[base + (size_t) (i * channels + c)] = std::isfinite (v) ? juce::jlimit (-4.0f, 4.0f, v) : 0.0f;
                }
        }
    }
    if (integer)
        sample->pcm16 = PackedPcm (values.data(), values.size(), channels);
    return sample;
}
} // namespace sfz

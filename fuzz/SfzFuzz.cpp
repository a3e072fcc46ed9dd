// The SFZ reader and sampler: any bytes as an .sfz file beside two small samples and an included
// file, loaded, then played (notes, pedal, bends, a few rendered blocks); the same bytes also go
// straight to the text parser as a string, which need not be UTF-8. No input may crash, hang or
// exhaust memory, and what is rendered is always a finite number.

#include "FuzzSupport.h"

#include "instruments/sfz/SfzEngine.h"
#include "instruments/sfz/SfzText.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace
{
struct QuietLogger : juce::Logger
{
    void logMessage (const juce::String&) override {}
};

void writeSampleFile (const juce::File& file, int frames, int channels, int bits, bool withLoop)
{
    juce::StringPairArray metadata;
    if (withLoop)
    {
        metadata.set ("NumSampleLoops", "1");
        metadata.set ("Loop0Start", "100");
        metadata.set ("Loop0End", juce::String (frames - 100));
        metadata.set ("Loop0Type", "0");
    }
    juce::WavAudioFormat wav;
    auto stream = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        stream != nullptr ? wav.createWriterFor (stream.get(), 44100.0, (unsigned int) channels, bits, metadata, 0) : nullptr);
    if (writer == nullptr)
        return;
    stream.release();
    juce::AudioBuffer<float> buffer (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            buffer.setSample (c, i, 0.5f * (float) std::sin (0.05 * i * (c + 1)));
    writer->writeFromAudioSampleBuffer (buffer, 0, frames);
}

juce::File instrumentFolder()
{
    static const auto folder = []
    {
        fuzzing::initialiseOnce();
        static QuietLogger quiet;
        juce::Logger::setCurrentLogger (&quiet);
        const auto dir = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("instrument");
        dir.getChildFile ("samples").createDirectory();
        writeSampleFile (dir.getChildFile ("samples/a.wav"), 2000, 1, 16, true);
        writeSampleFile (dir.getChildFile ("samples/b.wav"), 1500, 2, 24, false);
        dir.getChildFile ("common.sfzh").replaceWithText ("<group> ampeg_release=0.2 loop_mode=loop_continuous\n"
                                                          "#define $SAMPLE samples/a.wav\n");
        return dir;
    }();
    return folder;
}

void fuzzSeed (const juce::String& name, const juce::String& text)
{
    fuzzing::writeSeed (name + ".sfz", text);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    instrumentFolder();
    fuzzSeed ("regions", "<control> default_path=samples/ set_cc1=64\n<global> ampeg_release=0.3\n"
                         "<group> lokey=40 hikey=70 pitch_keycenter=60\n<region> sample=a.wav lovel=1 hivel=64\n"
                         "<region> sample=b.wav lovel=65 hivel=127 tune=-20 pan=30 volume=-3\n");
    fuzzSeed ("include-define", "#include \"common.sfzh\"\n#define $KEY 62\n<region> sample=$SAMPLE key=$KEY\n"
                                "/* a block\ncomment */ <region> sample=samples/b.wav key=c#4 // tail\n");
    fuzzSeed ("curves-switches", "<curve> curve_index=7 v000=0 v064=0.2 v127=1\n"
                                 "<region> sample=samples/a.wav sw_lokey=24 sw_hikey=26 sw_last=24 sw_default=24 amp_velcurve_7=1\n"
                                 "<region> sample=samples/b.wav sw_last=25 trigger=release seq_length=2 seq_position=2\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > 256 * 1024)
        return 0;
    const auto folder = instrumentFolder();
    const auto* chars = reinterpret_cast<const char*> (data);

    // The text parser takes any string, UTF-8 or not.
    {
        sfz::ParsedText parsed;
        juce::String reason;
        if (! sfz::parseSfzText (juce::String::fromUTF8 (chars, (int) size), folder, "text.sfz", parsed, reason)
            && reason.isEmpty())
            __builtin_trap();
    }

    const auto file = folder.getChildFile ("input.sfz");
    if (! file.replaceWithData (data, size) && size > 0)
        return 0;
    static auto* engine = []
    {
        auto* e = new sfz::Engine();
        e->setSampleRate (48000.0);
        e->setSamplesPerBlock (256);
        e->setNumVoices (32);
        return e;
    }();
    juce::String reason;
    if (! engine->loadSfzFile (file, reason))
    {
        if (reason.isEmpty() || engine->numRegions() != 0)
            __builtin_trap();
        return 0;
    }

    // Notes across the keyboard, the pedal held over a release, a bend each way, a controller the
    // regions may read, then all sound off.
    float left[256], right[256];
    float* outputs[2] = { left, right };
    auto render = [&]
    {
        engine->renderBlock (outputs, 256);
        for (int i = 0; i < 256; ++i)
            if (! std::isfinite (left[i]) || ! std::isfinite (right[i]))
                __builtin_trap();
    };
    const unsigned seed = size > 0 ? data[0] : 0;
    for (const int key : { 24, 25, 60, 61, 62, 64, 100 })
        engine->noteOn (key % 7, key, 1 + (int) ((seed + (unsigned) key * 37) % 127));
    engine->cc (10, 64, 127);
    engine->pitchWheel (20, 8191);
    render();
    engine->noteOff (0, 60, 64);
    engine->noteOff (5, 62, 0);
    engine->cc (30, 1, (int) (seed % 128));
    engine->pitchWheel (40, -8192);
    render();
    engine->cc (0, 64, 0);
    engine->noteOn (300, 48, 127); // past the block's end: takes effect at its end
    render();
    engine->allSoundOff (100);
    render();
    return 0;
}

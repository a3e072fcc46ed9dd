// The electric pianos the build renders from the General MIDI sound font.

#include "engine/AppPaths.h"
#include "engine/ProcessorFixture.h"
#include "instruments/SfzTestSupport.h"

#include <gtest/gtest.h>

using harmolux::test::ProcessorHarness;

namespace
{
// Without the build's definition this is an empty File, under which no piano is found, so the
// tests skip.
juce::File renderedInstruments()
{
#ifdef HARMOLUX_RENDERED_INSTRUMENTS
    return juce::File (HARMOLUX_RENDERED_INSTRUMENTS);
#else
    return {};
#endif
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in. Only the
// CP80 is looked for: if another set is missing, the test fails instead of skipping.
#define SKIP_WITHOUT_RENDERED_PIANOS()                                                                        \
    if (! renderedInstruments().getChildFile ("E-Pianos/CP80/CP80.sfz").existsAsFile())                      \
    GTEST_SKIP() << "the electric pianos were not rendered (fluidsynth or FluidR3_GM.sf2 missing at build time)"

// Equal temperament from A4, key 69: key 60 gives 440 * 2^(-9/12) = 261.63 Hz.
double noteFrequency (int key) { return 440.0 * std::pow (2.0, (key - 69) / 12.0); }

TEST (RenderedPianos, EachSetLoadsCompactlyAndSoundsFromA0ToC8InTune)
{
    SKIP_WITHOUT_RENDERED_PIANOS();
    for (const char* name : { "CP80", "Wurlitzer EP200", "Pianet T" })
    {
        SCOPED_TRACE (name);
        const auto folder = renderedInstruments().getChildFile ("E-Pianos").getChildFile (name);
        EXPECT_TRUE (folder.getChildFile ("LICENSE.txt").loadFileAsString().contains ("Permission is hereby granted"));

        sfz::Engine engine;
        engine.setSampleRate (48000.0);
        juce::String reason;
        ASSERT_TRUE (engine.loadSfzFile (folder.getChildFile (juce::String (name) + ".sfz"), reason)) << reason;
        EXPECT_EQ (engine.numRegions(), 60) << "30 keys in two velocity layers";
        EXPECT_LT (engine.sampleBytes(), (size_t) 64 * 1024 * 1024);

        std::vector<float> l (48000), r (48000);
        float* out[2] = { l.data(), r.data() };
        for (int key : { 21, 48, 60, 70, 84, 108 })
            for (int velocity : { 40, 127 })
            {
                SCOPED_TRACE (juce::String (key) + "/" + juce::String (velocity));
                // Silences the note before, which would otherwise add to the level and pitch
                // measured for this one.
                engine.allSoundOff (0);
                engine.noteOn (0, key, velocity);
                engine.renderBlock (out, 24000);
                EXPECT_GT (harmolux::test::rms (l.data(), 24000), velocity == 127 ? 0.01f : 0.001f) << "it sounds";
                EXPECT_LT (juce::FloatVectorOperations::findMaximum (l.data(), 24000), 1.0f) << "without clipping";
                if (key >= 48 && key <= 84)
                {
                    // Skips the first 2400 samples, 50 ms of attack. The window ends at 2400 +
                    // 16384 = 18784, inside the 24000 rendered.
                    const double f = harmolux::test::measurePartialNear (l.data() + 2400, 16384, 48000.0, noteFrequency (key));
                    // 1 % is 2.6 Hz at key 60, while a semitone is about 6 %, so a sample mapped
                    // one key off fails.
                    EXPECT_NEAR (f, noteFrequency (key), noteFrequency (key) * 0.01);
                }
            }
    }
}

TEST (RenderedPianos, ANewUserHearsTheCP80AfterTheFirstPrepare)
{
    SKIP_WITHOUT_RENDERED_PIANOS();
    // As installed: the sets in an instruments folder the processor searches, a fresh HOME.
    const auto link = harmolux::appDataFolder().getChildFile ("Instruments");
    link.getParentDirectory().createDirectory();
    // The link must stand before the processor is built, as the chosen id is read straight
    // afterwards.
    ASSERT_TRUE (renderedInstruments().createSymbolicLink (link, true));

    ProcessorHarness h;
    auto& sampled = h.processor->sampledInstrument;
    EXPECT_EQ (sampled.getCurrentId(), "cp80");
    ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return sampled.isLoaded(); }, 20000));

    h.run ({ ProcessorHarness::on (60, 100) });
    // Holds 40 blocks of 512, 20480 samples; the measurement below reads up to 2048 + 16384 =
    // 18432. The block with the note-on is not kept.
    juce::AudioBuffer<float> sound (1, 512 * 40);
    for (int i = 0; i < 40; ++i)
    {
        h.run();
        sound.copyFrom (0, i * 512, h.buffer, 0, 0, 512);
    }
    const double f = harmolux::test::measurePartialNear (sound.getReadPointer (0, 2048), 16384, 48000.0, 261.63);
    EXPECT_NEAR (f, 261.63, 261.63 * 0.01);
    EXPECT_GT (sound.getRMSLevel (0, 0, sound.getNumSamples()), 0.01f);
}
} // namespace

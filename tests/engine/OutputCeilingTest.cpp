// Whatever the program mixes into its output stays within full scale: a full chord on a loud
// sampled piano with the accented metronome click on top.

#include "engine/AppPaths.h"
#include "engine/ProcessorFixture.h"
#include "instruments/SfzTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using harmolux::test::ProcessorHarness;

namespace
{
/** A stand-in piano whose every note is a loud in-phase sine (ten of them sum far above full
    scale), loaded into the sampled instrument before the processor is made. */
void writeLoudPiano()
{
    const auto folder = harmolux::appDataFolder().getChildFile ("Instruments/E-Pianos/CP80");
    harmolux::test::writeWav (folder.getChildFile ("a.wav"), harmolux::test::sine (440.0, 2.0, 48000.0, 0.9f));
    folder.getChildFile ("CP80.sfz").replaceWithText ("<region> sample=a.wav pitch_keycenter=69\n");
}

/** The loud piano loaded, the synthesiser and the click at full volume, the click accented. */
bool loudAndClicking (AudioPluginAudioProcessor& p)
{
    if (! harmolux::test::pumpUntil ([&] { return p.sampledInstrument.isLoaded(); }, 10000))
        return false;
    p.setSynthVolume (1.0f);
    p.metronome.volume = 1.0f;
    p.metronome.accent = true;
    p.metronome.audible = true;
    return true;
}

/** Ten notes at full velocity in one block. */
void playFullChord (ProcessorHarness& h)
{
    h.run ({ ProcessorHarness::on (48, 127), ProcessorHarness::on (52, 127), ProcessorHarness::on (55, 127),
             ProcessorHarness::on (60, 127), ProcessorHarness::on (64, 127), ProcessorHarness::on (67, 127),
             ProcessorHarness::on (69, 127), ProcessorHarness::on (72, 127), ProcessorHarness::on (76, 127),
             ProcessorHarness::on (79, 127) });
}
} // namespace

TEST (OutputCeiling, AFullChordOnTheSampledPianoWithAnAccentedClickNeverExceedsFullScale)
{
    // The piano's own limiter holds its chord back before the click is added.
    writeLoudPiano();
    ProcessorHarness h;
    auto& p = *h.processor;
    ASSERT_TRUE (loudAndClicking (p));
    p.metronome.bpm = 240.0;
    p.metronome.enabled = true;

    playFullChord (h);
    float loudest = h.peak();
    float clickAlone = 0.0f;
    for (int i = 0; i < 200; ++i) // about 2 s: eight clicks, the first accented
    {
        h.run();
        loudest = juce::jmax (loudest, h.peak());
        clickAlone = juce::jmax (clickAlone, p.metronomeBuffer.getMagnitude (0, h.blockSize));
    }
    ASSERT_GT (clickAlone, 0.2f) << "the click sounded";
    ASSERT_GT (loudest, 0.9f) << "the chord is loud";
    EXPECT_LE (loudest, 1.0f);
}

TEST (OutputCeiling, AWavTakeOfTheChordTheClickAndAFullScaleDesktopToneNeverExceedsFullScale)
{
    // The take records the program's own sound, the click (in the capture) and the desktop: each
    // alone may reach full scale, and their sum must not pass it in a floating-point WAV.
    writeLoudPiano();
    ProcessorHarness h;
    auto& p = *h.processor;
    ASSERT_TRUE (loudAndClicking (p));
    p.metronome.inCapture = true;
    p.metronome.bpm = 240.0;
    p.metronome.enabled = true;
    p.sourceHub.setTrackMask (SourceHub::appSlot, 1u);
    p.sourceHub.setTrackMask (SourceHub::desktopSlot, 1u);
    p.sourceHub.setSourceActive (SourceHub::desktopSlot, true);

    std::vector<float> tone ((size_t) h.blockSize);
    int64_t toneFrames = 0;
    auto pushTone = [&]
    {
        for (auto& v : tone)
            v = (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * (double) toneFrames++ / 48000.0);
        const float* channels[] = { tone.data(), tone.data() };
        p.sourceHub.push (SourceHub::desktopSlot, channels, 2, h.blockSize, 48000.0);
    };
    for (int i = 0; i < 8; ++i) // the slot's cushion
        pushTone();

    const auto takes = harmolux::test::testHome().getChildFile ("ceiling-takes").getNonexistentSibling();
    p.takeRecorder.setFolder (takes);
    ASSERT_TRUE (p.takeRecorder.start (48000.0, { 0 }, 1));
    pushTone();
    playFullChord (h);
    float mixed = 0.0f; // the same sum unlimited, as the analysers get it
    for (int i = 0; i < 200; ++i) // about 2 s: eight clicks, the first accented
    {
        pushTone();
        h.run();
        mixed = juce::jmax (mixed, p.sourceMix.getMagnitude (0, h.blockSize));
    }
    p.takeRecorder.stop();

    const auto files = p.takeRecorder.lastTakeFiles();
    ASSERT_EQ (files.size(), 1);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (files[0].createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    ASSERT_TRUE (reader->usesFloatingPointData);
    juce::AudioBuffer<float> take (2, (int) reader->lengthInSamples);
    reader->read (&take, 0, take.getNumSamples(), 0, true, true);
    ASSERT_GT (take.getNumSamples(), 48000);
    ASSERT_GT (mixed, 1.2f) << "the sources together pass full scale";
    const float peak = take.getMagnitude (0, take.getNumSamples());
    EXPECT_GT (peak, 0.9f) << "the take is loud";
    EXPECT_LE (peak, 1.0f);
    takes.deleteRecursively();
}

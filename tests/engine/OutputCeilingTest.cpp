// Whatever the program mixes into its output stays within full scale: a full chord on a loud
// sampled piano with the accented metronome click on top.

#include "engine/AppPaths.h"
#include "engine/ProcessorFixture.h"
#include "instruments/SfzTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using harmolux::test::ProcessorHarness;

TEST (OutputCeiling, AFullChordOnTheSampledPianoWithAnAccentedClickNeverExceedsFullScale)
{
    // A stand-in piano whose every note is a loud in-phase sine: ten of them sum far above full
    // scale, which the instrument's own limiter holds back before the click is added.
    const auto folder = harmolux::appDataFolder().getChildFile ("Instruments/E-Pianos/CP80");
    harmolux::test::writeWav (folder.getChildFile ("a.wav"), harmolux::test::sine (440.0, 2.0, 48000.0, 0.9f));
    folder.getChildFile ("CP80.sfz").replaceWithText ("<region> sample=a.wav pitch_keycenter=69\n");

    ProcessorHarness h;
    auto& p = *h.processor;
    ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return p.sampledInstrument.isLoaded(); }, 10000));
    p.setSynthVolume (1.0f);
    p.metronome.volume = 1.0f;
    p.metronome.accent = true;
    p.metronome.audible = true;
    p.metronome.bpm = 240.0;
    p.metronome.enabled = true;

    h.run ({ ProcessorHarness::on (48, 127), ProcessorHarness::on (52, 127), ProcessorHarness::on (55, 127),
             ProcessorHarness::on (60, 127), ProcessorHarness::on (64, 127), ProcessorHarness::on (67, 127),
             ProcessorHarness::on (69, 127), ProcessorHarness::on (72, 127), ProcessorHarness::on (76, 127),
             ProcessorHarness::on (79, 127) });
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

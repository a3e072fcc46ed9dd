/*
 * Checks what a load accepts, refuses or skips, and what the engine is left with afterwards.
 * Values are parsed on their own first; then whole instruments are loaded through the rig, which
 * keeps the failure reason, while a log capture counts the warnings of loads that succeed with
 * parts left out. A file-level problem fails the load and empties the engine, whereas a bad sample
 * costs only its region and a bad value only its opcode. Several tests then play notes, because a
 * load that reports success could still sound wrong.
 */
#include "engine/LogCapture.h"
#include "instruments/SfzTestSupport.h"
#include "instruments/sfz/SfzNumbers.h"

#include <gtest/gtest.h>

using harmolux::test::LogCapture;
using harmolux::test::SfzRig;

namespace
{
TEST (SfzNumbers, ReadsNumbersAndNoteNamesAndRefusesTheRest)
{
    EXPECT_EQ (sfz::parseNumber ("0.5"), 0.5);
    EXPECT_EQ (sfz::parseNumber ("-3"), -3.0);
    EXPECT_EQ (sfz::parseNumber ("1e2"), 100.0);
    // 1e999 is well formed but overflows a double to infinity, so it is refused along with the
    // spelled-out infinities.
    for (const char* bad : { "nan", "inf", "-inf", "1e999", "0x10", "", "abc", "NaN" })
        EXPECT_FALSE (sfz::parseNumber (bad).has_value()) << bad;
    EXPECT_EQ (sfz::parseClamped ("500", 0, 127), 127.0);

    struct Case
    {
        const char* text;
        int note; // -1: refused
    };
    // A name gives 12 * (octave + 1) plus the semitone, so bb3 is 48 + 10 = 58. The valid range
    // ends at g9 = 127; g#9 would be 128 and is refused, not clamped.
    for (const auto& c : { Case { "c4", 60 }, Case { "C4", 60 }, Case { "c#4", 61 }, Case { "db4", 61 }, Case { "a0", 21 },
                           Case { "c-1", 0 }, Case { "g9", 127 }, Case { "c8", 108 }, Case { "bb3", 58 }, Case { "60", 60 },
                           Case { "g#9", -1 }, Case { "h4", -1 }, Case { "128", -1 }, Case { "c", -1 }, Case { "nan", -1 } })
    {
        const auto n = sfz::parseNote (c.text);
        EXPECT_EQ (n.value_or (-1), c.note) << c.text;
    }
}

TEST (SfzLoad, FilesThatCannotPlayFailWithAReasonNamingFileAndLine)
{
    SfzRig rig;
    rig.sineSample ("a.wav", 440.0, 0.2);

    EXPECT_FALSE (rig.engine.loadSfzFile (rig.folder.getChildFile ("missing.sfz"), rig.reason));
    EXPECT_TRUE (rig.reason.contains ("missing.sfz")) << rig.reason;
    EXPECT_TRUE (rig.reason.contains ("does not exist")) << rig.reason;

    EXPECT_FALSE (rig.load ("// nothing but a comment\n<group> volume=1\n", "empty.sfz"));
    EXPECT_TRUE (rig.reason.contains ("empty.sfz") && rig.reason.contains ("no <region>")) << rig.reason;

    // The text itself parses, but its only region loses its sample, which leaves nothing to play
    // and fails the whole load.
    EXPECT_FALSE (rig.load ("<region> sample=gone.wav\n", "gone.sfz"));
    EXPECT_TRUE (rig.reason.contains ("no region can play")) << rig.reason;

    EXPECT_FALSE (rig.load ("<region> sample=a.wav\n\n#include \"parts/none.sfzh\"\n", "inc.sfz"));
    // The empty line counts, so the line reported matches what an editor shows.
    EXPECT_TRUE (rig.reason.contains ("inc.sfz line 3") && rig.reason.contains ("parts/none.sfzh")) << rig.reason;

    // A failed load leaves nothing loaded: the engine is silent, not playing the old instrument.
    EXPECT_EQ (rig.engine.numRegions(), 0);
    rig.engine.noteOn (0, 60, 100);
    rig.render (480);
    EXPECT_EQ (rig.level(), 0.0f);
}

TEST (SfzLoad, IncludeCyclesAndDeepNestingAreRefused)
{
    SfzRig rig;
    rig.sineSample ("a.wav", 440.0, 0.2);
    rig.folder.getChildFile ("a.sfzh").replaceWithText ("#include \"b.sfzh\"\n");
    rig.folder.getChildFile ("b.sfzh").replaceWithText ("<region> sample=a.wav\n#include \"a.sfzh\"\n");
    EXPECT_FALSE (rig.load ("#include \"a.sfzh\"\n", "cycle.sfz"));
    EXPECT_TRUE (rig.reason.contains ("b.sfzh line 2") && rig.reason.contains ("cycle")) << rig.reason;

    EXPECT_FALSE (rig.load ("#include \"cycle.sfz\"\n", "cycle.sfz")) << "a file that includes itself";

    // The chain ends in a real region and never repeats a file, so depth is the only ground for
    // refusing it.
    for (int i = 0; i < 40; ++i)
        rig.folder.getChildFile ("deep" + juce::String (i) + ".sfzh")
            .replaceWithText ("#include \"deep" + juce::String (i + 1) + ".sfzh\"\n");
    rig.folder.getChildFile ("deep40.sfzh").replaceWithText ("<region> sample=a.wav\n");
    EXPECT_FALSE (rig.load ("#include \"deep0.sfzh\"\n", "deep.sfz"));
    EXPECT_TRUE (rig.reason.contains ("nests deeper")) << rig.reason;

    // Replacing the fourth file cuts the same chain to four levels, which must load.
    rig.folder.getChildFile ("deep3.sfzh").replaceWithText ("<region> sample=a.wav\n");
    EXPECT_TRUE (rig.load ("#include \"deep0.sfzh\"\n", "deep.sfz")) << "a few levels are fine: " << rig.reason;
}

TEST (SfzLoad, BadSamplesSkipTheirRegionAndBadValuesTheirOpcode)
{
    // In place before the load, so that its warnings are captured.
    LogCapture log;
    SfzRig rig;
    rig.sineSample ("a.wav", 440.0, 0.5);
    rig.folder.getChildFile ("corrupt.wav").replaceWithText ("RIFF this is no audio at all");
    ASSERT_TRUE (rig.load ("<region> sample=missing.wav key=60\n"
                           "<region> sample=corrupt.wav key=61\n"
                           "<region> sample=a.wav key=62 volume=nan tune=1e999 pan=-inf wobble=3 wobble=4\n"
                           "<region> sample=a.wav key=63 wobble=5 lokey=200 amp_veltrack=-500\n"
                           "<curve> curve_index=3 v000=0 v127=1\n"
                           "<region> sample=a.wav key=64\n",
                           "mixed.sfz"))
        << rig.reason;
    // Keys 62, 63 and 64 remain. Key 63 counts as loaded even though its key range turns out to be
    // empty.
    EXPECT_EQ (rig.engine.numRegions(), 3);
    EXPECT_EQ (log.count ("mixed.sfz line 1: sample 'missing.wav' could not be loaded"), 1) << log.text();
    EXPECT_EQ (log.count ("mixed.sfz line 2: sample 'corrupt.wav' could not be loaded"), 1) << log.text();
    // The name occurs three times in two regions but is reported once, so a large instrument
    // cannot flood the log.
    EXPECT_EQ (log.count ("unknown opcode 'wobble'"), 1) << "once per name and file";
    EXPECT_EQ (log.count ("opcode 'volume' ignored"), 1);
    EXPECT_EQ (log.count ("opcode 'tune' ignored"), 1);
    EXPECT_EQ (log.count ("opcode 'pan' ignored"), 1);
    EXPECT_EQ (log.count ("curve_index"), 0) << "curve opcodes stay in their header";

    // The non-finite values were ignored: the region plays at its normal pitch and level.
    rig.engine.noteOn (0, 62, 127);
    rig.render (9600);
    EXPECT_NEAR (rig.frequency(), 440.0, 1.0) << "key=62 is also its key centre";
    EXPECT_NEAR (rig.level(), 0.5f / std::sqrt (2.0f), 0.02f);

    // lokey=200 is clamped to 127, so key 63's region now spans 127..63: it plays nothing.
    rig.engine.allSoundOff (0);
    // No voice at all may start, which is stricter than the region merely being silent.
    rig.engine.noteOn (0, 63, 127);
    rig.render (960);
    EXPECT_EQ (rig.engine.numActiveVoices(), 0);
}

TEST (SfzLoad, SampleFormatsDecodeToCompactMemory)
{
    SfzRig rig;
    harmolux::test::writeWav (rig.folder.getChildFile ("s16.wav"), harmolux::test::sine (440.0, 1.0), 48000.0, 16);
    harmolux::test::writeWav (rig.folder.getChildFile ("s24.wav"), harmolux::test::sine (440.0, 1.0), 48000.0, 24);
    harmolux::test::writeWav (rig.folder.getChildFile ("st.wav"), harmolux::test::sine (440.0, 1.0), 48000.0, 16, 2);
    struct Case
    {
        const char* sample;
        size_t bytesPerFrame;
    };
    // 16-bit audio stays at 2 bytes per channel and 24-bit takes 4, so a mono 24-bit frame costs
    // as much as a stereo 16-bit one.
    for (const auto& c : { Case { "s16.wav", 2 }, Case { "s24.wav", 4 }, Case { "st.wav", 4 } })
    {
        SCOPED_TRACE (c.sample);
        ASSERT_TRUE (rig.load (juce::String ("<region> sample=") + c.sample + " pitch_keycenter=69"));
        // For one second of 16-bit mono this allows 96000 bytes plus the padding. The limit covers
        // just the current sample, so memory from the previous case must no longer be counted.
        EXPECT_LE (rig.engine.sampleBytes(), (48000 + 2 * (size_t) sfz::Sample::padFrames) * c.bytesPerFrame);
        rig.engine.noteOn (0, 69, 127);
        rig.render (9600);
        EXPECT_NEAR (rig.frequency(), 440.0, 0.5);
        // Each format must come out at the same level, which shows that its integers are scaled by
        // their own full range.
        EXPECT_NEAR (rig.level(), 0.5f / std::sqrt (2.0f), 0.01f);
    }
}
} // namespace

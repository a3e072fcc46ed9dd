/*
 * Turns short SFZ instruments into audio and judges the engine by what it renders: measured
 * frequency, RMS level and the number of voices still active. Each test builds its own rig, so
 * nothing is shared between tests, but engine state such as the pedal, the chosen articulation and
 * sounding voices carries over within one. Control runs in one order: write the samples, load an
 * instrument, queue events, render, then measure. The first argument of an event is its frame
 * within the next render, and events on the same frame act in the order they were called. The
 * measurements look at the latest render only, so a level window given in seconds counts from the
 * start of that block.
 */
#include "engine/LogCapture.h"
#include "instruments/SfzTestSupport.h"

#include <gtest/gtest.h>

#include <set>

using harmolux::test::SfzRig;

namespace
{
constexpr double rate = 48000.0;

TEST (SfzEngine, MapsKeysAndVelocitiesToTheirRegions)
{
    SfzRig rig;
    // The two samples differ in frequency and keytracking is off, so the measured frequency alone
    // tells which region played, whatever the key.
    rig.sineSample ("soft.wav", 440.0);
    rig.sineSample ("loud.wav", 660.0);
    ASSERT_TRUE (rig.load ("<group> lokey=60 hikey=70 pitch_keycenter=69 pitch_keytrack=0\n"
                           "<region> sample=soft.wav lovel=1 hivel=64\n"
                           "<region> sample=loud.wav lovel=65 hivel=127\n"))
        << rig.reason;

    // The cases sit on the edges: keys 60 and 70 and velocities 64 and 65 must still match, while
    // keys 59 and 71 fall just outside.
    struct Case
    {
        int key, velocity;
        double expected; // 0: silence
    };
    for (const auto& c : { Case { 60, 30, 440.0 }, Case { 70, 64, 440.0 }, Case { 65, 65, 660.0 }, Case { 69, 127, 660.0 },
                           Case { 59, 100, 0.0 }, Case { 71, 100, 0.0 } })
    {
        // Called before the note-on of the same frame, so it clears the previous case's voice
        // without touching the new one.
        rig.engine.allSoundOff (0);
        rig.engine.noteOn (0, c.key, c.velocity);
        rig.render (9600);
        SCOPED_TRACE (juce::String (c.key) + "/" + juce::String (c.velocity));
        // Silence is compared exactly, as a region that does not match must add nothing at all.
        // The 0.2 % allowed on pitch is far less than a semitone, which is about 6 %.
        if (c.expected == 0.0)
            EXPECT_EQ (rig.level(), 0.0f);
        else
            EXPECT_NEAR (rig.frequency(), c.expected, c.expected * 0.002);
    }
}

TEST (SfzEngine, PitchFollowsKeyCentreTransposeTuneKeytrackAndTheWheel)
{
    SfzRig rig;
    rig.sineSample ("a440.wav", 440.0);
    // Recorded at 44100 Hz, so at a 48000 Hz output it must advance by 0.91875 sample frames per
    // output frame to keep its pitch.
    rig.sineSample ("a440-44k.wav", 440.0, 2.0, 44100.0);

    struct Case
    {
        const char* opcodes;
        int key;
        int wheel;
        double expected;
    };
    // Expected values follow from cents. With pitch_keytrack=50, key 81 lies 12 keys above the
    // centre, giving 600 cents, or a factor of sqrt(2). A centre of a3 is key 57, so key 69 sounds
    // an octave up. With no bend opcodes the wheel's full travel is 200 cents each way.
    const Case cases[] = {
        { "", 69, 0, 440.0 },
        { "", 81, 0, 880.0 },
        { "", 57, 0, 220.0 },
        { "", 70, 0, 440.0 * std::pow (2.0, 1.0 / 12.0) },
        { "transpose=12", 69, 0, 880.0 },
        { "transpose=-12", 69, 0, 220.0 },
        { "tune=100", 69, 0, 440.0 * std::pow (2.0, 1.0 / 12.0) },
        { "tune=-50", 69, 0, 440.0 * std::pow (2.0, -0.5 / 12.0) },
        { "pitch_keytrack=0", 81, 0, 440.0 },
        { "pitch_keytrack=50", 81, 0, 440.0 * std::sqrt (2.0) },
        { "pitch_keycenter=a3", 69, 0, 880.0 },
        { "", 69, 8191, 440.0 * std::pow (2.0, 2.0 / 12.0) },
        { "", 69, -8192, 440.0 * std::pow (2.0, -2.0 / 12.0) },
        { "bend_up=1200", 69, 8191, 880.0 },
        { "bend_down=-1200", 69, -8191, 220.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.opcodes) + " key " + juce::String (c.key) + " wheel " + juce::String (c.wheel));
        // The case's opcodes come after pitch_keycenter=69, so a case that sets its own centre
        // overrides this one.
        ASSERT_TRUE (rig.load (juce::String ("<region> sample=a440.wav pitch_keycenter=69 ") + c.opcodes));
        // Sent before the note-on, so the note starts already bent; zero is sent too, to make each
        // case state its own wheel position.
        rig.engine.pitchWheel (0, c.wheel);
        rig.engine.noteOn (0, c.key, 100);
        rig.render (9600);
        EXPECT_NEAR (rig.frequency(), c.expected, c.expected * 0.002);
    }

    // A sample recorded at another rate plays at its own pitch.
    ASSERT_TRUE (rig.load ("<region> sample=a440-44k.wav pitch_keycenter=69"));
    // No wheel event is sent here, though the last case left the wheel at -8191. Hearing 440 Hz
    // therefore also needs the load to have centred it again.
    rig.engine.noteOn (0, 69, 100);
    rig.render (9600);
    EXPECT_NEAR (rig.frequency(), 440.0, 0.9);

    // The wheel moves a sounding note too.
    ASSERT_TRUE (rig.load ("<region> sample=a440.wav pitch_keycenter=69"));
    rig.engine.noteOn (0, 69, 100);
    rig.render (4800);
    rig.engine.pitchWheel (0, 8191);
    // The bend comes at frame 0 of this block, so the whole measured stretch should sound at the
    // new pitch, about 493.9 Hz.
    rig.render (9600);
    EXPECT_NEAR (rig.frequency(), 440.0 * std::pow (2.0, 2.0 / 12.0), 1.0);
}

TEST (SfzEngine, VelocityCurvesShapeTheLevel)
{
    SfzRig rig;
    rig.sineSample ("a.wav", 440.0);
    // Loads afresh for each measurement, so no voice or curve from the previous one mixes in.
    // EXPECT_TRUE is used because ASSERT_TRUE returns void, which a lambda returning a float
    // cannot do.
    auto levelAt = [&rig] (const juce::String& opcodes, int velocity)
    {
        EXPECT_TRUE (rig.load ("<region> sample=a.wav " + opcodes));
        rig.engine.noteOn (0, 60, velocity);
        rig.render (4800);
        // Leaves out the first 50 ms, so the start of the note does not pull the average down.
        return rig.levelBetween (0.05, 0.1);
    };

    // The reference for the ratios below. A sine peaking at 0.5 has an RMS of 0.5 / sqrt(2), about
    // 0.354.
    const float full = levelAt ("", 127);
    EXPECT_NEAR (full, 0.5f / std::sqrt (2.0f), 0.01f);
    // The default curve is the square of velocity / 127, so velocity 64 gives about 0.254.
    EXPECT_NEAR (levelAt ("", 64) / full, (64.0f * 64.0f) / (127.0f * 127.0f), 0.01f) << "the default curve";
    EXPECT_NEAR (levelAt ("amp_veltrack=0", 10) / full, 1.0f, 0.01f);
    // Velocity 1 is the lowest that still counts as a note-on in MIDI. Its curve value is almost
    // 0, so half tracking leaves the untracked half of the gain: 0.5.
    EXPECT_NEAR (levelAt ("amp_veltrack=50", 0 + 1) / full, 0.5f, 0.01f);
    EXPECT_NEAR (levelAt ("amp_velcurve_64=1", 64) / full, 1.0f, 0.01f) << "a user curve";
    // With only point 100 given, the line starts from 0 at velocity 0, so velocity 50 lands
    // halfway to 0.5.
    EXPECT_NEAR (levelAt ("amp_velcurve_100=0.5", 50) / full, 0.25f, 0.01f) << "straight between the given points";
    EXPECT_NEAR (levelAt ("volume=-6.0206", 127) / full, 0.5f, 0.01f);
    EXPECT_NEAR (levelAt ("amp_velcurve_64=7", 64) / full, 1.0f, 0.01f) << "curve points clamp to 0..1";

    EXPECT_TRUE (rig.load ("<region> sample=a.wav pan=100"));
    rig.engine.noteOn (0, 60, 127);
    rig.render (4800);
    // Hard right must leave the left channel at exact zero, not merely quiet.
    EXPECT_EQ (harmolux::test::rms (rig.left.data(), 4800), 0.0f);
    EXPECT_GT (harmolux::test::rms (rig.right.data(), 4800), 0.3f);
}

TEST (SfzEngine, TheAmplitudeEnvelopeRisesHoldsDecaysAndReleases)
{
    SfzRig rig;
    rig.sineSample ("a.wav", 440.0, 3.0);
    // The attack ends at 0.1 s and the decay at 0.3 s, so the window from 0.6 s sees only the
    // sustain. Velocity tracking is off so that velocity 100 still reaches full level, and the 3 s
    // sample outlasts the 1.5 s rendered, so its end cannot be what stops the voice.
    ASSERT_TRUE (rig.load ("<region> sample=a.wav amp_veltrack=0 ampeg_attack=0.1 ampeg_decay=0.2 ampeg_sustain=50 "
                           "ampeg_release=0.3"));
    rig.engine.noteOn (0, 60, 100);
    rig.renderSeconds (1.0);
    const float full = 0.5f / std::sqrt (2.0f);
    // A straight rise reaches a fifth of full level after 20 ms, and its RMS over that time is
    // about 0.115 of full.
    EXPECT_LT (rig.levelBetween (0.0, 0.02), 0.15f * full) << "the attack starts from silence";
    // The window straddles the peak by 5 ms on each side, so the tolerance has to cover a little
    // of both slopes.
    EXPECT_NEAR (rig.levelBetween (0.095, 0.105), full, 0.08f * full) << "full level at the end of the attack";
    EXPECT_NEAR (rig.levelBetween (0.6, 1.0), 0.5f * full, 0.03f * full) << "the sustain level";

    rig.engine.noteOff (0, 60, 0);
    rig.renderSeconds (0.5);
    EXPECT_GT (rig.levelBetween (0.0, 0.05), 0.2f * full) << "the release has not ended at once";
    // The release starts at half of full level. A straight fall over 0.3 s would still be near a
    // quarter of full at 0.15 s, so this bound demands a fall that is steep at first.
    EXPECT_LT (rig.levelBetween (0.15, 0.2), 0.02f * full);
    EXPECT_EQ (rig.engine.numActiveVoices(), 0) << "the release ended the voice";

    ASSERT_TRUE (rig.load ("<region> sample=a.wav ampeg_delay=0.1"));
    rig.engine.noteOn (0, 60, 127);
    rig.renderSeconds (0.2);
    // The window stops 1 ms short of the delay's end, and until then the output must be exactly
    // zero.
    EXPECT_EQ (rig.levelBetween (0.0, 0.099), 0.0f);
    EXPECT_GT (rig.levelBetween (0.11, 0.2), 0.3f);
}

TEST (SfzEngine, ReleaseTriggersSoundAtNoteOffAndDecayWithHeldTime)
{
    SfzRig rig;
    rig.sineSample ("tail.wav", 440.0, 1.0);
    ASSERT_TRUE (rig.load ("<region> sample=tail.wav trigger=release rt_decay=20 amp_veltrack=0"));

    rig.engine.noteOn (0, 60, 100);
    rig.renderSeconds (0.1);
    EXPECT_EQ (rig.level(), 0.0f) << "nothing while the key is down";
    rig.engine.noteOff (0, 60, 0);
    rig.renderSeconds (0.1);
    // Held for 0.1 s, the note has already lost 2 dB at 20 dB per second, so it serves as the
    // reference for the longer hold rather than as full level.
    const float quick = rig.level();
    EXPECT_GT (quick, 0.2f);

    rig.engine.allSoundOff (0);
    rig.engine.noteOn (0, 60, 100);
    rig.renderSeconds (1.0);
    rig.engine.noteOff (0, 60, 0);
    rig.renderSeconds (0.1);
    // Held 0.9 s longer: 18 dB quieter.
    EXPECT_NEAR (juce::Decibels::gainToDecibels (rig.level() / quick), -18.0f, 0.5f);

    // Under the pedal the release sample waits for the pedal.
    rig.engine.allSoundOff (0);
    // The pedal goes down before the key is released; the other way round, the note-off would
    // trigger the sample at once.
    rig.engine.cc (0, 64, 127);
    rig.engine.noteOn (0, 60, 100);
    rig.engine.noteOff (10, 60, 0);
    rig.renderSeconds (0.1);
    EXPECT_EQ (rig.level(), 0.0f);
    rig.engine.cc (0, 64, 0);
    rig.renderSeconds (0.1);
    EXPECT_GT (rig.level(), 0.1f);
}

TEST (SfzEngine, TriggerFirstAndLegatoFollowTheKeysHeld)
{
    SfzRig rig;
    rig.sineSample ("first.wav", 440.0);
    rig.sineSample ("legato.wav", 660.0);
    ASSERT_TRUE (rig.load ("<region> sample=first.wav trigger=first pitch_keytrack=0\n"
                           "<region> sample=legato.wav trigger=legato pitch_keytrack=0\n"));
    rig.engine.noteOn (0, 60, 100);
    rig.render (9600);
    EXPECT_NEAR (rig.frequency(), 440.0, 1.0);
    // The key is lifted as well as silenced, so the next note-on again finds no other key held and
    // counts as a first note.
    rig.engine.noteOff (0, 60, 0);
    rig.engine.allSoundOff (0);
    rig.engine.noteOn (0, 60, 100);
    // Key 60 is still down here, so this note should start the legato region and not the first
    // one.
    rig.engine.noteOn (0, 64, 100);
    rig.render (9600);
    EXPECT_EQ (rig.engine.numActiveVoices(), 2) << "one first, one legato";
}

TEST (SfzEngine, ChokeGroupsAndPolyphonyLimitsFadeVoicesOutQuickly)
{
    SfzRig rig;
    rig.sineSample ("a.wav", 440.0);
    // The 5 s release tells the two ways of ending apart: a voice gone after 20 ms can only have
    // been choked.
    ASSERT_TRUE (rig.load ("<region> sample=a.wav key=42 group=1 off_by=2 ampeg_release=5\n"
                           "<region> sample=a.wav key=46 group=2\n"));
    rig.engine.noteOn (0, 42, 100);
    rig.render (480);
    rig.engine.noteOn (0, 46, 100);
    rig.render (960); // 20 ms: the choked voice has faded (it would take 5 s to release)
    EXPECT_EQ (rig.engine.numActiveVoices(), 1);
    rig.engine.noteOn (0, 46, 100);
    rig.render (960);
    EXPECT_EQ (rig.engine.numActiveVoices(), 2) << "a group does not choke itself without off_by";

    struct Case
    {
        const char* sfz;
        std::vector<int> keys;
        int expected;
    };
    // Each expected count is what remains after the limits: four keys in a group of two leave 2,
    // while three strikes of key 60 limited to one, plus key 62, also leave 2. The last case shows
    // that repeated notes stack when no limit is set.
    const Case cases[] = {
        { "<region> sample=a.wav group=3 polyphony=2", { 60, 62, 64, 65 }, 2 },
        { "<region> sample=a.wav note_polyphony=1", { 60, 60, 60, 62 }, 2 },
        { "<region> sample=a.wav note_polyphony=2", { 60, 60, 60 }, 2 },
        { "<region> sample=a.wav", { 60, 60, 60 }, 3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sfz);
        ASSERT_TRUE (rig.load (c.sfz));
        for (int key : c.keys)
        {
            rig.engine.noteOn (0, key, 100);
            // A gap of 1 ms gives each note its own start time, so there is a clear oldest voice
            // to drop.
            rig.render (48);
        }
        // Voices over the limit fade rather than stop dead, and may still count as active until
        // these 20 ms have passed.
        rig.render (960);
        EXPECT_EQ (rig.engine.numActiveVoices(), c.expected);
    }

    // The voice pool: beyond its size the oldest voice is stolen.
    rig.engine.setNumVoices (4);
    ASSERT_TRUE (rig.load ("<region> sample=a.wav"));
    // Ten notes on one frame ask for more than the four voices there are, so stealing has to work
    // without any time between notes.
    for (int key = 40; key < 50; ++key)
        rig.engine.noteOn (0, key, 100);
    rig.render (960);
    EXPECT_EQ (rig.engine.numActiveVoices(), 4);
}

TEST (SfzEngine, LoopModesDecideWhatHappensAtTheSampleEndAndAfterRelease)
{
    SfzRig rig;
    rig.sineSample ("short.wav", 480.0, 0.1); // 4800 frames, whole periods of 100 frames
    juce::StringPairArray loop;
    loop.set ("NumSampleLoops", "1");
    // Both ends belong to the loop, making 2000 frames or twenty whole periods, so the jump back
    // causes no step in the sine.
    loop.set ("Loop0Start", "1000");
    loop.set ("Loop0End", "2999");
    loop.set ("Loop0Type", "0");
    harmolux::test::writeWav (rig.folder.getChildFile ("looped.wav"), harmolux::test::sine (480.0, 0.1), 48000.0, 16, 1, loop);

    struct Case
    {
        const char* sfz;
        bool soundsAfterEnd;         // still sounding 0.5 s in with the key held
        bool soundsAfterRelease;     // still sounding 0.085 s after the note-off
    };
    // Without a loop_mode the loop stored in the WAV file decides, and an explicit no_loop
    // overrides it. The two cases with a 2 s release differ only in mode: loop_continuous keeps
    // looping through the release, while loop_sustain leaves the loop at the note-off.
    const Case cases[] = {
        { "<region> sample=short.wav", false, false },
        { "<region> sample=short.wav loop_mode=no_loop loop_start=100 loop_end=999", false, false },
        { "<region> sample=short.wav loop_mode=loop_continuous loop_start=1000 loop_end=2999", true, false },
        { "<region> sample=short.wav loop_mode=loop_continuous loop_start=1000 loop_end=2999 ampeg_release=2", true, true },
        { "<region> sample=short.wav loop_mode=loop_sustain loop_start=1000 loop_end=2999 ampeg_release=2", true, false },
        { "<region> sample=looped.wav", true, false },
        { "<region> sample=looped.wav loop_mode=no_loop", false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sfz);
        ASSERT_TRUE (rig.load (c.sfz));
        rig.engine.noteOn (0, 60, 127);
        rig.renderSeconds (0.5);
        EXPECT_EQ (rig.levelBetween (0.4, 0.5) > 0.1f, c.soundsAfterEnd);
        rig.engine.noteOff (0, 60, 0);
        rig.renderSeconds (0.1);
        // loop_sustain with a long release plays on to the sample's end, then stops.
        EXPECT_EQ (rig.levelBetween (0.085, 0.1) > 0.01f, c.soundsAfterRelease);
    }

    // one_shot ignores the note-off and plays the sample to its end.
    ASSERT_TRUE (rig.load ("<region> sample=short.wav loop_mode=one_shot"));
    rig.engine.noteOn (0, 60, 127);
    // Frame 480 is 10 ms in, long before the sample ends at 100 ms, so sound at 60 to 80 ms proves
    // the note-off had no effect.
    rig.engine.noteOff (480, 60, 0);
    rig.renderSeconds (0.08);
    EXPECT_GT (rig.levelBetween (0.06, 0.08), 0.2f);
    rig.renderSeconds (0.05);
    EXPECT_EQ (rig.engine.numActiveVoices(), 0);

    // offset and end choose the part of the sample played.
    ASSERT_TRUE (rig.load ("<region> sample=short.wav offset=2400 end=3599"));
    rig.engine.noteOn (0, 60, 127);
    // Frames 2400 to 3599 inclusive are 1200 frames. The checks leave a margin around that point:
    // loud over the first 1100, exactly silent from 1210 on.
    rig.render (1300);
    EXPECT_GT (harmolux::test::rms (rig.left.data(), 1100), 0.2f);
    EXPECT_EQ (harmolux::test::rms (rig.left.data() + 1210, 90), 0.0f);
}

TEST (SfzEngine, RoundRobinAlternatesAndRandomRangesPickExactlyOne)
{
    SfzRig rig;
    rig.sineSample ("one.wav", 440.0);
    rig.sineSample ("two.wav", 660.0);
    ASSERT_TRUE (rig.load ("<group> seq_length=2 pitch_keytrack=0\n<region> sample=one.wav seq_position=1\n"
                           "<region> sample=two.wav seq_position=2\n"));
    // The sequence position must advance with each note and survive allSoundOff; if that reset it,
    // every pass would play one.wav.
    for (double expected : { 440.0, 660.0, 440.0, 660.0 })
    {
        rig.engine.allSoundOff (0);
        rig.engine.noteOn (0, 60, 100);
        rig.render (9600);
        EXPECT_NEAR (rig.frequency(), expected, 1.0);
    }

    ASSERT_TRUE (rig.load ("<group> pitch_keytrack=0\n<region> sample=one.wav lorand=0 hirand=0.5\n"
                           "<region> sample=two.wav lorand=0.5 hirand=1\n"));
    std::set<int> heard;
    // The ranges meet at 0.5, where a draw must match one region and not both or neither, hence
    // the voice count on each pass. With even odds, 40 draws that all pick the same sample are
    // practically impossible.
    for (int i = 0; i < 40; ++i)
    {
        rig.engine.allSoundOff (0);
        rig.engine.noteOn (0, 60, 100);
        rig.render (9600);
        EXPECT_EQ (rig.engine.numActiveVoices(), 1);
        heard.insert ((int) std::lround (rig.frequency()));
    }
    EXPECT_EQ (heard, (std::set<int> { 440, 660 }));
}

TEST (SfzEngine, KeyswitchesChooseTheArticulation)
{
    SfzRig rig;
    rig.sineSample ("one.wav", 440.0);
    rig.sineSample ("two.wav", 660.0);
    // By the c4 = 60 convention c1 and d1 are keys 24 and 26, well below the playable range that
    // starts at 48, so a switch key cannot also sound a region.
    ASSERT_TRUE (rig.load ("<global> sw_lokey=c1 sw_hikey=d1 sw_default=c1 pitch_keytrack=0 lokey=48 hikey=84\n"
                           "<region> sample=one.wav sw_last=c1\n<region> sample=two.wav sw_last=d1\n"));
    auto play = [&rig]
    {
        rig.engine.allSoundOff (0);
        rig.engine.noteOn (0, 60, 100);
        rig.render (9600);
        return rig.frequency();
    };
    EXPECT_NEAR (play(), 440.0, 1.0) << "sw_default";
    rig.engine.allSoundOff (0);
    rig.engine.noteOn (0, 26, 100); // d1
    rig.render (480);
    EXPECT_EQ (rig.level(), 0.0f) << "a keyswitch sounds nothing";
    // The articulation chosen by key 26 has to outlast the allSoundOff inside play().
    EXPECT_NEAR (play(), 660.0, 1.0);
    // Nothing is rendered before the next note, so the switch and the note share frame 0 and the
    // switch must be handled first.
    rig.engine.noteOn (0, 24, 100);
    EXPECT_NEAR (play(), 440.0, 1.0);
}

TEST (SfzEngine, CrossfadesOnKeyAndVelocity)
{
    SfzRig rig;
    rig.sineSample ("a.wav", 440.0);
    // Dividing by the RMS of the unscaled sine turns the level into the crossfade gain itself.
    // Velocity tracking is off, so velocity acts through the crossfade alone.
    auto levelOf = [&rig] (const juce::String& opcodes, int key, int velocity)
    {
        EXPECT_TRUE (rig.load ("<region> sample=a.wav amp_veltrack=0 " + opcodes));
        rig.engine.noteOn (0, key, velocity);
        rig.render (4800);
        return rig.levelBetween (0.02, 0.1) / (0.5f / std::sqrt (2.0f));
    };
    // On the gain curve the result is the plain position in the range: 50 of 100 gives 0.5. The
    // power curve below takes its square root, about 0.707.
    EXPECT_NEAR (levelOf ("xfin_lovel=0 xfin_hivel=100 xf_velcurve=gain", 50, 50), 0.5f, 0.01f);
    EXPECT_NEAR (levelOf ("xfin_lovel=0 xfin_hivel=100", 50, 50), std::sqrt (0.5f), 0.01f) << "power curve";
    // Fading out counts down from the top: (100 - 90) / 50 = 0.2. For keys, 54 lies 6 of 24 steps
    // into the range, giving 0.25 in and 0.75 out.
    EXPECT_NEAR (levelOf ("xfout_lovel=50 xfout_hivel=100 xf_velcurve=gain", 60, 90), 0.2f, 0.01f);
    EXPECT_NEAR (levelOf ("xfin_lokey=48 xfin_hikey=72 xf_keycurve=gain", 54, 100), 0.25f, 0.01f);
    EXPECT_NEAR (levelOf ("xfout_lokey=48 xfout_hikey=72 xf_keycurve=gain", 54, 100), 0.75f, 0.01f);
    // Key 80 is beyond the range, where a fade-out stays at 0 and a fade-in stays at 1 instead of
    // running on past them.
    EXPECT_NEAR (levelOf ("xfout_lokey=48 xfout_hikey=72", 80, 100), 0.0f, 0.001f);
    EXPECT_NEAR (levelOf ("xfin_lokey=48 xfin_hikey=72", 80, 100), 1.0f, 0.01f);
}

TEST (SfzEngine, ControllerRangesAndTheSustainPedal)
{
    SfzRig rig;
    rig.sineSample ("one.wav", 440.0);
    rig.sineSample ("two.wav", 660.0);
    ASSERT_TRUE (rig.load ("<control> set_cc1=100\n<group> pitch_keytrack=0\n<region> sample=one.wav locc1=0 hicc1=63\n"
                           "<region> sample=two.wav locc1=64 hicc1=127\n"));
    auto play = [&rig]
    {
        rig.engine.allSoundOff (0);
        rig.engine.noteOn (0, 60, 100);
        rig.render (9600);
        return rig.frequency();
    };
    // The starting value 100 falls in the second region's range of 64 to 127; the later value 20
    // falls in the first's.
    EXPECT_NEAR (play(), 660.0, 1.0) << "set_cc gives the starting value";
    rig.engine.cc (0, 1, 20);
    EXPECT_NEAR (play(), 440.0, 1.0);

    // With a release of only 10 ms, sound at 0.4 s can come only from the pedal, and 50 ms after
    // it lifts nothing may be left.
    ASSERT_TRUE (rig.load ("<region> sample=one.wav ampeg_release=0.01"));
    rig.engine.cc (0, 64, 127);
    rig.engine.noteOn (0, 60, 100);
    rig.engine.noteOff (100, 60, 0);
    rig.renderSeconds (0.5);
    EXPECT_GT (rig.levelBetween (0.4, 0.5), 0.2f) << "the pedal holds a released note";
    rig.engine.cc (0, 64, 0);
    rig.renderSeconds (0.1);
    EXPECT_EQ (rig.levelBetween (0.05, 0.1), 0.0f) << "lifting the pedal releases it";

    rig.engine.cc (0, 64, 127);
    rig.engine.noteOn (0, 60, 100);
    rig.renderSeconds (0.05);
    rig.engine.cc (0, 64, 0);
    rig.renderSeconds (0.1);
    EXPECT_GT (rig.levelBetween (0.05, 0.1), 0.2f) << "a key still down sounds on after the pedal";
}

TEST (SfzEngine, DefinesIncludesAndDefaultPath)
{
    SfzRig rig;
    harmolux::test::writeWav (rig.folder.getChildFile ("kit/samples/a.wav"), harmolux::test::sine (440.0, 1.0));
    rig.folder.getChildFile ("kit/parts").createDirectory();
    rig.folder.getChildFile ("kit/parts/region.sfzh").replaceWithText ("<region> sample=$NAME key=$KEY\n");
    // This file already lies in parts, yet it names parts/region.sfzh: include paths are resolved
    // from the main file's folder, not from that of the file including them.
    rig.folder.getChildFile ("kit/parts/outer.sfzh").replaceWithText ("#include \"parts/region.sfzh\"\n");
    // The block comment runs across a line end, the path uses a backslash, and both defines must
    // reach the region two includes down.
    rig.folder.getChildFile ("kit/kit.sfz").replaceWithText ("// a comment\n<control> default_path=samples\\ /* block\n"
                                                           " comment */\n#define $KEY 62\n#define $NAME a.wav\n"
                                                           "#include \"parts/outer.sfzh\"\n");
    // Loads by path rather than through rig.load, since the file has to sit in kit for its
    // relative paths to work.
    ASSERT_TRUE (rig.engine.loadSfzFile (rig.folder.getChildFile ("kit/kit.sfz"), rig.reason)) << rig.reason;
    EXPECT_EQ (rig.engine.numRegions(), 1);
    rig.engine.noteOn (0, 61, 100);
    rig.render (4800);
    EXPECT_EQ (rig.level(), 0.0f);
    rig.engine.noteOn (0, 62, 100);
    rig.render (9600);
    EXPECT_NEAR (rig.frequency(), 440.0, 1.0) << "key=62 also sets the key centre";
}

TEST (SfzEngine, AllSoundOffSilencesEveryVoiceAtItsFrame)
{
    SfzRig rig;
    rig.sineSample ("a.wav", 440.0);
    ASSERT_TRUE (rig.load ("<region> sample=a.wav ampeg_release=3"));
    for (int key = 50; key < 70; ++key)
        rig.engine.noteOn (0, key, 100);
    rig.render (512);
    // The cut falls inside the next block, so the same render must hold sound before frame 100 and
    // exact zeros after it. The 3 s release would show up as a tail if voices were merely
    // released.
    rig.engine.allSoundOff (100);
    rig.render (512);
    EXPECT_GT (harmolux::test::rms (rig.left.data(), 100), 0.1f);
    EXPECT_EQ (harmolux::test::rms (rig.left.data() + 100, 412), 0.0f) << "no release tail";
    EXPECT_EQ (rig.engine.numActiveVoices(), 0);
}

TEST (SfzEngine, EventsTakeEffectAtTheirFrameAndRendersFillExactlyTheFramesAsked)
{
    SfzRig rig;
    rig.sineSample ("a.wav", 440.0);
    ASSERT_TRUE (rig.load ("<region> sample=a.wav"));
    rig.engine.noteOn (300, 60, 127);
    // The value 7 lies outside what the sample can produce, so it marks frames the renderer did
    // not write. Zeros before the note therefore also show that rendering overwrites the buffer
    // instead of adding to it.
    std::vector<float> l (1000, 7.0f), r (1000, 7.0f);
    float* out[2] = { l.data(), r.data() };
    rig.engine.renderBlock (out, 700);
    // Frame 300, where the note starts, is included: its first output value is still zero.
    for (int i = 0; i < 301; ++i)
        ASSERT_EQ (l[(size_t) i], 0.0f) << i;
    EXPECT_GT (harmolux::test::rms (l.data() + 310, 390), 0.1f);
    EXPECT_EQ (l[700], 7.0f) << "nothing past the frames asked for";
}
} // namespace

// The metronome: own tempo and meter, the four click sounds with accents and subdivisions, tap
// tempo, following a host's play head and following the MIDI file.

#include "midi/MetronomeEngine.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Every sample count expected below follows from this rate: a beat at 120 BPM is 24000 samples,
// and a click of 1440 samples lasts 30 ms.
constexpr double rate = 48000.0;

/** The first channel of the engine's output over a number of blocks. */
std::vector<float> renderSamples (MetronomeEngine& m, int total, int block = 512, juce::AudioPlayHead* head = nullptr,
                                  MidiFilePlayer::TransportInfo info = {})
{
    // Whole blocks are rendered, so the result can be longer than asked for: 60000 samples in
    // blocks of 512 come back as 118 blocks, 60416 samples.
    juce::AudioBuffer<float> buffer (2, block);
    std::vector<float> out;
    for (int done = 0; done < total; done += block)
    {
        m.renderBlock (buffer, head, block, info);
        for (int i = 0; i < block; ++i)
        {
            // The first channel is kept and the second is compared with it here, so each test
            // using this helper also checks that both channels carry the same click.
            out.push_back (buffer.getSample (0, i));
            EXPECT_EQ (buffer.getSample (0, i), buffer.getSample (1, i));
        }
    }
    return out;
}

// Start is the silent phase-0 sample and length counts that sample too, so both numbers can be
// compared directly with beat positions and click lengths.
struct Click
{
    int start, length;
};

/** Clicks found in the output: a click's first sample is 0 (every click starts at phase 0), so a
    click starts one sample before a run of sound begins. */
std::vector<Click> findClicks (const std::vector<float>& s)
{
    std::vector<Click> clicks;
    for (size_t i = 0; i < s.size();)
    {
        if (s[i] == 0.0f)
        {
            ++i;
            continue;
        }
        // end holds the last sounding sample so far. Three zeros in a row close the click, so a
        // lone zero where the wave crosses the axis does not split one click into two.
        size_t end = i;
        size_t silentRun = 0;
        for (size_t j = i; j < s.size() && silentRun < 3; ++j)
        {
            if (s[j] != 0.0f)
            {
                end = j;
                silentRun = 0;
            }
            else
                ++silentRun;
        }
        // i is the first non-zero sample, one after the real start. A 1440-sample click at 0 has i
        // = 1 and end = 1439, which gives start 0 and length 1439 - 1 + 2 = 1440.
        clicks.push_back ({ (int) i - 1, (int) (end - i) + 2 });
        i = end + 1;
    }
    return clicks;
}

/** The value of a sine click's second sample. */
float secondSample (double hz, int length, float gain, float volume = 0.7f)
{
    // One step of the sine times gain, volume and a linear decay that has lost one part in length.
    // For 1000 Hz, length 1440, gain 0.4 and volume 0.5 that is 0.1305 * 0.4 * 0.9993 * 0.5, about
    // 0.0261.
    return (float) (std::sin (juce::MathConstants<double>::twoPi * hz / rate) * gain * (double) (length - 1) / length * volume);
}

// Prepares and switches on an engine whose settings the caller may already have changed, and
// returns the same object so that it can be passed straight to renderSamples.
MetronomeEngine& started (MetronomeEngine& m)
{
    m.prepare (rate);
    m.setEnabled (true);
    return m;
}

// A host whose position the test edits between blocks. Values that are not set in info stay empty,
// so a test can leave out the meter or the position.
struct FakePlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    PositionInfo info;
};
} // namespace

TEST (MetronomeEngine, OwnTempoClicksEveryBeatWithAnAccentedDownbeat)
{
    const struct
    {
        int num, den;
        double bpm;
        // The BPM counts quarters, so a beat is 48000 * 60 / bpm * 4 / den samples: 6/8 at 120
        // gives 12000 and 3/4 at 90 gives 32000.
        int beatSamples;
    } cases[] = { { 4, 4, 120, 24000 }, { 6, 8, 120, 12000 }, { 3, 4, 90, 32000 } };
    for (const auto& c : cases)
    {
        MetronomeEngine m;
        m.bpm = c.bpm;
        m.setTimeSignature (c.num, c.den);
        started (m);
        // The extra 2048 samples let the last click finish. In 4/4 the clicks at beats 0 to 5 are
        // covered, which is num + 2 of them, so the second downbeat and the beat after it are both
        // checked.
        const auto clicks = findClicks (renderSamples (m, c.beatSamples * (c.num + 1) + 2048));
        ASSERT_EQ ((int) clicks.size(), c.num + 2) << c.num << "/" << c.den;
        for (int beat = 0; beat <= c.num + 1; ++beat)
        {
            const bool downbeat = beat % c.num == 0;
            EXPECT_EQ (clicks[(size_t) beat].start, beat * c.beatSamples) << beat;
            EXPECT_EQ (clicks[(size_t) beat].length, downbeat ? 1440 : 960) << beat;
        }
        // The bar index counts from 0, and after num + 1 beats the engine is inside the second
        // bar.
        EXPECT_EQ (m.barIndex.load(), 1);
        // Source 0 is the engine's own tempo; the tests below expect 1 for a host and 2 for the
        // file.
        EXPECT_EQ (m.tempoSource.load(), 0);
        EXPECT_FALSE (m.tempoKnown.load());
    }
}

TEST (MetronomeEngine, ClickSoundsHaveTheirPitchLengthAndLevel)
{
    // With accent off even the first beat gets the ordinary sound, so one click per engine is
    // enough to test both forms. The lengths are 30, 20, 10 and 7 ms.
    const struct
    {
        int sound;
        bool accent;
        double hz;
        int length;
        float gain;
    } cases[] = {
        { 0, true, 1000, 1440, 0.4f }, { 0, false, 800, 960, 0.4f }, { 3, true, 2400, 480, 0.32f }, { 3, false, 1900, 336, 0.32f },
    };
    for (const auto& c : cases)
    {
        MetronomeEngine m;
        m.sound = c.sound;
        m.accent = c.accent;
        m.volume = 0.5f;
        // 2048 samples are far less than a beat at the default tempo, so exactly one click can
        // fall in the range.
        const auto s = renderSamples (started (m), 2048);
        const auto clicks = findClicks (s);
        ASSERT_EQ (clicks.size(), 1u);
        EXPECT_EQ (clicks[0].start, 0);
        EXPECT_EQ (clicks[0].length, c.length) << c.sound;
        EXPECT_NEAR (s[1], secondSample (c.hz, c.length, c.gain, 0.5f), 1e-6) << c.sound;
    }

    // The triangle and the noisy sine: their length, and a level within the gain.
    for (const auto& [sound, length, gain] : { std::tuple { 1, 1728, 0.34f }, std::tuple { 2, 672, 0.55f } })
    {
        MetronomeEngine m;
        m.sound = sound;
        const auto s = renderSamples (started (m), 2048);
        float peak = 0;
        int last = 0;
        for (int i = 0; i < (int) s.size(); ++i)
            if (s[(size_t) i] != 0.0f)
            {
                peak = std::max (peak, std::abs (s[(size_t) i]));
                last = i;
            }
        // The wave can reach exactly zero close to its end, so the last sounding sample may lie up
        // to two samples away from the nominal one.
        EXPECT_NEAR (last, length - 1, 2) << sound;
        EXPECT_GT (peak, 0.05f);
        // Volume is left at its default of 0.7 here, so sound 1 may peak at 0.34 * 0.7 = 0.238;
        // the small term allows for float rounding.
        EXPECT_LE (peak, gain * 0.7f + 1e-6f);
    }
}

TEST (MetronomeEngine, SubdivisionsClickShorterAndQuieterBetweenBeats)
{
    MetronomeEngine m;
    m.bpm = 60.0;
    m.subdivision = 3;
    // A beat at 60 BPM is 48000 samples, split in three at 16000 and 32000. The extra 1024 samples
    // hold the whole 960-sample click of the next beat.
    const auto s = renderSamples (started (m), 48000 + 1024);
    const auto clicks = findClicks (s);
    ASSERT_EQ (clicks.size(), 4u);
    EXPECT_EQ (clicks[1].start, 16000);
    EXPECT_EQ (clicks[2].start, 32000);
    EXPECT_EQ (clicks[3].start, 48000);
    // A subdivision click lasts 0.6 of an ordinary beat's 960 samples and, as the next check
    // shows, has 0.45 of its level at the same 800 Hz.
    EXPECT_EQ (clicks[1].length, 576);
    EXPECT_NEAR (s[16001], secondSample (800, 576, 0.4f * 0.45f), 1e-6);
    EXPECT_EQ (clicks[3].length, 960);
}

TEST (MetronomeEngine, SwitchedOffItStaysSilentOnBeatOne)
{
    MetronomeEngine m;
    m.prepare (rate);
    // Prepared but not enabled: more than two beats of time pass at the default tempo, yet the
    // beat index must not move.
    const auto s = renderSamples (m, 60000);
    EXPECT_TRUE (findClicks (s).empty());
    EXPECT_EQ (m.beatIndex.load(), 0);
    // The return value is the state before the call, so the first call gives false and the same
    // call repeated gives true.
    EXPECT_FALSE (m.setEnabled (true));
    EXPECT_TRUE (m.setEnabled (true));
}

TEST (MetronomeEngine, TapTempoAveragesRecentTapsAndRestartsAfterAPause)
{
    MetronomeEngine m;
    // One tap gives no interval, so the result is 0. The tap 500 ms later gives 60000 / 500 = 120.
    EXPECT_EQ (m.tapTempoAt (1000), 0.0);
    EXPECT_DOUBLE_EQ (m.tapTempoAt (1500), 120.0);
    EXPECT_DOUBLE_EQ (m.tapTempoAt (2000), 120.0);
    EXPECT_DOUBLE_EQ (m.bpm.load(), 120.0);
    EXPECT_EQ (m.tapTempoAt (4500), 0.0); // over 2 s: a new measurement
    EXPECT_DOUBLE_EQ (m.tapTempoAt (5500), 60.0);
    EXPECT_EQ (m.tapTempoAt (8000), 0.0);
    // Ten milliseconds would be 6000 BPM; the result is limited to 400.
    EXPECT_DOUBLE_EQ (m.tapTempoAt (8010), 400.0);

    // While the tempo is known from elsewhere a tap is refused: it returns 0 and leaves the stored
    // BPM as it was.
    m.tempoKnown = true;
    EXPECT_EQ (m.tapTempoAt (8020), 0.0);
    EXPECT_DOUBLE_EQ (m.bpm.load(), 400.0);
}

TEST (MetronomeEngine, FollowsAHostAt100BpmIn3_4WithOneClickPerQuarter)
{
    MetronomeEngine m;
    m.subdivision = 4; // not used while following the host
    started (m);
    FakePlayHead head;
    head.info.setIsPlaying (true);
    head.info.setBpm (100.0);
    head.info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 3, 4 });

    const int block = 512;
    const double samplesPerQuarter = 28800.0;
    juce::AudioBuffer<float> buffer (2, block);
    std::vector<float> s;
    // Starting at quarter 0.25 leaves out the click of quarter 0. Quarter 4 falls at 3.75 * 28800
    // = 108000, and the loop runs to at least 116224, so its click is complete.
    for (int b = 0; b * block < 4 * 28800 + 1024; ++b)
    {
        // The position belongs to the first sample of the block and must be set before rendering;
        // it moves on by 512 / 28800 quarters each time.
        head.info.setPpqPosition (0.25 + b * block / samplesPerQuarter);
        m.renderBlock (buffer, &head, block, {});
        for (int i = 0; i < block; ++i)
            s.push_back (buffer.getSample (0, i));
        if (b == 70) // 0.25 + 35840 / 28800 quarters: the second quarter, a quarter in
        {
            EXPECT_EQ (m.beatIndex.load(), 1);
            EXPECT_NEAR (m.beatPhase.load(), 0.4944, 0.001);
            EXPECT_EQ (m.tempoSource.load(), 1);
            EXPECT_TRUE (m.tempoKnown.load());
            EXPECT_EQ (m.currentNumerator.load(), 3);
        }
    }
    const auto clicks = findClicks (s);
    ASSERT_EQ (clicks.size(), 4u); // quarters 1, 2, 3 and 4
    for (int q = 1; q <= 4; ++q)
    {
        EXPECT_NEAR (clicks[(size_t) q - 1].start, (q - 0.25) * samplesPerQuarter, 1.0) << q;
        // Quarter 3 starts the second bar of 3/4, so it is the one accented click here.
        EXPECT_EQ (clicks[(size_t) q - 1].length, q == 3 ? 1440 : 960) << q;
    }
}

TEST (MetronomeEngine, AHostTempoThatCannotBeUsedLeavesTheOwnTempoInCharge)
{
    for (const double bad : { 0.0, -120.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN() })
    {
        MetronomeEngine m;
        started (m);
        FakePlayHead head;
        head.info.setIsPlaying (true);
        head.info.setBpm (bad);
        // The position is usable, so the tempo alone must make the engine turn the host down.
        // Following 1.5 quarters would put the next beat 12000 samples in, not 24000.
        head.info.setPpqPosition (1.5);
        const auto clicks = findClicks (renderSamples (m, 24000 + 1024, 512, &head));
        EXPECT_EQ (m.tempoSource.load(), 0) << bad;
        ASSERT_EQ (clicks.size(), 2u) << bad;
        EXPECT_EQ (clicks[1].start, 24000);
    }
    // Now the reverse: a good tempo with a position that is not a number, which must also leave
    // the own tempo in charge.
    MetronomeEngine m;
    started (m);
    FakePlayHead head;
    head.info.setIsPlaying (true);
    head.info.setBpm (100.0);
    head.info.setPpqPosition (std::numeric_limits<double>::quiet_NaN());
    renderSamples (m, 512, 512, &head);
    EXPECT_EQ (m.tempoSource.load(), 0);
}

TEST (MetronomeEngine, FollowsTheFileAndASeekCutsTheClickAndRestartsTheCount)
{
    MetronomeEngine m;
    started (m);
    MidiFilePlayer::TransportInfo info;
    info.valid = true;
    info.bpm = 120.0;
    info.fileHasTempo = true;
    info.bar = 3;
    info.beat = 0.99; // the next beat is 0.01 beat (240 samples) away
    info.generation = 5;

    juce::AudioBuffer<float> buffer (2, 512);
    // Taken before the first block so that the later checks count increments and do not depend on
    // the starting value.
    const int counter = m.beatCounter.load();
    m.renderBlock (buffer, nullptr, 512, info);
    EXPECT_EQ (m.tempoSource.load(), 2);
    EXPECT_EQ (m.barIndex.load(), 3);
    EXPECT_EQ (m.beatCounter.load(), counter + 2); // the new generation and the beat
    // The beat falls on sample 240, which is itself 0 because the click starts at phase 0. Sample
    // 239 is still before it and 241 is the first one that sounds.
    EXPECT_EQ (buffer.getSample (0, 239), 0.0f);
    EXPECT_NE (buffer.getSample (0, 241), 0.0f);

    info.generation = 6; // a seek to the middle of beat 3
    info.beat = 2.5;
    m.renderBlock (buffer, nullptr, 512, info);
    // The click begun at sample 240 had played 272 of its samples and would run on into this block
    // if the seek did not cut it. The next beat is 12000 samples away, so the whole block must be
    // silent.
    EXPECT_EQ (buffer.getMagnitude (0, 0, 512), 0.0f);
    EXPECT_EQ (m.beatIndex.load(), 2);
    EXPECT_NEAR (m.beatPhase.load(), 0.5f, 1e-6f);
    // The generation change adds one and no beat falls in this block, so the count rises by one,
    // not two.
    EXPECT_EQ (m.beatCounter.load(), counter + 3);
}

TEST (MetronomeEngine, ClickingBlocksAllocateNothing)
{
    if (! harmolux::test::ScopedAllocationCounter::isActive())
        GTEST_SKIP() << "allocations are not counted in this build";
    MetronomeEngine m;
    m.subdivision = 4;
    m.sound = 2;
    started (m);
    juce::AudioBuffer<float> buffer (2, 512);
    FakePlayHead head;
    head.info.setIsPlaying (true);
    head.info.setBpm (140.0);
    MidiFilePlayer::TransportInfo info;
    info.valid = true;
    size_t count = 0;
    {
        harmolux::test::ScopedAllocationCounter counter;
        // The blocks take turns between host, file and own tempo, so switching from one source to
        // the next is measured as well as steady playing.
        for (int b = 0; b < 200; ++b)
        {
            head.info.setPpqPosition (b * 0.05);
            m.renderBlock (buffer, b % 3 == 0 ? &head : nullptr, 512, b % 3 == 1 ? info : MidiFilePlayer::TransportInfo {});
        }
        // Read inside the scope and copied out, so that the check itself is not part of what is
        // counted.
        count = counter.count();
    }
    EXPECT_EQ (count, 0u);
}

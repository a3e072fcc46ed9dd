#include "engine/LogCapture.h"
#include "engine/ProcessorFixture.h"
#include "instruments/SampledInstrument.h"
#include "instruments/SfzTestSupport.h"
#include "support/AllocationCounter.h"
#include "support/HangGuard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

using harmolux::test::LogCapture;

namespace
{
/** A sampled instrument prepared at 48 kHz / 512 with a small .sfz fixture (a 440 Hz sine on
    every key), and the onLoaded calls it reported. */
struct SampledRig
{
    juce::File folder = harmolux::test::testHome().getChildFile ("sampled");
    SampledInstrument instrument;
    std::vector<std::tuple<juce::String, bool, juce::String>> reports;

    SampledRig()
    {
        harmolux::test::writeWav (folder.getChildFile ("a.wav"), harmolux::test::sine (440.0, 3.0));
        folder.getChildFile ("good.sfz").replaceWithText ("<region> sample=a.wav pitch_keycenter=69 ampeg_release=2\n");
        folder.getChildFile ("bad.sfz").replaceWithText ("<region> sample=nothing.wav\n");
        instrument.prepareToPlay (48000.0, 512);
        instrument.reverbWet = 0.0f;
        instrument.tailReadBudgetMs = harmolux::test::hangGuardMs; // a load reads its tail at its start, however busy the machine
        instrument.onLoaded = [this] (const juce::String& id, bool ok, const juce::String& why) { reports.emplace_back (id, ok, why); };
    }

    bool loadAndWait (const juce::String& id, const juce::String& file)
    {
        instrument.load (id, folder.getChildFile (file));
        return harmolux::test::pumpUntil ([this] { return ! instrument.isLoading() && ! reports.empty(); }, 10000);
    }

    /** Renders one block with the events; returns whether the instrument rendered it. */
    bool block (juce::AudioBuffer<float>& out, std::initializer_list<juce::MidiMessage> events = {})
    {
        juce::MidiBuffer midi;
        for (const auto& e : events)
            midi.addEvent (e, 0);
        return instrument.render (out, midi, 1.0f);
    }
};

TEST (SampledInstrument, RendersOnlyWhenLoadedAndTheBlockFits)
{
    SampledRig rig;
    juce::AudioBuffer<float> out (2, 512);
    out.clear();
    out.setSample (0, 0, 0.25f);
    EXPECT_FALSE (rig.block (out, { juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100) })) << "before any load";
    EXPECT_EQ (out.getSample (0, 0), 0.25f) << "the output is untouched";

    ASSERT_TRUE (rig.loadAndWait ("good", "good.sfz"));
    EXPECT_TRUE (rig.instrument.isLoaded());
    EXPECT_EQ (rig.instrument.getCurrentId(), "good");

    juce::AudioBuffer<float> tooLong (2, 2048);
    EXPECT_FALSE (rig.instrument.takesNotes (2048)) << "the notes of a block longer than prepared go to the synthesiser";
    EXPECT_TRUE (rig.instrument.takesNotes (512));

    {
        const juce::ScopedLock busy (rig.instrument.lock);
        std::thread audio ([&] { EXPECT_FALSE (rig.block (out)) << "the lock is busy"; });
        audio.join();
    }

    out.clear();
    EXPECT_TRUE (rig.block (out, { juce::MidiMessage::noteOn (1, 69, (juce::uint8) 127) }));
    for (int i = 0; i < 10; ++i)
        rig.block (out);
    EXPECT_NEAR (harmolux::test::measureFrequency (out.getReadPointer (0), 512, 48000.0), 440.0, 5.0);
}

TEST (SampledInstrument, OutputChannelsTakeLeftThenRightAndControllers120And123SilenceAtOnce)
{
    SampledRig rig;
    rig.folder.getChildFile ("panned.sfz").replaceWithText ("<region> sample=a.wav pan=-100 key=60 ampeg_release=2\n"
                                                            "<region> sample=a.wav pan=100 key=62 ampeg_release=2\n");
    ASSERT_TRUE (rig.loadAndWait ("panned", "panned.sfz"));

    for (int channels : { 1, 2, 4 })
    {
        SCOPED_TRACE (channels);
        juce::AudioBuffer<float> out (channels, 512);
        out.clear();
        rig.block (out, { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127) }); // left only
        rig.block (out);
        EXPECT_GT (out.getRMSLevel (0, 0, 512), 0.1f) << "channel 0 takes the left";
        for (int ch = 1; ch < channels; ++ch)
            EXPECT_EQ (out.getRMSLevel (ch, 0, 512), 0.0f) << "channel " << ch << " takes the right";
        rig.block (out, { juce::MidiMessage::allSoundOff (1) });

        out.clear();
        rig.block (out, { juce::MidiMessage::noteOn (1, 62, (juce::uint8) 127) }); // right only
        out.clear();
        rig.block (out);
        EXPECT_EQ (out.getRMSLevel (0, 0, 512), 0.0f);
        for (int ch = 1; ch < channels; ++ch)
            EXPECT_GT (out.getRMSLevel (ch, 0, 512), 0.1f) << "channel " << ch;
        rig.block (out, { juce::MidiMessage::allSoundOff (1) });
    }

    for (int controller : { 120, 123 })
    {
        SCOPED_TRACE (controller);
        juce::AudioBuffer<float> out (2, 512);
        rig.block (out, { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), juce::MidiMessage::noteOn (1, 62, (juce::uint8) 127) });
        out.clear();
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, controller, 0), 0);
        rig.instrument.render (out, midi, 1.0f);
        EXPECT_EQ (out.getMagnitude (0, 512), 0.0f) << "no release tail (release is 2 s)";
    }
}

TEST (SampledInstrument, AStackOfLoudNotesStaysWithinFullScale)
{
    SampledRig rig;
    ASSERT_TRUE (rig.loadAndWait ("good", "good.sfz"));
    juce::AudioBuffer<float> out (2, 512);

    out.clear();
    rig.block (out, { juce::MidiMessage::noteOn (1, 69, (juce::uint8) 127) });
    const float single = out.getMagnitude (0, 512);
    ASSERT_GT (single, 0.05f);
    ASSERT_LT (single, 1.0f);
    rig.block (out, { juce::MidiMessage::allSoundOff (1) });

    // Two dozen notes at full velocity sum far past full scale before the limiter.
    juce::MidiBuffer chord;
    for (int note = 57; note < 81; ++note)
        chord.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 127), 0);
    float loudest = 0.0f;
    for (int b = 0; b < 40; ++b)
    {
        out.clear();
        rig.instrument.render (out, b == 0 ? chord : juce::MidiBuffer(), 1.0f);
        for (int ch = 0; ch < 2; ++ch)
            loudest = juce::jmax (loudest, out.getMagnitude (ch, 0, 512));
    }
    EXPECT_LE (loudest, 1.0f);
    EXPECT_GT (loudest, single) << "the stack still sounds louder than one note";
}

TEST (SampledInstrument, AfterItsReverbRingsOutItRestsAndTheNextNoteSoundsAsOnAFreshInstrument)
{
    const auto firstBlocksOfANote = [] (SampledRig& rig)
    {
        juce::AudioBuffer<float> out (2, 512), heard (2, 4 * 512);
        for (int b = 0; b < 4; ++b)
        {
            out.clear();
            EXPECT_TRUE (rig.block (out, b == 0 ? std::initializer_list<juce::MidiMessage> { juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100) }
                                                : std::initializer_list<juce::MidiMessage> {}))
                << "block " << b << " of a note is rendered";
            for (int ch = 0; ch < 2; ++ch)
                heard.copyFrom (ch, b * 512, out, ch, 0, 512);
        }
        return heard;
    };

    SampledRig fresh;
    fresh.instrument.reverbWet = 0.15f;
    ASSERT_TRUE (fresh.loadAndWait ("good", "good.sfz"));
    const auto expected = firstBlocksOfANote (fresh);

    SampledRig rig;
    rig.instrument.reverbWet = 0.15f;
    ASSERT_TRUE (rig.loadAndWait ("good", "good.sfz"));
    firstBlocksOfANote (rig);
    juce::AudioBuffer<float> out (2, 512);
    out.clear();
    rig.block (out, { juce::MidiMessage::noteOff (1, 69) });

    // The release (2 s) and the reverb's tail (2 s) are rendered to their end; only then does it rest.
    const int blocksPerSecond = 48000 / 512;
    int renderedAfterRelease = 0;
    bool rests = false;
    for (int b = 0; b < 10 * blocksPerSecond && ! rests; ++b)
    {
        out.clear();
        rests = ! rig.block (out);
        renderedAfterRelease += rests ? 0 : 1;
    }
    ASSERT_TRUE (rests) << "silent for 10 s and still rendering";
    EXPECT_GE (renderedAfterRelease, 4 * blocksPerSecond - 2) << "rested before the release and the reverb's tail ended";

    // Resting, it leaves the output as it is, except that its limiter still holds what the
    // synthesiser put there within full scale.
    out.clear();
    out.setSample (0, 0, 0.25f);
    out.setSample (1, 7, 3.0f);
    EXPECT_FALSE (rig.block (out));
    EXPECT_EQ (out.getSample (0, 0), 0.25f);
    EXPECT_LE (std::abs (out.getSample (1, 7)), 1.0f) << "the limiter must not rest with the instrument";
    for (int b = 0; b < blocksPerSecond; ++b)
    {
        out.clear();
        rig.block (out);
    }

    const auto heard = firstBlocksOfANote (rig);
    ASSERT_GT (heard.getMagnitude (0, 0, 512), 0.05f) << "the note sounds in the block it came in";
    float largestDifference = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < heard.getNumSamples(); ++i)
            largestDifference = juce::jmax (largestDifference, std::abs (heard.getSample (ch, i) - expected.getSample (ch, i)));
    EXPECT_LT (largestDifference, 1.0e-5f) << "a note after the rest sounds as the first note of a fresh instrument";
}

TEST (SampledInstrument, OnlyTheLatestLoadPublishesAndAnUnloadWinsOverARunningLoad)
{
    SampledRig rig;
    {
        // Holding the lock keeps both jobs waiting, so the second load surely meets the first.
        const juce::ScopedLock busy (rig.instrument.lock);
        rig.instrument.load ("first", rig.folder.getChildFile ("good.sfz"));
        rig.instrument.load ("second", rig.folder.getChildFile ("good.sfz"));
        EXPECT_TRUE (rig.instrument.isLoading());
        EXPECT_EQ (rig.instrument.getCurrentId(), "second");
    }
    ASSERT_TRUE (rig.instrument.waitForLoads (10000));
    harmolux::test::pumpMessages (100);
    ASSERT_EQ (rig.reports.size(), 1u);
    EXPECT_EQ (std::get<0> (rig.reports[0]), "second");
    EXPECT_TRUE (rig.instrument.isLoaded());

    rig.reports.clear();
    {
        const juce::ScopedLock busy (rig.instrument.lock);
        rig.instrument.load ("third", rig.folder.getChildFile ("good.sfz"));
        rig.instrument.unload();
        EXPECT_FALSE (rig.instrument.isLoading());
        EXPECT_TRUE (rig.instrument.getCurrentId().isEmpty());
    }
    ASSERT_TRUE (rig.instrument.waitForLoads (10000));
    harmolux::test::pumpMessages (100);
    EXPECT_TRUE (rig.reports.empty());
    EXPECT_FALSE (rig.instrument.isLoaded());
}

TEST (SampledInstrument, AChoiceMadeWhileALoadPublishesAlwaysWins)
{
    // The load under test stops where it has found itself the latest choice and is about to
    // publish; there the player chooses again, in every order of loads and unloads. Whatever a
    // finishing load does, the state must be the last choice's: loading (then loaded) after a
    // load, empty after an unload.
    SampledRig rig;
    auto& instrument = rig.instrument;
    harmolux::test::writeWav (rig.folder.getChildFile ("blip.wav"), harmolux::test::sine (440.0, 0.005));
    const auto quick = rig.folder.getChildFile ("quick.sfz");
    quick.replaceWithText ("<region> sample=blip.wav\n");

    std::atomic<uint32_t> stoppedGeneration { 0 }, lastChoiceGeneration { 0 };
    juce::WaitableEvent inWindow, choiceStarted, choiceMade, looked;
    instrument.onPublishChecked = [&] (uint32_t generation)
    {
        if (generation == lastChoiceGeneration.load())
            looked.wait (harmolux::test::hangGuardMs); // the last choice's load publishes once the test has looked
        if (generation != stoppedGeneration.load())
            return;
        inWindow.signal();
        choiceStarted.wait (harmolux::test::hangGuardMs);
        // Long enough for a choice that is not held off to be made meanwhile; one that waits for
        // this publish cannot be, and costs this millisecond. A held-off choice cannot be told
        // from a slow one here, so the wait stays short: a longer one would cost every round of a
        // sound build that long. On a busy machine the test thread may miss the millisecond in a
        // round, which then proves nothing; the rounds make up for it, as a choice that slips
        // through would do so in every round whose thread kept up: each order comes round a
        // hundred times, and a single wrong round fails the test.
        choiceMade.wait (1);
    };

    enum class Choice { load, unload };
    using C = Choice;
    const std::vector<std::vector<Choice>> orders = { { C::unload }, { C::load }, { C::unload, C::load }, { C::load, C::unload },
                                                      { C::load, C::load }, { C::unload, C::load, C::unload },
                                                      { C::load, C::unload, C::load } };
    const char* roundsText = std::getenv ("HARMOLUX_LOAD_RACE_ROUNDS");
    const int rounds = roundsText != nullptr ? juce::jmax (1, std::atoi (roundsText)) : 700;
    int wrongAtOnce = 0, wrongAtEnd = 0;
    juce::String firstWrong;
    for (int round = 0; round < rounds; ++round)
    {
        const auto& order = orders[(size_t) round % orders.size()];
        for (auto* event : { &inWindow, &choiceStarted, &choiceMade, &looked })
            event->reset();
        stoppedGeneration = instrument.getGeneration() + 1;
        instrument.load ("finishing", quick);
        ASSERT_TRUE (inWindow.wait (harmolux::test::hangGuardMs)) << "round " << round;

        choiceStarted.signal();
        juce::String lastId;
        for (size_t i = 0; i < order.size(); ++i)
        {
            lastId = order[i] == C::load ? "chosen" + juce::String ((int) i) : juce::String();
            if (i + 1 == order.size())
                lastChoiceGeneration = instrument.getGeneration() + 1;
            if (order[i] == C::load)
                instrument.load (lastId, quick);
            else
                instrument.unload();
        }
        choiceMade.signal();

        const bool lastLoads = order.back() == C::load;
        const auto describe = [&] (const char* when)
        {
            return juce::String (when) + " round " + juce::String (round) + " (order " + juce::String ((int) (round % (int) orders.size()))
                 + "): loaded " + juce::String ((int) instrument.isLoaded()) + ", loading " + juce::String ((int) instrument.isLoading());
        };
        // The id is not read here: the last choice's load may already be in its publish, which
        // holds the instrument's owner lock while the hook above waits for this look, and the id
        // is read under that lock. Only a choice writes it, so it is checked once settled.
        if (instrument.isLoading() != lastLoads || instrument.isLoaded())
        {
            if (wrongAtOnce++ == 0 && firstWrong.isEmpty())
                firstWrong = describe ("at once,");
        }
        looked.signal();
        ASSERT_TRUE (instrument.waitForLoads (harmolux::test::hangGuardMs));
        if (instrument.isLoaded() != lastLoads || instrument.isLoading() || instrument.getCurrentId() != lastId)
        {
            if (wrongAtEnd++ == 0 && firstWrong.isEmpty())
                firstWrong = describe ("settled,");
        }
        if (round % 64 == 0)
            harmolux::test::pumpMessages (0);
    }
    instrument.onPublishChecked = nullptr;
    EXPECT_EQ (wrongAtOnce, 0) << firstWrong;
    EXPECT_EQ (wrongAtEnd, 0) << firstWrong;
}

TEST (SampledInstrument, ANoteOffInABlockItCannotRenderStillReleasesTheVoice)
{
    // A looped region sounds until its note-off: lost, the voice would sound for ever.
    SampledRig rig;
    rig.folder.getChildFile ("looped.sfz").replaceWithText ("<region> sample=a.wav pitch_keycenter=69 loop_mode=loop_continuous "
                                                            "loop_start=0 loop_end=47999 ampeg_release=0.05\n");
    ASSERT_TRUE (rig.loadAndWait ("looped", "looped.sfz"));

    struct Case
    {
        const char* why;
        bool lockBusy;
        int blockFrames;
    };
    const Case cases[] = {
        { "the lock is busy for the note-off's block", true, 512 },
        { "the note-off comes in a block four times the prepared length", false, 2048 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.why);
        juce::AudioBuffer<float> out (2, 512);
        out.clear();
        ASSERT_TRUE (rig.block (out, { juce::MidiMessage::noteOn (1, 69, (juce::uint8) 127) }));
        for (int b = 0; b < 4; ++b)
            rig.block (out);
        ASSERT_GT (out.getMagnitude (0, 0, 512), 0.1f) << "the note sounds";

        juce::AudioBuffer<float> offBlock (2, c.blockFrames);
        offBlock.clear();
        juce::MidiBuffer off;
        off.addEvent (juce::MidiMessage::noteOff (1, 69), c.blockFrames / 4);
        if (c.lockBusy)
        {
            const juce::ScopedLock busy (rig.instrument.lock);
            bool rendered = true;
            std::thread audio ([&] { rendered = rig.instrument.render (offBlock, off, 1.0f); });
            audio.join();
            EXPECT_FALSE (rendered) << "a busy lock: the block is not rendered";
        }
        else
        {
            EXPECT_TRUE (rig.instrument.render (offBlock, off, 1.0f));
            EXPECT_GT (offBlock.getMagnitude (0, 0, c.blockFrames / 4), 0.1f) << "the long block plays the note up to its note-off";
        }

        // 0.05 s of release: silent within a few blocks, and for good.
        for (int b = 0; b < 20; ++b)
        {
            out.clear();
            rig.block (out);
        }
        EXPECT_EQ (out.getMagnitude (0, 0, 512), 0.0f) << "released";
        {
            const juce::ScopedLock held (rig.instrument.lock);
            EXPECT_EQ (rig.instrument.getEngine().numActiveVoices(), 0);
        }
    }
}

namespace
{
/** The largest step between neighbouring samples of channel 0, continuing from `previous` (the
    last sample of the block before); updates it. */
float largestStepFrom (float& previous, const juce::AudioBuffer<float>& out)
{
    float step = 0.0f;
    for (int i = 0; i < out.getNumSamples(); ++i)
    {
        step = juce::jmax (step, std::abs (out.getSample (0, i) - previous));
        previous = out.getSample (0, i);
    }
    return step;
}
} // namespace

TEST (SampledInstrument, ASwitchNeverCutsANote)
{
    SampledRig rig;
    rig.instrument.loadFadeWaitMs = 60000; // the load waits for this thread's fade, however slow
    ASSERT_TRUE (rig.loadAndWait ("good", "good.sfz"));
    juce::AudioBuffer<float> out (2, 512);
    float previous = 0.0f;
    const auto play = [&] (std::initializer_list<juce::MidiMessage> events = {})
    {
        out.clear();
        const bool rendered = rig.block (out, events);
        return std::pair { rendered, largestStepFrom (previous, out) };
    };
    play ({ juce::MidiMessage::noteOn (1, 69, (juce::uint8) 127) });
    play();

    // Unloaded (another instrument chosen): the held note plays on to its note-off, and the tail
    // still covers its release.
    rig.instrument.unload();
    EXPECT_EQ (rig.instrument.tailSeconds(), 2.0);
    for (int b = 0; b < 20; ++b)
    {
        const auto [rendered, step] = play();
        ASSERT_TRUE (rendered) << "block " << b;
        EXPECT_LT (step, 0.05f) << "block " << b;
    }
    EXPECT_GT (out.getMagnitude (0, 0, 512), 0.2f) << "still held";

    // A load about to replace the engine: what sounds fades out within a few milliseconds.
    rig.instrument.load ("good", rig.folder.getChildFile ("good.sfz"));
    EXPECT_EQ (rig.instrument.tailSeconds(), 2.0) << "the release of the instrument on its way, read from its text";
    const auto [rendered, step] = play();
    EXPECT_TRUE (rendered);
    EXPECT_LT (step, 0.05f) << "faded, not cut";
    EXPECT_EQ (out.getMagnitude (0, 512 - 8, 8), 0.0f) << "silent by the end of a 10.7 ms block";
    ASSERT_TRUE (rig.instrument.waitForLoads (10000));

    // The new engine starts silent: nothing of the old note comes back.
    for (int b = 0; b < 5; ++b)
        EXPECT_EQ (play().second, 0.0f);
    EXPECT_TRUE (play ({ juce::MidiMessage::noteOn (1, 69, (juce::uint8) 127) }).first);
    EXPECT_GT (out.getMagnitude (0, 0, 512), 0.05f);
}

TEST (SampledInstrument, AFailedLoadIsLoggedWithItsReasonAndReportedToOnLoaded)
{
    LogCapture log;
    SampledRig rig;
    ASSERT_TRUE (rig.loadAndWait ("broken", "bad.sfz"));
    ASSERT_EQ (rig.reports.size(), 1u);
    EXPECT_FALSE (std::get<1> (rig.reports[0]));
    EXPECT_TRUE (std::get<2> (rig.reports[0]).contains ("no region can play")) << std::get<2> (rig.reports[0]);
    EXPECT_EQ (log.count ("Sampled instrument: could not load broken: bad.sfz: no region can play"), 1) << log.text();
    EXPECT_FALSE (rig.instrument.isLoaded());
    EXPECT_FALSE (rig.instrument.isLoading());
    juce::AudioBuffer<float> out (2, 512);
    EXPECT_FALSE (rig.block (out)) << "the synthesiser keeps playing";
}

TEST (SampledInstrument, APrepareDuringALoadIsAppliedWhenTheLoadEnds)
{
    SampledRig rig;
    {
        const juce::ScopedLock busy (rig.instrument.lock);
        rig.instrument.load ("good", rig.folder.getChildFile ("good.sfz"));
        rig.instrument.prepareToPlay (96000.0, 2048); // must not block
    }
    ASSERT_TRUE (rig.instrument.waitForLoads (10000));
    const juce::ScopedLock sl (rig.instrument.lock);
    EXPECT_EQ (rig.instrument.getEngine().getSampleRate(), 96000.0);
    juce::AudioBuffer<float> out (2, 2048);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 0); // a silent block would rest
    EXPECT_TRUE (rig.instrument.render (out, midi, 1.0f)) << "the render buffer grew to the new block size";
}

TEST (SampledInstrument, RenderingThirtyTwoVoicesAllocatesNothing)
{
    if (! harmolux::test::ScopedAllocationCounter::isActive())
        GTEST_SKIP() << "the heap functions are not replaced in this build";
    SampledRig rig;
    rig.instrument.reverbWet = 0.15f;
    ASSERT_TRUE (rig.loadAndWait ("good", "good.sfz"));

    juce::AudioBuffer<float> out (2, 512);
    juce::MidiBuffer notes, controllers, empty;
    notes.ensureSize (4096);
    for (int key = 40; key < 72; ++key)
        notes.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100), key - 40);
    controllers.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 0);
    controllers.addEvent (juce::MidiMessage::pitchWheel (1, 12000), 5);
    controllers.addEvent (juce::MidiMessage::noteOff (1, 45), 7);
    rig.instrument.render (out, empty, 1.0f); // the reverb's parameters settle before counting

    harmolux::test::ScopedAllocationCounter counter;
    EXPECT_TRUE (rig.instrument.render (out, notes, 1.0f));
    EXPECT_TRUE (rig.instrument.render (out, controllers, 1.0f));
    for (int i = 0; i < 20; ++i)
        rig.instrument.render (out, empty, 1.0f);
    EXPECT_EQ (counter.count(), 0u);
    EXPECT_EQ (counter.locks(), 0u);
    EXPECT_GT (out.getMagnitude (0, 512), 0.0f);
    const juce::ScopedLock sl (rig.instrument.lock);
    EXPECT_EQ (rig.instrument.getEngine().numActiveVoices(), 32);
}
} // namespace

namespace
{
/** A read that stalls, as on a dead disk: the load thread's first read of a file with the
    extension blocks until the test releases it (the test's own thread, which reads the .sfz text
    for the tail, passes). Only a destructor that waits for the read lets the wait run out. */
struct StalledRead
{
    juce::WaitableEvent reached, release, returned;
    std::atomic<bool> stalledOnce { false }, releasedByTest { false };

    static std::shared_ptr<StalledRead> install (const juce::String& extension)
    {
        auto stall = std::make_shared<StalledRead>();
        sfz::setReadPauseForTests ([stall, extension, testThread = std::this_thread::get_id()] (const juce::File& file, const sfz::ShouldStop&)
        {
            if (std::this_thread::get_id() == testThread || ! file.hasFileExtension (extension)
                || stall->stalledOnce.exchange (true))
                return;
            stall->reached.signal();
            stall->releasedByTest = stall->release.wait (60000);
            stall->returned.signal();
        });
        return stall;
    }
};

/** A sampled instrument on its own, or the one a whole processor owns (destroyed with it, as on
    quitting). */
struct InstrumentOwner
{
    explicit InstrumentOwner (bool wholeProcessor)
    {
        if (wholeProcessor)
            processor = std::make_unique<harmolux::test::ProcessorHarness>();
        else
            alone = std::make_unique<SampledInstrument>();
    }
    SampledInstrument& instrument() { return processor != nullptr ? processor->processor->sampledInstrument : *alone; }
    void destroy()
    {
        processor.reset();
        alone.reset();
    }

    std::unique_ptr<harmolux::test::ProcessorHarness> processor;
    std::unique_ptr<SampledInstrument> alone;
};
} // namespace

TEST (SampledInstrument, DestroyedWhileALoadIsStalledInAReadItLeavesTheReadBehind)
{
    struct Case
    {
        const char* stallsIn;
        bool wholeProcessor; // the processor that owns the instrument is destroyed, as on quitting
    };
    for (const auto& c : { Case { "sfz", false }, Case { "wav", false }, Case { "sfz", true }, Case { "wav", true } })
    {
        SCOPED_TRACE (juce::String ("stalls in the .") + c.stallsIn + (c.wholeProcessor ? ", processor" : ", instrument"));
        LogCapture log;
        SampledRig rig; // writes the fixture
        auto stall = StalledRead::install (c.stallsIn);

        InstrumentOwner owner (c.wholeProcessor);
        auto& instrument = owner.instrument();
        instrument.load ("good", rig.folder.getChildFile ("good.sfz"));
        ASSERT_TRUE (stall->reached.wait (60000)) << "the load reached the stalled read";

        owner.destroy();
        EXPECT_FALSE (stall->returned.wait (0)) << "the destructor returned while the read was still stalled";
        EXPECT_EQ (log.count ("Sampled instrument: a load still waiting on a file read is left to end on its own"), 1)
            << log.text();

        stall->release.signal();
        EXPECT_TRUE (stall->returned.wait (60000));
        EXPECT_TRUE (stall->releasedByTest);
        sfz::setReadPauseForTests (nullptr);
    }
}

namespace
{
/** A read that is slow until the load is abandoned: from the load thread's `slowFrom`th read of
    a file with the extension on, each read waits until the load's stop says yes (the destructor
    asked it to). Counts what the load read after that. */
struct ReadSlowUntilStopped
{
    juce::WaitableEvent reached;
    std::atomic<int> matchingReads { 0 }, readsAfterStop { 0 };
    std::atomic<bool> sawStop { false };

    static std::shared_ptr<ReadSlowUntilStopped> install (const juce::String& extension, int slowFrom)
    {
        auto slow = std::make_shared<ReadSlowUntilStopped>();
        sfz::setReadPauseForTests ([slow, extension, slowFrom, testThread = std::this_thread::get_id()] (
                                       const juce::File& file, const sfz::ShouldStop& stop)
        {
            if (std::this_thread::get_id() == testThread)
                return;
            if (slow->sawStop)
            {
                ++slow->readsAfterStop;
                return;
            }
            if (! file.hasFileExtension (extension) || ++slow->matchingReads < slowFrom)
                return;
            slow->reached.signal();
            const auto giveUp = juce::Time::getMillisecondCounter() + (juce::uint32) harmolux::test::hangGuardMs;
            while (! (stop && stop()) && juce::Time::getMillisecondCounter() < giveUp)
                juce::Thread::sleep (1);
            slow->sawStop = stop && stop();
        });
        return slow;
    }
};
} // namespace

TEST (SampledInstrument, DestroyedDuringASlowLoadTheLoadStopsAtItsNextCheck)
{
    SampledRig rig; // the folder and good.sfz's sample
    const auto& folder = rig.folder;
    // Each instrument would take many reads: the text, an included file, a long sample, many samples.
    const auto bulk = juce::String::repeatedString ("// padding that makes the text span several read chunks\n", 20000);
    folder.getChildFile ("long-text.sfz").replaceWithText (bulk + "<region> sample=a.wav\n");
    folder.getChildFile ("long-include.sfzh").replaceWithText (bulk + "<region> sample=a.wav\n");
    folder.getChildFile ("includes.sfz").replaceWithText ("#include \"long-include.sfzh\"\n");
    harmolux::test::writeWav (folder.getChildFile ("long.wav"), harmolux::test::sine (220.0, 4.0));
    folder.getChildFile ("long-sample.sfz").replaceWithText ("<region> sample=long.wav\n");
    juce::String manyRegions;
    for (int i = 0; i < 40; ++i)
    {
        harmolux::test::writeWav (folder.getChildFile ("many/r" + juce::String (i) + ".wav"), harmolux::test::sine (200.0 + i, 0.1));
        manyRegions << "<region> key=" << (40 + i) << " sample=many/r" << i << ".wav\n";
    }
    folder.getChildFile ("many-samples.sfz").replaceWithText (manyRegions);

    struct Case
    {
        const char* file;
        const char* slowIn; // the extension of the reads that turn slow
        int slowFrom;       // from this read of such a file on
        bool wholeProcessor; // the processor that owns the instrument goes, as on quitting
    };
    for (const auto& c : { Case { "long-text.sfz", "sfz", 3, false }, Case { "includes.sfz", "sfzh", 2, false },
                           Case { "long-sample.sfz", "wav", 4, false }, Case { "many-samples.sfz", "wav", 20, false },
                           Case { "long-text.sfz", "sfz", 3, true }, Case { "many-samples.sfz", "wav", 20, true } })
    {
        SCOPED_TRACE (juce::String (c.file) + (c.wholeProcessor ? ", processor" : ", instrument"));
        LogCapture log;
        auto slow = ReadSlowUntilStopped::install (c.slowIn, c.slowFrom);

        InstrumentOwner owner (c.wholeProcessor);
        auto& instrument = owner.instrument();
        // Long enough that only a load which never looks at its stop is left behind.
        instrument.leaveLoadAfterMs = harmolux::test::hangGuardMs;
        instrument.load ("slow", folder.getChildFile (c.file));
        ASSERT_TRUE (slow->reached.wait (harmolux::test::hangGuardMs)) << "the load reached the slow read";

        owner.destroy();
        EXPECT_TRUE (slow->sawStop) << "the destructor's stop reached the load in its read";
        EXPECT_EQ (slow->readsAfterStop, 0) << "the load read nothing after it was told to stop";
        EXPECT_EQ (slow->matchingReads, c.slowFrom) << "no further read of its kind";
        EXPECT_EQ (log.count ("left to end on its own"), 0) << "the load ended within the destructor";
        EXPECT_EQ (log.count ("Sampled instrument: loaded"), 0) << log.text();
        EXPECT_EQ (log.count ("Sampled instrument: could not load"), 0) << log.text();
        sfz::setReadPauseForTests (nullptr);
    }
}

TEST (SampledInstrument, ATextTooLargeToReadAtTheLoadsStartGetsItsTailOnceTheLoadHasParsedIt)
{
    SampledRig rig;
    rig.instrument.tailReadBudgetMs = 0; // as for a text that takes longer than the budget
    auto stall = StalledRead::install ("wav"); // the load waits at its first sample, the text parsed
    rig.instrument.load ("good", rig.folder.getChildFile ("good.sfz"));
    ASSERT_TRUE (stall->reached.wait (harmolux::test::hangGuardMs));
    EXPECT_EQ (rig.instrument.tailSeconds(), 2.0) << "the release of the instrument on its way, set by the load";

    stall->release.signal();
    ASSERT_TRUE (rig.instrument.waitForLoads (harmolux::test::hangGuardMs));
    EXPECT_EQ (rig.instrument.tailSeconds(), 2.0) << "the same once loaded";
    sfz::setReadPauseForTests (nullptr);
}

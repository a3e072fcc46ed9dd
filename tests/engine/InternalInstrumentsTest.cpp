#include "instruments/LayoutPluginRestore.h"
#include "engine/AppPaths.h"
#include "engine/InternalInstruments.h"
#include "engine/LogCapture.h"
#include "engine/ProcessorFixture.h"
#include "engine/RunningModule.h"
#include "instruments/SfzTestSupport.h"
#include "instruments/sfz/SfzFileRead.h"
#include "support/HangGuard.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using harmolux::test::LogCapture;
using harmolux::test::ProcessorHarness;

namespace
{
juce::File makeInstrument (const juce::File& instrumentsFolder, const juce::String& relativePath)
{
    const auto sfz = instrumentsFolder.getChildFile (relativePath);
    harmolux::test::writeWav (sfz.getParentDirectory().getChildFile ("a.wav"), harmolux::test::sine (440.0, 1.0));
    // An octave above the key: the built-in synthesiser would not sound so.
    sfz.replaceWithText ("<region> sample=a.wav pitch_keycenter=57\n");
    return sfz;
}

juce::StringArray ids (const std::vector<InstrumentEntry>& list)
{
    juce::StringArray s;
    for (const auto& e : list)
        s.add (e.id);
    return s;
}

TEST (InternalInstruments, TheListHoldsTheSynthesiserAndEachSampledInstrumentFoundFirstFolderFirst)
{
    const auto home = harmolux::test::testHome();
    const auto beside = home.getChildFile ("program/Instruments");
    const auto appData = home.getChildFile ("appdata/Instruments");

    auto none = listInternalInstruments ({ beside, appData });
    ASSERT_EQ (none.size(), 1u) << "no instruments folder at all";
    EXPECT_EQ (none[0].id, "synth");
    EXPECT_EQ (none[0].name, "Synth");
    EXPECT_EQ (none[0].path, juce::File());

    const auto cp80Beside = makeInstrument (beside, "E-Pianos/CP80/CP80.sfz");
    makeInstrument (appData, "E-Pianos/CP80/CP80.sfz");
    const auto pianet = makeInstrument (appData, "E-Pianos/Pianet T/Pianet T.sfz");
    beside.getChildFile ("E-Pianos/Wurlitzer EP200/Wurlitzer EP200.sfz").createDirectory(); // a folder, not a file

    const auto list = listInternalInstruments ({ beside, appData });
    EXPECT_EQ (ids (list), juce::StringArray ({ "synth", "cp80", "pianet" }));
    EXPECT_EQ (list[1].path, cp80Beside) << "the folder beside the module wins";
    EXPECT_EQ (list[1].name, "CP80 El. Grand");
    EXPECT_EQ (list[2].path, pianet);
    EXPECT_EQ (list[2].name, "Pianet T");

    makeInstrument (appData, "E-Pianos/Wurlitzer EP200/Wurlitzer EP200.sfz");
    EXPECT_EQ (ids (listInternalInstruments ({ beside, appData })), juce::StringArray ({ "synth", "cp80", "wurlitzer", "pianet" }))
        << "the table's order, built anew on each call";
}

TEST (InternalInstruments, TheFoldersAreBesideTheRunningModuleThenInTheApplicationData)
{
    const auto module = harmolux::runningModuleFile();
    EXPECT_EQ (module, juce::File::getSpecialLocation (juce::File::currentExecutableFile));
    const auto folders = harmolux::instrumentFolders();
    ASSERT_EQ (folders.size(), 2);
    EXPECT_EQ (folders[0], module.getParentDirectory().getChildFile ("Instruments"));
    EXPECT_EQ (folders[1], harmolux::appDataFolder().getChildFile ("Instruments"));
}

TEST (InternalInstruments, TheReleasesOfThoseToChooseAreReadInTheBackgroundToTheEndOfTheirTexts)
{
    // As for a text too large to read within a load's budget on the thread that applies the
    // choice (a host's prepare call, the message thread): it is still read, elsewhere.
    harmolux::test::ProcessorHarness h (juce::AudioProcessor::wrapperType_VST3);
    auto& p = *h.processor;
    p.sampledInstrument.tailReadBudgetMs = 0;
    const auto folder = harmolux::appDataFolder().getChildFile ("Instruments");
    const juce::ScopeGuard removeStandIn { [&] { folder.deleteRecursively(); } };
    makeInstrument (folder, "E-Pianos/Wurlitzer EP200/Wurlitzer EP200.sfz").replaceWithText ("<region> sample=a.wav ampeg_release=3.5\n");
    p.setInternalInstrument ("synth");
    ASSERT_TRUE (harmolux::test::waitUntil ([&] { return p.choosableReleases.isIdle(); }, harmolux::test::hangGuardMs));
    EXPECT_NEAR (p.getTailLengthSeconds(), 3.5 + (double) SampledInstrument::reverbTailSeconds, 1.0e-6);
}

TEST (InternalInstruments, TheTailReadRightAfterTheFirstPrepareIsTheOneReadLater)
{
    // A host may read the tail once, at activation: it must already cover every instrument there
    // is to choose (the longest here a one-shot sample, whose length only its header tells) and
    // the one loading, not only what the first prepare's own load had read.
    const auto folder = harmolux::appDataFolder().getChildFile ("Instruments");
    const juce::ScopeGuard removeStandIns { [&] { folder.deleteRecursively(); } };
    makeInstrument (folder, "E-Pianos/CP80/CP80.sfz").replaceWithText ("<region> sample=a.wav ampeg_release=1.0\n");
    makeInstrument (folder, "E-Pianos/Wurlitzer EP200/Wurlitzer EP200.sfz").replaceWithText ("<region> sample=a.wav ampeg_release=3.5\n");
    const auto pianet = makeInstrument (folder, "E-Pianos/Pianet T/Pianet T.sfz");
    harmolux::test::writeWav (pianet.getSiblingFile ("long.wav"), harmolux::test::sine (440.0, 4.5));
    pianet.replaceWithText ("<region> sample=long.wav lokey=60 hikey=60 pitch_keycenter=60 bend_down=0 loop_mode=one_shot\n");

    // Reads on any thread but the one that prepares wait until the first tail has been read, as
    // on a busy machine or a slow disk.
    static std::atomic<std::thread::id> preparing;
    static std::atomic<bool> othersMayRead;
    sfz::setReadPauseForTests ([] (const juce::File&, const sfz::ShouldStop& stop)
    {
        while (! othersMayRead.load() && std::this_thread::get_id() != preparing.load() && ! (stop && stop()))
            juce::Thread::sleep (1);
    });
    const juce::ScopeGuard clearPause { [] { othersMayRead = true; sfz::setReadPauseForTests ({}); } };

    for (const bool onTheMessageThread : { true, false })
    {
        SCOPED_TRACE (onTheMessageThread ? "prepared on the message thread" : "prepared on a host's thread");
        othersMayRead = false;
        auto p = std::make_unique<AudioPluginAudioProcessor>();
        // The reads fit in the budget however busy the machine; what matters is when they are made.
        p->sampledInstrument.tailReadBudgetMs = harmolux::test::hangGuardMs;
        p->setRateAndBufferSizeDetails (48000.0, 512);
        double first = 0.0;
        const auto prepare = [&]
        {
            preparing = std::this_thread::get_id();
            p->prepareToPlay (48000.0, 512);
            first = p->getTailLengthSeconds();
            preparing = std::thread::id();
        };
        if (onTheMessageThread)
            prepare();
        else
            std::thread (prepare).join();
        othersMayRead = true;

        ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return p->sampledInstrument.isLoaded(); }, harmolux::test::hangGuardMs));
        ASSERT_TRUE (harmolux::test::waitUntil ([&] { return p->choosableReleases.isIdle(); }, harmolux::test::hangGuardMs));
        EXPECT_DOUBLE_EQ (first, p->getTailLengthSeconds());
        EXPECT_NEAR (first, 4.5 + (double) SampledInstrument::reverbTailSeconds, 1.0e-4);
    }
}

/** A processor whose application-data folder holds small stand-ins for the three pianos. */
struct ProcessorWithPianos : public ::testing::Test
{
    void SetUp() override
    {
        const auto folder = harmolux::appDataFolder().getChildFile ("Instruments");
        makeInstrument (folder, "E-Pianos/CP80/CP80.sfz");
        makeInstrument (folder, "E-Pianos/Wurlitzer EP200/Wurlitzer EP200.sfz");
    }
};

TEST_F (ProcessorWithPianos, ChoicesLoadUnloadOrLeaveTheSampledInstrumentAlone)
{
    std::atomic<bool> jobFoundTheLockBusy { false }; // outlives the instrument, whose load job sets it
    ProcessorHarness h;
    auto& p = *h.processor;
    auto& sampled = p.sampledInstrument;
    EXPECT_EQ (sampled.getCurrentId(), "cp80") << "the first prepare loads the default instrument";
    ASSERT_TRUE (sampled.waitForLoads (10000));
    EXPECT_TRUE (sampled.isLoaded());

    // Choices made while a load runs (the lock held keeps it running).
    sampled.onEngineLockBusy = [&jobFoundTheLockBusy] { jobFoundTheLockBusy = true; };
    {
        const juce::ScopedLock busy (sampled.lock);
        const auto before = sampled.getGeneration();
        p.setInternalInstrument ("wurlitzer");
        const auto started = sampled.getGeneration();
        EXPECT_NE (started, before);
        EXPECT_TRUE (sampled.isLoading());
        EXPECT_EQ (sampled.getCurrentId(), "wurlitzer");
        // The load's job reaches the engine's lock while this thread holds it, as a slow block
        // of the audio thread would hold it; the choices below must still go through.
        ASSERT_TRUE (harmolux::test::waitUntil ([&] { return jobFoundTheLockBusy.load(); }, harmolux::test::hangGuardMs))
            << "the load's job never reached the engine's lock";
        p.setInternalInstrument ("wurlitzer");
        EXPECT_EQ (sampled.getGeneration(), started) << "the same instrument while it loads: no second load";
        p.setInternalInstrument ("cp80");
        EXPECT_NE (sampled.getGeneration(), started) << "another instrument while one loads: a new load";
        EXPECT_EQ (sampled.getCurrentId(), "cp80");
    }
    ASSERT_TRUE (sampled.waitForLoads (10000));
    ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return sampled.isLoaded(); }, 10000));

    struct Step
    {
        const char* choice;
        bool startsALoad;
        const char* currentId; // afterwards
    };
    const Step steps[] = {
        { "cp80", false, "cp80" },   // already loaded
        { "Synth", false, "" },      // another spelling of the synthesiser: unloads
        { "cp80", true, "cp80" },
        { "synth", false, "" },
        { "cp80", true, "cp80" },
        { "CP80", false, "" },       // ids are case-sensitive
        { "pianet", false, "" },     // its files are missing: the synthesiser plays
        { "organ", false, "" },      // not in the table
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.choice);
        const auto before = sampled.getGeneration();
        p.setInternalInstrument (s.choice);
        EXPECT_EQ (p.internalInstrument.get(), s.choice) << "the choice is kept";
        EXPECT_EQ (sampled.getCurrentId(), s.currentId);
        EXPECT_EQ (sampled.getGeneration() != before && sampled.getCurrentId().isNotEmpty(), s.startsALoad);
        if (juce::String (s.currentId).isEmpty())
        {
            EXPECT_FALSE (sampled.isLoaded() || sampled.isLoading());
        }
        ASSERT_TRUE (sampled.waitForLoads (10000));
    }

    // The choice comes back once its files exist.
    makeInstrument (harmolux::appDataFolder().getChildFile ("Instruments"), "E-Pianos/Pianet T/Pianet T.sfz");
    p.setInternalInstrument ("pianet");
    EXPECT_EQ (sampled.getCurrentId(), "pianet");
}

TEST_F (ProcessorWithPianos, AFreshProcessorPlaysTheSampledPianoOnceLoaded)
{
    ProcessorHarness h;
    ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return h.processor->sampledInstrument.isLoaded(); }, 10000));
    h.processor->sampledInstrument.reverbWet = 0.0f;
    h.processor->setSynthVolume (0.35f);
    h.run ({ ProcessorHarness::on (69, 127) });
    juce::AudioBuffer<float> sound (1, 512 * 20);
    for (int i = 0; i < 20; ++i)
    {
        h.run();
        sound.copyFrom (0, i * 512, h.buffer, 0, 0, 512);
    }
    EXPECT_NEAR (harmolux::test::measureFrequency (sound.getReadPointer (0), sound.getNumSamples(), 48000.0), 880.0, 2.0);
    EXPECT_NEAR (sound.getRMSLevel (0, 0, sound.getNumSamples()), 0.35f * 0.5f / std::sqrt (2.0f), 0.15f * 0.124f)
        << "played at the synthesiser's volume";
}

/** Runs blocks of the harness and keeps channel 0, with the largest step between neighbouring
    samples (across blocks too) and the peak. */
struct InstrumentListener
{
    explicit InstrumentListener (ProcessorHarness& harness) : h (harness) {}

    ProcessorHarness& h;
    std::vector<float> samples;
    float step = 0.0f, peak = 0.0f;

    void run (int blocks, std::initializer_list<juce::MidiMessage> first = {})
    {
        step = peak = 0.0f;
        for (int b = 0; b < blocks; ++b)
        {
            h.run (b == 0 ? first : std::initializer_list<juce::MidiMessage> {});
            for (int i = 0; i < h.blockSize; ++i)
            {
                const float x = h.buffer.getSample (0, i);
                if (! samples.empty())
                    step = std::max (step, std::abs (x - samples.back()));
                peak = std::max (peak, std::abs (x));
                samples.push_back (x);
            }
        }
    }
    double frequencyOfLast (int blocks) const
    {
        const int n = blocks * h.blockSize;
        return harmolux::test::measureFrequency (samples.data() + samples.size() - (size_t) n, n, 48000.0);
    }
};

TEST_F (ProcessorWithPianos, ANoteHeldWhileThePianoArrivesIsNeitherCutNorRevived)
{
    ProcessorHarness h;
    auto& p = *h.processor;
    auto& sampled = p.sampledInstrument;
    sampled.reverbWet = 0.0f;
    ASSERT_TRUE (sampled.waitForLoads (10000));
    InstrumentListener out (h);
    {
        // The lock keeps the next piano loading until a note is held on the synthesiser.
        const juce::ScopedLock loading (sampled.lock);
        p.setInternalInstrument ("wurlitzer");
        out.run (10, { ProcessorHarness::on (57, 127) });
    }
    ASSERT_TRUE (sampled.waitForLoads (10000));
    ASSERT_TRUE (sampled.isLoaded());

    out.run (20);
    EXPECT_LT (out.step, 0.05f) << "no click where the piano takes over";
    EXPECT_GT (out.peak, 0.05f) << "the held note sounds on";
    EXPECT_NEAR (out.frequencyOfLast (20), 220.0, 3.0) << "on the synthesiser that started it";

    out.run (30, { ProcessorHarness::off (57) }); // its release
    out.run (5);
    EXPECT_LT (out.peak, 1.0e-4f) << "nothing after the note-off and its release";

    out.run (20, { ProcessorHarness::on (69, 127) });
    EXPECT_NEAR (out.frequencyOfLast (19), 880.0, 3.0) << "a new note plays the piano (an octave up)";
    out.run (30, { ProcessorHarness::off (69) });

    // The next instrument loads: with the synthesiser standing in again, no note of it returns.
    {
        const juce::ScopedLock loading (sampled.lock);
        p.setInternalInstrument ("cp80");
        out.run (30);
        EXPECT_LT (out.peak, 1.0e-4f);
    }
    ASSERT_TRUE (sampled.waitForLoads (10000));
}

TEST_F (ProcessorWithPianos, APrepareOnAHostsOwnThreadLeavesTheChoiceToTheMessageThread)
{
    // Some hosts prepare on a thread of their own (the audio thread, for a rate change): the
    // choice there reads no file and touches no string the message thread keeps; it is made on
    // the message thread once that runs.
    ProcessorHarness h;
    auto& p = *h.processor;
    auto& sampled = p.sampledInstrument;
    ASSERT_TRUE (sampled.waitForLoads (harmolux::test::hangGuardMs));
    ASSERT_EQ (sampled.getCurrentId(), "cp80");

    static std::atomic<std::thread::id> hostThread;
    static std::atomic<int> readsOnTheHostThread;
    readsOnTheHostThread = 0;
    sfz::setReadPauseForTests ([] (const juce::File&, const sfz::ShouldStop&)
    {
        if (std::this_thread::get_id() == hostThread.load())
            ++readsOnTheHostThread;
    });
    const juce::ScopeGuard clearPause { [] { sfz::setReadPauseForTests ({}); } };

    p.internalInstrument.set ("wurlitzer");
    std::thread host ([&]
    {
        hostThread = std::this_thread::get_id();
        p.prepareToPlay (48000.0, 512);
    });
    host.join();
    EXPECT_EQ (sampled.getCurrentId(), "cp80") << "no load was started on the host's thread";
    EXPECT_TRUE (harmolux::test::pumpUntil ([&] { return sampled.getCurrentId() == "wurlitzer"; }, harmolux::test::hangGuardMs))
        << "the message thread makes the choice";
    ASSERT_TRUE (sampled.waitForLoads (harmolux::test::hangGuardMs));
    EXPECT_TRUE (sampled.isLoaded());
    EXPECT_EQ (readsOnTheHostThread.load(), 0) << "files read on the host's thread";
}

TEST_F (ProcessorWithPianos, AnOfflineRenderWaitsForTheInstrumentOnItsWayAndItsTailIsKnownAtOnce)
{
    struct Case
    {
        bool offline;
        double frequency; // of a note struck in the first block
    };
    for (const auto c : { Case { true, 880.0 }, Case { false, 440.0 } })
    {
        SCOPED_TRACE (c.offline ? "offline" : "real time");
        ProcessorHarness h;
        auto& p = *h.processor;
        auto& sampled = p.sampledInstrument;
        sampled.tailReadBudgetMs = harmolux::test::hangGuardMs; // the tail is read at the load's start, however busy the machine
        ASSERT_TRUE (sampled.waitForLoads (10000));

        // Another thread keeps the next load from finishing until it is let go: an offline render
        // lets it go as its first block starts (and waits for the load), a real-time one after it
        // played (and did not wait).
        juce::WaitableEvent held, letGo;
        std::thread holder ([&]
        {
            const juce::ScopedLock sl (sampled.lock);
            held.signal();
            letGo.wait (harmolux::test::hangGuardMs);
        });
        const juce::ScopeGuard endHolder { [&]
        {
            letGo.signal();
            if (holder.joinable())
                holder.join();
        } };
        ASSERT_TRUE (held.wait (harmolux::test::hangGuardMs));
        p.internalInstrument.set ("wurlitzer");
        p.setNonRealtime (c.offline);
        p.prepareToPlay (48000.0, 512);
        ASSERT_TRUE (sampled.isLoading());
        // The stand-in's text names no release, so its regions keep the SFZ default of 1 ms.
        const double tailWhileLoading = p.getTailLengthSeconds();
        EXPECT_EQ (tailWhileLoading, (double) 0.001f + (double) SampledInstrument::reverbTailSeconds)
            << "the loading instrument's release (the default) and the reverb";

        InstrumentListener out (h);
        if (c.offline)
            letGo.signal();
        out.run (20, { ProcessorHarness::on (69, 127) });
        letGo.signal();
        holder.join();
        EXPECT_NEAR (out.frequencyOfLast (19), c.frequency, 3.0);
        ASSERT_TRUE (sampled.waitForLoads (10000));
        EXPECT_EQ (p.getTailLengthSeconds(), tailWhileLoading) << "the same once it has loaded";
    }
}

juce::MemoryBlock stateNamingAPlugin()
{
    juce::XmlElement state ("HarmoluxState");
    auto* external = state.createNewChildElement ("ExternalInstrument");
    juce::PluginDescription d;
    d.name = "Planted";
    d.pluginFormatName = "VST3";
    d.fileOrIdentifier = "/tmp/planted.vst3";
    external->addChildElement (d.createXml().release());
    external->setAttribute ("pluginState", "AAAA");
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (state, block);
    return block;
}

TEST (PluginRestore, ASavedPluginWaitsForPrepareAndWithoutAScanIsKeptNotRestored)
{
    LogCapture log;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_VST3;
    auto p = std::make_unique<AudioPluginAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    const juce::String refusal = "State: the state names the plug-in 'Planted' to restore; no scanned plug-in list exists yet";
    auto savedNamesThePlugin = [&p]
    {
        juce::MemoryBlock saved;
        p->getStateInformation (saved);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        return xml != nullptr && xml->getChildByName ("ExternalInstrument") != nullptr
               && xml->getChildByName ("ExternalInstrument")->getChildByName ("PLUGIN") != nullptr;
    };

    const auto block = stateNamingAPlugin();
    p->setStateInformation (block.getData(), (int) block.getSize());
    ASSERT_NE (p->pendingPluginState, nullptr) << "before the first prepare the element waits";
    p->restoreExternalInstrument();
    EXPECT_NE (p->pendingPluginState, nullptr);
    EXPECT_EQ (log.count (refusal), 0) << "nothing is tried before the prepare";
    EXPECT_TRUE (savedNamesThePlugin()) << "a save before the prepare keeps the waiting element";

    p->prepareToPlay (48000.0, 256);
    EXPECT_EQ (log.count (refusal), 1) << "the prepare tried it; the log says why it is not restored: " << log.text();
    EXPECT_FALSE (p->externalInstrument.hasPlugin());
    EXPECT_NE (p->pendingPluginState, nullptr) << "without a scan the saved plug-in is kept, not dropped";
    EXPECT_TRUE (savedNamesThePlugin());

    p->setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (log.count (refusal), 2) << "after the prepare a state is tried at once";

    // An element that names no plug-in (nothing was hosted) is simply used up.
    juce::XmlElement empty ("HarmoluxState");
    empty.createNewChildElement ("ExternalInstrument");
    juce::MemoryBlock emptyBlock;
    juce::AudioProcessor::copyXmlToBinary (empty, emptyBlock);
    p->setStateInformation (emptyBlock.getData(), (int) emptyBlock.getSize());
    EXPECT_EQ (p->pendingPluginState, nullptr);

    p.reset();
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Undefined;
}

TEST (PluginRestore, OnlyPluginsOfTheScannedListReachTheHost)
{
    ExternalInstrument host;
    EXPECT_EQ (scannedPluginList (host), nullptr) << "no scan has run";
    auto state = std::make_unique<juce::XmlElement> ("ExternalInstrument");
    juce::PluginDescription d;
    d.name = "Planted";
    d.pluginFormatName = "VST3";
    d.fileOrIdentifier = "/tmp/planted.vst3";
    state->addChildElement (d.createXml().release());
    EXPECT_FALSE (restoreScannedPlugin (host, std::move (state), 48000.0, 512, "state"));
    EXPECT_FALSE (host.hasPlugin());
}
} // namespace

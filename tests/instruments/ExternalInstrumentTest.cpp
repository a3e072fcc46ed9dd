// Hosting the test synthesiser: loads, state, the loading marker, quick successive loads, the
// processor's sound source 1, the editor window, channel adaptation without allocation, and the
// events of blocks the instance lock was busy for or longer than the plug-in was prepared for.

#include "editor/HostedPluginWindow.h"
#include "engine/Log.h"
#include "engine/PluginProcessor.h"
#include "support/HangGuard.h"
#include "instruments/ExternalInstrument.h"
#include "instruments/LayoutPluginRestore.h"
#include "instruments/PluginFixtures.h"
#include "support/AllocationCounter.h"
#include "support/PrivateXServer.h"
#include "support/SelfProcess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace harmolux::test;

namespace
{
/** Scans the installed synthesiser into the instrument's list and returns its description. */
juce::PluginDescription scannedSynth (ExternalInstrument& instrument)
{
    // The fixture has to be in place before the scan starts, or there is nothing for it to find.
    installFixture ("Harmolux Test Synth");
    instrument.setUpScanner();
    instrument.startScan (0);
    pumpUntil ([&] { return ! instrument.isScanning(); }, 60000);
    for (const auto& d : instrument.instrumentPlugins())
        if (d.name == "Harmolux Test Synth")
            return d;
    // A non-fatal failure: the caller carries on with an empty description, and the test is
    // already marked as failed.
    ADD_FAILURE() << "the scan did not find the test synthesiser";
    return {};
}

bool waitForPlugin (ExternalInstrument& instrument)
{
    // Pumps messages while waiting instead of sleeping, so that work posted to this thread can run
    // and finish the load.
    return pumpUntil ([&] { return instrument.hasPlugin(); }, 20000);
}

// Strikes note 69 at the start of six blocks of 512 samples and returns the loudest level of
// channel 0. No note-off is sent, so the note is still held on return.
float playNote (juce::AudioProcessor& processor, int channels)
{
    juce::AudioBuffer<float> buffer (channels, 512);
    juce::MidiBuffer midi;
    float peak = 0.0f;
    for (int block = 0; block < 6; ++block)
    {
        // The buffers are reused, so the last block's sound and events must go before the next
        // call.
        buffer.clear();
        midi.clear();
        if (block == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 120), 0);
        processor.processBlock (buffer, midi);
        peak = juce::jmax (peak, buffer.getMagnitude (0, 0, 512));
    }
    return peak;
}

/** Calls `render` while another thread holds the instance lock, as a message-thread call
    (hasPlugin, a state read) may at any moment. */
template <typename Render>
bool whileAnotherThreadHoldsTheLock (ExternalInstrument& instrument, Render&& render)
{
    // Two signals fix the order: `held` says the lock is taken before `render` starts, and
    // `rendered` lets the holder release it afterwards.
    juce::WaitableEvent held, rendered;
    std::thread holder ([&]
    {
        // The lock must be held by a different thread. A JUCE critical section is re-entrant, so
        // the rendering thread would simply take it again if it held it itself.
        const juce::ScopedLock sl (instrument.instanceLock);
        held.signal();
        // The timeout frees the lock if `render` hangs waiting for it, so the test can end with a
        // failure instead of standing still.
        rendered.wait (hangGuardMs);
    });
    const bool lockTaken = held.wait (hangGuardMs);
    const bool result = render();
    rendered.signal();
    holder.join();
    // Reported after the join, with the helper thread already gone. If it fails, `render` may have
    // run without the lock being held.
    EXPECT_TRUE (lockTaken);
    return result;
}
} // namespace

TEST (ExternalInstrumentIsolated, TheScannedSynthSoundsAsSoundSourceOneAndItsStateRoundTrips)
{
    initLoggingOnce();
    AudioPluginAudioProcessor processor;
    auto& instrument = processor.externalInstrument;
    const auto synth = scannedSynth (instrument);

    ASSERT_NE (scannedPluginList (instrument), nullptr) << "saved plug-ins are checked against the real list";

    int loaded = 0;
    // Counts completions, so that a load reported twice would fail as well as one not reported.
    instrument.onPluginLoaded = [&] { ++loaded; };
    instrument.loadPlugin (synth);
    ASSERT_TRUE (waitForPlugin (instrument));
    EXPECT_EQ (loaded, 1);
    EXPECT_EQ (instrument.pluginName(), "Harmolux Test Synth");
    EXPECT_EQ (instrument.pluginFormatName(), "VST3");
    EXPECT_FALSE (ExternalInstrument::loadingMarkerFile().exists()) << "the marker lives only while an instance is created";

    processor.soundSource = 1;
    processor.prepareToPlay (48000.0, 512);
    EXPECT_GT (playNote (processor, 2), 0.05f) << "the hosted synthesiser must sound";

    auto state = instrument.createStateXml();
    ASSERT_NE (state->getFirstChildElement(), nullptr);
    // The saved text is decoded to get its size in bytes, which the log line of the restore below
    // must repeat.
    const auto stateBytes = [&] { juce::MemoryBlock b; b.fromBase64Encoding (state->getStringAttribute ("pluginState")); return (int) b.getSize(); }();
    EXPECT_GT (stateBytes, 0);

    instrument.restoreFromXml (*state, 48000.0, 512);
    // The plug-in from the first load may still be hosted, so hasPlugin() could be true before the
    // restore is done. The log line is the sign that this restore finished.
    ASSERT_TRUE (pumpUntil ([] { return logLineWith ("Restored plugin: Harmolux Test Synth").isNotEmpty(); }, 20000));
    const auto line = logLineWith ("Restored plugin: Harmolux Test Synth");
    EXPECT_TRUE (line.contains ("(" + juce::String (stateBytes) + " bytes of state, gen ")) << line;
    EXPECT_TRUE (instrument.hasPlugin());

    // Without saved state, and with a state that is not base 64.
    state->removeAttribute ("pluginState");
    instrument.restoreFromXml (*state, 48000.0, 512);
    ASSERT_TRUE (pumpUntil ([] { return logLineWith ("NO saved state").isNotEmpty(); }, 20000));
    state->setAttribute ("pluginState", "%%% not base64 %%%");
    instrument.restoreFromXml (*state, 48000.0, 512);
    // Looked for without pumping messages: the bad text is reported before restoreFromXml returns,
    // while the restore itself completes later.
    EXPECT_TRUE (logLineWith ("is not valid base 64; restoring it with its default state").isNotEmpty());
    // The count must reach two because the restore without the attribute has already logged this
    // text once. Waiting for the mere presence of the line would succeed at once.
    ASSERT_TRUE (pumpUntil ([] { return logCount ("NO saved state") == 2; }, 20000));

    // An element that is empty restores nothing; a plug-in the scan did not find is refused.
    instrument.restoreFromXml (juce::XmlElement ("ExternalInstrument"), 48000.0, 512);
    // An empty element must also leave the plug-in that is already hosted where it is.
    EXPECT_TRUE (instrument.hasPlugin());
    auto planted = instrument.createStateXml();
    // Just the file path is changed; the name and the rest still describe the scanned synthesiser,
    // so a check by name alone would let it through.
    planted->getFirstChildElement()->setAttribute ("file", "/tmp/planted/Evil.vst3");
    instrument.restoreFromXml (*planted, 48000.0, 512);
    EXPECT_TRUE (logLineWith ("Not restoring plugin 'Harmolux Test Synth' (/tmp/planted/Evil.vst3): it is not in the scanned plugin list.").isNotEmpty());

    instrument.unloadPlugin();
    EXPECT_FALSE (instrument.hasPlugin());
    // With nothing hosted the state element carries no attributes.
    EXPECT_EQ (instrument.createStateXml()->getNumAttributes(), 0);
    // A saved processor state brings the hosted synthesiser back through the processor.
    juce::MemoryBlock saved;
    instrument.loadPlugin (synth);
    ASSERT_TRUE (waitForPlugin (instrument));
    processor.getStateInformation (saved);
    // The plug-in is unloaded between saving and restoring, so that the wait below can succeed
    // only through the restored state.
    instrument.unloadPlugin();
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_TRUE (waitForPlugin (instrument)) << "the state document's hosted plug-in is restored";
    processor.releaseResources();
}

TEST (ExternalInstrumentIsolated, OfTwoQuickLoadsOnlyTheSecondIsHosted)
{
    initLoggingOnce();
    ExternalInstrument instrument;
    const auto synth = scannedSynth (instrument);
    int loaded = 0;
    instrument.onPluginLoaded = [&] { ++loaded; };
    instrument.loadPlugin (synth);
    // Called before messages are pumped again, so the first load is overtaken while it may still
    // be under way.
    instrument.loadPlugin (synth);
    ASSERT_TRUE (waitForPlugin (instrument));
    // Gives a late completion of the first load time to show itself. Without this wait the counts
    // below could be read too early and pass by luck.
    pumpMessages (300);
    EXPECT_EQ (loaded, 1);
    EXPECT_EQ (logCount ("Loaded plugin: Harmolux Test Synth"), 1);
    EXPECT_FALSE (ExternalInstrument::loadingMarkerFile().exists()) << "the stale completion left the second's marker, which then went";
}

TEST (ExternalInstrumentIsolated, APluginThatCrashedWhileLoadingIsRefusedOnceThenLoads)
{
    initLoggingOnce();
    ExternalInstrument instrument;
    // The scan comes before the child starts, because the child runs no scan of its own and relies
    // on the plug-in list found in its parent's home.
    const auto synth = scannedSynth (instrument);

    juce::String output;
    runTestInChild ("ExternalInstrumentChild.CrashesCreatingTheSynth",
                    { { "HARMOLUX_TEST_CHILD_ROLE", "load" }, { "HARMOLUX_TEST_SYNTH_CRASH", "1" } }, 60000, &output);
    // The child's output must show that its test started and did not pass. A child that failed to
    // start at all would lack the first text.
    EXPECT_TRUE (output.contains ("[ RUN      ]") && ! output.contains ("[       OK ]")) << "creating the synthesiser crashes the child";
    // The process died while creating the instance, so nothing took the marker away. The name it
    // holds is what the next load is compared with.
    ASSERT_TRUE (ExternalInstrument::loadingMarkerFile().existsAsFile());
    EXPECT_EQ (ExternalInstrument::loadingMarkerFile().loadFileAsString().trim(), "Harmolux Test Synth");

    juce::StringArray messages;
    instrument.onStatusMessage = [&] (const juce::String& m) { messages.add (m); };
    instrument.loadPlugin (synth);
    // Checked without pumping: the refusal is complete when loadPlugin returns, and it uses up the
    // marker, which is why the second call below is let through.
    EXPECT_FALSE (instrument.hasPlugin());
    EXPECT_EQ (messages.joinIntoString ("|"), "Plugin 'Harmolux Test Synth' previously crashed and was blocked. Select it again to retry.");
    EXPECT_TRUE (logLineWith ("Skipping plugin that previously crashed during loading: Harmolux Test Synth").isNotEmpty());
    EXPECT_FALSE (ExternalInstrument::loadingMarkerFile().exists());

    instrument.loadPlugin (synth);
    EXPECT_TRUE (waitForPlugin (instrument));
}

TEST (ExternalInstrumentChild, CrashesCreatingTheSynth)
{
    // In an ordinary run of the whole suite this test has no parent to crash for, so it is
    // skipped.
    if (! adoptParentHomeIfChild())
        GTEST_SKIP() << "runs as the child of ExternalInstrument.APluginThatCrashedWhileLoading...";
    ExternalInstrument instrument;
    instrument.setUpScanner();
    // Stops here if the parent's list did not arrive, since the next line takes its first entry.
    ASSERT_FALSE (instrument.instrumentPlugins().isEmpty());
    instrument.loadPlugin (instrument.instrumentPlugins()[0]);
    // Keeps messages running until the crash comes. Nothing is checked afterwards: if the load
    // succeeds, this test passes and the parent fails on seeing that.
    pumpUntil ([&] { return instrument.hasPlugin(); }, 20000);
}

TEST (HostedPluginWindow, OpensTheSynthEditorAndClosesByItsButton)
{
    // The plug-in's editor is its own X window embedded in ours, so its pixels can only come from
    // the X server. On the display the test processes share, their windows come and go over ours:
    // the test runs in a child process on an X server of its own.
    runInChildOnDisplayOfItsOwn ("HostedPluginWindowChild.*");
}

TEST (HostedPluginWindowChild, OpensTheSynthEditorAndClosesByItsButton)
{
    if (! adoptParentHomeIfChild())
        GTEST_SKIP() << "runs as the child of HostedPluginWindow.OpensTheSynthEditorAndClosesByItsButton";
    initLoggingOnce();
    ExternalInstrument instrument;
    instrument.loadPlugin (scannedSynth (instrument));
    ASSERT_TRUE (waitForPlugin (instrument));

    // Declared after the instrument and therefore destroyed before it, so an open window goes
    // before the plug-in it shows.
    std::unique_ptr<HostedPluginWindow> window;
    ASSERT_TRUE (openHostedPluginWindow (instrument, window));
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "Harmolux Test Synth");
    EXPECT_TRUE (window->isOnDesktop());
    const auto content = window->getContentComponent();
    ASSERT_NE (content, nullptr);
    EXPECT_GE (content->getWidth(), 300);

    // Nothing else is on this display: once the plug-in has painted, the screen shows its colour
    // inside the window (ImageMagick's import reads it from the server).
    const auto shotFile = testOutputDir().getChildFile ("hosted-plugin-window.png");
    // The picture is cropped to the outer window, so the point 10, 10 inside the content must be
    // moved by the frame and title bar before it is looked up.
    const auto inside = window->getLocalPoint (content, juce::Point<int> (10, 10));
    juce::Colour pixel;
    const auto showsTheEditor = [&]
    {
        // Each try first lets the window and the plug-in handle messages for a while, as neither
        // can paint while this thread is busy.
        pumpMessages (200);
        const auto screen = window->getScreenBounds();
        // The old picture is removed so that a failed grab cannot be judged by an earlier one. The
        // bounds are read anew too, in case the window has moved.
        shotFile.deleteFile();
        juce::ChildProcess grab;
        // The crop is given as width x height + x + y, so a window of 320 by 240 at 50, 40 becomes
        // 320x240+50+40.
        if (! grab.start (juce::StringArray { "import", "-window", "root", "-crop",
                                              juce::String (screen.getWidth()) + "x" + juce::String (screen.getHeight()) + "+"
                                                  + juce::String (screen.getX()) + "+" + juce::String (screen.getY()),
                                              shotFile.getFullPathName() }))
            return false;
        grab.waitForProcessToFinish (20000);
        const auto shot = juce::ImageFileFormat::loadFrom (shotFile);
        if (! shot.isValid())
            return false;
        pixel = shot.getPixelAt (inside.x, inside.y);
        return pixel.getRed() == 0x2a && pixel.getBlue() == 0x97;
    };
    EXPECT_TRUE (pumpUntil (showsTheEditor, 30000));
    // Repeats the condition of the wait channel by channel, so that a failure prints the colour
    // actually found.
    EXPECT_EQ (pixel.getRed(), 0x2a) << "the plug-in's own editor paints inside the window";
    EXPECT_EQ (pixel.getBlue(), 0x97);

    auto* existing = window.get();
    EXPECT_TRUE (openHostedPluginWindow (instrument, window));
    EXPECT_EQ (window.get(), existing) << "a second open brings the same window to the front";

    auto* close = window->getCloseButton();
    ASSERT_NE (close, nullptr);
    close->triggerClick();
    // triggerClick only posts a message, so the click arrives while messages are pumped. Closing
    // must also empty the caller's pointer, which the window is opened through.
    EXPECT_TRUE (pumpUntil ([&] { return window == nullptr; }, hangGuardMs));
    pumpMessages (100);

    // The instrument closes a window at once before its plug-in goes.
    instrument.onCloseEditorWindow = [&] { window.reset(); };
    ASSERT_TRUE (openHostedPluginWindow (instrument, window));
    // No messages are pumped between this call and the check, so the callback has to run inside
    // unloadPlugin and not later.
    instrument.unloadPlugin();
    EXPECT_EQ (window, nullptr);
    // The callback refers to the local `window`, which is destroyed before the instrument, so it
    // must not be left behind for the instrument's destructor.
    instrument.onCloseEditorWindow = nullptr;
}

namespace
{
/** A plug-in with a chosen number of outputs that writes channel c as the constant c + 1. */
class ChannelMarker : public juce::AudioPluginInstance
{
public:
    // The base class is built before the member `outputs`, so the bus layout has to use the
    // parameter.
    explicit ChannelMarker (int outputCount)
        : juce::AudioPluginInstance (BusesProperties().withOutput ("Out", juce::AudioChannelSet::discreteChannels (outputCount), true)),
          outputs (outputCount)
    {
    }
    const int outputs;
    void fillInPluginDescription (juce::PluginDescription& d) const override { d.name = "Marker"; d.pluginFormatName = "Test"; }
    const juce::String getName() const override { return "Marker"; }
    bool isBusesLayoutSupported (const BusesLayout& l) const override
    {
        // Refuses any layout but its own, so the instrument cannot ask for the block's channel
        // count and has to adapt the channels itself.
        return l.inputBuses.isEmpty() && l.outputBuses.size() == 1 && l.getMainOutputChannels() == outputs;
    }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    using juce::AudioProcessor::processBlock; // the double-precision one stays as JUCE has it
    void processBlock (juce::AudioBuffer<float>& b, juce::MidiBuffer&) override
    {
        // The constant tells where a channel ended up: in a block, 2 means the plug-in's second
        // output and 0 means nothing was written there.
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            juce::FloatVectorOperations::fill (b.getWritePointer (ch), (float) (ch + 1), b.getNumSamples());
    }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};
} // namespace

TEST (ExternalInstrumentIsolated, AdaptsChannelsWithoutAllocating)
{
    // The expected values read as channel numbers: { 1, 2, 0, 0 } means outputs one and two in
    // their places and two silent channels.
    struct Case { int pluginOutputs, blockChannels; std::vector<float> expected; };
    const Case cases[] = {
        { 1, 2, { 1, 1 } },          // mono plug-in feeds both sides
        { 2, 2, { 1, 2 } },          // processed in place
        { 4, 2, { 1, 2 } },          // only the first two are heard
        { 2, 4, { 1, 2, 0, 0 } },    // extra block channels stay silent
        { 8, 8, { 1, 2, 3, 4, 5, 6, 7, 8 } },
        { 3, 8, { 1, 2, 3, 0, 0, 0, 0, 0 } },
        { 8, 1, { 1 } },
    };
    for (const auto& c : cases)
    {
        ExternalInstrument instrument;
        instrument.prepare (48000.0, 256);
        instrument.hostInstance (std::make_unique<ChannelMarker> (c.pluginOutputs));
        ASSERT_TRUE (instrument.hasPlugin());
        juce::AudioBuffer<float> block (c.blockChannels, 256);
        juce::MidiBuffer midi;
        // Space for events is set aside before counting, so that the MIDI buffer's own growth
        // cannot be blamed on render.
        midi.ensureSize (64);
        block.clear();
        instrument.render (block, midi); // first block settles the plug-in's own buffers

        bool rendered = false;
        std::size_t heapCalls = 0;
        {
            // The counter lives just for this one call. The checks follow after its scope, since
            // googletest may allocate while it reports.
            ScopedAllocationCounter counter;
            rendered = instrument.render (block, midi);
            heapCalls = counter.count();
        }
        EXPECT_TRUE (rendered);
        EXPECT_EQ (heapCalls, 0u) << c.pluginOutputs << " outputs into " << c.blockChannels;
        // The last sample is read, which shows that the value reaches to the end of the block.
        for (int ch = 0; ch < c.blockChannels; ++ch)
            EXPECT_FLOAT_EQ (block.getSample (ch, 255), c.expected[(size_t) ch]) << c.pluginOutputs << "->" << c.blockChannels << " ch " << ch;
    }

    ExternalInstrument empty;
    juce::AudioBuffer<float> block (2, 64);
    juce::MidiBuffer midi;
    EXPECT_FALSE (empty.render (block, midi)) << "nothing hosted: nothing rendered";

    ExternalInstrument busy;
    busy.prepare (48000.0, 64);
    busy.hostInstance (std::make_unique<ChannelMarker> (2));
    // The same two-channel block would render if the lock were free, so the false result comes
    // from the busy lock.
    EXPECT_FALSE (whileAnotherThreadHoldsTheLock (busy, [&] { return busy.render (block, midi); }))
        << "a busy lock gives one silent block, never a wait";
}

TEST (ExternalInstrumentIsolated, TheEventsOfABlockTheLockWasBusyForReachTheHostedSynthInTheirOrder)
{
    ExternalInstrument instrument;
    instrument.prepare (48000.0, 512);
    juce::String error;
    instrument.hostInstance (createFixtureInstance ("Harmolux Test Synth", 48000.0, 512, error));
    ASSERT_TRUE (instrument.hasPlugin()) << error;
    // Refers to the instance the instrument owns, and is used below to ask the synthesiser how
    // many notes it still holds.
    auto& synth = *instrument.hostedInstance();

    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    // Replaces the events and clears the sound, placing events 50 samples apart: a note-on and its
    // note-off given together land at samples 0 and 50.
    const auto fill = [&] (std::initializer_list<juce::MidiMessage> events)
    {
        block.clear();
        midi.clear();
        int position = 0; // the first at sample 0, where kept events must come before it
        for (const auto& e : events)
        {
            midi.addEvent (e, position);
            position += 50;
        }
    };
    const auto on = [] (int note) { return juce::MidiMessage::noteOn (1, note, (juce::uint8) 100); };
    const auto off = [] (int note) { return juce::MidiMessage::noteOff (1, note); };

    // Each row: a rendered block, blocks rendered while the lock is busy, then the next rendered
    // block. Kept events come first in that block, in the order they were played.
    struct Case
    {
        const char* what;
        std::initializer_list<juce::MidiMessage> before;
        std::vector<std::initializer_list<juce::MidiMessage>> busy;
        std::initializer_list<juce::MidiMessage> after;
    };
    const Case cases[] = {
        { "a held note's note-off in a busy block", { on (60) }, { { off (60) } }, {} },
        { "after two busy blocks", { on (62) }, { {}, { off (62) } }, {} },
        { "a note struck and released in one busy block", {}, { { on (64), off (64) } }, {} },
        { "a busy block's note-on before the next block's note-off", {}, { { on (65) } }, { off (65) } },
        { "busy blocks in a row keep their order", {}, { { on (67) }, { off (67) } }, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        fill (c.before);
        // Rendered with the lock free, so for the first two rows the synthesiser is already
        // holding the note when the busy blocks come.
        ASSERT_TRUE (instrument.render (block, midi));
        for (const auto& events : c.busy)
        {
            // render returns false for these blocks, yet their events must not be lost; each is
            // filled anew, so the instrument has to have kept what it was given before.
            fill (events);
            EXPECT_FALSE (whileAnotherThreadHoldsTheLock (instrument, [&] { return instrument.render (block, midi); }))
                << "a busy lock gives a silent block, never a wait";
        }
        // Kept events must precede these. In the fourth row the note-on of 65 was kept and its
        // note-off is at sample 0 here; in the wrong order the note would hang.
        fill (c.after);
        ASSERT_TRUE (instrument.render (block, midi));
        EXPECT_EQ (testSynthOpenNotes (synth), 0) << "the hosted synthesiser holds no note";
        // A further empty block is used to judge silence, because the block that carries the
        // note-off may still sound before it.
        fill ({});
        ASSERT_TRUE (instrument.render (block, midi));
        EXPECT_EQ (block.getMagnitude (0, 0, block.getNumSamples()), 0.0f) << "silence after the note-off";
    }

    // The synthesiser sounds a note struck in a busy block, a block late.
    fill ({ on (69) });
    EXPECT_FALSE (whileAnotherThreadHoldsTheLock (instrument, [&] { return instrument.render (block, midi); }));
    fill ({});
    ASSERT_TRUE (instrument.render (block, midi));
    // Looks at just the first 64 samples, so the late note must start near the beginning of the
    // block.
    EXPECT_GT (block.getMagnitude (0, 0, 64), 0.01f);
    fill ({ off (69) });
    ASSERT_TRUE (instrument.render (block, midi));
    EXPECT_EQ (testSynthOpenNotes (synth), 0);
}

namespace
{
/** A channel marker that notes the length of each processBlock call and every event it gets, at
    its place in the stream of frames it has rendered (nothing allocates once constructed). */
class EventRecorder : public ChannelMarker
{
public:
    explicit EventRecorder (int outputCount) : ChannelMarker (outputCount)
    {
        // Room for 256 entries is taken up front, so that the push_back calls made during a
        // counted render need no memory as long as that is enough.
        callLengths.reserve (256);
        events.reserve (256);
    }
    struct Event
    {
        int status, note;
        int64_t frame;
        // Lets the test compare whole vectors of events with one EXPECT_EQ.
        bool operator== (const Event& o) const { return status == o.status && note == o.note && frame == o.frame; }
    };
    std::vector<int> callLengths;
    std::vector<Event> events;
    int64_t framesRendered = 0;

    using ChannelMarker::processBlock;
    void processBlock (juce::AudioBuffer<float>& b, juce::MidiBuffer& midi) override
    {
        // The channel is masked off the status byte. The position is turned into a place in the
        // whole stream: sample 0 of the second part of 256 frames becomes frame 256. This has to
        // happen before framesRendered moves on.
        for (const auto event : midi)
            events.push_back ({ event.data[0] & 0xF0, event.data[1], framesRendered + event.samplePosition });
        callLengths.push_back (b.getNumSamples());
        // Counts just what reaches the plug-in, so a block lost to a busy lock does not move the
        // stream forward.
        framesRendered += b.getNumSamples();
        ChannelMarker::processBlock (b, midi);
    }
};

// Prints an event as "on 60 @0"; a status other than 0x90 is shown as off.
void PrintTo (const EventRecorder::Event& e, std::ostream* os)
{
    *os << (e.status == 0x90 ? "on " : "off ") << e.note << " @" << e.frame;
}
} // namespace

TEST (ExternalInstrumentIsolated, ABlockLongerThanPreparedPlaysInPartsWithEveryEventInPlaceWithoutAllocating)
{
    // Two outputs match the block and one has to be spread to both sides, so the splitting is
    // tested together with both kinds of channel handling.
    for (const int outputs : { 2, 1 })
    {
        SCOPED_TRACE (juce::String (outputs) + " plug-in outputs");
        ExternalInstrument instrument;
        instrument.prepare (48000.0, 256);
        auto owned = std::make_unique<EventRecorder> (outputs);
        // The reference is taken before ownership moves to the instrument, so the records can be
        // read while the instrument lives.
        auto& recorder = *owned;
        instrument.hostInstance (std::move (owned));
        ASSERT_TRUE (instrument.hasPlugin());

        juce::AudioBuffer<float> longBlock (2, 1000), busyBlock (2, 300), shortBlock (2, 100);
        juce::MidiBuffer midi;
        midi.ensureSize (256);
        const auto fill = [&] (juce::AudioBuffer<float>& block, std::initializer_list<std::pair<juce::MidiMessage, int>> events)
        {
            block.clear();
            midi.clear();
            for (const auto& [message, position] : events)
                midi.addEvent (message, position);
        };
        const auto on = [] (int note) { return juce::MidiMessage::noteOn (1, note, (juce::uint8) 100); };
        const auto off = [] (int note) { return juce::MidiMessage::noteOff (1, note); };
        std::size_t heapCalls = 0;
        // Adds up the allocations of each render, busy ones included. The counter sits inside the
        // lambda, so starting the lock-holding thread is not counted.
        const auto render = [&] (juce::AudioBuffer<float>& block)
        {
            ScopedAllocationCounter counter;
            const bool rendered = instrument.render (block, midi);
            counter.stop();
            heapCalls += counter.count();
            return rendered;
        };

        // The events sit at the first sample, on both sides of the border between the first two
        // parts, and at the last sample: where a wrong split would shift or drop them.
        fill (longBlock, { { on (60), 0 }, { off (60), 255 }, { on (61), 256 }, { off (61), 999 } });
        ASSERT_TRUE (render (longBlock));
        EXPECT_FLOAT_EQ (longBlock.getSample (0, 0), 1.0f);
        EXPECT_FLOAT_EQ (longBlock.getSample (1, 999), outputs == 1 ? 1.0f : 2.0f) << "every part is rendered";

        // The samples 10 and 20 have no meaning in a later block, so both events are expected at
        // the start of the next one, frame 1000, ahead of note 63 there.
        fill (busyBlock, { { on (62), 10 }, { off (62), 20 } });
        EXPECT_FALSE (whileAnotherThreadHoldsTheLock (instrument, [&] { return render (busyBlock); }));
        fill (shortBlock, { { on (63), 0 }, { off (63), 50 } });
        ASSERT_TRUE (render (shortBlock));
        // The kept events again on a long block, with their own events after them.
        fill (busyBlock, { { on (64), 0 } });
        EXPECT_FALSE (whileAnotherThreadHoldsTheLock (instrument, [&] { return render (busyBlock); }));
        // The kept note-on of 64 must come before this note-off at the same frame, 1100. Position
        // 600 falls in the third part, samples 512 to 767, and is expected at 1100 + 600 = 1700.
        fill (longBlock, { { off (64), 0 }, { on (65), 600 }, { off (65), 601 } });
        ASSERT_TRUE (render (longBlock));

        using E = EventRecorder::Event;
        // The two busy blocks of 300 add no frames: the first long block ends at 1000, the short
        // one at 1100, and the second long block starts there.
        const std::vector<E> expected = {
            { 0x90, 60, 0 },    { 0x80, 60, 255 },  { 0x90, 61, 256 },  { 0x80, 61, 999 },
            { 0x90, 62, 1000 }, { 0x80, 62, 1000 }, { 0x90, 63, 1000 }, { 0x80, 63, 1050 },
            { 0x90, 64, 1100 }, { 0x80, 64, 1100 }, { 0x90, 65, 1700 }, { 0x80, 65, 1701 },
        };
        EXPECT_EQ (recorder.events, expected);
        // A block of 1000 splits into three parts of 256 and a rest of 232; the block of 100 fits
        // and stays whole.
        EXPECT_EQ (recorder.callLengths, (std::vector<int> { 256, 256, 256, 232, 100, 256, 256, 256, 232 }))
            << "no call longer than the plug-in was prepared for";
        // The sum covers five renders: two long blocks, a short one and two while the lock was
        // busy, so keeping events for later must not allocate either.
        EXPECT_EQ (heapCalls, 0u);
    }
}

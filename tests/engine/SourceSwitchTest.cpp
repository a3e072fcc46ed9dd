// A note held across a switch of sound source or internal instrument ends where it began: the
// synthesiser, the sampled instrument, the hosted test synthesiser (which counts its open notes)
// and an outboard synthesiser behind a fake MIDI port.

#include "engine/AppPaths.h"
#include "engine/ProcessorFixture.h"
#include "instruments/PluginFixtures.h"
#include "instruments/SfzTestSupport.h"
#include "support/FakeMidiPorts.h"
#include "support/HangGuard.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

namespace
{
// The four places a note can sound. synth and sampled share soundSource 0 and differ only in
// whether the sampled instrument is loaded, while hosted is 1 and hardware is 2; choose below does
// that mapping.
enum class SwitchSource
{
    synth,
    sampled,
    hosted,
    hardware
};

const char* switchSourceName (SwitchSource s)
{
    switch (s)
    {
        case SwitchSource::synth: return "synth";
        case SwitchSource::sampled: return "sampled";
        case SwitchSource::hosted: return "hosted";
        case SwitchSource::hardware: return "hardware";
    }
    return "?";
}

/** Notes left sounding on an outboard synthesiser that received these messages. */
int outboardOpenNotes (const std::vector<harmolux::test::FakeMidiPorts::Sent>& sent)
{
    // One flag per key, so a note struck twice still counts as one. Channel 1 note 69 has key 69,
    // channel 2 note 69 has key 197, and dividing by 128 gives the zero-based channel back.
    std::map<int, bool> open; // channel * 128 + note
    for (const auto& s : sent)
    {
        const auto& m = s.message;
        // With JUCE's defaults a note-on of velocity 0 fails isNoteOn and passes isNoteOff, so it
        // closes the note. All-notes-off and all-sound-off close only their own channel's notes,
        // and they clear flags instead of erasing entries, which keeps the loop over the map
        // valid.
        if (m.isNoteOn())
            open[(m.getChannel() - 1) * 128 + m.getNoteNumber()] = true;
        else if (m.isNoteOff())
            open[(m.getChannel() - 1) * 128 + m.getNoteNumber()] = false;
        else if (m.isAllNotesOff() || m.isAllSoundOff())
            for (auto& [key, on] : open)
                if (key / 128 == m.getChannel() - 1)
                    on = false;
    }
    int count = 0;
    for (const auto& entry : open)
        count += entry.second ? 1 : 0;
    return count;
}
} // namespace

// Walks the twelve ordered pairs of different sources on one processor: strike on the first,
// switch with the key down, let go under the second, then switch back. Because the processor is
// shared, a note left over from one pair can also upset the pairs after it.
TEST (SourceSwitchIsolated, ANoteHeldAcrossASwitchEndsOnTheInstrumentThatStartedIt)
{
    using harmolux::test::ProcessorHarness;
    harmolux::test::FakeMidiPorts ports;
    // Declared after ports and before the harness, so destruction runs the other way: the
    // processor goes first and the fake ports last.
    ScopedMidiPorts scopedPorts { ports };
    ports.plugOutput ("Outboard", "out:1");

    const auto folder = harmolux::test::testHome().getChildFile ("switch-sampled");
    harmolux::test::writeWav (folder.getChildFile ("a.wav"), harmolux::test::sine (440.0, 1.0));
    const auto sfzFile = folder.getChildFile ("looped.sfz");
    // The loop keeps an unreleased note sounding. Without it the one-second sample could run out
    // by itself and hide a note that was never let go. The 0.05 s release fits well inside the 0.5
    // s played after the note-off.
    sfzFile.replaceWithText ("<region> sample=a.wav pitch_keycenter=69 loop_mode=loop_continuous loop_start=0 loop_end=47999 "
                             "ampeg_release=0.05\n");

    ProcessorHarness h;
    auto& p = *h.processor;
    // Reverb would ring on past the release and upset the checks for silence below 1.0e-5.
    p.sampledInstrument.reverbWet = 0.0f;
    p.hardwareMidiOut.selectDevice ("out:1", "Outboard");
    ASSERT_TRUE (p.hardwareMidiOut.isOpen());

    juce::String error;
    p.externalInstrument.hostInstance (harmolux::test::createFixtureInstance ("Harmolux Test Synth", 48000.0, 512, error));
    ASSERT_TRUE (p.externalInstrument.hasPlugin()) << error;
    auto& hosted = *p.externalInstrument.hostedInstance();

    // Returns false if the sampled instrument fails to load or outlasts the guard, and the callers
    // assert on that. Loading runs in the background, so the wait has to come before isLoaded is
    // asked.
    const auto choose = [&] (SwitchSource s)
    {
        p.soundSource = s == SwitchSource::hosted ? 1 : s == SwitchSource::hardware ? 2 : 0;
        if (s == SwitchSource::sampled)
        {
            p.sampledInstrument.load ("looped", sfzFile);
            return p.sampledInstrument.waitForLoads (harmolux::test::hangGuardMs) && p.sampledInstrument.isLoaded();
        }
        // The synthesiser is source 0 with nothing loaded, so the sampled instrument has to go.
        // For hosted and hardware it stays as it was: a switch from sampled to hosted leaves it
        // loaded.
        if (s == SwitchSource::synth)
            p.sampledInstrument.unload();
        return true;
    };
    // The loudest block of the next `seconds`.
    const auto play = [&] (double seconds, std::initializer_list<juce::MidiMessage> events = {})
    {
        float loudest = 0.0f;
        // Rounds up to whole blocks of 512: 0.05 s is 4.69 blocks and runs 5, 0.1 s runs 10 and
        // 0.5 s runs 47. The events go into the first block alone, so a note is struck once.
        for (int b = 0; b < (int) std::ceil (seconds * 48000.0 / 512); ++b)
        {
            h.run (b == 0 ? events : std::initializer_list<juce::MidiMessage> {});
            loudest = juce::jmax (loudest, h.peak());
        }
        return loudest;
    };
    const auto outboardOpen = [&]
    {
        p.hardwareMidiOut.drain();
        return outboardOpenNotes (ports.sent ("out:1"));
    };

    const SwitchSource all[] = { SwitchSource::synth, SwitchSource::sampled, SwitchSource::hosted, SwitchSource::hardware };
    for (const auto from : all)
        for (const auto to : all)
        {
            if (from == to)
                continue;
            SCOPED_TRACE (juce::String (switchSourceName (from)) + " -> " + switchSourceName (to));
            ASSERT_TRUE (choose (from));
            play (0.05);

            const float struck = play (0.1, { ProcessorHarness::on (69, 127) });
            // The outboard synthesiser makes its sound elsewhere, so its note is judged by the
            // MIDI messages sent to the port and not by the peak.
            if (from == SwitchSource::hardware)
            {
                EXPECT_TRUE (harmolux::test::pumpUntil ([&] { return outboardOpen() == 1; }, harmolux::test::hangGuardMs)) << "struck outboard";
            }
            else
            {
                EXPECT_GT (struck, 0.05f) << "the note sounds";
            }

            // The key is still down: no note-off has been sent, so the note has to go on where it
            // was struck.
            ASSERT_TRUE (choose (to));
            const float held = play (0.1);
            if (from != SwitchSource::hardware)
            {
                EXPECT_GT (held, 0.05f) << "the held note plays on where it began";
            }

            // The note-off arrives while the second source is current, yet it must reach the
            // instrument that holds the note.
            play (0.5, { ProcessorHarness::off (69) }); // every release here is shorter
            EXPECT_LT (play (0.1), 1.0e-5f) << "silent after the release";

            // A voice that had merely been muted by the switch would be heard again once its
            // source is current.
            ASSERT_TRUE (choose (from));
            EXPECT_LT (play (0.5), 1.0e-5f) << "switching back revives nothing";

            // Asked after each pair, including those without the hosted synthesiser, so a note
            // sent there by mistake is caught too.
            EXPECT_EQ (harmolux::test::testSynthOpenNotes (hosted), 0) << "the hosted synthesiser holds no note";
            EXPECT_TRUE (harmolux::test::pumpUntil ([&] { return outboardOpen() == 0; }, harmolux::test::hangGuardMs)) << "the outboard synthesiser holds no note";
        }
}

TEST (InstrumentTail, CoversASampledNoteThatRingsOnAfterItsInstrumentWasUnloaded)
{
    using harmolux::test::ProcessorHarness;
    const auto folder = harmolux::test::testHome().getChildFile ("tail-sampled");
    // Eight seconds outlast the few held blocks and the 2.4 s release, so the sound ends by its
    // release and not because the sample runs out.
    harmolux::test::writeWav (folder.getChildFile ("long.wav"), harmolux::test::sine (440.0, 8.0));
    const auto sfzFile = folder.getChildFile ("long-release.sfz");
    sfzFile.replaceWithText ("<region> sample=long.wav pitch_keycenter=69 ampeg_release=2.4\n");

    ProcessorHarness h (juce::AudioProcessor::wrapperType_VST3);
    auto& p = *h.processor;
    p.sampledInstrument.load ("long", sfzFile);
    ASSERT_TRUE (p.sampledInstrument.waitForLoads (harmolux::test::hangGuardMs));
    ASSERT_TRUE (p.sampledInstrument.isLoaded());

    h.run ({ ProcessorHarness::on (69, 127) });
    h.run();
    p.sampledInstrument.unload(); // the synthesiser chosen while the note sounds
    h.run();
    // The tail check below means something only if the note outlived the unload.
    ASSERT_GT (h.peak(), 0.05f);

    // From the note-off on: what each block reports, and when the sound has ended (-100 dB).
    std::vector<double> reported;
    int lastAudible = -1;
    for (int b = 0; b < (int) (10.0 * 48000.0 / 512); ++b)
    {
        h.run (b == 0 ? std::initializer_list<juce::MidiMessage> { ProcessorHarness::off (69) } : std::initializer_list<juce::MidiMessage> {});
        reported.push_back (p.getTailLengthSeconds());
        if (h.peak() > 1.0e-5f)
            lastAudible = b;
    }
    ASSERT_GT (lastAudible, (int) (2.4 * 48000.0 / 512)) << "the release and the reverb ring for longer than 2.4 s";
    // Block b must report at least what is left, counting itself: with the last audible block at
    // 300, block 0 needs 301 * 512 = 154112 samples, about 3.21 s, and block 300 needs 512.
    for (int b = 0; b <= lastAudible; ++b)
        ASSERT_GE (reported[(size_t) b] * 48000.0, (double) (lastAudible + 1 - b) * 512.0) << "block " << b << " of " << lastAudible;
}

TEST (InstrumentTail, CoversEverySampledInstrumentThereIsToChooseBeforeItIsChosen)
{
    // A host may read the tail once, before the player picks the instrument with the longest
    // release.
    const auto folder = harmolux::appDataFolder().getChildFile ("Instruments");
    const auto wurlitzer = folder.getChildFile ("E-Pianos/Wurlitzer EP200/Wurlitzer EP200.sfz");
    harmolux::test::writeWav (wurlitzer.getParentDirectory().getChildFile ("a.wav"), harmolux::test::sine (440.0, 0.1));
    wurlitzer.replaceWithText ("<region> sample=a.wav ampeg_release=3.5\n");
    // Declared before the harness, so it runs after the processor is gone. It deletes the whole
    // Instruments folder, so later tests find no instrument from here.
    const juce::ScopeGuard removeStandIn { [&] { folder.deleteRecursively(); } };

    harmolux::test::ProcessorHarness h (juce::AudioProcessor::wrapperType_VST3);
    auto& p = *h.processor;
    p.setInternalInstrument ("synth");
    // Nothing is loaded or loading, so the 3.5 s expected below can come only from the instrument
    // text read in the background.
    EXPECT_FALSE (p.sampledInstrument.isLoaded() || p.sampledInstrument.isLoading());
    // The texts are read in the background (from the processor's first prepare on).
    ASSERT_TRUE (harmolux::test::waitUntil ([&] { return p.choosableReleases.isIdle(); }, harmolux::test::hangGuardMs));
    EXPECT_NEAR (p.getTailLengthSeconds(), 3.5 + (double) SampledInstrument::reverbTailSeconds, 1.0e-6);
}

TEST (InstrumentTail, OneShotAndReleaseTriggeredSamplesPlayToTheirEndUnderAnotherSourceAndAreNotRevived)
{
    // A 6 s sample struck on the internal instrument, the hosted plug-in chosen, the key let go
    // there: the sample sounds on to its end, the tail each block reports covers what is left of
    // it, and choosing the internal instrument again brings nothing back.
    using harmolux::test::ProcessorHarness;
    const auto folder = harmolux::test::testHome().getChildFile ("tail-one-shot");
    harmolux::test::writeWav (folder.getChildFile ("six.wav"), harmolux::test::sine (440.0, 6.0));
    struct Case
    {
        const char* what;
        const char* region;
        double soundsUntil; // seconds from the note-on, with the note-off at 1 s
    };
    // A one-shot ignores the note-off and lasts its 6 s. With its key centre twelve semitones
    // above key 69 it plays at half speed, hence 12 s. The release-triggered sample starts at the
    // note-off at 1 s and ends at 7 s.
    const Case cases[] = {
        { "one-shot", "loop_mode=one_shot pitch_keycenter=69", 6.0 },
        { "one-shot an octave below its key centre", "loop_mode=one_shot pitch_keycenter=81", 12.0 },
        { "release-triggered", "trigger=release pitch_keycenter=69", 7.0 },
    };
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    const auto blocksIn = [] (double seconds) { return (int) std::ceil (seconds * rate / block); };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto sfzFile = folder.getChildFile ("case.sfz");
        sfzFile.replaceWithText (juce::String ("<region> sample=six.wav lokey=69 hikey=69 ampeg_release=0.1 ") + c.region + "\n");
        ProcessorHarness h (juce::AudioProcessor::wrapperType_VST3);
        auto& p = *h.processor;
        p.sampledInstrument.reverbWet = 0.0f; // the sample alone, to the block
        p.sampledInstrument.load ("case", sfzFile);
        ASSERT_TRUE (p.sampledInstrument.waitForLoads (harmolux::test::hangGuardMs));
        ASSERT_TRUE (p.sampledInstrument.isLoaded());

        h.run ({ ProcessorHarness::on (69, 127) });
        // Starts at 1 because the note-on block counts too: 47 blocks here and 47 below make the
        // 94 of offBlock.
        for (int b = 1; b < blocksIn (0.5); ++b)
            h.run();
        // This test hosts no plug-in, so what is heard from here on is the sample.
        p.soundSource = 1;
        for (int b = 0; b < blocksIn (0.5); ++b)
            h.run();

        // From the note-off on, under the hosted plug-in's source.
        const int offBlock = blocksIn (1.0);
        std::vector<double> reported;
        int lastAudible = -1;
        // The time from the note-off at 1 s to the expected end, plus 2 s so that a late end
        // shows.
        for (int b = 0; b < blocksIn (c.soundsUntil + 2.0 - 1.0); ++b)
        {
            h.run (b == 0 ? std::initializer_list<juce::MidiMessage> { ProcessorHarness::off (69) } : std::initializer_list<juce::MidiMessage> {});
            reported.push_back (p.getTailLengthSeconds());
            if (h.peak() > 1.0e-4f)
                lastAudible = b;
        }
        // Turns the end of the last audible block into seconds from the note-on. An end at 6 s is
        // 562.5 blocks, so block 468 after the note-off is the last one: 94 + 468 + 1 = 563
        // blocks, or 6.005 s.
        const double endedAt = (double) (offBlock + lastAudible + 1) * block / rate;
        EXPECT_NEAR (endedAt, c.soundsUntil, 0.05) << "the sample plays to its end";
        for (int b = 0; b <= lastAudible; ++b)
            ASSERT_GE (reported[(size_t) b] * rate, (double) (lastAudible + 1 - b) * block) << "block " << b << " of " << lastAudible;

        p.soundSource = 0;
        float revived = 0.0f;
        for (int b = 0; b < blocksIn (2.0); ++b)
        {
            h.run();
            revived = juce::jmax (revived, h.peak());
        }
        EXPECT_LT (revived, 1.0e-5f) << "choosing the internal instrument again revives nothing";
    }
}

TEST (SourceSwitch, TheNextNoteOnAnInstrumentChosenAgainPlaysAsTheControlsStandNow)
{
    // A note held on the sampled instrument, the hosted plug-in chosen, a control moved (it
    // reaches the sampled instrument too, whose note holds), the note let go, the control moved
    // back (only the chosen source hears it), the sampled instrument chosen again: its next note
    // plays as the control stands, not as it stood when it last heard it.
    using harmolux::test::ProcessorHarness;
    const auto folder = harmolux::test::testHome().getChildFile ("controls-switch");
    harmolux::test::writeWav (folder.getChildFile ("a440.wav"), harmolux::test::sine (440.0, 1.0));
    harmolux::test::writeWav (folder.getChildFile ("a880.wav"), harmolux::test::sine (880.0, 1.0));
    const juce::String looped = " pitch_keycenter=69 loop_mode=loop_continuous loop_start=0 loop_end=47999 ampeg_release=0.05";
    struct Case
    {
        const char* what;
        juce::String regions;
        juce::MidiMessage moved, back;
    };
    // For the controllers the value picks the sample: the moved one plays 880 Hz, the one moved
    // back 440 Hz. For the bend, 16383 is the top of the wheel and 8192 its centre, so a bend
    // still in force would sound sharp.
    const Case cases[] = {
        { "pitch bend", "<region> sample=a440.wav" + looped, juce::MidiMessage::pitchWheel (1, 16383), juce::MidiMessage::pitchWheel (1, 8192) },
        { "mod wheel", "<region> sample=a440.wav locc1=0 hicc1=63" + looped + "\n<region> sample=a880.wav locc1=64 hicc1=127" + looped,
          ProcessorHarness::cc (1, 127), ProcessorHarness::cc (1, 0) },
        { "volume", "<region> sample=a440.wav locc7=0 hicc7=110" + looped + "\n<region> sample=a880.wav locc7=111 hicc7=127" + looped,
          ProcessorHarness::cc (7, 127), ProcessorHarness::cc (7, 100) },
        { "expression", "<region> sample=a440.wav locc11=0 hicc11=110" + looped + "\n<region> sample=a880.wav locc11=111 hicc11=127" + looped,
          ProcessorHarness::cc (11, 127), ProcessorHarness::cc (11, 90) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto sfzFile = folder.getChildFile ("case.sfz");
        sfzFile.replaceWithText (c.regions + "\n");
        ProcessorHarness h (juce::AudioProcessor::wrapperType_VST3);
        auto& p = *h.processor;
        p.sampledInstrument.reverbWet = 0.0f;
        p.sampledInstrument.load ("case", sfzFile);
        ASSERT_TRUE (p.sampledInstrument.waitForLoads (harmolux::test::hangGuardMs));
        ASSERT_TRUE (p.sampledInstrument.isLoaded());

        const auto play = [&] (int blocks, std::initializer_list<juce::MidiMessage> events = {})
        {
            for (int b = 0; b < blocks; ++b)
                h.run (b == 0 ? events : std::initializer_list<juce::MidiMessage> {});
        };
        play (10, { ProcessorHarness::on (69, 100) });
        p.soundSource = 1;
        play (10, { c.moved });
        // Thirty blocks, 0.32 s, let the 0.05 s release finish, so the sampled instrument holds no
        // note when the control moves back.
        play (30, { ProcessorHarness::off (69) });
        play (10, { c.back });
        p.soundSource = 0;

        std::vector<float> heard;
        for (int b = 0; b < 20; ++b)
        {
            h.run (b == 0 ? std::initializer_list<juce::MidiMessage> { ProcessorHarness::on (69, 100) } : std::initializer_list<juce::MidiMessage> {});
            // Leaves the first four blocks out so that the onset does not disturb the measurement;
            // 16 blocks remain.
            if (b >= 4)
                heard.insert (heard.end(), h.buffer.getReadPointer (0), h.buffer.getReadPointer (0) + h.blockSize);
        }
        EXPECT_NEAR (harmolux::test::measureFrequency (heard.data(), (int) heard.size(), 48000.0), 440.0, 1.0);
    }
}

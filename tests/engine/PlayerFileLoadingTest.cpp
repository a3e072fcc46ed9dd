// The processor's MIDI file: loading and unloading, the tempo coupling with the metronome, the
// restore from a state document, and a loaded file sounding through the audio callback.

#include "engine/LogCapture.h"
#include "engine/ProcessorFixture.h"
#include "midi/MidiFixtures.h"

#include <gtest/gtest.h>

using namespace harmolux::test;

namespace
{
// Takes the processor's present state and overwrites two attributes in its XML, so a test can hand
// over a path that loadMidiFile would refuse. Looping is switched on as well, which gives the
// caller a second setting to look for after the restore.
juce::MemoryBlock stateWithPlayerFile (AudioPluginAudioProcessor& p, const juce::String& path)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    xml->setAttribute ("playerFile", path);
    xml->setAttribute ("playerLoop", "1");
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}
} // namespace

TEST (PlayerFileLoading, ALoadedFileSetsTheMetronomeAndTheSpeedFollowsIt)
{
    MidiScratch s;
    // The first track holds tempo and metre, the second a note. A tempo is stored as whole
    // microseconds a quarter, so 90 comes back very slightly off and is compared with a tolerance.
    const auto song = writeMidi (s.file ("waltz.mid"), { track ({ tempo (0, 90), meter (0, 3, 4) }), track ({ noteOn (0, 60), noteOff (960, 60) }) });
    ProcessorHarness h;
    auto& p = *h.processor;
    juce::String error;
    ASSERT_TRUE (p.loadMidiFile (song.getFullPathName(), error)) << error;
    EXPECT_TRUE (p.midiFilePlayer.hasSong());
    EXPECT_EQ (p.playerFile.get(), song.getFullPathName());
    EXPECT_NEAR (p.metronome.bpm.load(), 90.0, 0.001); // 666667 microseconds a quarter
    EXPECT_EQ (p.metronome.numerator.load(), 3);
    EXPECT_EQ (p.metronome.denominator.load(), 4);
    // The metronome has just taken the song's tempo, so both run at 90 and the scale is 90 / 90 =
    // 1.
    EXPECT_DOUBLE_EQ (p.midiFilePlayer.tempoScale.load(), 1.0);

    const auto fast = writeMidi (s.file ("fast.mid"), { track ({ tempo (0, 100) }), track ({ noteOn (0, 60), noteOff (960, 60) }) });
    // With the option off the metronome keeps its 90 and the song of 100 is slowed to meet it: 90
    // / 100 = 0.9.
    p.playerSyncMetronomeTempo = false;
    ASSERT_TRUE (p.loadMidiFile (fast.getFullPathName(), error));
    EXPECT_NEAR (p.metronome.bpm.load(), 90.0, 0.001); // not taken over with the option off
    EXPECT_NEAR (p.midiFilePlayer.tempoScale.load(), 0.9, 0.00001);
    p.metronome.bpm = 240.0;
    // The new metronome tempo reaches the player through this call: 240 / 100 gives 2.4, which the
    // upper limit cuts to 2.
    p.syncPlayerTempoToMetronome();
    EXPECT_DOUBLE_EQ (p.midiFilePlayer.tempoScale.load(), 2.0); // 2.4 limited

    // A file without tempo events but with one in its name plays at that tempo.
    const auto named = writeMidi (s.file ("groove 60bpm.mid"), { track ({ noteOn (0, 60), noteOff (960, 60) }) });
    p.playerSyncMetronomeTempo = true;
    ASSERT_TRUE (p.loadMidiFile (named.getFullPathName(), error));
    EXPECT_DOUBLE_EQ (p.metronome.bpm.load(), 60.0);
    // The name sets the metronome to 60 while the file itself still counts as 120, the MIDI
    // default without a tempo event, so the scale is 60 / 120 = 0.5.
    EXPECT_DOUBLE_EQ (p.midiFilePlayer.tempoScale.load(), 0.5);
}

TEST (PlayerFileLoading, AFailedLoadReportsAndLogsTheReasonAndKeepsTheSongPlaying)
{
    MidiScratch s;
    const auto good = writeSimpleSong (s.file ("good.mid"));
    const auto bad = s.file ("bad.mid");
    // The text opens with the tag of a real MIDI header, so a check of the first four bytes alone
    // would let it through.
    bad.replaceWithText ("MThd garbage");
    ProcessorHarness h;
    auto& p = *h.processor;
    juce::String error;
    ASSERT_TRUE (p.loadMidiFile (good.getFullPathName(), error));
    p.midiFilePlayer.setPlaying (true);
    h.run();

    for (const auto& [file, message] : { std::pair { bad, juce::String ("bad.mid is not a MIDI file") },
                                         std::pair { s.file ("gone.mid"), juce::String ("File not found: gone.mid") } })
    {
        // A new capture for each file, so a message from the first round cannot satisfy the
        // second.
        LogCapture log;
        error.clear();
        EXPECT_FALSE (p.loadMidiFile (file.getFullPathName(), error));
        EXPECT_EQ (error, message);
        EXPECT_TRUE (log.contains (juce::String::fromUTF8 ("MidiFilePlayer: load failed \xe2\x80\x94 ") + message)) << log.text();
        // A refused file must leave the earlier song loaded, playing and named as the current
        // file; replacing any of them before the new file has been parsed would show up here.
        EXPECT_TRUE (p.midiFilePlayer.hasSong());
        EXPECT_TRUE (p.midiFilePlayer.playing.load());
        EXPECT_EQ (p.playerFile.get(), good.getFullPathName());
    }
}

TEST (PlayerFileLoading, AFileSoundsThroughTheInstrumentAndShowsItsNotesUntilItIsCleared)
{
    MidiScratch s;
    ProcessorHarness h;
    auto& p = *h.processor;
    juce::String error;
    ASSERT_TRUE (p.loadMidiFile (writeSimpleSong (s.file ("chord.mid")).getFullPathName(), error)) << error;
    p.midiFilePlayer.setPlaying (true);
    // The notes are sounded by the audio callback, so blocks have to be run before there is a peak
    // or a sounding note to check.
    h.run();
    h.run();
    EXPECT_GT (h.peak(), 0.01f);
    EXPECT_EQ (p.getSoundingNotes(), (std::vector<int> { 60, 64, 67 }));

    // Unloading releases what the player held in the next block.
    p.clearMidiFile();
    EXPECT_FALSE (p.midiFilePlayer.hasSong());
    EXPECT_EQ (p.playerFile.get(), "");
    h.run();
    EXPECT_TRUE (p.getSoundingNotes().empty());
    // Checked besides the sounding notes: the player's own count of held notes must return to zero
    // too, or it would still believe it owes note-offs.
    EXPECT_EQ (p.midiFilePlayer.heldCount.load(), 0);
}

TEST (PlayerFileLoading, AStateDocumentBringsTheFileBackAfterARestart)
{
    MidiScratch s;
    const auto song = writeSimpleSong (s.file ("restore.mid"));
    juce::MemoryBlock saved;
    {
        // The first processor is gone before the second is made, so the song has to be loaded
        // again from the path in the saved state.
        ProcessorHarness first;
        juce::String error;
        ASSERT_TRUE (first.processor->loadMidiFile (song.getFullPathName(), error));
        first.processor->getStateInformation (saved);
    }
    ProcessorHarness second;
    second.processor->setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_TRUE (second.processor->midiFilePlayer.hasSong());
    EXPECT_EQ (second.processor->playerFile.get(), song.getFullPathName());
    EXPECT_DOUBLE_EQ (second.processor->midiFilePlayer.songLengthSeconds, 2.75);
}

TEST (PlayerFileLoading, AFileThatIsGoneOrBrokenIsReportedAndTheRestOfTheStateApplies)
{
    MidiScratch s;
    const auto broken = s.file ("broken.mid");
    broken.replaceWithText ("not midi");
    ProcessorHarness h;
    auto& p = *h.processor;
    const juce::String dash = juce::String::fromUTF8 (" \xe2\x80\x94 ");
    // A folder exists on disk but is not a file, so it is reported as missing, just like a path
    // with nothing behind it. The third path is a real file whose content fails to parse, and the
    // log then carries the parser's reason.
    const struct
    {
        juce::String path, ending;
    } cases[] = {
        { s.file ("gone.mid").getFullPathName(), "file missing" },
        { s.folder.getFullPathName(), "file missing" },
        { broken.getFullPathName(), "broken.mid is not a MIDI file" },
    };
    for (const auto& c : cases)
    {
        // Reset in each round: the state document turns looping on, so finding it true afterwards
        // proves that the rest of the state was applied despite the failed file.
        p.midiFilePlayer.loop = false;
        LogCapture log;
        // Built while no song is loaded, so hasSong() below would turn true only if the bad path
        // had been accepted.
        const auto state = stateWithPlayerFile (p, c.path);
        p.setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_TRUE (log.contains ("MidiFilePlayer: could not restore " + c.path + dash + c.ending)) << log.text();
        EXPECT_TRUE (p.midiFilePlayer.loop.load());
        EXPECT_FALSE (p.midiFilePlayer.hasSong());
    }
}

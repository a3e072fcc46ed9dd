// Loading and unloading the MIDI file player's song, and the player's speed that follows the
// metronome's tempo.

#include "engine/PluginProcessor.h"

#include "engine/Log.h"

bool AudioPluginAudioProcessor::loadMidiFile (const juce::String& path, juce::String& error)
{
    auto parsed = MidiFilePlayer::parseFile (juce::File (path));
    if (parsed.song == nullptr)
    {
        error = parsed.error;
        logMessage ("MidiFilePlayer: load failed " + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94 ")) + parsed.error);
        return false;
    }

    const auto& song = *parsed.song;
    // Copied out now because the song is moved into the player below, after which parsed no longer
    // owns it.
    const double fileBpm = song.fileBpm;
    const int fileNumerator = song.numerator;
    const int fileDenominator = song.denominator;

    midiFilePlayer.playing = false;
    midiFilePlayer.releaseAllRequest = true;
    // No block runs while the song is exchanged. The old song is freed only after processing
    // resumes, which keeps the suspended stretch short.
    suspendProcessing (true);
    auto previous = midiFilePlayer.setSong (std::move (parsed.song));
    suspendProcessing (false);
    previous.reset();
    playerFile.set (path);

    if (playerSyncMetronomeTempo.load())
    {
        // A file without a positive tempo leaves the metronome's tempo alone but still sets its
        // time signature.
        if (fileBpm > 0)
            metronome.bpm = juce::jlimit (20.0, 400.0, fileBpm);
        metronome.numerator = juce::jlimit (1, 16, fileNumerator);
        metronome.denominator = juce::jlimit (1, 32, fileDenominator);
    }
    syncPlayerTempoToMetronome();
    return true;
}

void AudioPluginAudioProcessor::clearMidiFile()
{
    midiFilePlayer.playing = false;
    midiFilePlayer.releaseAllRequest = true;
    suspendProcessing (true);
    // The same hand-over as in loadMidiFile, with no new song; the metronome and the tempo scale
    // keep their values.
    auto previous = midiFilePlayer.setSong (nullptr);
    suspendProcessing (false);
    previous.reset();
    playerFile.set ({});
}

void AudioPluginAudioProcessor::syncPlayerTempoToMetronome()
{
    const double songBpm = midiFilePlayer.songBpm;
    // Written as a negated comparison so that a nan tempo is refused along with zero, before the
    // division.
    if (! midiFilePlayer.hasSong() || ! (songBpm > 0))
        return;
    // A metronome at 90 over a song at 120 gives 0.75; at 300 the ratio of 2.5 is held to 2.
    midiFilePlayer.tempoScale = juce::jlimit (0.25, 2.0, metronome.bpm.load() / songBpm);
}

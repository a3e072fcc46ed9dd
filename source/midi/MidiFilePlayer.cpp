#include "midi/MidiFilePlayer.h"

void MidiFilePlayer::prepare (double rate)
{
    if (rate > 0)
        sampleRate = rate;
    heldCount = 0;
    sustainMask = 0;
}

void MidiFilePlayer::renderNextBlock (juce::MidiBuffer&, juce::MidiBuffer&, int)
{
    // With no song nothing is held, so a release request has nothing to release.
    releaseAllRequest.exchange (false);
    releaseExceptRequest.exchange (false);
}

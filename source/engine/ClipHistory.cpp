// The record ring that clips are cut from: kept only once something can ask for a clip.

#include "engine/PluginProcessor.h"

void AudioPluginAudioProcessor::startClipHistory()
{
    if (clipHistoryKept)
        return;
    clipHistoryKept = true;
    if (! prepared.load() || currentSampleRate <= 0.0)
        return; // the prepare step makes it

    auto fresh = AudioRing::allocate (currentSampleRate, clipHistorySeconds, 2 * juce::jmax (usedRecordTrackCount, 1));
    suspendProcessing (true); // no block may write the ring while it changes
    auto old = recordRing.swapStorage (std::move (fresh), currentSampleRate);
    suspendProcessing (false);
    old.data.reset(); // freed outside the suspended section
}

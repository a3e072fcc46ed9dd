// The record ring that clips are cut from: kept only once something can ask for a clip, and only
// as long as the clip the grab asks for, so that a 15 s clip of one track does not hold memory
// for a minute of four.

#include "engine/PluginProcessor.h"
#include "engine/Log.h"
#include "engine/RecordingSettingLimits.h"

#include <algorithm>
#include <cmath>

void AudioPluginAudioProcessor::startClipHistory()
{
    if (clipHistoryKept)
        return;
    clipHistoryKept = true;
    fitClipHistory(); // when not prepared yet, the prepare step makes it
}

int AudioPluginAudioProcessor::clipHistoryFrames (double rate, int channels) const
{
    const double seconds = harmolux::recordinglimits::clipSeconds (recClipSeconds);
    const auto wanted = (int64_t) std::ceil (seconds * juce::jmax (rate, 1.0));
    return (int) std::clamp<int64_t> (wanted, 1, maxClipHistorySamples / juce::jmax (channels, 1));
}

AudioRing::Storage AudioPluginAudioProcessor::makeClipHistory (double rate, int channels) const
{
    return AudioRing::allocateFrames (clipHistoryFrames (rate, channels), channels);
}

AudioRing::Storage AudioPluginAudioProcessor::swapClipHistory (AudioRing::Storage fresh, const std::vector<int>& sourceChannels,
                                                               const std::function<void()>& whileSuspended)
{
    if (recordRing.getFrames() > 0 && recordRing.getSampleRate() == currentSampleRate)
    {
        // What the history already holds stays. The bulk is copied while the audio thread goes on
        // writing, from frames a quarter of a second behind it, which it cannot come round to
        // meanwhile; only what it wrote during the copy is copied with processing suspended.
        return recordRing.swapKeepingNewest (std::move (fresh), (int64_t) (currentSampleRate / 4.0),
                                             [&] (bool stop)
                                             {
                                                 if (! stop && whileSuspended)
                                                     whileSuspended(); // swapped, no block runs yet
                                                 suspendProcessing (stop);
                                             },
                                             sourceChannels);
    }
    suspendProcessing (true); // no block may write the ring while it changes
    auto replaced = recordRing.swapStorage (std::move (fresh), currentSampleRate);
    if (whileSuspended)
        whileSuspended();
    suspendProcessing (false);
    return replaced;
}

void AudioPluginAudioProcessor::fitClipHistory()
{
    if (! clipHistoryKept || ! prepared.load() || currentSampleRate <= 0.0)
        return;
    const int channels = juce::jmax (recordRing.getChannels(), 2 * juce::jmax (usedRecordTrackCount, 1));
    const int frames = clipHistoryFrames (currentSampleRate, channels);
    if (recordRing.getFrames() == frames && recordRing.getChannels() == channels
        && recordRing.getSampleRate() == currentSampleRate)
        return;

    auto replaced = swapClipHistory (makeClipHistory (currentSampleRate, channels), {}, nullptr);
    replaced.data.reset(); // freed outside the suspended section
    logMessage ("Clip history: " + juce::String ((double) frames / currentSampleRate, 1) + " s of " + juce::String (channels)
                + " ch at " + juce::String (juce::roundToInt (currentSampleRate)) + " Hz ("
                + juce::String ((int64_t) frames * channels * (int64_t) sizeof (float) / 1000000) + " MB)");
}

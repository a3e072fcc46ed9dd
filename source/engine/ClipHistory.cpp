// The record ring that clips are cut from: kept only once something can ask for a clip, and only
// as long as the clip the grab asks for (and half a second the writer moves into while a grab
// reads), so that a 15 s clip of one track does not hold memory for a minute of four.

#include "engine/PluginProcessor.h"
#include "engine/Log.h"
#include "engine/RecordingSettingLimits.h"

#include <algorithm>
#include <cmath>

namespace
{
juce::String megabytes (int64_t bytes)
{
    return juce::String (bytes / 1000000) + " MB";
}
} // namespace

void AudioPluginAudioProcessor::startClipHistory()
{
    if (clipHistoryKept)
        return;
    clipHistoryKept = true;
    fitClipHistory (ClipHistoryFit::now); // when not prepared yet, the prepare step makes it
}

int AudioPluginAudioProcessor::clipHistorySpareFrames (double rate)
{
    return (int) std::ceil (clipHistorySpareSeconds * juce::jmax (rate, 1.0));
}

int AudioPluginAudioProcessor::clipHistoryFrames (double rate, int channels) const
{
    const double seconds = harmolux::recordinglimits::clipSeconds (recClipSeconds);
    const auto wanted = (int64_t) std::ceil (seconds * juce::jmax (rate, 1.0));
    const auto most = maxClipHistorySamples / juce::jmax (channels, 1) - clipHistorySpareFrames (rate);
    return (int) std::clamp<int64_t> (wanted, 1, juce::jmax<int64_t> (most, 1));
}

ClipHistoryPreparation::Shape AudioPluginAudioProcessor::clipHistoryShape (double rate, int channels) const
{
    return { rate, clipHistoryFrames (rate, channels), clipHistorySpareFrames (rate), juce::jmax (channels, 1) };
}

AudioRing::Storage AudioPluginAudioProcessor::makeClipHistory (double rate, int channels)
{
    const auto shape = clipHistoryShape (rate, channels);
    auto storage = clipHistoryPreparation.makeNow (shape);
    if (storage.data == nullptr)
        tellClipHistoryFailed (shape);
    return storage;
}

void AudioPluginAudioProcessor::tellClipHistoryFailed (const ClipHistoryPreparation::Shape& shape)
{
    const double rate = juce::jmax (shape.rate, 1.0);
    const bool held = recordRing.getFrames() > 0 && recordRing.getSampleRate() == shape.rate;
    const auto heldSeconds = juce::String ((double) recordRing.getReadableFrames() / rate, 1);
    logMessage ("Clip history: could not allocate " + megabytes (shape.bytes()) + " for "
                + juce::String ((double) shape.frames / rate, 1) + " s of " + juce::String (shape.channels) + " ch at "
                + juce::String (juce::roundToInt (rate)) + " Hz; "
                + (held ? "it keeps its " + heldSeconds + " s" : juce::String ("none is kept")));
    const auto seconds = juce::String (juce::roundToInt ((double) shape.frames / rate));
    clipHistoryNotice.set ("There is not enough free memory to keep " + seconds + " s of audio for clips ("
                        + megabytes (shape.bytes()) + "), so "
                        + (held ? "a grab still saves up to the last " + heldSeconds + " s" : juce::String ("no audio is kept for clips"))
                        + ". Close other programs and choose the clip length again, or choose a shorter one.");
}

bool AudioPluginAudioProcessor::takeClipHistoryNotice (juce::String& text)
{
    auto notice = clipHistoryNotice.exchange ({});
    if (notice.isEmpty())
        return false;
    text = notice;
    return true;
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

void AudioPluginAudioProcessor::fitClipHistory (ClipHistoryFit fit)
{
    if (! clipHistoryKept || ! prepared.load() || currentSampleRate <= 0.0)
        return;
    const int channels = juce::jmax (recordRing.getChannels(), 2 * juce::jmax (usedRecordTrackCount, 1));
    const auto shape = clipHistoryShape (currentSampleRate, channels);
    if (recordRing.getFrames() == shape.frames + shape.spare && recordRing.getReadableFrames() == shape.frames
        && recordRing.getChannels() == channels && recordRing.getSampleRate() == currentSampleRate)
    {
        clipHistoryPreparation.cancel(); // a length chosen and taken back: nothing more is made
        return;
    }

    // Hundreds of megabytes at high rates and long clips: made on a background thread (the next
    // frames take them), unless a grab needs the history now.
    const auto mode = fit == ClipHistoryFit::now     ? ClipHistoryPreparation::Mode::now
                      : fit == ClipHistoryFit::retry ? ClipHistoryPreparation::Mode::retry
                                                     : ClipHistoryPreparation::Mode::inBackground;
    auto made = clipHistoryPreparation.take (shape, mode);
    if (made.outcome == ClipHistoryPreparation::Outcome::failed)
        tellClipHistoryFailed (shape); // the history stays as it is
    if (made.outcome != ClipHistoryPreparation::Outcome::ready)
        return;

    auto replaced = swapClipHistory (std::move (made.storage), {}, nullptr);
    replaced.data.reset(); // freed outside the suspended section
    logMessage ("Clip history: " + juce::String ((double) shape.frames / currentSampleRate, 1) + " s of " + juce::String (channels)
                + " ch at " + juce::String (juce::roundToInt (currentSampleRate)) + " Hz (" + megabytes (shape.bytes()) + ")");
}

// The processor's external audio sources (desktop audio in slot 1, the audio input in slot 2),
// their failure notices, and the record tracks that the sources' routing asks for.

#include "engine/Log.h"
#include "engine/PluginProcessor.h"

namespace
{
constexpr int desktopSlot = SourceHub::desktopSlot, inputSlot = SourceHub::inputSlot;

juce::String quoted (const juce::String& s)
{
    return "\"" + s + "\"";
}
} // namespace

int readTrackMaskAttribute (const juce::XmlElement& element, const juce::String& name)
{
    if (! element.hasAttribute (name))
        return 1;
    return element.getIntAttribute (name) & 0xF;
}

//==============================================================================
void AudioPluginAudioProcessor::setInputDevice (const juce::String& name)
{
    inputDevice.set (name);
    if (inputTap.isOn())
        setAudioInputEnabled (true);
}

void AudioPluginAudioProcessor::setAudioInputEnabled (bool on)
{
    if (! on)
    {
        sourceHub.setSourceActive (inputSlot, false);
        inputTap.close();
        return;
    }
    if (! isStandalone())
        return; // the plug-in analyses its host's input bus instead
    // The device is opened on the tap's own thread; inputTapOpened hears how it went.
    if (! inputTap.onOpened)
        inputTap.onOpened = [this] (const InputMeterTap::Opened& outcome) { inputTapOpened (outcome); };
    inputTap.open (inputDevice.get());
}

void AudioPluginAudioProcessor::inputTapOpened (const InputMeterTap::Opened& outcome)
{
    const auto& name = outcome.requested;
    if (outcome.notListed)
        logMessage ("Audio input: " + quoted (name)
                    + " is not connected -- falling back to the system default for now (the saved choice is kept).");
    if (outcome.opened)
    {
        sourceHub.setSourceActive (inputSlot, true);
        if (outcome.notListed && outcome.name != name)
            setInputFallbackNotice (name, outcome.name);
        return;
    }

    const auto shownName = name.isEmpty() ? juce::String ("<system default>") : name;
    const auto outputName = outputDeviceName ? outputDeviceName() : juce::String();
    logMessage ("Audio input: could not open device " + quoted (shownName) + ": " + outcome.error
                + " [output device currently open: " + quoted (outputName) + "]");
    if (outputName.isNotEmpty() && outputName == name)
    {
        logMessage ("Audio input: that is the SAME device the synth is playing through. A duplex driver (ALSA) cannot "
                    "be opened twice in one process, so this is a device conflict, NOT a microphone permission "
                    "problem.");
        return;
    }
    raiseCaptureFailureNotice (1);
}

void AudioPluginAudioProcessor::setInputFallbackNotice (const juce::String& missingName, const juce::String& openedName)
{
    inputNotice.set (missingName + " isn't connected. Using "
                     + (openedName.isNotEmpty() ? openedName : juce::String ("the system default")));
    inputNoticePending = true;
}

bool AudioPluginAudioProcessor::takeInputNotice (juce::String& text)
{
    if (! inputNoticePending.exchange (false))
        return false;
    text = inputNotice.get();
    return true;
}

//==============================================================================
void AudioPluginAudioProcessor::setDesktopCaptureEnabled (bool on)
{
    if (! on)
    {
        sourceHub.setSourceActive (desktopSlot, false);
        if (desktopCapture != nullptr)
            desktopCapture->stop();
        desktopCaptureOn = false;
        return;
    }
    if (! isStandalone())
    {
        logMessage ("Desktop capture unavailable (not Standalone, or the OS backend reports unsupported).");
        return;
    }

    if (desktopCapture == nullptr)
        desktopCapture = createDesktopAudioCapture();
    if (desktopCapture == nullptr)
    {
        logMessage ("Desktop capture: backend could not be created.");
        return;
    }

    if (! desktopCapture->isRunning())
    {
        sourceHub.reset (desktopSlot);
        // The callbacks run on the capture thread: they touch only slot 1, the log and the
        // notice. The capture is stopped (and its thread joined) before the processor goes.
        const bool started = desktopCapture->start (
            [this] (const float* const* channels, int numChannels, int frames, double rate)
            { sourceHub.push (desktopSlot, channels, numChannels, frames, rate); },
            // A reopen (the default output changed, maybe its rate too) restarts the source:
            // the slot starts over instead of resampling on from the old rate's fill and drift.
            [this] (double, int) { sourceHub.reset (desktopSlot); },
            [this] (const juce::String& message)
            {
                logMessage ("Desktop capture failed: " + message);
                raiseCaptureFailureNotice (2);
            });
        if (! started)
        {
            desktopCaptureOn = false;
            sourceHub.setSourceActive (desktopSlot, false);
            logMessage ("Desktop capture: start() refused (permission denied, or no capturable output device).");
            raiseCaptureFailureNotice (2);
            return;
        }
    }
    desktopCaptureOn = true;
    sourceHub.setSourceActive (desktopSlot, true);
}

bool AudioPluginAudioProcessor::takeCaptureFailureNotice (int& code)
{
    const int old = captureFailureNotice.exchange (0);
    if (old == 0)
        return false;
    code = old;
    return true;
}

void AudioPluginAudioProcessor::raiseCaptureFailureNotice (int code)
{
    int expected = 0;
    captureFailureNotice.compare_exchange_strong (expected, code);
}

//==============================================================================
bool AudioPluginAudioProcessor::isAudioOrVideoTakeRunning() const
{
    return takeRecorder.isRunning() || (videoRecorder != nullptr && videoRecorder->isRecording());
}

juce::Array<int> AudioPluginAudioProcessor::getUsedRecordTracks() const
{
    juce::Array<int> tracks;
    const auto used = sourceHub.usedTrackMask();
    for (int t = 0; t < 4; ++t)
        if ((used >> t) & 1u)
            tracks.add (t);
    return tracks;
}

void AudioPluginAudioProcessor::updateRecordTracks()
{
    if (isAudioOrVideoTakeRunning())
    {
        recordTracksPending = true; // a take keeps its track layout
        return;
    }
    recordTracksPending = false;

    const auto list = getUsedRecordTracks();
    const int count = juce::jmax (list.size(), 1);
    std::array<int, 4> index {};
    for (int i = 0; i < list.size(); ++i)
        index[(size_t) i] = list[i];

    bool same = count == usedRecordTrackCount && list.size() == routedRecordTrackCount;
    for (int i = 0; same && i < count; ++i)
        same = index[(size_t) i] == recordTrackIndex[(size_t) i];
    if (same)
        return;

    const auto storeTracks = [&]
    {
        recordTrackIndex = index;
        usedRecordTrackCount = count;
        routedRecordTrackCount = list.size();
    };
    // Tracks that keep their channels (the first ones of the old list, fewer or as many) need
    // nothing moved: the channels after them are no longer written or read.
    bool keepsChannels = count <= usedRecordTrackCount;
    for (int i = 0; keepsChannels && i < count; ++i)
        keepsChannels = index[(size_t) i] == recordTrackIndex[(size_t) i];

    // Otherwise the clip history keeps its newest audio of every track still recorded, each
    // track's channels moved to where the track sits now (tracks are kept in ascending order); a
    // track new to it starts silent, one no longer routed is let go. The ring only grows.
    const bool remake = ! keepsChannels && clipHistoryKept && recordRing.getFrames() > 0 && currentSampleRate > 0;
    const int ringChannels = juce::jmax (recordRing.getChannels(), 2 * count);
    auto fresh = remake ? makeClipHistory (currentSampleRate, ringChannels) : AudioRing::Storage {};
    const bool rebuilt = fresh.data != nullptr;
    if (rebuilt)
    {
        std::vector<int> sourceChannels ((size_t) ringChannels, -1);
        for (int i = 0; i < count; ++i)
            for (int j = 0; j < juce::jlimit (1, 4, usedRecordTrackCount); ++j)
                if (recordTrackIndex[(size_t) j] == index[(size_t) i])
                {
                    sourceChannels[(size_t) (2 * i)] = 2 * j;
                    sourceChannels[(size_t) (2 * i + 1)] = 2 * j + 1;
                }
        // The tracks change with the storage, before the next block writes it.
        swapClipHistory (std::move (fresh), sourceChannels, storeTracks)
            .data.reset(); // the replaced storage is freed here, outside the suspended section
    }
    else
    {
        // A history that could not be made anew (no memory; the user is told) starts over.
        suspendProcessing (true); // no block may write the ring while it changes
        if (! keepsChannels)
            recordRing.clear();
        storeTracks();
        suspendProcessing (false);
    }

    juce::StringArray names;
    for (auto t : list)
        names.add ("T" + juce::String (t + 1));
    logMessage ("Record tracks: " + juce::String (count) + " active ("
                + (names.isEmpty() ? juce::String ("none routed") : names.joinIntoString (", ")) + "), ring "
                + juce::String (recordRing.getChannels()) + " ch" + (rebuilt ? " (reallocated)" : ""));
}

bool AudioPluginAudioProcessor::setSourceRecordTracks (int slot, int mask)
{
    if (isAudioOrVideoTakeRunning())
        return false;
    if (slot < 0 || slot >= SourceHub::numSlots)
        return true; // nothing to store
    const auto before = sourceHub.getTrackMask (slot);
    sourceHub.setTrackMask (slot, (uint32_t) (mask & 0xF));
    if (sourceHub.getTrackMask (slot) != before)
        updateRecordTracks();
    return true;
}

void AudioPluginAudioProcessor::applyPendingRecordTracks()
{
    if (recordTracksPending && ! isAudioOrVideoTakeRunning())
        updateRecordTracks();
}

void AudioPluginAudioProcessor::finishAudioTake()
{
    takeRecorder.stop();
    applyPendingRecordTracks();
}

#include "engine/PluginProcessor.h"

#include "engine/AppPaths.h"
#include "engine/CaptureDelay.h"
#include "engine/CrashHistory.h"
#include "engine/Log.h"
#include "services/HarmoluxAnalytics.h"

namespace
{
/** Resizes a work buffer only when its shape differs, so a restart at the same size keeps memory. */
void sizeWorkBuffer (juce::AudioBuffer<float>& buffer, int channels, int samples)
{
    if (buffer.getNumChannels() != channels || buffer.getNumSamples() != samples)
        buffer.setSize (channels, samples, false, true, false);
}

juce::String analyticsWrapperName (juce::AudioProcessor::WrapperType type)
{
    if (type == juce::AudioProcessor::wrapperType_Standalone)
        return "standalone";
    if (type == juce::AudioProcessor::wrapperType_AudioUnit)
        return "au";
    return juce::String (juce::AudioProcessor::getWrapperTypeDescription (type)).toLowerCase();
}
} // namespace

juce::AudioProcessor::BusesProperties AudioPluginAudioProcessor::makeBusesProperties()
{
    // One stereo output and no input bus, in every wrapper. The standalone program takes its
    // audio input through the input tap. JUCE 7's VST3 wrapper copies the channel map of every
    // declared input bus, enabled or not, on each block, which allocates and frees on the audio
    // thread; so the plug-in declares none, and the input stages find no input channels.
    return BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true);
}

AudioPluginAudioProcessor::AudioPluginAudioProcessor() : AudioProcessor (makeBusesProperties())
{
    partnerTrack = defaultPerformerTrack();
    studentTrackAccent = "ff3ddc8a";

    initLoggingOnce();
    logMessage ("--- Harmolux starting (format: " + getFormatName() + ") ---");
    checkPreviousCrash();

    externalInstrument.setUpScanner();

    hardwareMidiOut.onDeviceChanged = [this] (const juce::String& identifier) { hardwareMidiOutId.exchange (identifier); };
    // Every WAV take and clip begins with the recording settings as they are then.
    takeRecorder.settingsSource = [this]
    {
        const auto folder = recSaveDir.get();
        return TakeRecorder::Settings { juce::File::isAbsolutePath (folder) ? juce::File (folder) : juce::File(), recBitDepth,
                                        recClipSeconds };
    };

    loadPreferences();

    HarmoluxAnalytics::registerInstance (this, analyticsWrapperName (wrapperType));
}

AudioPluginAudioProcessor::~AudioPluginAudioProcessor()
{
    logMessage ("shutdown: processor teardown begin");

    // A host may delete the processor before its editor: the editor lets go of it while it exists.
    if (detachEditor != nullptr)
        detachEditor();
    if (auto* editor = getActiveEditor())
        editorBeingDeleted (editor);

    HarmoluxAnalytics::unregisterInstance (this);

    aliveToken->store (false);

    if (videoRecorder != nullptr)
    {
        logMessage ("shutdown: stopping video recorder");
        videoRecorder->stop();
    }

    {
        // A preparation still running (ffmpeg listing its encoders) is cut short.
        ShutdownStepTimer timer ("videoPreparation");
        videoPreparation.stop();
    }

    logMessage ("shutdown: auto-updater begin");
    autoUpdater.shutdown();
    logMessage ("shutdown: auto-updater done");

    deleteCrashMarker();

    logMessage ("shutdown: processor teardown body done (members destruct after this line)");

    // Members go in reverse order of declaration; the slow ones are timed as named steps.
    pendingPluginState.reset();
    liveOutput.reset();
    videoRecorder.reset();
    inputTap.shutdown(); // bounded: a device a stopped server holds is left behind
    desktopCapture.reset();
    {
        ShutdownStepTimer timer ("externalInstrument");
        externalInstrument.shutdown(); // ends a running scan and removes the hosted plug-in
    }
}

juce::String AudioPluginAudioProcessor::getFormatName() const
{
    if (wrapperType == wrapperType_Standalone)
        return "Standalone";
    return getWrapperTypeDescription (wrapperType);
}

int AudioPluginAudioProcessor::getLastVelocity (int note) const
{
    if (note < 0 || note > 127)
        return 100;
    return noteSummary.lastVelocity[(size_t) note].load (std::memory_order_relaxed);
}

bool AudioPluginAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (layouts.outputBuses.isEmpty())
        return false;
    const auto out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    const auto in = layouts.getMainInputChannelSet();
    return in == juce::AudioChannelSet::disabled() || in == juce::AudioChannelSet::mono()
        || in == juce::AudioChannelSet::stereo();
}

void AudioPluginAudioProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    panicKeepsKeyboardKeys = true;
    panicRequested = true;
    midiFilePlayer.releaseAllRequest = true;

    const bool desktopWasOn = desktopCaptureOn.load();
    const bool tapWasOn = inputTap.isOn(); // running, or still opening on its own thread
    if (desktopCapture != nullptr)
        desktopCapture->stop();
    desktopCaptureOn = false;
    inputTap.close(); // at once no block reaches the slot; the device closes on the tap's thread

    if (videoAudioActive.exchange (false))
        endVideoTakeForDeviceRestart();
    const bool videoTakeEnding = videoRecorder != nullptr && videoRecorder->isRecording();

    currentSampleRate = sampleRate;
    currentBlockSize = maximumBlockSize;

    analysisTap.setSampleRate (sampleRate);
    // Only the standalone program runs capture sources. The rings that record are made when
    // something will write them: the clip history once kept, the video ring by a take.
    sourceHub.prepare (sampleRate, maximumBlockSize, isStandalone());
    if (clipHistoryKept)
    {
        // A new rate keeps nothing of the old history; no block runs during the prepare step.
        const int channels = 2 * juce::jmax (usedRecordTrackCount, 1);
        recordRing.swapStorage (makeClipHistory (sampleRate, channels), sampleRate).data.reset();
    }
    if (! videoTakeEnding && videoRing.getFrames() > 0 && videoRing.getSampleRate() != sampleRate)
        videoRing.swapStorage ({}, sampleRate).data.reset(); // the next take makes it at the new rate
    if (videoPreparation.begun())
        prepareVideoRing(); // video takes were prepared: the next one's ring is made ahead again

    sizeWorkBuffer (inputCopy, 2, maximumBlockSize);
    sizeWorkBuffer (sourceMix, 2, maximumBlockSize);
    sizeWorkBuffer (metronomeBuffer, 2, maximumBlockSize);
    sizeWorkBuffer (appSource, 2, maximumBlockSize);
    sizeWorkBuffer (recordTracks, 8, maximumBlockSize);

    const int delaySize = captureDelayRingSize (sampleRate, maximumBlockSize);
    captureDelay.setSize (2, delaySize, false, false, false);
    captureDelay.clear();
    captureDelayMask = delaySize - 1;
    captureDelayWrite = 0;
    captureDelayLast = -1;

    metronome.prepare (sampleRate);
    outputLimiter.setSampleRate (sampleRate);
    outputLimiter.reset();
    midiFilePlayer.prepare (sampleRate);

    for (auto* b : { &playerMidi, &savedHostMidi, &silentMidi, &instrumentMidi, &sysExAside })
        b->ensureSize (midiReserveBytes);
    noteHandover.prepare (midiReserveBytes);
    partnerSent.fill (false);
    partnerDeferredOff.fill (false);
    partnerActive = false;

    silentInputs.prepare (sampleRate);

    // Both sources reopen at the new rate.
    if (desktopWasOn)
        setDesktopCaptureEnabled (true);
    if (tapWasOn)
        setAudioInputEnabled (true);

    keyboardSustainMidi.ensureSize (2048);

    synth.setCurrentPlaybackSampleRate (sampleRate);

    sampledInstrument.prepareToPlay (sampleRate, maximumBlockSize);
    applyInternalInstrument();
    offlineLoadWaitDue = true;

    externalInstrument.prepare (sampleRate, maximumBlockSize);
    hardwareMidiOut.prepare (sampleRate);

    prepared = true;
    restoreExternalInstrument();

    const auto outId = hardwareMidiOutId.get();
    const auto outName = hardwareMidiOutName.get();
    if (outId.isNotEmpty() || outName.isNotEmpty())
        hardwareMidiOut.selectDevice (outId, outName);
    if (hardwareMidiOutName.get().isEmpty() && hardwareMidiOut.isOpen())
        hardwareMidiOutName.set (hardwareMidiOut.getDeviceName());
}

void AudioPluginAudioProcessor::releaseResources()
{
    midiFilePlayer.playing = false;
    midiFilePlayer.prepare (currentSampleRate);
    externalInstrument.release();
    hardwareMidiOut.release();
    silentInputs.release();
}

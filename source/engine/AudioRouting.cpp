// The audio half of the callback: the chosen instrument renders, input passes through, the
// metronome clicks, and the source mix goes to the analysers, the record ring, the take writers
// and the video ring. Runs on the audio thread; nothing here allocates.

#include "engine/CaptureDelay.h"
#include "engine/Log.h"
#include "engine/PluginProcessor.h"

void AudioPluginAudioProcessor::renderInstrument (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& instrument,
                                                  int blockLength)
{
    buffer.clear();

    // New notes go to the chosen source; each held note stays with the instrument that started
    // it until its note-off and release, so a switch of source or instrument neither cuts nor
    // revives a note, and an outboard synthesiser gets its note-off too.
    using Instrument = NoteHandover::Instrument;
    const int source = soundSource.load();
    // An offline render must not depend on how fast the instrument loads: its first block
    // waits for a load that is still running, or for a choice a prepare on another thread
    // posted to the message thread (blocking is allowed when not in real time), before the
    // block's notes are given to an instrument.
    if (source == 0 && offlineLoadWaitDue && isNonRealtime())
    {
        offlineLoadWaitDue = false;
        const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + offlineLoadWaitMs;
        // Posted is cleared only once applying is set, and applying only once the load has
        // started: read in this order, a choice under way is never missed.
        const auto choiceUnderWay = [this] { return instrumentChoicePosted.load() || instrumentChoiceApplying.load(); };
        while (choiceUnderWay() && juce::Time::getMillisecondCounterHiRes() < giveUpAt)
            juce::Thread::sleep (2);
        const int waitLeftMs = juce::jmax (0, (int) (giveUpAt - juce::Time::getMillisecondCounterHiRes()));
        if (choiceUnderWay() || (sampledInstrument.isLoading() && ! sampledInstrument.waitForLoads (waitLeftMs)))
            logMessage ("Offline render: the sampled instrument did not load within "
                        + juce::String (offlineLoadWaitMs / 1000) + " s; the synthesiser plays until it does");
    }
    auto takesNotes = Instrument::none;
    if (source == 0)
        takesNotes = sampledInstrument.takesNotes (blockLength) ? Instrument::sampled : Instrument::synth;
    else if (source == 1)
        takesNotes = Instrument::external;
    else if (source == 2)
        takesNotes = Instrument::hardware;
    noteHandover.split (instrument, takesNotes);

    const double rate = currentSampleRate > 0.0 ? currentSampleRate : 48000.0;
    // The hosted plug-in first: it writes the block in place, the internal instruments add.
    const bool externalBusy = source == 1 || noteHandover.isEngaged (Instrument::external) || ! noteHandover.externalMidi.isEmpty();
    const double externalTail = externalBusy ? juce::jmax (externalInstrument.tailSeconds(), minimumHostedTailSeconds) : 0.0;
    if (keepsRinging (externalBusy, externalTail * rate, externalRingFrames, blockLength))
        externalInstrument.renderBlock (buffer, noteHandover.externalMidi);

    for (const auto event : noteHandover.hardwareMidi)
        hardwareMidiOut.queueMessage (event.data, event.numBytes);

    // The internal instruments render on while their engines still sound, however long that
    // is: a one-shot sample ignores its note-off and a release-triggered one starts at it, so no
    // tail worked out ahead can tell when they end, and one cut short here would be frozen and
    // heard again when the internal source is chosen next.
    const bool internalBusy = source == 0 || noteHandover.isEngaged (Instrument::synth) || noteHandover.isEngaged (Instrument::sampled)
                           || ! noteHandover.synthMidi.isEmpty() || ! noteHandover.sampledMidi.isEmpty();
    if (internalBusy || synth.sounds() || sampledInstrument.sounds())
        renderInternalInstrument (buffer, blockLength);
}

bool AudioPluginAudioProcessor::keepsRinging (bool busy, double tailFrames, int64_t& framesLeft, int blockLength)
{
    // An instrument that is not chosen renders on while it holds a note or a pedal, and then for
    // its tail (as long as it was when the instrument was last busy), so its releases end as they
    // would have.
    if (busy)
    {
        framesLeft = (int64_t) std::ceil (tailFrames);
        return true;
    }
    if (framesLeft <= 0)
        return false;
    framesLeft -= blockLength;
    return true;
}

double AudioPluginAudioProcessor::internalTailSeconds() const
{
    return juce::jmax ((double) VorlaSynth::releaseSeconds, sampledInstrument.tailSeconds());
}

int AudioPluginAudioProcessor::appSourceDelayFrames() const
{
    if (! sourceHub.anyExternalSourceActive())
        return 0;
    CaptureDelayInputs in;
    in.sampleRate = currentSampleRate;
    in.blockSize = currentBlockSize;
    in.captureSyncMs = captureSyncMs.load();
    in.inputTapRunning = inputTap.isRunning();
    in.inputTapSampleRate = inputTap.getSampleRate();
    in.inputTapLatencySamples = inputTap.getInputLatencySamples();
    in.desktopCaptureOn = desktopCaptureOn.load();
    in.delayRingMask = captureDelayMask;
    return captureDelayFrames (in);
}

void AudioPluginAudioProcessor::renderInternalInstrument (juce::AudioBuffer<float>& buffer, int blockLength)
{
    // The synthesiser goes first: the sampled instrument's limiter then keeps their sum within
    // full scale.
    synth.render (buffer, noteHandover.synthMidi, 0, blockLength);
    sampledInstrument.render (buffer, noteHandover.sampledMidi, synth.level);
}

void AudioPluginAudioProcessor::routeAudio (juce::AudioBuffer<float>& buffer, int blockLength)
{
    const int outputChannels = buffer.getNumChannels();
    const int inputChannels = getTotalNumInputChannels();
    const int mixLength = juce::jmin (blockLength, sourceMix.getNumSamples());
    const int inputLength = juce::jmin (blockLength, inputCopy.getNumSamples());

    // Input pass-through: only for a build that declares an input bus (none does today; see makeBusesProperties).
    if (inputChannels > 0 && inputLength > 0 && passInputToOutput.load())
        for (int ch = 0; ch < outputChannels; ++ch)
            buffer.addFrom (ch, 0, inputCopy, juce::jmin (ch, inputChannels - 1), 0, inputLength);

    // Metronome.
    const MidiFilePlayer::TransportInfo transport = playerSyncMetronomeTempo.load() ? midiFilePlayer.getTransportInfo()
                                                                                    : MidiFilePlayer::TransportInfo {};
    metronome.renderBlock (metronomeBuffer, isStandalone() ? nullptr : getPlayHead(), mixLength, transport);

    // The app source: what the analysers and recorders take of the instrument.
    if (mixLength > 0)
        appSource.clear (0, mixLength);
    auto& slot0 = sourceHub.slots[SourceHub::appSlot];
    if (slot0.active.load (std::memory_order_relaxed))
    {
        const bool fromInput = analysisSource.load() == 1 && inputChannels > 0;
        const auto& source = fromInput ? inputCopy : buffer;
        const int sourceChannels = fromInput ? juce::jmin (inputChannels, inputCopy.getNumChannels()) : outputChannels;
        const int n = juce::jmin (mixLength, fromInput ? inputLength : blockLength);
        const float gain = slot0.gain.load (std::memory_order_relaxed);
        for (int ch = 0; ch < 2; ++ch)
            if (sourceChannels > 0 && n > 0)
                appSource.addFrom (ch, 0, source, juce::jmin (ch, sourceChannels - 1), 0, n, gain);
    }

    const bool clickAudible = metronome.audible.load();
    if (metronome.inCapture.load() && mixLength > 0)
        for (int ch = 0; ch < 2; ++ch)
            appSource.addFrom (ch, 0, metronomeBuffer, ch, 0, mixLength);

    // JUCE's clear() skips a buffer marked clear and marks it clear only when it covers it whole.
    sourceMix.clear (0, mixLength);

    // Capture delay: keeps the app source in step with captured sources.
    const int delay = appSourceDelayFrames();

    if (delay > 0)
    {
        if (delay != captureDelayLast)
        {
            if (! captureDelay.hasBeenCleared())
                captureDelay.clear();
            captureDelayLast = delay;
        }
        for (int ch = 0; ch < 2; ++ch)
        {
            float* ring = captureDelay.getWritePointer (ch);
            const float* in = appSource.getReadPointer (ch);
            float* out = sourceMix.getWritePointer (ch);
            for (int i = 0; i < mixLength; ++i)
            {
                ring[(captureDelayWrite + i) & captureDelayMask] = in[i];
                out[i] = ring[(captureDelayWrite + i - delay) & captureDelayMask];
            }
        }
        captureDelayWrite = (captureDelayWrite + mixLength) & captureDelayMask;
    }
    else if (mixLength > 0 && ! appSource.hasBeenCleared())
    {
        for (int ch = 0; ch < 2; ++ch)
            sourceMix.addFrom (ch, 0, appSource, ch, 0, mixLength);
    }

    // Record tracks of the app source.
    recordTracks.clear (0, mixLength);
    const uint32_t trackMask = slot0.trackMask.load (std::memory_order_relaxed);
    if (! sourceMix.hasBeenCleared())
        for (int t = 0; t < 4; ++t)
            if ((trackMask >> t) & 1u)
                for (int ch = 0; ch < 2; ++ch)
                    recordTracks.addFrom (2 * t + ch, 0, sourceMix, ch, 0, mixLength);

    sourceHub.mixInto (sourceMix, &recordTracks, mixLength);

    if (clickAudible && mixLength > 0)
    {
        for (int ch = 0; ch < outputChannels; ++ch)
            buffer.addFrom (ch, 0, metronomeBuffer, juce::jmin (ch, metronomeBuffer.getNumChannels() - 1), 0, mixLength);
        outputLimiter.process (buffer, 0, mixLength);
    }

    // Analysis tap.
    if (sourceMix.getNumChannels() > 0 && mixLength > 0)
        analysisTap.write (sourceMix.getArrayOfReadPointers(), juce::jmin (2, sourceMix.getNumChannels()), mixLength);

    // Recordings.
    const int usedTracks = juce::jlimit (1, 4, usedRecordTrackCount);
    std::array<const float*, 8> channelList {};
    for (int i = 0; i < usedTracks; ++i)
    {
        const int track = juce::jlimit (0, 3, recordTrackIndex[(size_t) i]);
        channelList[(size_t) (2 * i)] = recordTracks.getReadPointer (2 * track);
        channelList[(size_t) (2 * i + 1)] = recordTracks.getReadPointer (2 * track + 1);
    }
    recordRing.write (channelList.data(), 2 * usedTracks, mixLength);
    takeRecorder.pushBlock (channelList.data(), 2 * usedTracks, mixLength);
    if (videoAudioActive.load())
        videoRing.write (channelList.data(), 2 * usedTracks, mixLength);
}

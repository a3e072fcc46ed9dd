// Opening the options: every control is filled from where its setting lives (processor, process-
// wide values, canvas, device manager) without notification, so filling never writes a setting
// back; then the window. Also the three rows that change while the window is open: the lesson,
// the live output and the audio sources.

#include "canvas/WidgetCanvas.h"
#include "capture/LiveOutput.h"
#include "editor/PluginEditor.h"
#include "editor/RecordingState.h"
#include "editor/StandaloneHooks.h"
#include "engine/PluginProcessor.h"
#include "engine/SourceHub.h"
#include "fx/GpuFx.h"
#include "look/Fonts.h"
#include "midi/MidiPorts.h"
#include "services/HarmoluxAnalytics.h"
#include "theory/NoteNames.h"

namespace
{
juce::AudioDeviceManager* openerDeviceManager()
{
    return standaloneDevicesForEditor();
}

/** Every input device name of every device type, without duplicates or empty names. */
juce::StringArray openerInputNames (juce::AudioDeviceManager* devices)
{
    juce::StringArray names;
    if (devices == nullptr)
        return names;
    for (auto* type : devices->getAvailableDeviceTypes())
    {
        if (type == nullptr)
            continue;
        for (const auto& name : type->getDeviceNames (true))
            if (name.isNotEmpty())
                names.addIfNotAlreadyThere (name);
    }
    return names;
}
} // namespace

bool AudioPluginAudioProcessorEditor::fillAlphaCodecsIfKnown()
{
    auto& p = processor;
    if (optionsPanel == nullptr || ! p.videoServices.alphaCodecsKnown())
        return false;
    optionsPanel->setAlphaCodecs (p.videoAlpha, p.getEffectiveAlphaCodec(), p.videoServices.alphaCodecs());
    return true;
}

void AudioPluginAudioProcessorEditor::tickAlphaCodecs()
{
    if (alphaCodecsAwaited && fillAlphaCodecsIfKnown())
        alphaCodecsAwaited = false;
}

void AudioPluginAudioProcessorEditor::refreshOptionsPanel()
{
    if (optionsPanel == nullptr)
        return;
    auto& panel = *optionsPanel;
    auto& p = processor;
    const bool standalone = p.isStandalone();

    // Look.
    {
        std::vector<juce::uint32> saved (p.savedAccents.begin(), p.savedAccents.end());
        if (saved.size() > 12)
            saved.resize (12);
        panel.setCustomColours (saved);
    }
    // May put an unsaved solid accent first among the saved colours: the one allowed call back.
    panel.setAppearance (p.themeMode, p.accentColour, currentAccentPaint());
    panel.setSavedGradients (p.userGradients);
    panel.setBackdropColour (p.canvasBgColour);
    // The switch shows what the window really does once it is configured, not what was asked.
    panel.setTransparency (windowConfigured ? transparentApplied : p.canvasTransparent, standalone);
    liveOutputStatusText();
    panel.setImageBrowsePath (p.imageBrowsePath.get());
    updateLessonStatus();
    panel.hearPartnerSwitch.setOn (p.hearLessonPartner.load(), false);
    panel.setLessonPartnerColour (p.studentTrackAccent);
    panel.setBackdropPicture (p.canvasBgImage, p.canvasBgFit, p.canvasBgDim);
    panel.setGlow (p.glowEnabled, p.glowAmount);
    panel.setGpuState (p.gpuEffects, gpuFxDeviceAvailable(), gpuFxDisabledForSession(), p.particles);
    panel.setFrameRateMode (p.frameRate);
    panel.setParticleStyle (p.particleStyle);
    panel.setMeterColourMap (p.vizColorMap);
    panel.setInterfaceFont (p.globalFont.isNotEmpty() ? p.globalFont : sansFamilyName());

    // Devices.
    {
        juce::StringArray names, identifiers;
        for (const auto& device : MidiPorts::current().getOutputs())
            if (device.name.isNotEmpty())
            {
                names.add (device.name);
                identifiers.add (device.identifier);
            }
        panel.setMidiOutputs (names, identifiers, p.hardwareMidiOutId.get());
    }

    // Chords.
    panel.setDetectionSwitches (p.sustainEnabled.load(), p.holdLastChord, p.holdLabelOnly, p.holdFadeHeld, p.keepBassNote);
    panel.setWidgetFont (noteFontSetting.isNotEmpty() ? noteFontSetting : monoFamilyName());
    panel.setNoteNaming (p.noteNames);
    panel.setChordSpelling (noteNamingScheme(), p.globalKeyIndex.load());
    panel.setChordDefinitions (p.chordDefinitions);
    panel.setUiSize (uiSize);
    panel.setGutter (canvas != nullptr ? canvas->gutter : 0);

    // Audio output, inputs and the device manager the panel listens to.
    // The output choice shows the pinned device (empty: the system default), as chosen.
    panel.setCurrentOutputDevice (p.audioOutputDevicePin);
    auto* devices = openerDeviceManager();
    if (devices != panel.deviceManager)
        panel.setDeviceManager (devices);
    panel.refreshAudioOutputs();
    panel.refreshMidiInputs();

    // Video.
    panel.setVideoAvailable (standalone && p.videoServices.captureSupported());
    alphaCodecsAwaited = false;
    if (! fillAlphaCodecsIfKnown())
    {
        // Listing them runs ffmpeg, which the window does not wait for: until the shared answer
        // comes (the tick looks for it) the page shows no alpha codecs.
        panel.setAlphaCodecs (p.videoAlpha, p.videoAlphaCodec, {});
        alphaCodecsAwaited = true;
        p.prepareVideoTakes();
    }
    panel.setVideoSettings (p.videoRes, p.videoFps, p.videoFormat, p.getVideoSaveDir().getFullPathName());
    panel.setVideoLimits (p.videoMaxSizeMB, p.videoTargetSeconds);
    panel.setVideoRecording (videoTakeRunning (p));
    panel.setCaptureSync (p.captureSyncMs.load());

    // Metronome and player.
    panel.setMetronome (&p.metronome, ! standalone);
    panel.setFollowMidiFile (p.playerSyncMetronomeTempo.load());

    audioSourcesText();
    panel.setAudioInputs (openerInputNames (devices), p.inputDevice.get());

    // Audio recording, with what the takes told while the window was closed.
    panel.setAudioRecording (p.takeRecorder.isRunning());
    panel.setClipSettings ((int) p.recClipSeconds, p.recBitDepth, p.recSaveDir.get());
    panel.setCopyToClipboard (p.copyRecordingToClipboard);
    if (! optionsRecording.lastTake.isEmpty())
        panel.setLastTake (juce::File (optionsRecording.lastTake[0]), optionsRecording.lastTakeExtraFiles);
    if (optionsRecording.lastVideo.isNotEmpty())
        panel.setLastVideo (juce::File (optionsRecording.lastVideo));

    panel.setStatusBar (p.statusBarVisible, p.statusBarItem);
    panel.setShareUsageData (HarmoluxAnalytics::isUsageSharing(), HarmoluxAnalytics::serviceConfigured());
    panel.setUpdateStatus (p.autoUpdater.canCheck(), updateAvailable);
    panel.setUpdateNote (p.autoUpdater.availabilityNote());
    panel.resized();
}

//==============================================================================
void AudioPluginAudioProcessorEditor::updateLessonStatus()
{
    refreshLessonStatus();
}

void AudioPluginAudioProcessorEditor::liveOutputStatusText()
{
    if (optionsPanel == nullptr)
        return;
    auto& p = processor;
    const bool available = p.videoServices.captureSupported() && p.isStandalone();
    const int mode = juce::jlimit (0, 2, p.syphonAlphaMode);
    const juce::String product ("Harmolux");
    juce::StringArray senders;
    if (mode == 0 || mode == 2)
        senders.add ("\"" + product + "\"");
    if (mode == 1 || mode == 2)
        senders.add ("\"" + product + " Premultiplied\"");
    const auto names = senders.joinIntoString (" + ");

    juce::String line;
    const auto* output = p.liveOutput.get();
    if (! available)
        line = "Not available in this build.";
    else if (liveOutputError.isNotEmpty())
        line = liveOutputError;
    else if (output == nullptr || ! output->isRunning())
        line = "Off.";
    else if (! output->hasPublished())
        line = "Starting - capturing, server not announced yet.";
    else if (! output->reportsConnections())
        line = "Publishing as " + names + ".";
    else if (output->isConnected())
        line = "Publishing as " + names + " - connected.";
    else
        line = "Publishing as " + names + " - waiting for an app to connect.";

    optionsPanel->setLiveOutput (p.syphonEnabled, available, mode, line);
}

void AudioPluginAudioProcessorEditor::audioSourcesText()
{
    if (optionsPanel == nullptr)
        return;
    auto& p = processor;
    auto& slots = p.sourceHub.slots;
    const bool recording = p.takeRecorder.isRunning() || videoTakeRunning (p);

    auto row = [&] (const char* name, int slot)
    {
        AudioSourceRow r;
        r.name = name;
        r.sourceId = slot;
        r.enabled = slots[(size_t) slot].active.load();
        r.available = true;
        r.gain = slots[(size_t) slot].gain.load();
        r.tracks = slots[(size_t) slot].trackMask.load() & 15u;
        r.tracksLocked = recording;
        return r;
    };
    std::vector<AudioSourceRow> rows;
    rows.push_back (row ("App audio (synth)", SourceHub::appSlot));
    rows.push_back (row ("Desktop audio", SourceHub::desktopSlot));
    auto input = row ("Microphone / audio input", SourceHub::inputSlot);
    input.hasOption = true;
    input.option = p.inputMono;
    rows.push_back (input);
    optionsPanel->setAudioSources (rows);

    std::vector<int> tracks;
    for (auto t : p.getUsedRecordTracks())
        tracks.push_back (t);
    optionsPanel->setRecordTracks (tracks);
}

// The options panel's hooks for the Audio recording and Video & streaming pages: the take
// buttons, the clip, the take settings and the folders takes are saved to. The settings live in
// the processor and travel in its state; a value no control offers is brought into range first.

#include "editor/PluginEditor.h"

#include "editor/RecordingState.h"
#include "engine/Log.h"
#include "engine/PluginProcessor.h"
#include "engine/RecordingSettingLimits.h"
#include "services/DesktopOpen.h"
#include "services/HarmoluxAnalytics.h"

namespace limits = harmolux::recordinglimits;

// Each hook captures this editor, so clearOptionsRecordingHooks has to empty every hook assigned
// here; one added to this list needs its line there too.
void AudioPluginAudioProcessorEditor::installOptionsRecordingHooks (OptionsPanel& panel)
{
    panel.onRecordAudio = [this] { toggleAudioTakeFromOptions(); };
    // This hook and onClipSaved work as a pair: grabbing the clip leaves the reason for an empty
    // result in clipProblem, and clipSavedFromOptions reads it when it is handed an empty list.
    panel.getClipFiles = [this] { return grabClipForOptions(); };
    panel.onClipSaved = [this] (juce::Array<juce::File> files) { clipSavedFromOptions (files); };
    panel.onCopyToClipboardChanged = [this] (bool on) { processor.copyRecordingToClipboard = on; };
    panel.onClipLengthChanged = [this] (int seconds)
    {
        processor.recClipSeconds = limits::clipSeconds (seconds);
        // Made in the background (hundreds of megabytes at high rates); a length there was no
        // memory for before is tried again, as the user chose it anew.
        processor.fitClipHistory (AudioPluginAudioProcessor::ClipHistoryFit::retry);
    };
    panel.onBitDepthChanged = [this] (int bits) { processor.recBitDepth = limits::bitDepth (bits); };
    panel.onChooseAudioFolder = [this] { chooseTakeFolder (false); };
    panel.onRevealAudioFolder = [this] { revealTakeFolder (false); };

    panel.onRecordVideo = [this]
    {
        // Only a start can be refused while the output reopens; a running take is stopped without
        // asking.
        if (videoTakeRunning (processor))
            processor.stopVideoTake();
        else if (! refuseTakeDuringOutputReopen())
            startVideoTake();
        // The state is read again after the attempt instead of being assumed, so a refused or
        // failed start leaves the button showing that no take runs.
        RecordingNews news; // the panel's button and status follow
        news.videoRecording = videoTakeRunning (processor) ? 1 : 0;
        tellOptionsAboutRecording (news);
        statusBar.setRecording (anyRecordingActive (processor));
    };
    panel.onVideoResolutionChanged = [this] (int index) { processor.videoRes = limits::videoResolution (index); };
    panel.onVideoFpsChanged = [this] (int fps) { processor.videoFps = limits::videoFps (fps); };
    panel.onVideoFormatChanged = [this] (int format) { processor.videoFormat = limits::videoFormat (format); };
    panel.onVideoAlphaChanged = [this] (bool on) { processor.videoAlpha = on; };
    // Which codecs count as valid depends on the list the video services report, so that list is
    // passed along with the choice.
    panel.onVideoAlphaCodecChanged = [this] (int codec)
    { processor.videoAlphaCodec = limits::alphaCodec (codec, processor.videoServices.alphaCodecs()); };
    // A negative size is stored as 0, so -5 becomes 0 while 700 stays 700.
    panel.onVideoMaxSizeChanged = [this] (int megabytes) { processor.videoMaxSizeMB = juce::jmax (0, megabytes); };
    // Everything below 2 is stored as 1: 0 and -3 both become 1, and 2 stays 2.
    panel.onVideoTargetLengthChanged = [this] (int seconds) { processor.videoTargetSeconds = seconds < 2 ? 1 : seconds; };
    panel.onCaptureSyncChanged = [this] (int ms) { processor.captureSyncMs = limits::captureSyncMs (ms); };
    panel.onChooseVideoFolder = [this] { chooseTakeFolder (true); };
    panel.onRevealVideoFolder = [this] { revealTakeFolder (true); };
}

// Mirrors installOptionsRecordingHooks line by line, so the panel keeps no callback that captured
// this editor.
void AudioPluginAudioProcessorEditor::clearOptionsRecordingHooks (OptionsPanel& panel)
{
    panel.onRecordAudio = nullptr;
    panel.getClipFiles = nullptr;
    panel.onClipSaved = nullptr;
    panel.onCopyToClipboardChanged = nullptr;
    panel.onClipLengthChanged = nullptr;
    panel.onBitDepthChanged = nullptr;
    panel.onChooseAudioFolder = nullptr;
    panel.onRevealAudioFolder = nullptr;
    panel.onRecordVideo = nullptr;
    panel.onVideoResolutionChanged = nullptr;
    panel.onVideoFpsChanged = nullptr;
    panel.onVideoFormatChanged = nullptr;
    panel.onVideoAlphaChanged = nullptr;
    panel.onVideoAlphaCodecChanged = nullptr;
    panel.onVideoMaxSizeChanged = nullptr;
    panel.onVideoTargetLengthChanged = nullptr;
    panel.onCaptureSyncChanged = nullptr;
    panel.onChooseVideoFolder = nullptr;
    panel.onRevealVideoFolder = nullptr;
    // A chooser still open answers nobody.
    folderChooser.reset();
}

//==============================================================================
void AudioPluginAudioProcessorEditor::toggleAudioTakeFromOptions()
{
    // The refusal lets the call through while a recording is active, so a take that is already
    // running can still be stopped during a reopen.
    if (processorReleased || refuseTakeDuringOutputReopen())
        return;
    auto& p = processor;
    // Taken before anything changes, because the end of the method compares it with the new state
    // to tell a finished take from a started one.
    const bool wasRunning = p.takeRecorder.isRunning();
    if (wasRunning)
    {
        p.finishAudioTake(); // stops, then applies a track change that waited for the take
    }
    else
    {
        p.takeRecorder.stop();
        // Keeps the loop on the first four entries of recordTrackIndex and records at least one
        // track: a count of 0 gives 1, and 6 gives 4.
        const int count = juce::jlimit (1, 4, p.usedRecordTrackCount);
        juce::Array<int> tracks;
        for (int i = 0; i < count; ++i)
            tracks.add (p.recordTrackIndex[(size_t) i]);
        // A rate of 0 (no device running) refuses the take like a folder that can't be written.
        if (p.currentSampleRate > 0.0 && p.takeRecorder.start (p.currentSampleRate, tracks, count))
            HarmoluxAnalytics::trackProperty ("recording_started", "format", "audio");
        else
            reportTakeStartFailure();
    }

    // Asked of the recorder instead of negating wasRunning, since a start that failed leaves it
    // stopped.
    const bool running = p.takeRecorder.isRunning();
    RecordingNews news; // the panel's button and status follow
    news.audioRecording = running ? 1 : 0;
    tellOptionsAboutRecording (news);
    statusBar.setRecording (anyRecordingActive (p));

    // Results are shown only for a take this press ended; a start, or a start that failed, has no
    // files to show.
    if (wasRunning && ! running)
    {
        juce::StringArray files;
        for (const auto& f : p.takeRecorder.lastTakeFiles()) // copied under the recorder's lock
            files.add (f.getFullPathName());
        showTakeResult (files, 0);
    }
}

// Returns the clip's files, or an empty array with the reason left in clipProblem for
// clipSavedFromOptions.
juce::Array<juce::File> AudioPluginAudioProcessorEditor::grabClipForOptions()
{
    // Cleared first, so a reason from an earlier failed grab can't be reported for this one.
    clipProblem.clear();
    const auto files = grabClipFiles();
    if (! files.isEmpty())
        return files;

    // The recorder writes nothing without a rate or without audio in the ring; otherwise the
    // files could not be written.
    const auto& ring = processor.recordRing;
    // The order matters: a missing rate is named before an empty ring, and a write failure is
    // concluded only once both are ruled out. Written as a negated comparison, the test also
    // catches a rate that is not a number.
    if (! (ring.getSampleRate() > 0.0))
        clipProblem = "no audio device is running";
    else if (ring.getFrames() <= 0 || ring.getTotalFrames() <= 0)
        clipProblem = "nothing has been recorded yet";
    else
        clipProblem = "the clip could not be written to " + audioTakeFolder().getFullPathName();
    return files;
}

void AudioPluginAudioProcessorEditor::clipSavedFromOptions (const juce::Array<juce::File>& files)
{
    // An empty list means that no clip was saved. The reason comes from the grab just before, with
    // a general text if none was left, and nothing is revealed.
    if (files.isEmpty())
    {
        const auto reason = clipProblem.isNotEmpty() ? clipProblem : juce::String ("nothing has been recorded yet");
        logMessage ("Grab clip from the options: nothing saved - " + reason);
        showProblem ("No clip saved - " + reason, 4000);
        return;
    }
    juce::StringArray paths;
    for (const auto& f : files)
        paths.add (f.getFullPathName());
    showTakeResult (paths, 0);

    // All paths go into the take result, but the file manager is opened for the first file only,
    // so a clip of several files opens it once.
    const auto& first = files.getReference (0);
    if (first.existsAsFile())
    {
        juce::String problem;
        if (! harmolux::revealInFileManager (first, problem))
        {
            logMessage ("Reveal clip failed: " + problem);
            showProblem ("Could not show the clip: " + problem, 4000);
        }
    }
}

//==============================================================================
juce::File AudioPluginAudioProcessorEditor::takeFolder (bool video) const
{
    // The one place that picks between the two folders; choosing, keeping and revealing all ask
    // here and so agree on where takes go.
    return video ? processor.getVideoSaveDir() : audioTakeFolder();
}

void AudioPluginAudioProcessorEditor::chooseTakeFolder (bool video)
{
    // One chooser at a time: a new one replaces the one still open.
    folderChooser.reset();
    // Held in a member because launchAsync returns at once: a local chooser would be destroyed,
    // and its dialog with it, before the user could answer.
    folderChooser = std::make_unique<juce::FileChooser> (video ? "Choose video folder" : "Choose recordings folder",
                                                         takeFolder (video), juce::String());
    // The answer may come after the editor is gone. The safe pointer is null by then, so the
    // callback does nothing, where a captured this would dangle.
    juce::Component::SafePointer<AudioPluginAudioProcessorEditor> safe (this);
    folderChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                                [safe, video] (const juce::FileChooser& chooser)
                                {
                                    // A cancelled dialog yields an empty file with an empty path,
                                    // and the folder then stays as it was.
                                    const auto chosen = chooser.getResult();
                                    if (safe != nullptr && chosen.getFullPathName().isNotEmpty())
                                        safe->applyChosenTakeFolder (video, chosen);
                                });
}

// Stores the folder and returns true, or leaves the setting alone and returns false. A folder that
// doesn't exist yet is created here; a path that names an ordinary file fails, as no directory can
// be made there.
bool AudioPluginAudioProcessorEditor::applyChosenTakeFolder (bool video, const juce::File& folder)
{
    // A folder takes could never be written to would only fail at the next take: keep the old one.
    const bool usable = folder.isDirectory() ? folder.hasWriteAccess()
                                             : (folder.createDirectory().wasOk() && folder.isDirectory());
    if (! usable)
    {
        // Nothing has been stored at this point, so takeFolder still gives the old folder that the
        // message names.
        const auto kept = takeFolder (video).getFullPathName();
        logMessage ("Options: cannot save takes to " + folder.getFullPathName() + " - it cannot be written; keeping " + kept);
        showProblem ("Can't save to " + folder.getFullPathName() + " - it can't be written. Still saving to " + kept + ".", 6000);
        return false;
    }

    auto& p = processor;
    if (video)
        p.videoSaveDir.set (folder.getFullPathName());
    else
        p.recSaveDir.set (folder.getFullPathName());
    // The panel may have closed while the dialog was open. Its setters take a whole group of
    // values, so the unchanged ones are sent again along with the new folder.
    if (optionsPanel != nullptr)
    {
        if (video)
            optionsPanel->setVideoSettings (p.videoRes, p.videoFps, p.videoFormat, p.getVideoSaveDir().getFullPathName());
        else
            optionsPanel->setClipSettings (juce::roundToInt (p.recClipSeconds), p.recBitDepth, folder.getFullPathName());
    }
    return true;
}

// Creates a missing folder before showing it, so the button also works before the first take.
// Success returns early; both failures leave their reason in problem and share the report at the
// end.
void AudioPluginAudioProcessorEditor::revealTakeFolder (bool video)
{
    const auto folder = takeFolder (video);
    juce::String problem;
    if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
        problem = "the folder could not be created";
    else if (harmolux::revealInFileManager (folder, problem))
        return;
    logMessage ("Reveal " + folder.getFullPathName() + " failed: " + problem);
    showProblem ("Could not show the folder: " + problem, 4000);
}

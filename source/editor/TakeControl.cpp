// Starting and stopping takes from the editor (Ctrl+R, the status bar's record button) and
// telling the user where a finished take went. The recorders belong to the processor; this
// decides from the record format what to start or stop and reports the outcome.

#include "editor/PluginEditor.h"

#include "capture/Clipboard.h"
#include "capture/WindowCapture.h"
#include "editor/RecordingState.h"
#include "engine/Log.h"
#include "engine/PluginProcessor.h"
#include "services/HarmoluxAnalytics.h"

namespace
{
juce::Array<int> takeTrackIds (const AudioPluginAudioProcessor& p, int& count)
{
    count = juce::jlimit (1, 4, p.usedRecordTrackCount);
    juce::Array<int> ids;
    for (int i = 0; i < count; ++i)
        ids.add (p.recordTrackIndex[(size_t) i]);
    return ids;
}

juce::String takeKindName (int kind)
{
    if (kind == 1)
        return "Video";
    if (kind == 2)
        return "MIDI";
    return "Audio";
}
} // namespace

int AudioPluginAudioProcessorEditor::takeFormat() const
{
    const int format = processor.recordFormat;
    if (format == 2)
        return 2;
    if (format == 1 && processor.isStandalone())
        return 1;
    return 0;
}

juce::File AudioPluginAudioProcessorEditor::audioTakeFolder() const
{
    const auto saved = processor.recSaveDir.get();
    if (saved.isNotEmpty() && juce::File::isAbsolutePath (saved))
        return juce::File (saved);
    return recordingsFolder();
}

void AudioPluginAudioProcessorEditor::tellOptionsAboutRecording (const RecordingNews& news)
{
    // The latest of each is kept for the next opening; an existing panel shows it at once.
    if (news.audioRecording >= 0)
        optionsRecording.audioRecording = news.audioRecording;
    if (news.videoRecording >= 0)
        optionsRecording.videoRecording = news.videoRecording;
    if (! news.lastTake.isEmpty())
    {
        optionsRecording.lastTake = news.lastTake;
        optionsRecording.lastTakeExtraFiles = news.lastTakeExtraFiles;
    }
    if (news.lastVideo.isNotEmpty())
        optionsRecording.lastVideo = news.lastVideo;
    if (news.note.isNotEmpty())
    {
        optionsRecording.note = news.note;
        optionsRecording.noteIsError = news.noteIsError;
    }

    if (optionsPanel == nullptr)
        return;
    auto& panel = *optionsPanel;
    if (news.audioRecording >= 0)
        panel.setAudioRecording (news.audioRecording == 1);
    if (news.videoRecording >= 0)
        panel.setVideoRecording (news.videoRecording == 1);
    if (! news.lastTake.isEmpty())
        panel.setLastTake (juce::File (news.lastTake[0]), news.lastTakeExtraFiles);
    if (news.lastVideo.isNotEmpty())
        panel.setLastVideo (juce::File (news.lastVideo));
    if (news.note.isNotEmpty())
        panel.setRecordingNote (news.note, news.noteIsError);
}

//==============================================================================
void AudioPluginAudioProcessorEditor::toggleRecording()
{
    if (processorReleased || refuseTakeDuringOutputReopen())
        return;
    const double startedMs = recordingClockMs();
    const int format = takeFormat();
    auto& p = processor;

    if (format == 1)
    {
        // The recorder outlives its first take: what counts is whether a take runs now.
        if (videoTakeRunning (p))
            p.stopVideoTake();
        else
            startVideoTake();
        RecordingNews news;
        news.videoRecording = videoTakeRunning (p) ? 1 : 0;
        tellOptionsAboutRecording (news);
    }
    else if (format == 2)
    {
        auto& recorder = p.performanceRecorder;
        if (recorder.isRecording())
        {
            const auto result = recorder.saveTake();
            if (result.file.getFullPathName().isNotEmpty() && result.file.existsAsFile())
            {
                logMessage ("MIDI take saved: " + result.file.getFileName());
                showTakeResultForFile (result.file.getFullPathName(), 2);
            }
            else if (result.writeProblem.isNotEmpty())
            {
                // Not an empty take: it is kept, and the next stop writes it.
                const auto text = "Could not save the MIDI take - " + result.writeProblem + ". Check the save folder in Settings.";
                logMessage (text);
                statusBar.showMessage (text);
                showProblem (text, 6000);
            }
            else
            {
                const bool playerOnly = p.midiFilePlayer.playing.load() && ! p.playerInMidiTakes.load();
                if (playerOnly)
                    logMessage ("MIDI take empty -- nothing saved (MIDI file playback is not recorded)");
                const juce::String notice = playerOnly
                                                ? "Nothing recorded - MIDI file playback isn't recorded, only what you play"
                                                : "Nothing recorded - no MIDI notes were played during the take";
                statusBar.showMessage (notice);
                if (focusApplied)
                    showNote (notice, 3000);
            }
        }
        else
        {
            p.midiLogClock = 0;
            if (const auto saved = p.recSaveDir.get(); saved.isNotEmpty() && juce::File::isAbsolutePath (saved))
                recorder.setSaveFolder (juce::File (saved));
            const double bpm = p.metronome.bpm.load();
            const int numerator = p.metronome.numerator.load(), denominator = p.metronome.denominator.load();
            recorder.startTake (bpm > 0.0 ? bpm : 120.0, p.currentSampleRate > 0.0 ? p.currentSampleRate : 48000.0,
                                numerator < 1 ? 4 : numerator, denominator < 1 ? 4 : denominator);
            HarmoluxAnalytics::trackProperty ("recording_started", "format", "midi");
        }
    }
    else if (p.takeRecorder.isRunning())
    {
        p.finishAudioTake();
        const bool stillRunning = p.takeRecorder.isRunning();
        RecordingNews news;
        news.audioRecording = stillRunning ? 1 : 0;
        tellOptionsAboutRecording (news);
        if (! stillRunning)
        {
            juce::StringArray files;
            for (const auto& f : p.takeRecorder.lastTakeFiles())
                files.add (f.getFullPathName());
            showTakeResult (files, 0);
        }
    }
    else
    {
        int count = 1;
        const auto tracks = takeTrackIds (p, count);
        if (p.takeRecorder.start (p.currentSampleRate, tracks, count))
            HarmoluxAnalytics::trackProperty ("recording_started", "format", "audio");
        else
            reportTakeStartFailure();
        RecordingNews news;
        news.audioRecording = p.takeRecorder.isRunning() ? 1 : 0;
        tellOptionsAboutRecording (news);
    }

    statusBar.setRecording (anyRecordingActive (p));

    if (const double took = recordingClockMs() - startedMs; took > 50.0)
        logMessage ("toggleRecording BLOCKED the message thread for " + juce::String (took, 1) + " ms (format "
                    + juce::String (p.recordFormat) + ")");
}

void AudioPluginAudioProcessorEditor::showTakeResult (const juce::StringArray& files, int kind)
{
    juce::StringArray existing;
    for (const auto& path : files)
        if (path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile())
            existing.add (path);
    if (existing.isEmpty())
        return;

    const int extra = existing.size() - 1;
    statusBar.showSavedMessage (existing[0], extra);

    RecordingNews news;
    if (kind == 1)
    {
        news.lastVideo = existing[0];
    }
    else
    {
        news.lastTake = existing;
        news.lastTakeExtraFiles = extra;
    }
    tellOptionsAboutRecording (news);

    if (! processor.copyRecordingToClipboard)
        return;
    const bool copied = copyTakeToClipboard != nullptr ? copyTakeToClipboard (existing) : copyFilesToClipboard (existing);
    if (! copied)
    {
        logMessage ("Clipboard: failed to copy " + existing[0]);
        return;
    }
    showMessage (takeKindName (kind) + " copied to clipboard"
                     + (existing.size() >= 2 ? " (" + juce::String (existing.size()) + " stems)" : juce::String()),
                 3000);
}

void AudioPluginAudioProcessorEditor::showTakeResultForFile (const juce::String& file, int kind)
{
    showTakeResult (juce::StringArray (file), kind);
}

void AudioPluginAudioProcessorEditor::reportTakeStartFailure()
{
    const auto folder = audioTakeFolder();
    const juce::int64 free = freeBytesOnVolume != nullptr ? juce::jmax ((juce::int64) 0, freeBytesOnVolume (folder)) : 0;
    const double gigabytes = (double) free / 1.0e9;
    const juce::String text = free >= 1 && free < 1000000000
                                  ? "Not enough disk space to record: only " + juce::String (gigabytes, 1)
                                        + " GB free. Free up space to start recording."
                                  : juce::String ("Could not start recording - the audio file could not be created. "
                                                  "Check the save folder in Settings.");
    logMessage ("Audio take refused: could not open the recording files in " + folder.getFullPathName() + " ("
                + juce::String (gigabytes, 2) + " GB free).");
    showProblem (text, 6000);
}

bool AudioPluginAudioProcessorEditor::startVideoTake()
{
    auto* top = getTopLevelComponent();
    auto* peer = top != nullptr ? top->getPeer() : nullptr;
    if (! processor.startVideoTake (peer, windowChromeHeight()))
        return false;
    HarmoluxAnalytics::track ("video_recording_started");
    if (processor.isAlphaVideoEnabled() && ! processor.canvasTransparent)
    {
        const juce::String hint (juce::CharPointer_UTF8 ("turn on Theme \xe2\x86\x92 Backdrop \xe2\x86\x92 Transparent background"));
        showNote (juce::String (juce::CharPointer_UTF8 ("Alpha take, but the canvas is opaque \xe2\x80\x94 ")) + hint, 6000);
        logMessage ("Video: alpha take started over an OPAQUE canvas (" + hint
                    + juce::String (juce::CharPointer_UTF8 (") \xe2\x80\x94 its alpha plane will be entirely opaque.")));
    }
    return true;
}

void AudioPluginAudioProcessorEditor::prepareFirstVideoPicture()
{
    // A running take keeps its buffers for the next one, which reuses them at the same size.
    if (! processor.isStandalone() || videoTakeRunning (processor))
        return;
    int width = 0, height = 0;
    auto* top = getTopLevelComponent();
    if (processor.getRecordFormat() == 1 && top != nullptr && top->getPeer() != nullptr)
    {
        const auto geometry = windowCaptureGeometry (*top, windowChromeHeight(), 0);
        if (! geometry.tooSmall)
        {
            width = geometry.width;
            height = geometry.height;
        }
    }
    processor.prepareVideoPicture (width, height);
}

juce::Array<juce::File> AudioPluginAudioProcessorEditor::grabClipFiles()
{
    int count = 1;
    const auto tracks = takeTrackIds (processor, count);
    // The history is sized for the clip length at the editor's ticks, in the background; a
    // length set since (the options, a preset, the host) would cut the clip short with a false
    // "holds no more", so it is sized now.
    processor.fitClipHistory (AudioPluginAudioProcessor::ClipHistoryFit::now);
    if (juce::String notice; processor.takeClipHistoryNotice (notice))
        showProblem (notice, 8000);
    const auto files = processor.takeRecorder.saveClip (processor.recClipSeconds, tracks, count);
    // A clip shorter than the grab promised says so: a limit of the history is a problem, a
    // history not yet filled is news.
    if (const auto clip = processor.takeRecorder.lastClipLength(); ! files.isEmpty() && clip.shortfallNotice().isNotEmpty())
    {
        logMessage ("Grab clip: " + clip.shortfallNotice());
        if (clip.cutByHistory())
            showProblem (clip.shortfallNotice(), 6000);
        else
            showNote (clip.shortfallNotice(), 4000);
    }
    return files;
}

//==============================================================================
void AudioPluginAudioProcessorEditor::tickTakeRouting()
{
    // A record-track change made during a take waits for its end.
    const bool recording = anyRecordingActive (processor);
    if (recording == routingRecordingSeen)
        return;
    routingRecordingSeen = recording;
    if (! recording)
        processor.applyPendingRecordTracks();
}

void AudioPluginAudioProcessorEditor::tickVideoTake()
{
    // The take counts as running until the recorder has reported its end (the file is known then).
    const bool video = videoTakeRunning (processor) || processor.videoAudioActive.load();
    if (video != videoTakeSeen)
    {
        if (video)
        {
            gapWatch.takeStarted();
            videoFileBeforeTake = processor.getLastVideoFile();
        }
        else
        {
            logMessage (gapWatch.takeSummary());
        }
        RecordingNews news;
        news.videoRecording = video ? 1 : 0;
        tellOptionsAboutRecording (news);

        if (! video && ! processor.videoNoticePending.load())
        {
            // A take that saved nothing leaves the previous take's file as the last one.
            if (const auto file = processor.getLastVideoFile(); file.isNotEmpty() && file != videoFileBeforeTake)
                showTakeResultForFile (file, 1);
            // A take shorter than the time it ran says so, in the status bar and the options.
            if (const auto note = processor.takeVideoTakeNote(); note.isNotEmpty())
            {
                statusBar.showMessage (note);
                RecordingNews shorter;
                shorter.note = note;
                shorter.noteIsError = true; // frames were lost: a problem, not a result
                tellOptionsAboutRecording (shorter);
                showProblem (note, 6000);
            }
            if (processor.consumeSizeLimitStop())
            {
                const auto note = "Stopped at the " + juce::String (processor.videoMaxSizeMB) + " MB size limit";
                RecordingNews limit;
                limit.note = note;
                tellOptionsAboutRecording (limit);
                showNote (note, 3000);
            }
        }
        videoTakeSeen = video;
    }

    // A stopped take's file is made whole before its notice: a finish that lasts says how far it is.
    const float finishing = video && ! videoTakeRunning (processor) && processor.videoRecorder != nullptr
                                ? processor.videoRecorder->finishingProgress()
                                : -1.0f;
    if (finishing < 0.0f)
    {
        videoFinishSeenAt = 0.0;
        videoFinishPercentShown = -1;
    }
    else if (const auto now = juce::Time::getMillisecondCounterHiRes(); videoFinishSeenAt <= 0.0)
    {
        videoFinishSeenAt = now;
    }
    else if (const int percent = (int) (finishing * 100.0f); now - videoFinishSeenAt >= 1000.0 && percent != videoFinishPercentShown)
    {
        videoFinishPercentShown = percent;
        statusBar.showMessage ("Finishing the video file: " + juce::String (percent) + " %");
    }

    // A failed take's notice, once.
    if (juce::String text; processor.takeVideoNotice (text))
    {
        RecordingNews news;
        news.note = text;
        news.noteIsError = true;
        tellOptionsAboutRecording (news);
        showProblem (text, 6000);
    }
}

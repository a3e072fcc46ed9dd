// The editor's side of the status bar: building it from the processor's settings, answering its
// callbacks, feeding it every tick, and letting go of it before the processor goes.

#include "editor/PluginEditor.h"

#include "canvas/WidgetCanvas.h"
#include "engine/Log.h"
#include "engine/PluginProcessor.h"
#include "look/FramePacing.h"

namespace
{
bool anyTakeRunning (const AudioPluginAudioProcessor& p)
{
    return p.takeRecorder.isRunning() || p.performanceRecorder.recording.load()
           || (p.videoRecorder != nullptr && p.videoRecorder->isRecording());
}
} // namespace

void AudioPluginAudioProcessorEditor::buildStatusBar()
{
    statusBar.attachMetronome (&processor.metronome);
    statusBar.attachPlayer (&processor.midiFilePlayer);
    statusBar.setPlayerHasSong (processor.midiFilePlayer.hasSong());
    statusBar.setVideoAvailable (processor.isStandalone());
    for (int i = 0; i < StatusBar::numItems; ++i)
        statusBar.setItemVisible (i, processor.statusBarItem[(size_t) i]);
    statusBar.setSustain (processor.sustainEnabled.load());
    statusBar.setNamingScheme (juce::jlimit (0, 2, processor.noteNames));
    statusBar.setKeyIndex (processor.globalKeyIndex.load());
    lastClipSeconds = (int) processor.recClipSeconds;
    statusBar.setClipSeconds (lastClipSeconds);
    statusBar.setRecordFormat (processor.getRecordFormat());
    // Video is the saved choice: its first take's slow preparation starts now, not at the click.
    if (processor.getRecordFormat() == 1)
        processor.prepareVideoTakes();
    statusBar.setRecording (anyTakeRunning (processor));
    lastNoteMessageCount = processor.noteOnCounter.load();
    lastMetroBpm = processor.metronome.bpm.load();

    statusBar.onRecordClicked = [this] { toggleRecording(); };
    statusBar.onRecordFormatChosen = [this] (int format)
    {
        if (anyTakeRunning (processor))
        {
            showNote ("Stop the recording before changing its format");
            return;
        }
        processor.recordFormat = juce::jlimit (0, 2, format);
        processor.savePreferences();
        statusBar.setRecordFormat (processor.getRecordFormat());
        if (processor.getRecordFormat() == 1)
            processor.prepareVideoTakes();
    };
    statusBar.grabClip = [this] { return grabClipFiles(); };
    statusBar.onClipSaved = [this] (juce::Array<juce::File> files)
    {
        // Reported like a take; unlike the options panel's grab, no file manager opens.
        juce::StringArray paths;
        for (const auto& f : files)
            paths.add (f.getFullPathName());
        showTakeResult (paths, 0);
    };
    statusBar.onSustainToggled = [this] (bool on)
    {
        processor.sustainEnabled = on;
        statusBar.setSustain (on);
        // An open options panel shows the same state (its switch does not call back).
        if (optionsPanel != nullptr)
            optionsPanel->setDetectionSwitches (on, processor.holdLastChord, processor.holdLabelOnly, processor.holdFadeHeld,
                                                processor.keepBassNote);
        if (canvas != nullptr)
            canvas->repaint();
    };
    statusBar.onKeyChosen = [this] (int key) { setGlobalKey (key); };
    addChildComponent (statusBar);
}

void AudioPluginAudioProcessorEditor::releaseStatusBar()
{
    statusBar.onRecordClicked = nullptr;
    statusBar.onRecordFormatChosen = nullptr;
    statusBar.grabClip = nullptr;
    statusBar.onClipSaved = nullptr;
    statusBar.onSustainToggled = nullptr;
    statusBar.onKeyChosen = nullptr;
    // The metronome and transport bars read the processor's engine and player when the tick polls them.
    statusBar.detachEngines();
}

void AudioPluginAudioProcessorEditor::tickStatusBar()
{
    // Fed every tick; each setter does nothing unless its value changed.
    const bool recording = anyTakeRunning (processor);
    statusBar.setRecording (recording);
    statusBar.setRecordFormat (processor.getRecordFormat());
    if (recording)
    {
        if (recordStartMs <= 0.0)
            recordStartMs = juce::Time::getMillisecondCounterHiRes();
        statusBar.setRecordElapsed ((int) ((juce::Time::getMillisecondCounterHiRes() - recordStartMs) / 1000.0));
    }
    else
    {
        recordStartMs = 0.0;
    }
    statusBar.setSustain (processor.sustainEnabled.load());
    if (const int clip = (int) processor.recClipSeconds; clip != lastClipSeconds)
    {
        lastClipSeconds = clip;
        statusBar.setClipSeconds (clip);
    }
    if (const auto count = processor.noteOnCounter.load(); count != lastNoteMessageCount)
    {
        lastNoteMessageCount = count;
        midiLightFrames = 9.0;
    }
    else if (midiLightFrames > 0.0)
    {
        midiLightFrames -= frameDeltaScale();
    }
    statusBar.setMidiActivity (midiLightFrames > 0.0);
    statusBar.setPlayerHasSong (processor.midiFilePlayer.hasSong());
    statusBar.updateProgress();

    // A tempo changed on the metronome (the bar, a tap, a loaded state) re-scales the file player.
    if (const double bpm = processor.metronome.bpm.load(); ! juce::approximatelyEqual (bpm, lastMetroBpm))
    {
        lastMetroBpm = bpm;
        processor.syncPlayerTempoToMetronome();
    }
}

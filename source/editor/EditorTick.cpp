// The editor's tick: one frame of work, paced by FramePacer (the vertical blank or the 16.667 ms
// timer grid).

#include "editor/PluginEditor.h"

#include "canvas/WidgetCanvas.h"
#include "fx/CacheKey.h"
#include "look/FramePacing.h"
#include "editor/RecordingState.h"
#include "editor/StandaloneHooks.h"
#include "editor/WindowEventPump.h"
#include "engine/Log.h"
#include "engine/PluginProcessor.h"
#include "midi/PerformerTrack.h"
#include "theory/ChordShapeTable.h"
#include "theory/MusicSnapshot.h"
#include "widgets/music/PianoRollWidget.h"
#include "services/HarmoluxAnalytics.h"


void AudioPluginAudioProcessorEditor::tick()
{
    frameStats.tickStarted();
    // Before anything reads the notes: a change after this point wakes a rest that begins now.
    noteWakeGenerationSeen = processor.noteWake.generation();

    // Window events already read off the display connection (a close request among them) are
    // dispatched now rather than when the next event happens to arrive. The window gaining the
    // focus while a control inside it already has it (focused before the window manager's focus
    // event arrived) makes JUCE hand the focus to the window or editor itself: it goes back to
    // that control, so the on-screen keyboard keeps playing from the computer keys.
    {
        juce::Component::SafePointer<juce::Component> focusedBefore (juce::Component::getCurrentlyFocusedComponent());
        deliverQueuedWindowEvents();
        auto* focusedNow = juce::Component::getCurrentlyFocusedComponent();
        if (focusedBefore != nullptr && focusedNow != nullptr && focusedNow != focusedBefore.getComponent()
            && focusedNow->isParentOf (focusedBefore.getComponent()) && isParentOf (focusedBefore.getComponent())
            && focusedBefore->isShowing() && focusedBefore->getWantsKeyboardFocus())
            focusedBefore->grabKeyboardFocus();
    }

    // 1. Frame time.
    pacer.beginFrame();

    // 2. Sleep and stall gaps: the notes are released and the devices decided anew.
    if (const auto gap = gapWatch.step (juce::Time::currentTimeMillis(), videoTakeSeen); gap > 0)
        resumeAfterGap (gap);

    tickWindowConfigure();  // 3
    tickTransparency();     // 4
    tickLiveOutput();       // 5
    if (backdrop != nullptr) // 6
        backdrop->setBaseColour (canvasBackgroundColour());
    syncFocusMode();        // 7
    tickStandaloneDevices(); // 8
    tickDueLayoutSave();    // 9
    tickPeriodicStateSave(); // 10

    // 11. Hide the standalone window's "Options" button until that has worked once.
    if (processor.isStandalone() && ! optionsButtonHidden && standaloneHideOptionsHook != nullptr)
        optionsButtonHidden = standaloneHideOptionsHook (getTopLevelComponent());

    // 12. MIDI inputs, about once a second.
    if (processor.isStandalone() && everyFrames (midiCheckFrames, 60.0))
        reconcileMidiInputs();

    tickKeyboardFocus();    // 13
    tickCaptureStatistics(); // 14
    tickCanvas();           // 15
    tickRecordingAndNotices(); // 16, 20, 21
    prepareFirstVideoPicture();
    tickAlphaCodecs();
    tickStatusBar();        // 17, 19

    // The transport and metronome bars (status bar, options page, strip widget) read their
    // engines here, every other frame, instead of waking the program with timers of their own.
    if (everyFrames (barPollFrames, 2.0))
    {
        MetronomeBar::pollAll();
        TransportBar::pollAll();
    }

    // 22. A capture that failed for want of permission.
    if (int code = 0; ! promptDialog.isVisible() && processor.takeCaptureFailureNotice (code))
        showPermissionPrompt (code);
    sendStartupEvents();    // 24: once per process
    tickMusic();            // 25 .. 32

    pacer.frameSettled (frameWasStill());
    frameStats.tickEnded();
}

void AudioPluginAudioProcessorEditor::tickWindowConfigure()
{
    if (! windowConfigured || resizeTrackerArmed)
        return;
    if (afterFrames (configureFrames, 30.0))
    {
        windowConfigure();
        armResizeTracker();
    }
    else if (configureFrames > 120.0)
    {
        logMessage ("Window configure never ran; arming the resize tracker anyway.");
        armResizeTracker();
    }
}

void AudioPluginAudioProcessorEditor::tickTransparency()
{
    if (! windowConfigured || ! resizeTrackerArmed || videoTakeRunning (processor)
        || processor.canvasTransparent == transparentApplied)
        return;
    if (! pacer.inVBlankTick)
    {
        applyTransparencyChange();
        return;
    }
    // Re-creating the window inside the vertical-blank callback would pull the attachment out
    // from under itself: apply it on the next turn of the message loop.
    if (transparencyApplyPosted)
        return;
    transparencyApplyPosted = true;
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<AudioPluginAudioProcessorEditor> (this)]
                                     {
                                         if (safe == nullptr)
                                             return;
                                         safe->transparencyApplyPosted = false;
                                         safe->applyTransparencyChange();
                                     });
}

void AudioPluginAudioProcessorEditor::tickStandaloneDevices()
{
    if (! processor.isStandalone())
        return;
    // While a fresh output opens on the worker the device manager's output is left alone: only
    // the watchdog looks on (it counts an open that hangs as a failed attempt).
    auto* devices = standaloneDevicesForEditor();
    if (audioOutput.poll (devices))
    {
        audioOutput.watch (devices);
        return;
    }

    // The pinned audio output: on the first tick, then about once a second (never mid-take, nor
    // while the watchdog's attempts reopen a stopped one off this thread).
    const bool first = ! standaloneTicked;
    standaloneTicked = true;
    if ((everyFrames (outputCheckFrames, 60.0) || first) && ! anyRecordingActive (processor) && ! audioOutput.isSetAside())
        if (openAudioOutput())
            refreshSourceControls();
    if (first)
        logAudioOutputStatus();
    if (! audioOutput.isSetAside())
        noteAudioOutputState(); // the audio button's swatch, and "No audio output could be opened" once per streak without one
    // Audio callback watchdog: an output whose callback has stopped is reopened on the worker
    // thread, a bounded number of times per episode (see OutputWatchdog); one that only runs
    // late or slow is left alone.
    audioOutput.watch (devices);
}

void AudioPluginAudioProcessorEditor::tickCaptureStatistics()
{
    auto& hub = processor.sourceHub;
    if (! everyFrames (statsFrames, 3600.0) || ! hub.anyExternalSourceActive())
        return;
    for (int slot = 1; slot < SourceHub::numSlots; ++slot)
        if (hub.isSourceActive (slot))
        {
            const auto st = hub.getStats (slot);
            logMessage ("Capture source " + juce::String (slot) + ": underruns=" + juce::String (st.underruns)
                        + " trims=" + juce::String (st.trims) + " overruns=" + juce::String (st.overruns)
                        + " cushion=" + juce::String (st.cushion) + " fill=" + juce::String (st.fill)
                        + " drift=" + juce::String (st.driftPpm, 1) + "ppm");
        }
}

void AudioPluginAudioProcessorEditor::tickDueLayoutSave()
{
    if (layoutSaveDue == 0 || juce::Time::getMillisecondCounter() < layoutSaveDue)
        return;
    layoutSaveDue = 0;
    if (canvas != nullptr)
        canvas->saveLayoutFile();
}

void AudioPluginAudioProcessorEditor::tickPeriodicStateSave()
{
    if (! resizeTrackerArmed)
        return;
    autosaveFrames += frameDeltaScale();
    if (autosaveFrames < 120.0)
        return;
    const double frames = autosaveFrames;
    autosaveFrames = 0.0;
    if (! processor.isStandalone() || standaloneSaveHook == nullptr)
        return;
    if (stateSaveGate.due (frames, StateSaveGate::lastMousePressMs()))
        saveStandaloneStateIfChanged();
}

void AudioPluginAudioProcessorEditor::saveStandaloneStateIfChanged()
{
    if (! processor.isStandalone() || standaloneSaveHook == nullptr)
        return;
    ++stateSerialisations;
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    juce::String deviceState;
    if (auto* devices = standaloneDevicesForEditor())
        if (auto xml = devices->createStateXml())
            deviceState = xml->toString();
    if (state == lastSavedState && deviceState == lastSavedDeviceState)
        return;
    lastSavedState = state;
    lastSavedDeviceState = deviceState;
    standaloneSaveHook();
}

void AudioPluginAudioProcessorEditor::tickKeyboardFocus()
{
    if (! juce::Process::isForegroundProcess() || juce::Component::getCurrentlyFocusedComponent() != nullptr || ! isShowing())
        return;
    if (auto* window = dynamic_cast<juce::TopLevelWindow*> (getTopLevelComponent()))
        if (window->isActiveWindow())
            grabKeyboardFocus();
}

void AudioPluginAudioProcessorEditor::tickCanvas()
{
    if (canvas == nullptr)
        return;
    canvas->pitchBend = juce::jlimit (-8192, 8191, (int) processor.noteSummary.pitchBend.load());
    canvas->modWheel = juce::jlimit (0, 127, (int) processor.noteSummary.modWheel.load());
    // Particles follow the preference while the editor runs; switching them off empties the layer.
    canvas->particleLayer.followPreference (processor.particles);
    canvas->tick();
    // 18. The falling rolls ask the file player to start early enough for a full fall.
    processor.midiFilePlayer.leadInSeconds.store (PianoRollWidget::largestLeadIn (*canvas));
}

void AudioPluginAudioProcessorEditor::tickRecordingAndNotices()
{
    const bool recording = anyRecordingActive (processor);
    if (recording != recordingSeen)
    {
        recordingSeen = recording;
        if (focusApplied)
            recordOverlay.showBadge (recording);
    }
    tickTakeRouting();
    tickVideoTake();
    // The clip history follows the clip length, however it was set (the options, a preset, the
    // host restoring a state).
    processor.fitClipHistory();
    if (juce::String notice; processor.takeClipHistoryNotice (notice))
        showProblem (notice, 8000);
}

void AudioPluginAudioProcessorEditor::tickMusic()
{
    auto* track = defaultPerformerTrack();
    const auto& notes = processor.noteSummary;
    uint64_t inputs = emptyKey;
    auto mix = [&inputs] (uint64_t v) { inputs = mixIntoKey (inputs, v); };
    for (const auto& word : notes.heldMask)
        mix (word.load (std::memory_order_relaxed));
    for (const auto& word : notes.soundingMask)
        mix (word.load (std::memory_order_relaxed));
    mix ((uint64_t) notes.pedalDown.load() | (uint64_t) (uint32_t) processor.heldKeyCount.load() << 1);
    mix (track != nullptr ? (uint64_t) track->changes.load() << 1 | 1u : 0u);
    mix ((uint64_t) holdGeneration() << 2 | (isHoldLastChord() ? 1u : 0u) | (isKeepBassNote() ? 2u : 0u));
    mix ((uint64_t) (uint32_t) chordDefinitionsGeneration());
    mix ((uint64_t) (uint32_t) processor.midiFilePlayer.generation.load()); // a seek restarts the rolls' trails

    // The notes are drawn at this frame, however late a busy message thread lets it come: a video
    // take's picture of them counts from the block in which they sounded.
    const auto notesChangedAt = notes.notesChangedAt.load (std::memory_order_relaxed);
    if (notesChangedAt != notesChangeSeen)
    {
        notesChangeSeen = notesChangedAt;
        if (processor.videoRecorder != nullptr)
            processor.videoRecorder->noteChangeMadeAt (notesChangedAt);
    }

    music.runIfChanged (inputs, [this]
    {
        MusicStep::Frame frame;
        frame.sounding = processor.getSoundingNotes();
        frame.held = processor.getHeldNotes();
        frame.pedal = processor.noteSummary.pedalDown.load();
        frame.playerCounter = processor.midiFilePlayer.generation.load();
        frame.keysDown = processor.heldKeyCount.load();
        frame.nowMs = juce::Time::getMillisecondCounterHiRes();
        return frame;
    }, track);
}

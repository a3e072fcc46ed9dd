// When the editor's frames may rest, and what wakes them. A still window at 60 Hz costs the
// message thread a wake and a tick every frame for nothing: once nothing on screen can change,
// the pacer stops the fast clock and keeps a slow tick for what must be polled. What can change
// the picture wakes the frames: a paint of the window (paintOverChildren), mouse or key input in
// it, and a change of the notes, pedal, bend or wheel made by the audio thread or on a widget's
// own MIDI input, which reaches the message loop through the processor's NoteStateWake.

#include "editor/PluginEditor.h"

#include "canvas/WidgetCanvas.h"
#include "canvas/WidgetPopOut.h"
#include "editor/HostedPluginWindow.h"
#include "editor/RecordingState.h"
#include "engine/PluginProcessor.h"

#include <algorithm>
#include <vector>

namespace
{
/** Wakes the frames on every mouse or key event in the editor's tree; consumes nothing. */
class InputWake final : public juce::MouseListener, public juce::KeyListener
{
public:
    explicit InputWake (FramePacer& p) : pacer (p) {}

    void mouseMove (const juce::MouseEvent&) override { pacer.wake (false); }
    void mouseEnter (const juce::MouseEvent&) override { pacer.wake (false); }
    void mouseExit (const juce::MouseEvent&) override { pacer.wake (false); }
    void mouseDown (const juce::MouseEvent&) override { pacer.wake (false); }
    void mouseDrag (const juce::MouseEvent&) override { pacer.wake (false); }
    void mouseUp (const juce::MouseEvent&) override { pacer.wake (false); }
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { pacer.wake (false); }
    bool keyPressed (const juce::KeyPress&, juce::Component*) override
    {
        pacer.wake (false);
        return false;
    }
    bool keyStateChanged (bool, juce::Component*) override
    {
        pacer.wake (false);
        return false;
    }

private:
    FramePacer& pacer;
};

/** Every editor of the process with its frame rest wired (several plug-in instances share a
    process). Message thread only. */
std::vector<const AudioPluginAudioProcessorEditor*>& liveEditors()
{
    static std::vector<const AudioPluginAudioProcessorEditor*> editors;
    return editors;
}
} // namespace

void AudioPluginAudioProcessorEditor::wireFrameRest()
{
    liveEditors().push_back (this);
    // Without a watch on the note wake a resting frame could miss a note for a whole slow tick:
    // such an editor never rests (frameWasStill says no).
    noteWakeWatch = watchMessageLoopDescriptor (processor.noteWake.descriptor(), [this]
    {
        processor.noteWake.take();
        // A note is the one change nothing else ticks for: the frame runs now, not at the next
        // blank. Tests that run the frames themselves (no clock) get no tick of ours.
        pacer.wake (frameClock != nullptr);
    });
    pacer.restChanged = [this] (bool resting)
    {
        if (! resting)
        {
            processor.noteWake.disarm();
            return;
        }
        processor.noteWake.arm();
        // A change between the tick's look at the notes and the arming wrote no wake.
        if (processor.noteWake.generation() != noteWakeGenerationSeen)
            pacer.wake (false);
    };
    auto input = std::make_unique<InputWake> (pacer);
    addMouseListener (input.get(), true);
    addKeyListener (input.get());
    inputWake = std::move (input);
}

void AudioPluginAudioProcessorEditor::unwireFrameRest()
{
    if (inputWake != nullptr)
    {
        removeMouseListener (inputWake.get());
        if (auto* keys = dynamic_cast<juce::KeyListener*> (inputWake.get()))
            removeKeyListener (keys);
        inputWake.reset();
    }
    auto& editors = liveEditors();
    editors.erase (std::remove (editors.begin(), editors.end(), this), editors.end());
    pacer.restChanged = nullptr;
    noteWakeWatch.reset();
    processor.noteWake.disarm();
}

bool AudioPluginAudioProcessorEditor::ownsWindow (const juce::Component& window) const
{
    if (&window == getTopLevelComponent())
        return true;
    const juce::Component* opened[] = { &recordOverlay, floatingControls.get(), optionsWindow.get(), pluginWindow.get(),
                                        backdrop.get() };
    for (const auto* c : opened)
        if (c == &window)
            return true;
    if (canvas != nullptr)
        for (const auto* popOut : canvas->popOuts)
            if (popOut == &window)
                return true;
    return false;
}

bool AudioPluginAudioProcessorEditor::otherWindowShowing() const
{
    // A popped-out widget, the overlay's toast, a plug-in's window, a menu: their paints do not
    // pass through this editor, so while one shows the frames run. Another instance's editor
    // (plug-ins in one host share the process) and the windows it opened show nothing of ours:
    // counting them, two editors would keep each other's frames running for ever.
    const auto* top = getTopLevelComponent();
    for (int i = juce::ComponentPeer::getNumPeers() - 1; i >= 0; --i)
    {
        auto* peer = juce::ComponentPeer::getPeer (i);
        if (peer == nullptr)
            continue;
        const auto& component = peer->getComponent();
        if (&component == top || ! component.isVisible())
            continue;
        const auto& editors = liveEditors();
        const bool anotherInstances = ! ownsWindow (component)
                                      && std::any_of (editors.begin(), editors.end(), [this, &component] (const auto* e)
                                                      { return e != this && e->ownsWindow (component); });
        if (! anotherInstances)
            return true;
    }
    return false;
}

bool AudioPluginAudioProcessorEditor::frameWasStill()
{
    const bool painted = paintsCounted != paintsAtLastSettle;
    const bool musicRan = music.fullRuns != musicRunsAtLastSettle;
    paintsAtLastSettle = paintsCounted;
    musicRunsAtLastSettle = music.fullRuns;
    if (noteWakeWatch == nullptr || painted || musicRan || ! music.atRest()
        || (canvas != nullptr && ! canvas->ownSourcesSettled()))
        return false;
    // While the window's configure step waits it counts frames; a take, the file player, the
    // metronome and outside sources change the picture without a note of ours; the live output
    // sends the window's pictures at the frame rate.
    if ((windowConfigured && ! resizeTrackerArmed) || anyRecordingActive (processor) || audioOutput.needsTicks()
        || processor.isLiveOutputRunning()
        || processor.midiFilePlayer.playing.load() || processor.metronome.enabled.load()
        || processor.sourceHub.anyExternalSourceActive())
        return false;
    return ! otherWindowShowing();
}

// The editor's side of the standalone audio output's owner (StandaloneOutput): what the owner
// reads of the processor, what it tells the player, and the take refused while it reopens.

#include "editor/PluginEditor.h"

#include "editor/RecordingState.h"
#include "engine/Log.h"
#include "engine/PluginProcessor.h"

StandaloneOutput::Host AudioPluginAudioProcessorEditor::standaloneOutputHost()
{
    StandaloneOutput::Host host;
    host.blockCount = [this] { return processor.noteSummary.blockCounter.load(); };
    host.audioThreadId = [this] { return processor.noteSummary.audioThreadId.load(); };
    host.mayReopen = [this] { return ! anyRecordingActive (processor); };
    host.gaveUp = [this] (const juce::String& name)
    {
        const auto text = "The audio output \"" + name + "\" stopped and did not come back after "
                          + juce::String (OutputWatchdog::maxAttempts) + " reopens: notes are not sounded. "
                          + outputChoiceHint() + ", or restart the sound server.";
        logMessage (text);
        showProblem (text, 10000);
    };
    host.reopenEnded = [this] { refreshSourceControls(); };
    return host;
}

bool AudioPluginAudioProcessorEditor::refuseTakeDuringOutputReopen()
{
    if (! audioOutput.isSetAside() || anyRecordingActive (processor))
        return false;
    const juce::String text ("The audio output is being reopened: start the take once it plays again.");
    logMessage ("Take not started: " + text);
    showProblem (text, 4000);
    return true;
}

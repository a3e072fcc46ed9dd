// Tick step 5: the live output follows the processor's wish for it, with at most three start
// attempts in a row (2 s and 4 s apart) until the option is switched again.

#include "editor/PluginEditor.h"

#include "capture/LiveOutput.h"
#include "engine/Log.h"
#include "engine/PluginProcessor.h"

// Each tick compares the wanted state with the running one and makes at most one start or stop
// call. The failure count and retry time carry over between ticks, and a successful start clears
// both. While nothing changes, a running output only has its top crop refreshed.
void AudioPluginAudioProcessorEditor::tickLiveOutput()
{
    if (! windowConfigured && ! (isPlugin && isOnDesktop()))
        return;

    const auto now = juce::Time::getMillisecondCounter();
    // Zero means no wait is pending. The signed difference survives the 32-bit counter wrapping:
    // now 5 and retry time 4294967290 give 11, so the retry is due.
    const bool retryDue = liveOutputRetryAtMs == 0 || (juce::int32) (now - liveOutputRetryAtMs) >= 0;
    const bool wanted = processor.syphonEnabled && processor.isLiveOutputAvailable() && liveOutputFailures < 3 && retryDue;
    const bool running = processor.isLiveOutputRunning();

    if (wanted && ! running)
    {
        auto* top = getTopLevelComponent();
        auto* peer = top != nullptr ? top->getPeer() : nullptr;
        juce::String error;
        if (peer != nullptr && processor.startLiveOutput (peer, windowChromeHeight(), error))
        {
            liveOutputError = {};
            liveOutputFailures = 0;
            liveOutputRetryAtMs = 0;
            liveOutputAlphaMode = processor.syphonAlphaMode;
        }
        else
        {
            ++liveOutputFailures;
            // The floor of 1 keeps a sum that wraps to 0 from reading as no wait.
            liveOutputRetryAtMs = juce::jmax ((juce::uint32) 1, now + (juce::uint32) liveOutputFailures * 2000u);
            liveOutputError = error.isNotEmpty() ? error : "Could not start " + liveOutputName() + ".";
            logMessage (liveOutputName() + ": " + liveOutputError);
        }
    }
    else if (running && ! wanted)
    {
        processor.stopLiveOutput();
        liveOutputAlphaMode = -1;
    }
    else if (running)
    {
        if (processor.syphonAlphaMode != liveOutputAlphaMode)
        {
            // Only the stop happens here; a later tick finds the output wanted but not running,
            // starts it and records the new mode.
            processor.stopLiveOutput();
            liveOutputAlphaMode = -1;
            logMessage (liveOutputName() + ": restarting for an alpha-mode change.");
        }
        else
        {
            processor.setLiveOutputCropTop (windowChromeHeight());
        }
    }
}

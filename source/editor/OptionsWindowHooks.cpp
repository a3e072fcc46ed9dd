// The options panel's window, live output, lesson partner and update hooks: what "Report a bug...",
// "Focus mode", "Done", "Cancel" and a press outside the card do to the window, the live output
// switch and its alpha choice, "Hear their playing" and the update button.

#include "editor/PluginEditor.h"
#include "engine/PluginProcessor.h"
#include "services/HarmoluxAnalytics.h"

void AudioPluginAudioProcessorEditor::installOptionsWindowHooks (OptionsPanel& panel)
{
    // Each of these runs inside an event of the window's own content: the window goes once the
    // event has returned (closeOptions), never under the caller's feet.
    panel.onReportBug = [this]
    {
        closeOptions();
        openBugReport ({});
    };
    panel.onFocusMode = [this]
    {
        closeOptions();
        setFocusMode (true);
    };
    panel.onDismiss = [this] { closeOptions(); };

    panel.onCheckForUpdates = [this] { checkForUpdates(); };
    // Every answer (found, none, failed, or a check that could not start) gives the button back.
    onUpdateCheckAnswered = [this] (bool updateReported)
    {
        if (optionsPanel == nullptr)
            return;
        if (updateReported)
            optionsPanel->setUpdateStatus (processor.autoUpdater.canCheck(), true);
        optionsPanel->finishUpdateCheck();
    };

    panel.onLiveOutputChanged = [this] (bool on)
    {
        processor.syphonEnabled = on;
        if (on)
            HarmoluxAnalytics::track ("live_output_enabled");
        // The tick acts on the new setting at once instead of waiting for a retry time.
        liveOutputError = {};
        liveOutputFailures = 0;
        liveOutputRetryAtMs = 0;
        liveOutputStatusText();
    };
    panel.onLiveOutputAlphaChanged = [this] (int mode)
    {
        processor.syphonAlphaMode = juce::jlimit (0, 2, mode);
        liveOutputStatusText();
    };

    panel.onHearPartnerChanged = [this] (bool on)
    {
        processor.hearLessonPartner.store (on);
        processor.savePreferences();
    };
}

void AudioPluginAudioProcessorEditor::clearOptionsWindowHooks (OptionsPanel& panel)
{
    panel.onReportBug = nullptr;
    panel.onFocusMode = nullptr;
    panel.onDismiss = nullptr;
    panel.onCheckForUpdates = nullptr;
    onUpdateCheckAnswered = nullptr;
    panel.onLiveOutputChanged = nullptr;
    panel.onLiveOutputAlphaChanged = nullptr;
    panel.onHearPartnerChanged = nullptr;
}

// The editor's bug report form and its side of the update check: the form as a hidden child over
// the whole editor (made when first opened), the updater's callbacks (toast, swatch dot, the options panel's button) and
// the functions the menu, the crash prompt and the options panel call.

#include "editor/PluginEditor.h"

#include "engine/PluginProcessor.h"
#include "look/ThemePalette.h"

namespace
{
/** Only JUCE's standalone application (not a plug-in, not a test program) checks for updates. */
bool bugReportRunsAsStandaloneApp (const AudioPluginAudioProcessor& processor)
{
    return processor.isStandalone() && juce::JUCEApplicationBase::isStandaloneApp()
           && juce::PluginHostType::getPluginLoadedAs() == juce::AudioProcessor::wrapperType_Standalone;
}
} // namespace

void AudioPluginAudioProcessorEditor::installBugReportDialog()
{
    if (bugReportDialog != nullptr)
        return;
    bugReportDialog = std::make_unique<BugReportDialog>();
    bugReportDialog->diagnosticsProvider = [this] { return diagnosticsSnapshot(); };
    addChildComponent (*bugReportDialog);
}

void AudioPluginAudioProcessorEditor::installUpdaterCallbacks()
{
    auto& updater = processor.autoUpdater;
    updater.onUpdateFound = [this]
    {
        updateAvailable = true;
        settingsButton.setSwatchColour (themePalette().accent);
        if (! updateNoticeShown)
        {
            updateNoticeShown = true;
            showNote ("A new version of Harmolux is available - see Settings");
        }
        if (onUpdateCheckAnswered)
            onUpdateCheckAnswered (true);
    };
    updater.onNoUpdate = [this]
    {
        if (processor.autoUpdater.answeringAskedCheck() && ! updateAvailable)
            showMessage (AutoUpdater::upToDateMessage);
        if (onUpdateCheckAnswered)
            onUpdateCheckAnswered (updateAvailable);
    };
    updater.onError = [this]
    {
        if (processor.autoUpdater.answeringAskedCheck())
            showProblem (AutoUpdater::checkFailedMessage);
        if (onUpdateCheckAnswered)
            onUpdateCheckAnswered (updateAvailable);
    };
    if (bugReportRunsAsStandaloneApp (processor) && ! updater.isInitialised())
        updater.init();
}

void AudioPluginAudioProcessorEditor::clearUpdaterCallbacks()
{
    auto& updater = processor.autoUpdater;
    updater.onUpdateFound = nullptr;
    updater.onNoUpdate = nullptr;
    updater.onError = nullptr;
}

void AudioPluginAudioProcessorEditor::checkForUpdates()
{
    auto& updater = processor.autoUpdater;
    if (updater.isInitialised())
        updater.checkNow();
    else if (onUpdateCheckAnswered)
        onUpdateCheckAnswered (updateAvailable); // the plug-in never checks: give the button back
}

void AudioPluginAudioProcessorEditor::openBugReport (const juce::String& initialDescription)
{
    installBugReportDialog();
    bugReportDialog->setBounds (getLocalBounds());
    bugReportDialog->show (bugReportEmail, initialDescription);
}

void AudioPluginAudioProcessorEditor::showBugReportDialog (const juce::String& prefill)
{
    openBugReport (prefill);
}

void AudioPluginAudioProcessorEditor::reportCrash()
{
    openBugReport ("Harmolux closed unexpectedly. What I was doing just before: ");
}

void AudioPluginAudioProcessorEditor::layoutBugReportDialog()
{
    if (bugReportDialog != nullptr && bugReportDialog->isVisible())
    {
        bugReportDialog->setBounds (getLocalBounds());
        bugReportDialog->toFront (false);
    }
}

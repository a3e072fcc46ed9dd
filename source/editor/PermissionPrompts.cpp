#include "editor/PermissionPrompts.h"

#include "editor/PromptDialog.h"

PermissionPrompt permissionPromptFor (int code)
{
    // The system's privacy page for microphone access; desktop capture is granted there too.
    const juce::String address = "ms-settings:privacy-microphone";
    const juce::String remedy = " Enable it, then restart Harmolux.";
    if (code == 1)
        return { "Harmolux can't use the microphone",
                 "Harmolux needs microphone access to meter and record from an audio input. Your system hasn't "
                 "granted it, so the input source stayed off."
                     + remedy,
                 address };
    if (code == 2)
        return { "Harmolux can't capture desktop audio",
                 "Capturing what other apps are playing needs system audio-recording permission. Your system "
                 "hasn't granted it, so the Desktop source stayed off."
                     + remedy,
                 address };
    return {};
}

bool showPermissionPrompt (PromptDialog& dialog, int code, std::function<void (const juce::String&)> openAddress)
{
    const auto prompt = permissionPromptFor (code);
    if (prompt.title.isEmpty())
        return false;
    dialog.showNotice (prompt.title, prompt.message, "Open Settings", "Not now",
                       [address = prompt.settingsAddress, open = std::move (openAddress)]
                       {
                           if (open)
                               open (address);
                           else
                               juce::URL (address).launchInDefaultBrowser(); // fire and forget
                       });
    return true;
}

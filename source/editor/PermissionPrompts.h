#pragma once

#include <juce_core/juce_core.h>

#include <functional>

class PromptDialog;

/** What the prompt says when the system refused an audio source the access it needs. Codes are
    the processor's capture-failure notices: 1 the microphone (audio input), 2 desktop audio. */
struct PermissionPrompt
{
    juce::String title;
    juce::String message;          // the microphone's ends " Enable it, then restart Harmolux."
    juce::StringArray settingsCommand; // started by "Open Settings"; empty: no such button
};

/** The desktop's sound settings as an argument vector: "gnome-control-center sound" or
    "pavucontrol", whichever is found first on the search path (PATH-style); empty when neither
    is installed. */
juce::StringArray soundSettingsCommand (const juce::String& searchPath);

/** The prompt for a notice code (the settings command found on searchPath); an empty title for a
    code that has none. */
PermissionPrompt permissionPromptFor (int code, const juce::String& searchPath);

/** Shows the prompt as a notice in the dialog ("Open Settings" / "Not now"; "Not now" alone when
    no sound settings program is known). Confirming starts the settings command through `launch`
    (startProgram when empty). Returns false for an unknown code (nothing shown). The caller
    stretches the dialog over the editor. */
bool showPermissionPrompt (PromptDialog& dialog, int code,
                           std::function<void (const juce::StringArray& command)> launch = {});

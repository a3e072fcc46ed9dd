#pragma once

#include <juce_core/juce_core.h>

#include <functional>

class PromptDialog;

/** What the prompt says when the system refused an audio source the access it needs. Codes are
    the processor's capture-failure notices: 1 the microphone (audio input), 2 desktop audio. */
struct PermissionPrompt
{
    juce::String title;
    juce::String message;          // with " Enable it, then restart Harmolux." appended
    juce::String settingsAddress;  // opened by "Open Settings"
};

/** The prompt for a notice code; an empty title for a code that has none. */
PermissionPrompt permissionPromptFor (int code);

/** Shows the prompt as a notice in the dialog ("Open Settings" / "Not now"). Confirming opens the
    settings address through `openAddress` (the system's default handler when empty). Returns
    false for an unknown code (nothing shown). The caller stretches the dialog over the editor. */
bool showPermissionPrompt (PromptDialog& dialog, int code,
                           std::function<void (const juce::String& address)> openAddress = {});

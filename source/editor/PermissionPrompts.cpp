/*
 * Turns a capture-failure code into a notice and shows it. The search path comes from PATH, the
 * code picks the text, and for the microphone a sound settings program is looked up on that path.
 * Empty values carry the outcome back: an empty title means there is nothing to show, an empty
 * command means there are no settings to open. The command is chosen when the notice appears but
 * started only when the user confirms.
 */
#include "editor/PermissionPrompts.h"

#include "editor/PromptDialog.h"
#include "engine/Log.h"
#include "services/ProgramLauncher.h"

#include <cstdlib>

juce::StringArray soundSettingsCommand (const juce::String& searchPath)
{
    if (const auto gnome = harmolux::findProgramOnPath ("gnome-control-center", searchPath); gnome != juce::File())
        return { gnome.getFullPathName(), "sound" };
    if (const auto pavucontrol = harmolux::findProgramOnPath ("pavucontrol", searchPath); pavucontrol != juce::File())
        return { pavucontrol.getFullPathName() };
    return {};
}

PermissionPrompt permissionPromptFor (int code, const juce::String& searchPath)
{
    const juce::String remedy = " Enable it, then restart Harmolux.";
    if (code == 1)
        return { "Harmolux can't use the microphone",
                 "Harmolux needs microphone access to meter and record from an audio input. Your system hasn't "
                 "granted it, so the input source stayed off."
                     + remedy,
                 soundSettingsCommand (searchPath) };
    // Desktop audio comes from the sound server, which asks for no permission: what fails is the
    // server itself, so there is no settings page to send the user to.
    if (code == 2)
        return { "Harmolux can't capture desktop audio",
                 "Harmolux couldn't record what other apps are playing: no sound server (PulseAudio or PipeWire) "
                 "is running, or it refused the capture. The Desktop source stayed off. Start the sound server, "
                 "then turn Desktop audio on again.",
                 {} };
    return {};
}

bool showPermissionPrompt (PromptDialog& dialog, int code, std::function<void (const juce::StringArray&)> launch)
{
    // getenv returns null when PATH is unset; the search then gets an empty path.
    const char* path = std::getenv ("PATH");
    const auto prompt = permissionPromptFor (code, path != nullptr ? juce::String (path) : juce::String());
    if (prompt.title.isEmpty())
        return false;
    const auto caption = prompt.settingsCommand.isEmpty() ? juce::String() : juce::String ("Open Settings");
    // The callback owns its command and launcher, because these locals are gone by the time the
    // user confirms.
    dialog.showNotice (prompt.title, prompt.message, caption, "Not now",
                       [command = prompt.settingsCommand, start = std::move (launch)]
                       {
                           // Code 2 has no command, and command[0] is read further down.
                           if (command.isEmpty())
                               return;
                           if (start)
                           {
                               start (command);
                               return;
                           }
                           juce::String problem;
                           if (! harmolux::startProgram (command, problem))
                               logMessage ("Settings: could not start " + command[0] + " (" + problem + ")");
                       });
    return true;
}

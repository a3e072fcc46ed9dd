/*
 * Connects shared code to JUCE's standalone shell through function pointers, and implements the
 * functions behind three of them. Registration fills those three, then runs the quit-signals hook
 * if one is set. Saving puts the state into the plug-in holder's settings and from there on disk;
 * quitting saves first, then closes the window found on the desktop. The holder is looked up
 * afresh on each call that needs it, and without one nothing is saved and no device manager is
 * returned.
 */
#include "editor/StandaloneHooks.h"

#include "engine/Log.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

StandaloneSaveHook standaloneSaveHook = nullptr;
StandaloneHideOptionsHook standaloneHideOptionsHook = nullptr;
StandaloneDeviceManagerHook standaloneDeviceManagerHook = nullptr;
StandaloneQuitSignalsHook standaloneQuitSignalsHook = nullptr;
std::atomic<bool> standaloneOutputReopening { false };

juce::AudioDeviceManager* standaloneDevicesForEditor()
{
    if (standaloneDeviceManagerHook == nullptr)
        return nullptr;
    return standaloneDeviceManagerHook();
}

void registerStandaloneHooks()
{
    standaloneSaveHook = &saveStandaloneState;
    standaloneHideOptionsHook = &hideStandaloneOptionsButton;
    standaloneDeviceManagerHook = &standaloneDeviceManager;
    // Runs last, when the other three pointers are already usable.
    if (standaloneQuitSignalsHook != nullptr)
        standaloneQuitSignalsHook();
}

void saveStandaloneState()
{
    auto* holder = juce::StandalonePluginHolder::getInstance();
    if (holder == nullptr)
        return;
    holder->savePluginState();
    holder->saveAudioDeviceState();
    // The two calls above only change values in memory; this puts them on disk, so it must come
    // after them. The cast is needed because a plain PropertySet has no file to write.
    if (auto* file = dynamic_cast<juce::PropertiesFile*> (holder->settings.get()))
        file->saveIfNeeded();
}

namespace
{
juce::StandaloneFilterWindow* findStandaloneWindow()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = dynamic_cast<juce::StandaloneFilterWindow*> (desktop.getComponent (i)))
            return window;
    return nullptr;
}
} // namespace

void saveStandaloneStateForQuit()
{
    auto* holder = juce::StandalonePluginHolder::getInstance();
    if (holder == nullptr)
        return;
    ShutdownStepTimer timer ("stateSave");
    holder->savePluginState();
    holder->saveAudioDeviceState();
    auto* settings = holder->settings.get();
    if (auto* window = findStandaloneWindow(); window != nullptr && settings != nullptr)
    {
        // What the window's destructor stores, stored now.
        settings->setValue ("windowX", window->getX());
        settings->setValue ("windowY", window->getY());
    }
    auto* file = dynamic_cast<juce::PropertiesFile*> (settings);
    // Settings without a file count as written, so `file` is never null where the failure text
    // below reads its path.
    const bool written = file == nullptr || file->saveIfNeeded();
    logMessage (written ? "shutdown: state saved" : "shutdown: the state could not be written to " + file->getFile().getFullPathName());
}

void quitStandaloneAsTheCloseButtonDoes (const juce::String& reason)
{
    logMessage ("shutdown: " + reason + "; quitting as the window's close button does");
    saveStandaloneStateForQuit();
    // Without a window there is no close button to act for, so the application is told to quit
    // directly.
    if (auto* window = findStandaloneWindow())
        window->closeButtonPressed();
    else
        juce::JUCEApplicationBase::quit();
}

namespace
{
juce::TextButton* findOptionsButton (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            if (button->getButtonText() == "Options")
                return button;
        // A button with another text is searched too, like any other child, before the next
        // sibling is tried.
        if (auto* found = findOptionsButton (*child))
            return found;
    }
    return nullptr;
}
} // namespace

bool hideStandaloneOptionsButton (juce::Component* root)
{
    if (root == nullptr)
        return false;
    if (auto* button = findOptionsButton (*root))
    {
        // The button stays in its parent, only invisible, so a repeated call finds it again and
        // still returns true.
        button->setVisible (false);
        return true;
    }
    return false;
}

juce::AudioDeviceManager* standaloneDeviceManager()
{
    auto* holder = juce::StandalonePluginHolder::getInstance();
    return holder != nullptr ? &holder->deviceManager : nullptr;
}

juce::String standaloneOutputDeviceName()
{
    // Asks through the hook rather than the holder, so the name stays empty until the hooks are
    // registered.
    if (auto* manager = standaloneDevicesForEditor())
        if (auto* device = manager->getCurrentAudioDevice())
            return device->getName();
    return {};
}

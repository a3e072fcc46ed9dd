#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

/** The only way the shared editor and processor code reaches the standalone program's shell
    (JUCE's StandalonePluginHolder and its window). The three pointers are null until the
    standalone program registers them, so in the plug-in every caller behaves as a plug-in:
    no device is managed, no settings file is written and nothing is hidden. Callers always
    test the pointer first, and treat a null device manager like a missing hook. */
using StandaloneSaveHook = void (*)();
using StandaloneHideOptionsHook = bool (*) (juce::Component* root);
using StandaloneDeviceManagerHook = juce::AudioDeviceManager* (*) ();

extern StandaloneSaveHook standaloneSaveHook;
extern StandaloneHideOptionsHook standaloneHideOptionsHook;
extern StandaloneDeviceManagerHook standaloneDeviceManagerHook;

/** Set before main by a file that only the standalone program contains (it takes the quit
    signals there); null in the plug-in, which never installs signal handlers. */
using StandaloneQuitSignalsHook = void (*)();
extern StandaloneQuitSignalsHook standaloneQuitSignalsHook;

/** Fills the three pointers with the standalone shell's functions, and runs
    standaloneQuitSignalsHook when it is set. Only the standalone program calls it (the editor,
    when it finds itself in JUCE's standalone application, on the message thread after JUCE's
    start-up). */
void registerStandaloneHooks();

/** Saves the plug-in state and the audio device state into the standalone settings file and
    writes the file now. Nothing without a standalone holder. */
void saveStandaloneState();

/** What quitting keeps, written to the settings file now, before any device is stopped or closed:
    the plug-in state, the audio device state and the window position. JUCE's shell writes the
    same only at the very end of its shutdown, after the devices. Nothing without a standalone
    holder. */
void saveStandaloneStateForQuit();

/** Quits as the standalone window's close button does (the state saved first, then JUCE's close
    of the window, which ends the program), logging why. Message thread. */
void quitStandaloneAsTheCloseButtonDoes (const juce::String& reason);

/** Hides the first TextButton below root (depth first, children in order, root itself not
    tested) whose text is exactly "Options"; true when one was found. False for a null root. */
bool hideStandaloneOptionsButton (juce::Component* root);

/** The standalone holder's device manager, or null when there is no holder. */
juce::AudioDeviceManager* standaloneDeviceManager();

/** The name of the device open in the device manager that standaloneDeviceManagerHook returns;
    empty without a hook, a manager or an open device. */
juce::String standaloneOutputDeviceName();

/** Set while a fresh audio output is opened off the message thread (StandaloneOutput), until the
    open's device is taken in or the open is left behind. The open uses a driver of its own, so the
    device manager stays usable meanwhile. */
extern std::atomic<bool> standaloneOutputReopening;

/** The device manager as the editor may use it: the hook's, or null without a hook. An output
    reopened off the message thread uses a driver of its own, so the manager stays usable then
    (its device lists, a device the player chooses). */
juce::AudioDeviceManager* standaloneDevicesForEditor();

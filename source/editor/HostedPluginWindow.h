#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class ExternalInstrument;

/** The window that shows the hosted plug-in's own editor. Its close button calls onClose; the
    owner deletes the window from there, but never inside this window's own callback. */
class HostedPluginWindow : public juce::DocumentWindow
{
public:
    HostedPluginWindow (const juce::String& title, juce::AudioProcessorEditor* ownedEditor);
    ~HostedPluginWindow() override;

    std::function<void()> onClose;

    void closeButtonPressed() override;
};

/** The editor's "Open plugin editor" action: brings an existing window to the front, or creates
    the hosted plug-in's editor and shows it in a new window held by `window`. The window's close
    button deletes it asynchronously (the plug-in's editor at once). The owner of `window` also
    answers the instrument's onCloseEditorWindow, made just before its plug-in goes, by deleting
    the window at once. Does nothing when no plug-in with an editor is hosted. Returns whether a
    window is showing. */
bool openHostedPluginWindow (ExternalInstrument& instrument, std::unique_ptr<HostedPluginWindow>& window);

/** Deletes the window held by `window` on a later message-loop turn (safe from its own callbacks). */
void closeHostedPluginWindowAsync (std::unique_ptr<HostedPluginWindow>& window);

#include "editor/HostedPluginWindow.h"

#include "instruments/ExternalInstrument.h"

HostedPluginWindow::HostedPluginWindow (const juce::String& title, juce::AudioProcessorEditor* ownedEditor)
    : juce::DocumentWindow (title, juce::Colour (0xff1e1e1e), juce::DocumentWindow::closeButton, true)
{
    setContentOwned (ownedEditor, true);
    setResizable (true, false);
    centreWithSize (getWidth(), getHeight());
}

HostedPluginWindow::~HostedPluginWindow()
{
    onClose = nullptr;
    clearContentComponent();
}

void HostedPluginWindow::closeButtonPressed()
{
    if (onClose)
        onClose();
}

void closeHostedPluginWindowAsync (std::unique_ptr<HostedPluginWindow>& window)
{
    if (window == nullptr)
        return;
    // Hand the window to a later turn of the message loop: deleting it here could run inside
    // its own close-button callback.
    // The plug-in's editor goes now, while its plug-in surely exists; only the frame waits.
    window->setVisible (false);
    window->clearContentComponent();
    juce::Component::SafePointer<HostedPluginWindow> doomed (window.release());
    juce::MessageManager::callAsync ([doomed]
    {
        delete doomed.getComponent();
    });
}

bool openHostedPluginWindow (ExternalInstrument& instrument, std::unique_ptr<HostedPluginWindow>& window)
{
    auto* plugin = instrument.hostedInstance();
    if (plugin == nullptr || ! plugin->hasEditor())
        return false;

    if (window != nullptr)
    {
        window->toFront (true);
        return true;
    }

    auto* editor = plugin->createEditorIfNeeded();
    if (editor == nullptr)
        return false;

    window = std::make_unique<HostedPluginWindow> (plugin->getName(), editor);
    auto* slot = &window;
    window->onClose = [slot] { closeHostedPluginWindowAsync (*slot); };
    window->setVisible (true);
    window->toFront (true);
    return true;
}

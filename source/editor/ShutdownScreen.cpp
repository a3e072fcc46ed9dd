#include "editor/ShutdownScreen.h"

#include "editor/DesktopProbes.h"

namespace ShutdownScreen
{
namespace
{
/** Owns the panel and is deleted by JUCE's shutdown: a desktop window still open when the desktop
    goes away trips JUCE's checks, so the panel must not outlive it. */
struct PanelOwner : juce::DeletedAtShutdown
{
    std::unique_ptr<Panel> panel;
    ~PanelOwner() override;
};

PanelOwner* owner = nullptr;

PanelOwner::~PanelOwner()
{
    panel.reset();
    if (owner == this)
        owner = nullptr;
}
} // namespace

Panel::Panel (juce::Rectangle<int> screenArea)
{
    setOpaque (true);
    setAlwaysOnTop (true);
    addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresMouseClicks
                  | juce::ComponentPeer::windowIgnoresKeyPresses);
    setBounds (screenArea);
    setVisible (true);
    toFront (false);
}

Panel::~Panel()
{
    removeFromDesktop();
}

void Panel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (backgroundColour));
    g.setColour (juce::Colour (textColour));
    g.setFont (juce::Font (15.0f));
    g.drawText ("Shutting down...", getLocalBounds(), juce::Justification::centred, false);
}

void show (juce::Rectangle<int> screenArea)
{
    if (screenArea.getWidth() < 1 || screenArea.getHeight() < 1)
        return;
    if (foregroundWindowProbe().foregroundOwner() == ForegroundOwner::otherProcess)
        return; // never cover someone else's window while we close in the background
    if (current() != nullptr)
        return;

    if (owner == nullptr)
        owner = new PanelOwner();
    owner->panel = std::make_unique<Panel> (screenArea);

    // The message loop may not run again before the process ends: paint now.
    if (auto* peer = owner->panel->getPeer())
        peer->performAnyPendingRepaintsNow();
}

Panel* current()
{
    return owner != nullptr ? owner->panel.get() : nullptr;
}

void dismiss()
{
    delete owner; // clears `owner` in its destructor
}
} // namespace ShutdownScreen

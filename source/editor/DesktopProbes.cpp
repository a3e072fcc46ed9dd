/*
 * Chooses between an installed probe and the platform's on each call, so a replacement takes
 * effect at once. The override pointers are not owned here; an installed probe must stay alive
 * until it is replaced or reset with null.
 */
#include "editor/DesktopProbes.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
CompositorProbe* compositorOverride = nullptr;
ForegroundWindowProbe* foregroundOverride = nullptr;
} // namespace

CompositorProbe& compositorProbe()
{
    return compositorOverride != nullptr ? *compositorOverride : platformCompositorProbe();
}

ForegroundWindowProbe& foregroundWindowProbe()
{
    return foregroundOverride != nullptr ? *foregroundOverride : platformForegroundWindowProbe();
}

void setCompositorProbe (CompositorProbe* probe) { compositorOverride = probe; }
void setForegroundWindowProbe (ForegroundWindowProbe* probe) { foregroundOverride = probe; }

bool programIsInForeground()
{
    return foregroundWindowProbe().foregroundOwner() != ForegroundOwner::otherProcess;
}

bool isShowingOnDesktop (juce::Component& c)
{
    if (! c.isVisible())
        return false;
    // A child relies on its parent's state; a window without a peer is not on the desktop.
    if (auto* parent = c.getParentComponent())
        return parent->isShowing();
    auto* peer = c.getPeer();
    return peer != nullptr && ! peer->isMinimised();
}

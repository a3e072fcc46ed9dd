#include "editor/DesktopProbes.h"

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

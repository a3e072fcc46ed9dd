#pragma once

/** Two questions the editor asks the desktop, behind small interfaces so that tests can answer
    them: whether a compositing manager runs (only then can a window be see-through), and who owns
    the foreground window. The platform answers live in their own file (X11 on Linux). */

/** Whether see-through windows are composited onto the desktop. */
class CompositorProbe
{
public:
    virtual ~CompositorProbe() = default;
    virtual bool isCompositing() = 0;
};

enum class ForegroundOwner
{
    none,          // no window is active
    thisProcess,
    otherProcess   // also an active window whose process cannot be told
};

/** Who owns the window that has the desktop's focus. */
class ForegroundWindowProbe
{
public:
    virtual ~ForegroundWindowProbe() = default;
    virtual ForegroundOwner foregroundOwner() = 0;
};

/** The probes in use: the platform's, unless a test installed its own (null restores). */
CompositorProbe& compositorProbe();
ForegroundWindowProbe& foregroundWindowProbe();
void setCompositorProbe (CompositorProbe* probe);
void setForegroundWindowProbe (ForegroundWindowProbe* probe);

/** True when no window is active or the active one is ours. */
bool programIsInForeground();

/** The platform's probes (defined in the platform file). */
CompositorProbe& platformCompositorProbe();
ForegroundWindowProbe& platformForegroundWindowProbe();

namespace juce
{
class Component;
}

/** Visible, and inside a showing parent or, for a window of its own, on the desktop and not
    minimised: what the windows that follow the editor's window check before they move. */
bool isShowingOnDesktop (juce::Component& component);

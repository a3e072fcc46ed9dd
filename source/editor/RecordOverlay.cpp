#include "editor/RecordOverlay.h"

#include "editor/DesktopProbes.h"
#include "editor/WindowClickThrough.h"
#include "look/Fonts.h"
#include "look/ThemePalette.h"

#include <cmath>
#include <vector>

namespace
{
/** An alpha of 0..1 as a byte: 0 when not above 0, 255 from 1 on. */
juce::uint8 recBadgeAlphaByte (float alpha)
{
    if (! (alpha > 0.0f))
        return 0;
    if (alpha >= 1.0f)
        return 255;
    return (juce::uint8) juce::roundToInt (alpha * 255.0f);
}
} // namespace

RecBadge::RecBadge()
{
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (false);
    setVisible (false);
}

void RecBadge::show (bool isRec)
{
    recording = isRec;
    framesLeft = lifeTicks;
    setVisible (true);
    repaint();
    startTimer (tickMilliseconds); // restarts a running count
}

void RecBadge::step()
{
    --framesLeft;
    if (framesLeft <= 0)
    {
        framesLeft = 0;
        stopTimer();
        setVisible (false);
        return;
    }
    if (framesLeft <= fadeTicks)
        repaint();
}

float RecBadge::fade() const noexcept
{
    return juce::jlimit (0.0f, 1.0f, (float) framesLeft / (float) fadeTicks);
}

void RecBadge::paint (juce::Graphics& g)
{
    const float f = fade();
    const auto& palette = themePalette();
    const float h = (float) getHeight();

    const auto dot = juce::Colour (recording ? palette.accent : palette.textMuted).withAlpha (recBadgeAlphaByte (f * 0.85f));
    g.setColour (dot);
    g.fillEllipse (0.0f, h * 0.5f - 4.5f, 9.0f, 9.0f);

    g.setColour (juce::Colour (palette.text).withAlpha (recBadgeAlphaByte (f * 0.8f)));
    g.setFont (uiMonoFont (11.0f, 600));
    g.drawText (recording ? "REC" : "STOPPED", juce::Rectangle<int> (15, 0, juce::jmax (getWidth() - 15, 0), getHeight()),
                juce::Justification::centredLeft, false);
}

//==============================================================================
// The overlay's window is a top-level window of its own, so nothing moves it when the editor's
// window moves: without this it stayed where the editor was first laid out (before its window
// was placed) until the next toast, and an overlay shown while the window is dragged lagged by a
// step. Listening to the target and each of its parents catches moves of the outer window too.
class RecordOverlay::TargetFollower final : private juce::ComponentListener
{
public:
    TargetFollower (RecordOverlay& o, juce::Component& t) : overlay (o), target (&t) { watchChain(); }
    ~TargetFollower() override { unwatchChain(); }

private:
    void watchChain()
    {
        for (auto* c = target.getComponent(); c != nullptr; c = c->getParentComponent())
        {
            c->addComponentListener (this);
            watched.emplace_back (c);
        }
    }

    void unwatchChain()
    {
        for (auto& c : watched)
            if (auto* component = c.getComponent())
                component->removeComponentListener (this);
        watched.clear();
    }

    void componentMovedOrResized (juce::Component&, bool, bool) override { overlay.updateBounds(); }

    void componentParentHierarchyChanged (juce::Component&) override
    {
        unwatchChain();
        watchChain();
        overlay.updateBounds();
    }

    RecordOverlay& overlay;
    juce::Component::SafePointer<juce::Component> target;
    std::vector<juce::Component::SafePointer<juce::Component>> watched;
};

//==============================================================================
RecordOverlay::RecordOverlay (bool standaloneWindow) : onDesktop (standaloneWindow)
{
    setOpaque (false);
    setVisible (false);
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (false);
    addChildComponent (toast);
    addChildComponent (badge);
}

RecordOverlay::~RecordOverlay()
{
    stopTimer();
    follower.reset();
    closeWindow();
}

void RecordOverlay::setTarget (juce::Component* newTarget, juce::Rectangle<int> newArea, int newTopInset)
{
    if (onDesktop && newTarget != target.getComponent())
    {
        follower.reset();
        if (newTarget != nullptr)
            follower = std::make_unique<TargetFollower> (*this, *newTarget);
    }
    target = newTarget;
    area = newArea;
    if (newTopInset != topInset)
    {
        topInset = newTopInset;
        resized();
    }
    updateBounds();
}

void RecordOverlay::updateBounds()
{
    if (! onDesktop)
    {
        setBounds (area);
        return;
    }
    auto* t = target.getComponent();
    if (t == nullptr || area.getWidth() <= 0 || area.getHeight() <= 0)
        return;
    const auto onScreen = t->localAreaToGlobal (area);
    if (onScreen != getBounds())
        setBounds (onScreen);
}

void RecordOverlay::bringToFrontWithoutFocus()
{
    toFront (false); // broughtToFront() puts the other windows back in order
}

void RecordOverlay::broughtToFront()
{
    // Also called when the server maps the window or reports it raised over the others: each time
    // JUCE has counted it in front of every window of ours, and the order is mended at once, not
    // at the next step, so no pointer event handled in between is lost.
    if (onDesktop)
        keepTargetWindowsAfterOverlay();
}

void RecordOverlay::keepTargetWindowsAfterOverlay()
{
    // JUCE's Linux windows treat a visible window of ours that comes later in the desktop's list
    // as covering them, whatever its input shape, and drop the pointer events that fall through
    // to them. The target's window goes back after the overlay in that list (its place on the
    // screen is left alone: the overlay stays above it), so those clicks reach it. The windows
    // that came after the target (the options window, a dialog) follow it again in their order:
    // otherwise the target would count as covering them where they overlap it, and the wheel and
    // the pointer's moves over them would reach nothing until the next click raised them.
    auto* t = target.getComponent();
    auto* peer = t != nullptr ? t->getPeer() : nullptr;
    if (peer == nullptr)
        return;
    auto& desktop = juce::Desktop::getInstance();
    std::vector<juce::Component::SafePointer<juce::Component>> above;
    bool afterTarget = false;
    for (int i = 0; i < desktop.getNumComponents(); ++i)
    {
        auto* window = desktop.getComponent (i);
        if (afterTarget && window != this && window->isVisible())
            above.emplace_back (window);
        afterTarget = afterTarget || window == &peer->getComponent();
    }
    peer->handleBroughtToFront();
    for (auto& window : above)
        if (window != nullptr)
            if (auto* windowPeer = window->getPeer())
                windowPeer->handleBroughtToFront();
}

void RecordOverlay::openWindow()
{
    if (! onDesktop || isOnDesktop())
        return;
    addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresMouseClicks
                  | juce::ComponentPeer::windowIgnoresKeyPresses);
    // Clicks go to the window below rather than to the desktop behind everything, and the
    // window stays above the others (see WindowClickThrough.h for why not JUCE's flag).
    makeWindowClickThrough (getWindowHandle());
    keepWindowOnTop (getWindowHandle());
    // A new window shows only the indicators that are up (none yet, usually) from its first frame.
    windowShaped = false;
    shapeToIndicators();
}

void RecordOverlay::closeWindow()
{
    // Every window of the program costs a timer at the display's refresh rate (JUCE's stand-in
    // vertical blank), shown or not: the overlay has one only while something is up.
    if (onDesktop && isOnDesktop())
        removeFromDesktop();
    windowShaped = false;
}

void RecordOverlay::showOverlay()
{
    openWindow();
    setVisible (true);
    bringToFrontWithoutFocus();
}

void RecordOverlay::ensureShown()
{
    updateBounds();
    if (! isVisible() && (! onDesktop || programIsInForeground()))
        showOverlay();
    if (! isTimerRunning())
        startTimer (tickMilliseconds);
}

void RecordOverlay::showMessage (const juce::String& text, int milliseconds, ToastKind kind)
{
    ensureShown();
    toast.show (text, milliseconds, kind);
    shapeToIndicators();
}

void RecordOverlay::showBadge (bool recording)
{
    ensureShown();
    badge.show (recording);
    shapeToIndicators();
}

void RecordOverlay::shapeToIndicators()
{
    // The window exists only where the toast and the badge are: without a compositing manager
    // its transparent rest would be drawn as an opaque blank over the editor.
    auto* peer = onDesktop ? getPeer() : nullptr;
    if (peer == nullptr)
        return;
    const double scale = peer->getPlatformScaleFactor() * (double) getDesktopScaleFactor();
    std::vector<juce::Rectangle<int>> shape;
    for (auto* indicator : { (juce::Component*) &toast, (juce::Component*) &badge })
        if (indicator->isVisible())
            shape.push_back (indicator->getBounds().toDouble().transformedBy (juce::AffineTransform::scale ((float) scale))
                                 .getSmallestIntegerContainer());
    if (windowShaped && shape == windowShape)
        return;
    windowShape = std::move (shape);
    windowShaped = showWindowOnlyIn (getWindowHandle(), windowShape);
}

void RecordOverlay::followTick()
{
    auto* t = target.getComponent();
    if (onDesktop && t != nullptr && t->isShowing())
    {
        const bool foreground = programIsInForeground();
        if (foreground != isVisible())
        {
            if (foreground)
            {
                showOverlay();
                updateBounds();
            }
            else
            {
                setVisible (false);
            }
        }
        else if (foreground)
        {
            // A click on the editor raises its window over ours (the window manager keeps no
            // override-redirect window on top), so the overlay goes back up on every step.
            bringToFrontWithoutFocus();
            updateBounds();
        }
        shapeToIndicators();
        if (toast.isVisible() || badge.isVisible())
            return;
    }
    else if (! onDesktop && (toast.isVisible() || badge.isVisible()))
    {
        return;
    }
    setVisible (false);
    stopTimer();
    closeWindow();
}

void RecordOverlay::resized()
{
    const int w = getWidth();
    const int widest = juce::jmax (w - 24, 120);
    const int toastWidth = juce::jmin (toast.getIdealWidth(), widest);
    toast.setBounds (w - toastWidth - 12, topInset + 12, toastWidth, 44);
    badge.setBounds (16, 12, 96, 18);
    shapeToIndicators();
}

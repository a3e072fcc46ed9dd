// The editor's window operations: the standalone window's one-time set-up, content size and
// limits, keeping it on screen, the content aspect lock, the transparent background, focus mode
// and full screen. Everything that needs the window acts only in the standalone program, whose
// editor sits in JUCE's DocumentWindow; in a plug-in there is none.

#include "editor/PluginEditor.h"

#include "canvas/WidgetCanvas.h"
#include "editor/DesktopProbes.h"
#include "editor/RecordingState.h"
#include "editor/StandaloneHooks.h"
#include "engine/Log.h"
#include "engine/PluginProcessor.h"
#include "look/ThemePalette.h"

// Null in a plug-in, and also while the standalone editor has not yet been placed inside its
// window, so the callers here check the result.
juce::DocumentWindow* AudioPluginAudioProcessorEditor::findDocumentWindow() const
{
    return findParentComponentOfClass<juce::DocumentWindow>();
}

// The chrome is measured as window height minus editor height: a 630-pixel window around a
// 600-pixel editor gives 30. The figure is meaningful only once the editor has been laid out
// inside the window; without a window it is 0.
int AudioPluginAudioProcessorEditor::windowChromeHeight() const
{
    if (auto* window = findDocumentWindow())
        return juce::jmax (0, window->getHeight() - getHeight());
    return 0;
}

int AudioPluginAudioProcessorEditor::windowChromeWidth() const
{
    if (auto* window = findDocumentWindow())
        return juce::jmax (0, window->getWidth() - getWidth());
    return 0;
}

LayoutSizeLimits AudioPluginAudioProcessorEditor::sizeLimits() const
{
    // An editor that is not showing has no real place on a display yet, so an empty rectangle
    // stands in for its screen bounds.
    return contentSizeLimitsFor (userAreaFor (isShowing() ? getScreenBounds() : juce::Rectangle<int>()));
}

//==============================================================================
void AudioPluginAudioProcessorEditor::parentHierarchyChanged()
{
    if (frameClock != nullptr)
        frameClock->displayMayHaveChanged();
    if (! processor.isStandalone() || windowConfigured)
        return;
    // With no window yet, windowConfigured stays false, so a later hierarchy change tries the
    // set-up again.
    auto* window = findDocumentWindow();
    if (window == nullptr)
        return;

    // Set before the work below, so that a hierarchy change set off by it returns early instead of
    // starting a second set-up.
    windowConfigured = true;

    // The window's own border figures are used here, not the measured chrome, because the editor
    // may not fill the window yet. A desired 900x600 with a 30-pixel title bar and no side borders
    // makes a 900x630 window.
    const auto border = window->getContentComponentBorder();
    const int w = desiredWidth + border.getLeftAndRight(), h = desiredHeight + border.getTopAndBottom();
    if (window->getWidth() != w || window->getHeight() != h)
        window->setSize (w, h);

    auto& shared = sharedLookAndFeel();
    if (&window->getLookAndFeel() != &shared)
    {
        window->setLookAndFeel (&shared);
        window->sendLookAndFeelChange();
    }
    // Components without a look of their own use the default, so the windows already on the
    // desktop are told to restyle. Their count is read afresh on each pass and each entry is
    // checked for null, as a callback may close a window.
    juce::LookAndFeel::setDefaultLookAndFeel (&shared);
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i))
            c->sendLookAndFeelChange();

    // The callbacks below run later from the message loop, when the editor or the window may be
    // gone; the safe pointers then read as null.
    juce::Component::SafePointer<AudioPluginAudioProcessorEditor> safeEditor (this);
    if (standaloneHideOptionsHook != nullptr)
    {
        juce::Component::SafePointer<juce::DocumentWindow> safeWindow (window);
        juce::MessageManager::callAsync ([safeEditor, safeWindow]
                                         {
                                             if (safeEditor != nullptr && safeWindow != nullptr && standaloneHideOptionsHook != nullptr)
                                                 safeEditor->optionsButtonHidden = standaloneHideOptionsHook (safeWindow.getComponent());
                                             if (safeEditor != nullptr && safeEditor->isShowing())
                                                 safeEditor->grabKeyboardFocus();
                                         });
    }

    // Tried now and once more from the message loop: a window without a size makes the first call
    // return with nothing done, and after a success the second returns at once. The resize tracker
    // is armed only after that second try.
    windowConfigure();
    juce::MessageManager::callAsync ([safeEditor]
                                     {
                                         if (safeEditor != nullptr)
                                         {
                                             safeEditor->windowConfigure();
                                             safeEditor->armResizeTracker();
                                         }
                                     });
}

void AudioPluginAudioProcessorEditor::windowConfigure()
{
    if (windowConfigureDone)
        return;
    auto* window = findDocumentWindow();
    if (window == nullptr || window->getWidth() <= 0 || window->getHeight() <= 0)
        return;

    const auto before = window->getBounds();
    const int chromeBefore = windowChromeHeight();
    // The lock goes in before the content is sized, because setWindowContentSize passes the new
    // bounds through the window's constrainer.
    setAspectLock (aspectRatio, false);
    if (getWidth() != desiredWidth || getHeight() != desiredHeight)
        setWindowContentSize (desiredWidth, desiredHeight, false);
    // Read back after the resize, since the constrainer may have given a size other than the
    // desired one.
    armedWidth = getWidth();
    armedHeight = getHeight();
    windowConfigureDone = true;
    logMessage ("Window configure: window " + before.toString() + " -> " + window->getBounds().toString() + ", editor "
                + juce::String (getWidth()) + "x" + juce::String (getHeight()) + ", titleBar " + juce::String (chromeBefore)
                + " -> " + juce::String (windowChromeHeight()) + ", sideBorder " + juce::String (windowChromeWidth())
                + ", ratio " + juce::String (aspectRatio, 4) + ", desired " + juce::String (desiredWidth) + "x"
                + juce::String (desiredHeight) + ".");
}

void AudioPluginAudioProcessorEditor::armResizeTracker()
{
    if (resizeTrackerArmed)
        return;
    // The size is taken again because it may have changed since windowConfigure recorded it.
    armedWidth = getWidth();
    armedHeight = getHeight();
    resizeTrackerArmed = true;
}

//==============================================================================
void AudioPluginAudioProcessorEditor::setWindowContentSize (int width, int height, bool keepCentre)
{
    // In a plug-in the editor sets its own size. In the standalone program the window is sized
    // instead, with the chrome added, and the editor follows as its content.
    auto* window = processor.isStandalone() ? findDocumentWindow() : nullptr;
    if (window == nullptr)
    {
        setSize (width, height);
        return;
    }
    const auto old = window->getBounds();
    window->setBoundsConstrained ({ old.getX(), old.getY(), juce::jmax (0, width + windowChromeWidth()),
                                    juce::jmax (0, height + windowChromeHeight()) });
    // The centre is applied to the bounds the window really took, not to the requested ones. A
    // 1000x700 window at (100, 100) has its centre at (600, 450); shrunk to 800x600 it moves to
    // (200, 150).
    if (keepCentre)
        window->setTopLeftPosition (window->getBounds().withCentre (old.getCentre()).getPosition());
    keepWindowOnScreen();
}

void AudioPluginAudioProcessorEditor::keepWindowOnScreen()
{
    auto* window = processor.isStandalone() ? findDocumentWindow() : nullptr;
    if (window == nullptr)
        return;
    const auto area = userAreaFor (window->getScreenBounds());
    if (area.isEmpty())
        return;
    // Only the position of the result is used: this method moves the window but never resizes it.
    const auto kept = keptInsideArea (window->getBounds(), area);
    if (kept.getPosition() != window->getPosition())
        window->setTopLeftPosition (kept.getPosition());
}

void AudioPluginAudioProcessorEditor::setAspectLock (double ratio, bool resizeNow)
{
    // Stored before any early return, so a lock asked for without a usable window is kept and
    // windowConfigure can install it later. A ratio of 0 or less means no lock.
    aspectRatio = ratio;
    auto* window = processor.isStandalone() ? findDocumentWindow() : nullptr;
    if (window == nullptr)
        return;

    if (ratio > 0.0 && (window->getWidth() < 1 || window->getHeight() < 1))
    {
        logMessage ("Aspect lock " + juce::String (ratio, 4) + " deferred: window is " + window->getBounds().toString() + ".");
        return;
    }

    if (ratio <= 0.0)
    {
        // The earlier constrainer is put back only if ours was installed; otherwise
        // previousConstrainer would hold nothing worth restoring.
        if (constrainerInstalled)
        {
            window->setConstrainer (previousConstrainer);
            constrainerInstalled = false;
        }
        return;
    }

    // Saved on the first install only. A second call with another ratio would otherwise save our
    // own constrainer as the previous one, and unlocking would put the lock back.
    if (! constrainerInstalled)
    {
        previousConstrainer = window->getConstrainer();
        constrainerInstalled = true;
    }
    const double oldRatio = contentConstrainer.getFixedAspectRatio();
    // The borders are measured again on each call, because the ratio applies to the content while
    // the constrainer works on whole window bounds.
    contentConstrainer.topBorder = windowChromeHeight();
    contentConstrainer.sideBorder = windowChromeWidth();
    contentConstrainer.setMinimumSize (460, 300);
    contentConstrainer.setMaximumSize (100000, 100000);
    // In the order top, left, bottom, right: at least 28 pixels stay visible when the window is
    // pushed off the top, and 60 at the other edges.
    contentConstrainer.setMinimumOnscreenAmounts (28, 60, 60, 60);
    contentConstrainer.setFixedAspectRatio (ratio);
    window->setConstrainer (&contentConstrainer);
    if (! juce::approximatelyEqual (oldRatio, ratio))
        logMessage ("Aspect lock " + juce::String (ratio, 4) + " installed: window " + window->getBounds().toString()
                    + ", editor " + juce::String (getWidth()) + "x" + juce::String (getHeight()) + ", topBorder "
                    + juce::String (contentConstrainer.topBorder) + ", sideBorder " + juce::String (contentConstrainer.sideBorder) + ".");

    if (resizeNow)
    {
        // The width is kept and the height follows from it. With a 1000-pixel window, no side
        // border, a 30-pixel top border and a ratio of 1.6, the content is 625 high and the window
        // 655.
        int contentWidth = window->getWidth() - contentConstrainer.sideBorder;
        if (contentWidth < 2)
            contentWidth = 1;
        const int height = juce::jmax (0, contentConstrainer.topBorder + juce::roundToInt (contentWidth / ratio));
        window->setBoundsConstrained (window->getBounds().withHeight (height));
        keepWindowOnScreen();
    }
}

//==============================================================================
bool AudioPluginAudioProcessorEditor::setTransparentBackground (bool on)
{
    // True means the window is in the requested state, including when it already was; false means
    // the change was refused and nothing was touched.
    if (on == transparentApplied)
        return true;
    auto* window = processor.isStandalone() ? findDocumentWindow() : nullptr;
    if (window == nullptr)
        return false;
    if (videoTakeRunning (processor))
    {
        logMessage ("Transparent background change refused: a video take is running and is bound to the current window handle.");
        return false;
    }
    if (on && ! compositorProbe().isCompositing())
    {
        // Without a compositing window manager an ARGB window shows garbage or black, never the
        // desktop: keep the opaque window.
        logMessage ("Transparent background change refused: no compositing window manager is running, so a window cannot be see-through.");
        return false;
    }

    transparentApplied = on;
    // Re-creating the native window can cause resizes that are not the user's; the flag marks them
    // as not to be saved and returns to its old value on leaving the method.
    const juce::ScopedValueSetter<bool> suppress (suppressResizePersist, true);
    // Focus and bounds are noted first, because the re-created native window may lose both; they
    // are restored further down. The argument true also counts focus held by a child component.
    const bool hadFocus = hasKeyboardFocus (true);
    const auto before = window->getBounds();

    setOpaque (! on);
    // The window must be see-through before its native window is re-created (by the shadow
    // switch below), so that X gives it a visual with an alpha channel. The colour and the
    // opacity are set directly: JUCE's setBackgroundColour keeps a window opaque unless JUCE was
    // built with XRender, which an ARGB window does not need (the compositor probe has already
    // checked for the 32-bit visual).
    const auto background = on ? juce::Colours::transparentBlack : juce::Colour (themePalette().background);
    window->setColour (juce::ResizableWindow::backgroundColourId, background);
    window->setOpaque (! on);
    window->setDropShadowEnabled (! on);

    if (window->getBounds() != before)
    {
        logMessage ("Window bounds changed across the transparency peer recreate (" + window->getBounds().toString() + " vs "
                    + before.toString() + ") -- restoring.");
        window->setBounds (before);
    }

    if (on)
    {
        if (backdrop == nullptr)
            backdrop = std::make_unique<CanvasBackdrop>();
        backdrop->setBaseColour (canvasBackgroundColour());
        backdrop->setTarget (window);
    }
    else
    {
        backdrop.reset();
    }

    if (hadFocus && isShowing())
        grabKeyboardFocus();
    // The new native window may come up above these two, so they are raised again, without taking
    // the keyboard focus.
    recordOverlay.toFront (false);
    if (floatingControls != nullptr && floatingControls->isVisible())
        floatingControls->toFront (false);

    if (processor.liveOutput != nullptr && processor.liveOutput->isRunning())
    {
        processor.liveOutput->stop();
        logMessage ("Spout: restarting after a transparency change (peer recreated).");
    }

    repaint();
    logMessage (juce::String ("Transparent background ") + (on ? "ON" : "OFF"));
    return true;
}

void AudioPluginAudioProcessorEditor::applyTransparencyChange()
{
    // A running take leaves the wish in canvasTransparent untouched, so a call after the take can
    // still apply it.
    if (! windowConfigured || ! resizeTrackerArmed || videoTakeRunning (processor))
        return;
    const bool wanted = processor.canvasTransparent;
    if (wanted == transparentApplied)
        return;
    // After a refusal the wish is set back to the real state, so the next call finds no difference
    // and does not retry.
    if (! setTransparentBackground (wanted))
        processor.canvasTransparent = transparentApplied;
    // The options panel's switch shows the window's real state.
    if (optionsPanel != nullptr)
        optionsPanel->setTransparency (transparentApplied, processor.isStandalone());
}

//==============================================================================
void AudioPluginAudioProcessorEditor::setFocusMode (bool on)
{
    // Edit mode is left first, and the layout is written at once with layoutSaveDue cleared, so no
    // delayed save is left pending.
    if (on && canvas != nullptr && canvas->editMode)
    {
        canvas->setEditMode (false);
        layoutSaveDue = 0;
        canvas->saveLayoutFile();
    }
    focusRequested = on;
    syncFocusMode();
    if (isShowing())
        grabKeyboardFocus();
}

void AudioPluginAudioProcessorEditor::syncFocusMode()
{
    auto* top = getTopLevelComponent();
    const bool kiosk = top != nullptr && juce::Desktop::getInstance().getKioskModeComponent() == top;
    // Cheap to call often: it does nothing unless the focus request or the full-screen state
    // differs from what was last applied. Both are recorded before the layout changes, so a nested
    // call returns here.
    if (focusRequested == focusApplied && kiosk == wasKiosk)
        return;
    wasKiosk = kiosk;
    focusApplied = focusRequested;
    fullScreenButton.setVisible (processor.isStandalone() && ! focusApplied);
    focusButton.setVisible (true);
    setToolbarShown (! focusApplied);
    resized();
}

// Hiding switches off the whole toolbar, but showing brings back only the four fixed controls, and
// the save button if the preset is dirty. The instrument controls are left to
// updateInstrumentButton, since which of them belong on screen depends on the current state.
void AudioPluginAudioProcessorEditor::setToolbarShown (bool shown)
{
    for (auto* c : std::initializer_list<juce::Component*> { &sourceModeControl, &layoutButton, &editButton, &settingsButton })
        c->setVisible (shown);
    saveButton.setVisible (shown && presetDirty);
    if (! shown)
    {
        for (auto* c : std::initializer_list<juce::Component*> { &instrumentModeControl, &volumeSlider, &internalInstrumentButton,
                                                                 &externalInstrumentButton, &openPluginButton, &scanButton,
                                                                 &midiInButton, &audioButton, &midiFileButton, &ejectButton,
                                                                 &moreButton })
            c->setVisible (false);
        setEditing (false);
        return;
    }
    updateInstrumentButton();
    resized();
}

void AudioPluginAudioProcessorEditor::toggleFullScreen()
{
    auto& desktop = juce::Desktop::getInstance();
    auto* top = getTopLevelComponent();
    // Full screen is JUCE's kiosk mode on the top-level component. The buttons are not updated
    // here; syncFocusMode compares the kiosk state when it next runs.
    if (top != nullptr && desktop.getKioskModeComponent() == top)
        desktop.setKioskModeComponent (nullptr);
    else if (top != nullptr)
        desktop.setKioskModeComponent (top);
    if (isShowing())
        grabKeyboardFocus();
}

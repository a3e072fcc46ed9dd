/*
 * Shows a widget in its own desktop window without owning it. The constructor works out the size,
 * moves the widget into the holder and makes that the window's content; from then on the holder
 * lays the widget out and paints its background. Holder::paint sets the process-wide colour
 * override and paintOverChildren clears it once the widget has painted.
 */
#include "canvas/WidgetPopOut.h"

#include "canvas/WidgetFrame.h"
#include "look/ColourOverride.h"
#include "look/ThemePalette.h"

void WidgetPopOut::Holder::resized()
{
    if (widget == nullptr)
        return;
    const int w = getWidth() - 16, h = getHeight() - 16;
    widget->setBounds (8, 8, w < 1 ? 0 : w, h < 1 ? 0 : h);
}

void WidgetPopOut::Holder::paint (juce::Graphics& g)
{
    if (widget != nullptr)
        beginWidgetColourOverride (*widget);
    g.fillAll (juce::Colour (themePalette().background));
}

void WidgetPopOut::Holder::paintOverChildren (juce::Graphics&)
{
    clearColourOverride();
}

juce::Point<int> WidgetPopOut::contentSizeFor (int frameWidth, int frameHeight,
                                               std::optional<juce::Rectangle<int>> userArea)
{
    int w = frameWidth + 16, h = frameHeight + 16;
    if (userArea.has_value())
    {
        // On a 1920 x 1040 area a 2000 x 1000 frame is capped to 1766 x 884. The minimum is
        // applied last, so it wins over the cap on a tiny display.
        w = juce::jmin (w, juce::roundToInt ((double) userArea->getWidth() * 0.92));
        h = juce::jmin (h, juce::roundToInt ((double) userArea->getHeight() * 0.85));
    }
    return { juce::jmax (200, w), juce::jmax (120, h) };
}

WidgetPopOut::WidgetPopOut (const juce::String& title, VizWidget* widget, int width, int height, bool alwaysOnTop)
    : juce::DocumentWindow (title, juce::Colour (themePalette().background), juce::DocumentWindow::closeButton, true)
{
    setUsingNativeTitleBar (true);

    std::optional<juce::Rectangle<int>> userArea;
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        userArea = display->userArea;
    const auto size = contentSizeFor (width, height, userArea);

    holder.widget = widget;
    if (widget != nullptr)
    {
        widget->setVisible (true);
        holder.addAndMakeVisible (widget); // takes it out of its frame
    }
    // Sized before it is handed over, because the window then fits itself to its content.
    holder.setSize (size.x, size.y);
    setContentNonOwned (&holder, true);

    setResizable (true, false);
    centreWithSize (getWidth(), getHeight());
    setAlwaysOnTop (alwaysOnTop);
    setVisible (true);
}

WidgetPopOut::~WidgetPopOut()
{
    // The holder is a member and goes before the window base: detach it first.
    clearContentComponent();
}

void WidgetPopOut::closeButtonPressed()
{
    // The callback is copied, so the posted call does not touch this window, which may be gone by
    // then.
    if (onClose)
        juce::MessageManager::callAsync ([call = onClose] { call(); });
}

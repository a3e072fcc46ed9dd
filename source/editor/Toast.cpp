#include "editor/Toast.h"

#include "look/Fonts.h"
#include "look/ThemePalette.h"

#include <cmath>

namespace
{
juce::Font toastFont() { return uiFont (13.0f, 500); }
} // namespace

Toast::Toast()
{
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (false);
    setVisible (false);
}

Toast::~Toast()
{
    stopTimer();
    juce::Desktop::getInstance().getAnimator().cancelAnimation (this, false);
}

void Toast::show (const juce::String& newText, int milliseconds, ToastKind newKind)
{
    text = newText;
    kind = newKind;
    // A fade still running would hide the fresh notice; drop it and start opaque.
    juce::Desktop::getInstance().getAnimator().cancelAnimation (this, false);
    setAlpha (1.0f);
    setVisible (true);
    toFront (false);
    if (auto* parent = getParentComponent())
        parent->resized();
    repaint();
    hideAtMs = clock() + juce::jmax (1, milliseconds);
    startTimer (juce::jmax (1, milliseconds));
}

int Toast::getIdealWidth() const
{
    const float textWidth = text.isEmpty() ? 0.0f : toastFont().getStringWidthFloat (text);
    return (int) std::ceil (textWidth) + 58;
}

void Toast::timerCallback()
{
    hideIfTimeIsUp();
}

void Toast::hideIfTimeIsUp()
{
    if (! isTimerRunning())
        return; // nothing shown, or already fading

    const double left = hideAtMs - clock();
    if (left > 0.0)
    {
        startTimer (juce::jmax (1, (int) std::ceil (left)));
        return;
    }

    stopTimer();
    // fadeOut animates a proxy while the toast is showing and hides the toast itself at once.
    juce::Desktop::getInstance().getAnimator().fadeOut (this, fadeMilliseconds);
}

void Toast::paint (juce::Graphics& g)
{
    const auto& palette = themePalette();
    const float w = (float) getWidth(), h = (float) getHeight();
    const juce::Rectangle<float> card (0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f));

    g.setColour (juce::Colour (palette.panelBackground));
    g.fillRoundedRectangle (card, 11.0f);
    g.setColour (juce::Colour (palette.panelBorder));
    g.drawRoundedRectangle (card, 11.0f, 1.0f);

    const float c = h * 0.5f;
    if (kind == ToastKind::done)
    {
        juce::Path tick;
        tick.startNewSubPath (16.0f, c + 0.5f);
        tick.lineTo (19.5f, c + 4.0f);
        tick.lineTo (25.5f, c - 4.5f);
        g.setColour (juce::Colour (checkColour));
        g.strokePath (tick, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    else
    {
        // A ring with "!" (a problem, amber) or "i" (news, in the text's colour, quieter).
        const auto colour = kind == ToastKind::problem ? juce::Colour (problemColour)
                                                       : juce::Colour (palette.text).withMultipliedAlpha (0.7f);
        const juce::Rectangle<float> ring (14.0f, c - 6.5f, 13.0f, 13.0f);
        g.setColour (colour);
        g.drawEllipse (ring, 1.5f);
        const float x = ring.getCentreX();
        const bool exclamation = kind == ToastKind::problem;
        const float stemTop = exclamation ? c - 3.6f : c - 0.6f, stemBottom = exclamation ? c + 0.9f : c + 3.6f;
        g.drawLine (x, stemTop, x, stemBottom, 1.6f);
        g.fillEllipse (x - 0.95f, (exclamation ? c + 2.4f : c - 3.5f) - 0.95f, 1.9f, 1.9f);
    }

    g.setColour (juce::Colour (palette.text));
    g.setFont (toastFont());
    g.drawText (text, juce::Rectangle<float> (34.0f, 0.0f, juce::jmax (0.0f, w - 42.0f), h),
                juce::Justification::centredLeft, false);
}

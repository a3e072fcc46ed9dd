// The per-frame refresh, the repaint rules and mouse play.

#include "widgets/music/VorlaKeyboardComponent.h"

#include "fx/Bloom.h"
#include "look/ColourOverride.h"
#include "widgets/music/KeyboardWidgetLook.h"

#include <cmath>
#include <optional>

void VorlaKeyboardComponent::refreshLitKeys()
{
    // Each frame asks only whether anything the lit keys depend on moved; the map (and its
    // colours) is rebuilt once per change.
    const auto inputs = litKeyInputs();
    if (inputs == lastLitKeyInputs && litKeyRebuilds > 0)
        return;
    lastLitKeyInputs = inputs;
    ++litKeyRebuilds;
    auto lit = buildLitKeys();
    if (hoverNote == lastHoverNote && lit == lastLitKeys)
        return;

    // Every render mode and frame rate repaints only the changed keys' strips: a key's glow
    // reaches at most 2.5 key widths (the widest halo layer at the largest glow amount), inside
    // the strip's margin, so the rest of the keyboard keeps its pixels.
    std::vector<int> changed;
    for (const auto& [note, key] : lit)
    {
        const auto old = lastLitKeys.find (note);
        if (old == lastLitKeys.end() || old->second != key)
            changed.push_back (note);
    }
    for (const auto& entry : lastLitKeys)
        if (lit.find (entry.first) == lit.end())
            changed.push_back (entry.first);
    if (hoverNote != lastHoverNote)
    {
        changed.push_back (hoverNote);
        changed.push_back (lastHoverNote);
    }
    lastLitKeys = std::move (lit);
    lastHoverNote = hoverNote;
    repaintKeys (changed);
}

void VorlaKeyboardComponent::setExternallyDriven (bool driven)
{
    externallyDriven = driven;
    // The class library keyboard inherits its timer privately; a C-style cast is the one way to
    // reach a private base, and its 20 Hz wake-ups would otherwise run for nothing.
    auto* baseTimer = (juce::Timer*) static_cast<juce::MidiKeyboardComponent*> (this);
    if (driven)
    {
        frameTimer.stopTimer();
        baseTimer->stopTimer();
        return;
    }
    frameTimer.startTimer (16);
    baseTimer->startTimerHz (20);
}

void VorlaKeyboardComponent::runBaseStateCheck()
{
    juce::MidiKeyboardComponent::timerCallback();
}

void VorlaKeyboardComponent::timerCallback()
{
    if (externallyDriven)
        return;
    juce::MidiKeyboardComponent::timerCallback();
    refreshLitKeys();
}

int VorlaKeyboardComponent::changeReach()
{
    // How far a key's change shows beyond its own rectangle: its glow's widest layer (the blur
    // radius plus the halo's padding and half-resolution rounding, under three pixels), and
    // otherwise about a key width (black-key shadows, Grand's leaning shadows, the labels' pill
    // glows). The glow is measured at the amount the widget paints with now and at the amount
    // the last paint used, whichever is larger.
    std::optional<ColourOverrideScope> look;
    installWidgetLook (*this, look);
    const float kw = getKeyWidth();
    const int glow = glowEnabledNow() ? glowLayerRadius (bloomPreset (Bloom::Key)[0].factor, kw) : 0;
    return juce::jmax ((int) std::ceil (kw), glow, glowReachInPaint) + 4;
}

void VorlaKeyboardComponent::repaintKeys (const std::vector<int>& notes)
{
    const bool glideShown = bendMode != 1 && std::abs (bend) >= 0.03f;
    if (glideShown || ! isHorizontal())
    {
        lastKeysRepaint = getLocalBounds();
        repaint();
        return;
    }
    // One strip per changed key, its rectangle widened by the reach of a change; strips that
    // meet are merged, and keys far apart leave the keyboard between them alone.
    const int reach = changeReach();
    juce::RectangleList<int> strips;
    for (const int note : notes)
    {
        if (! isInRange (note))
            continue;
        const auto r = getRectangleForKey (note);
        if (r.isEmpty())
            continue;
        const auto strip = juce::Rectangle<int>::leftTopRightBottom ((int) std::floor (r.getX()) - reach, 0,
                                                                     (int) std::ceil (r.getRight()) + reach, getHeight());
        strips.add (strip.getIntersection (getLocalBounds()));
    }
    strips.consolidate();
    lastKeysRepaint = strips;
    for (const auto& strip : strips)
        if (! strip.isEmpty())
            repaint (strip);
}

void VorlaKeyboardComponent::repaintKey (int note)
{
    if (isInRange (note))
        repaint (getRectangleForKey (note).getSmallestIntegerContainer());
}

//==============================================================================
void VorlaKeyboardComponent::updateHoverNote (const juce::MouseEvent& e)
{
    const int note = getNoteAndVelocityAtPosition (e.getEventRelativeTo (this).position).note;
    if (note == hoverNote)
        return;
    const int old = hoverNote;
    hoverNote = note;
    // A hovered key has no glow of its own (Neon tints only its shape).
    repaintKey (old);
    repaintKey (note);
}

void VorlaKeyboardComponent::mouseMove (const juce::MouseEvent& e)
{
    juce::MidiKeyboardComponent::mouseMove (e);
    updateHoverNote (e);
}

void VorlaKeyboardComponent::mouseEnter (const juce::MouseEvent& e)
{
    juce::MidiKeyboardComponent::mouseEnter (e);
    updateHoverNote (e);
}

void VorlaKeyboardComponent::mouseExit (const juce::MouseEvent& e)
{
    juce::MidiKeyboardComponent::mouseExit (e);
    if (hoverNote != -1)
    {
        const int old = hoverNote;
        hoverNote = -1;
        repaintKey (old);
    }
    refreshLitKeys();
}

void VorlaKeyboardComponent::mouseDown (const juce::MouseEvent& e)
{
    // Only the left button plays: a right-click belongs to the widget's menu.
    if (e.mods.isLeftButtonDown() && ! e.mods.isPopupMenu())
        juce::MidiKeyboardComponent::mouseDown (e); // plays the note under the mouse
    updateHoverNote (e);
    refreshLitKeys();
}

void VorlaKeyboardComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (e.mods.isLeftButtonDown() && ! e.mods.isPopupMenu())
        juce::MidiKeyboardComponent::mouseDrag (e); // releases the previous note, plays the new one
    updateHoverNote (e);
    refreshLitKeys();
}

void VorlaKeyboardComponent::mouseUp (const juce::MouseEvent& e)
{
    juce::MidiKeyboardComponent::mouseUp (e); // releases the mouse's note
    updateHoverNote (e);
    refreshLitKeys();
}

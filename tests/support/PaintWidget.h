#pragma once

#include "canvas/VizWidget.h"
#include "look/ColourOverride.h"
#include "look/ThemePalette.h"

namespace harmolux::test
{
/** Paints a widget as its frame would: with the widget's own accent and glow in force. */
inline void paintWidget (juce::Graphics& g, VizWidget& widget)
{
    const bool glowOn = widget.glowMode < 0 ? themePalette().glowEnabled : widget.glowMode == 1;
    ColourOverrideScope scope (glowOn, widget.glowAmount, widget.effectiveAccent());
    widget.paintEntireComponent (g, true);
}
} // namespace harmolux::test

#pragma once

#include "look/ColourOverride.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

/** When the component sits inside a canvas widget, installs that widget's look (its accent,
    glow switch and glow amount) as the colour override for as long as `scope` lives. */
void installWidgetLook (juce::Component& component, std::optional<ColourOverrideScope>& scope);

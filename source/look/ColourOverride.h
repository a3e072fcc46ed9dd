#pragma once

#include "engine/AccentPaint.h"

/** Paint settings of the widget being painted. A widget frame (or pop-out window) sets them to
    its widget's own accent, glow switch and glow amount before painting the widget and clears
    them afterwards; while `active`, painting code takes these instead of the theme's.
    Process-wide, message thread only. */
struct ColourOverride
{
    bool active = false;
    bool glowOn = true;
    float glowAmount = 1.0f;
    AccentPaint paint;
};

/** The process-wide override. */
const ColourOverride& colourOverride();

/** Sets all four fields, with `active` true. */
void setColourOverride (bool glowOn, float glowAmount, const AccentPaint& paint);

/** Sets `active` false; the other fields keep their values. */
void clearColourOverride();

/** Sets the override for one scope and puts back whatever was there before, so that nested
    painting (a widget inside a pop-out) restores the outer widget's settings. */
class ColourOverrideScope
{
public:
    ColourOverrideScope (bool glowOn, float glowAmount, const AccentPaint& paint);
    ~ColourOverrideScope();

    ColourOverrideScope (const ColourOverrideScope&) = delete;
    ColourOverrideScope& operator= (const ColourOverrideScope&) = delete;

private:
    ColourOverride saved;
};

/** The glow switch in force: the override's while it is active, else the theme's. */
bool glowEnabledNow();

/** The glow amount in force: the override's while it is active, else the theme's. */
float glowAmountNow();

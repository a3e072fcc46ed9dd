/*
 * Keeps one shared set of paint settings and answers the glow queries from it while it is active,
 * else from the theme.
 */
#include "look/ColourOverride.h"

#include "look/ThemePalette.h"

namespace
{
ColourOverride& overrideState()
{
    static ColourOverride o;
    return o;
}
} // namespace

const ColourOverride& colourOverride()
{
    return overrideState();
}

void setColourOverride (bool glowOn, float glowAmount, const AccentPaint& paint)
{
    auto& o = overrideState();
    o.active = true;
    o.glowOn = glowOn;
    o.glowAmount = glowAmount;
    o.paint = paint;
}

void clearColourOverride()
{
    overrideState().active = false;
}

// The initialiser copies the previous state before the body overwrites it.
ColourOverrideScope::ColourOverrideScope (bool glowOn, float glowAmount, const AccentPaint& paint)
    : saved (overrideState())
{
    setColourOverride (glowOn, glowAmount, paint);
}

ColourOverrideScope::~ColourOverrideScope()
{
    // Restores `active` too, so leaving the outermost scope brings back the theme's values if no
    // override was set before.
    overrideState() = std::move (saved);
}

bool glowEnabledNow()
{
    const auto& o = overrideState();
    return o.active ? o.glowOn : themePalette().glowEnabled;
}

float glowAmountNow()
{
    const auto& o = overrideState();
    return o.active ? o.glowAmount : themePalette().glowAmount;
}

/*
 * Holds the one theme state of the process and rebuilds its colours when a theme is installed.
 * Fixed colours come from a table with a dark and a light column, while accent colours are
 * computed from the paint's dominant colour. The full accent paint is kept beside the palette,
 * because the palette has room only for flat colours and gradients are sampled by position.
 * Installing a theme changes the stored values and nothing else, so colours already copied
 * elsewhere stay as they were until they are fetched again.
 */
#include "look/ThemePalette.h"

#include "look/ColourOverride.h"

#include <juce_graphics/juce_graphics.h>

namespace
{
struct ThemeState
{
    ThemePalette palette;
    int mode = 0;
    AccentPaint accentPaint = AccentPaint::solid (AccentPaint::defaultColour);
    juce::uint32 accentColour = AccentPaint::defaultColour;
};

// Built on first use, so code that runs during static initialisation in another source file still
// finds a complete state.
ThemeState& state()
{
    static ThemeState s;
    return s;
}

// The fixed colours of the two themes; the accent-derived members are filled separately.
struct FixedColour
{
    // A pointer to member lets one loop fill differently named fields. A palette colour with no
    // row here and no assignment in setTheme keeps its previous value when the theme changes.
    juce::uint32 ThemePalette::*member;
    juce::uint32 dark;
    juce::uint32 light;
};

const FixedColour fixedColours[] = {
    { &ThemePalette::background,       0xFF0B0B0D, 0xFFFFFFFF },
    { &ThemePalette::divider,          0x0FFFFFFF, 0x1F000000 },
    { &ThemePalette::text,             0xFFEDEDF0, 0xFF1A1A1E },
    { &ThemePalette::dividerStrong,    0x1AFFFFFF, 0x2A000000 },
    { &ThemePalette::backgroundAlt,    0xFF0C0C0F, 0xFFF7F7F9 },
    { &ThemePalette::barBackground,    0xFF0E0E11, 0xFFF4F4F6 },
    { &ThemePalette::textFaint,        0xFF62626B, 0xFF87878F },
    { &ThemePalette::popupBackground,  0xFF161619, 0xFFFFFFFF },
    { &ThemePalette::textSecondary,    0xFF9A9AA3, 0xFF5C5C66 },
    { &ThemePalette::outline,          0x16FFFFFF, 0x2E000000 },
    { &ThemePalette::textMuted,        0xFF7A7A83, 0xFF6C6C74 },
    { &ThemePalette::track,            0xFF0A0A0C, 0xFFEDEDEF },
    { &ThemePalette::surface,          0xFF1D1D21, 0xFFF7F7F9 },
    { &ThemePalette::windowBackground, 0xFF0D0D0F, 0xFFFFFFFF },
    { &ThemePalette::iconFaint,        0xFF5A5A63, 0xFF7C7C84 },
    { &ThemePalette::hover,            0xFF26262B, 0xFFEAEAEE },
    { &ThemePalette::panelBackground,  0xFF101014, 0xFFFFFFFF },
    { &ThemePalette::panelBorder,      0x24FFFFFF, 0x33000000 },
    { &ThemePalette::inputBackground,  0xFF000000, 0xFFFFFFFF },
    { &ThemePalette::inputBorder,      0x1FFFFFFF, 0x3D000000 },
    { &ThemePalette::controlBorder,    0x17FFFFFF, 0x2E000000 },
    { &ThemePalette::icon,             0xFFB8B8C0, 0xFF56565E },
    { &ThemePalette::controlHover,     0xFF26262C, 0xFFE0E0E6 },
    { &ThemePalette::switchOff,        0xFF2A2A30, 0xFFBFC1C9 },
    { &ThemePalette::outlineStrong,    0x3AFFFFFF, 0x30000000 },
    { &ThemePalette::sidebarTop,       0xFF141417, 0xFFEDEDEF },
    { &ThemePalette::popupHighlight,   0xFF2E2E34, 0xFFE0E0E6 },
    { &ThemePalette::keyShadow,        0x38000000, 0x14000000 },
    { &ThemePalette::sidebarSelection, 0x12FFFFFF, 0x0E000000 },
    { &ThemePalette::frameBorder,      0x17FFFFFF, 0x2E000000 },
    { &ThemePalette::sidebarBottom,    0xFF1A1A1E, 0xFFF7F7F9 },
    { &ThemePalette::disabled,         0x40FFFFFF, 0x55000000 },
};
} // namespace

ThemePalette& themePalette()
{
    return state().palette;
}

void setTheme (int mode, const AccentPaint& paint)
{
    auto& s = state();
    s.mode = mode;
    s.accentPaint = paint;

    const auto accent = paint.dominantColour();
    s.accentColour = accent;

    const bool light = mode != 0;
    auto& p = s.palette;
    for (const auto& c : fixedColours)
        p.*(c.member) = light ? c.light : c.dark;

    p.accent = p.alert = p.beat = accent;
    // Only the alpha byte differs from the accent: 0xFFFF5B5B becomes 0xBBFF5B5B here and
    // 0x33FF5B5B for accentSoft.
    p.accentKey = p.keyDown = withAlpha (accent, 0xBB);
    p.accentSoft = withAlpha (accent, 0x33);

    // A surface tinted with the accent: the accent laid over the popup tone at a low alpha.
    const juce::uint32 base = light ? 0xFFE0E0E6 : 0xFF161619;
    // Dark gives 255 x 0.16 = 40.8, rounded to 41; light gives 56.1, rounded to 56. The base is
    // opaque, so the blended result is opaque too.
    const auto tintAlpha = (juce::uint8) juce::roundToInt (255.0 * (light ? 0.22 : 0.16));
    p.accentSurface = juce::Colour (base).overlaidWith (juce::Colour (withAlpha (accent, tintAlpha))).getARGB();
}

void setThemeWithColour (int mode, juce::uint32 argb)
{
    // The alpha is forced first, so a plain 0x00RRGGBB value works as well.
    setTheme (mode, AccentPaint::solid (withAlpha (argb, 0xFF)));
}

int themeMode()
{
    return state().mode;
}

const AccentPaint& appAccentPaint()
{
    return state().accentPaint;
}

juce::uint32 appAccentColour()
{
    return state().accentColour;
}

juce::uint32 accentColourAt (float position)
{
    const auto& o = colourOverride();
    return (o.active ? o.paint : appAccentPaint()).colourAt (position);
}

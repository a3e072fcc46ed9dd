/*
 * Turns the current theme palette into colours for the options windows, by slot number or by
 * blending. The slot lookup goes through a table of member pointers into themePalette(), and no
 * colour is cached here. The two blends mix the accent into a base fixed per theme mode, and
 * lighten a colour the caller hands in.
 */
#include "options/OptionsInk.h"

namespace optionsInk
{
namespace
{
// The palette's members in declaration order; the three that hold no colour are null.
juce::uint32 ThemePalette::* const paletteSlots[42] = {
    &ThemePalette::background,      nullptr,                        &ThemePalette::divider,
    &ThemePalette::text,            nullptr,                        &ThemePalette::accent,
    &ThemePalette::dividerStrong,   nullptr,                        &ThemePalette::backgroundAlt,
    &ThemePalette::barBackground,   &ThemePalette::textFaint,       &ThemePalette::popupBackground,
    &ThemePalette::alert,           &ThemePalette::textSecondary,   &ThemePalette::outline,
    &ThemePalette::textMuted,       &ThemePalette::track,           &ThemePalette::surface,
    &ThemePalette::windowBackground, &ThemePalette::iconFaint,      &ThemePalette::hover,
    &ThemePalette::panelBackground, &ThemePalette::panelBorder,     &ThemePalette::inputBackground,
    &ThemePalette::inputBorder,     &ThemePalette::controlBorder,   &ThemePalette::icon,
    &ThemePalette::controlHover,    &ThemePalette::beat,            &ThemePalette::switchOff,
    &ThemePalette::outlineStrong,   &ThemePalette::sidebarTop,      &ThemePalette::accentSoft,
    &ThemePalette::popupHighlight,  &ThemePalette::keyShadow,       &ThemePalette::accentKey,
    &ThemePalette::sidebarSelection, &ThemePalette::accentSurface,  &ThemePalette::frameBorder,
    &ThemePalette::sidebarBottom,   &ThemePalette::keyDown,         &ThemePalette::disabled,
};
} // namespace

juce::Colour slot (int index)
{
    // The range test has to come first, because it guards the array access in the last condition.
    if (index < 0 || index >= 42 || paletteSlots[index] == nullptr)
        return juce::Colours::transparentBlack;
    return juce::Colour (themePalette().*paletteSlots[index]);
}

juce::Colour accentTint()
{
    const bool light = themeMode() == 1;
    // The accent is made opaque first, so its own alpha cannot leave the tint see-through.
    return juce::Colour (light ? 0xFFE0E0E6u : 0xFF161619u).interpolatedWith (accent().withAlpha (1.0f), light ? 0.22f : 0.16f);
}

juce::Colour brighten (juce::Colour colour, float amount)
{
    // With amount 0.25 a channel of 100 becomes 255 - 155 / 1.25 = 131, and 255 stays 255. The
    // amount must stay above -1, where the divisor reaches zero.
    auto channel = [amount] (juce::uint8 c)
    { return (juce::uint8) juce::jlimit (0, 255, (int) (255.0f - (255.0f - (float) c) / (1.0f + amount))); };
    return juce::Colour (channel (colour.getRed()), channel (colour.getGreen()), channel (colour.getBlue()),
                         colour.getAlpha());
}
} // namespace optionsInk

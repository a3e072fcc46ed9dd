#pragma once

#include "engine/AccentPaint.h"

/** The colours every window paints with, plus the application's glow settings and interface
    scale. One instance for the whole process (see themePalette()), read directly by painting
    code on the message thread. Colours are 32-bit ARGB; wrap them in juce::Colour to draw.

    The initial values are the dark theme with the accent FFFF5B5B, with a few softer text tones
    that the first setTheme() replaces. */
struct ThemePalette
{
    juce::uint32 background       = 0xFF0B0B0D;
    float        glowAmount       = 1.0f;
    juce::uint32 divider          = 0x0FFFFFFF;
    juce::uint32 text             = 0xFFE8E8EC;
    bool         glowEnabled      = true;
    juce::uint32 accent           = 0xFFFF5B5B;
    juce::uint32 dividerStrong    = 0x1AFFFFFF;
    float        uiScale          = 1.0f;
    juce::uint32 backgroundAlt    = 0xFF0C0C0F;
    juce::uint32 barBackground    = 0xFF0E0E11;
    juce::uint32 textFaint        = 0xFF5C5C66;
    juce::uint32 popupBackground  = 0xFF161619;
    juce::uint32 alert            = 0xFFFF5B5B;
    juce::uint32 textSecondary    = 0xFF8B8B94;
    juce::uint32 outline          = 0x16FFFFFF;
    juce::uint32 textMuted        = 0xFF7A7A83;
    juce::uint32 track            = 0xFF0A0A0C;
    juce::uint32 surface          = 0xFF1D1D21;
    juce::uint32 windowBackground = 0xFF0D0D0F;
    juce::uint32 iconFaint        = 0xFF5A5A63;
    juce::uint32 hover            = 0xFF26262B;
    juce::uint32 panelBackground  = 0xFF101014;
    juce::uint32 panelBorder      = 0x24FFFFFF;
    juce::uint32 inputBackground  = 0xFF000000;
    juce::uint32 inputBorder      = 0x1FFFFFFF;
    juce::uint32 controlBorder    = 0x17FFFFFF;
    juce::uint32 icon             = 0xFFB8B8C0;
    juce::uint32 controlHover     = 0xFF26262C;
    juce::uint32 beat             = 0xFFFF5B5B;
    juce::uint32 switchOff        = 0xFF2A2A30;
    juce::uint32 outlineStrong    = 0x3AFFFFFF;
    juce::uint32 sidebarTop       = 0xFF141417;
    juce::uint32 accentSoft       = 0x33FF5B5B;
    juce::uint32 popupHighlight   = 0xFF2E2E34;
    juce::uint32 keyShadow        = 0x38000000;
    juce::uint32 accentKey        = 0xBBFF5B5B;
    juce::uint32 sidebarSelection = 0x12FFFFFF;
    juce::uint32 accentSurface    = 0xFF2A1618;
    juce::uint32 frameBorder      = 0x17FFFFFF;
    juce::uint32 sidebarBottom    = 0xFF1A1A1E;
    juce::uint32 keyDown          = 0xBBFF5B5B;
    juce::uint32 disabled         = 0x40FFFFFF;
};

/** The process-wide palette. */
ThemePalette& themePalette();

/** Installs a theme: mode 0 is dark, any other mode light; the paint becomes the application
    accent and its dominant colour the `accent` member and its tints. Leaves glowAmount,
    glowEnabled and uiScale alone. Afterwards the caller re-applies the look-and-feel and
    repaints. */
void setTheme (int mode, const AccentPaint& paint);

/** setTheme() with a solid accent of the given RGB (alpha forced opaque). */
void setThemeWithColour (int mode, juce::uint32 argb);

/** The stored theme mode: 0 dark, 1 light. Test `themeMode() == 1` for the light theme. */
int themeMode();

/** The application's accent paint (initially solid FFFF5B5B). */
const AccentPaint& appAccentPaint();

/** The dominant colour of the application's accent paint. */
juce::uint32 appAccentColour();

/** The effective accent at a position 0..1: the active colour override's paint while a widget
    is being painted in its own accent, else the application's. Rows of items pass each item's
    position so that a gradient runs across the row. */
juce::uint32 accentColourAt (float position);

/** The colour with its alpha byte replaced. */
constexpr juce::uint32 withAlpha (juce::uint32 argb, juce::uint8 alpha) noexcept
{
    return (argb & 0x00FFFFFFu) | ((juce::uint32) alpha << 24);
}

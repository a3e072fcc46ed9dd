/*
 * Checks how the palette is filled from a theme mode and an accent paint, and how a temporary
 * colour override takes precedence over it. Palette, accent and override are state shared by the
 * whole process, so the fixture puts them back before and after each of its tests. A table of
 * fixed colours serves both the live palette and a newly constructed one. Colours are mostly
 * compared as eight-digit hex text, which makes a failure readable.
 */
#include "look/ColourOverride.h"
#include "engine/SavedGradients.h"
#include "look/ThemePalette.h"

#include <gtest/gtest.h>

namespace
{
// Every theme test starts from the dark theme with the default accent and no override.
class ThemeTest : public ::testing::Test
{
protected:
    void SetUp() override { reset(); }
    // Resetting afterwards as well keeps a changed theme or a still active override from reaching
    // other tests in the same process.
    void TearDown() override { reset(); }

    static void reset()
    {
        clearColourOverride();
        setTheme (0, AccentPaint::solid (AccentPaint::defaultColour));
        // setTheme leaves glow and scale as they are, so these three have to be restored by hand.
        auto& p = themePalette();
        p.glowEnabled = true;
        p.glowAmount = 1.0f;
        p.uiScale = 1.0f;
    }
};

struct FixedRow
{
    const char* name;
    // A pointer to member lets one loop read the same colour from any palette object, through the
    // .* operator.
    juce::uint32 ThemePalette::*member;
    juce::uint32 dark;
    juce::uint32 light;
};

// The colours that do not follow the accent, dark and light.
const FixedRow fixedRows[] = {
        { "background", &ThemePalette::background, 0xFF0B0B0D, 0xFFFFFFFF },
        { "divider", &ThemePalette::divider, 0x0FFFFFFF, 0x1F000000 },
        { "text", &ThemePalette::text, 0xFFEDEDF0, 0xFF1A1A1E },
        { "dividerStrong", &ThemePalette::dividerStrong, 0x1AFFFFFF, 0x2A000000 },
        { "backgroundAlt", &ThemePalette::backgroundAlt, 0xFF0C0C0F, 0xFFF7F7F9 },
        { "barBackground", &ThemePalette::barBackground, 0xFF0E0E11, 0xFFF4F4F6 },
        { "textFaint", &ThemePalette::textFaint, 0xFF62626B, 0xFF87878F },
        { "popupBackground", &ThemePalette::popupBackground, 0xFF161619, 0xFFFFFFFF },
        { "textSecondary", &ThemePalette::textSecondary, 0xFF9A9AA3, 0xFF5C5C66 },
        { "outline", &ThemePalette::outline, 0x16FFFFFF, 0x2E000000 },
        { "textMuted", &ThemePalette::textMuted, 0xFF7A7A83, 0xFF6C6C74 },
        { "track", &ThemePalette::track, 0xFF0A0A0C, 0xFFEDEDEF },
        { "surface", &ThemePalette::surface, 0xFF1D1D21, 0xFFF7F7F9 },
        { "windowBackground", &ThemePalette::windowBackground, 0xFF0D0D0F, 0xFFFFFFFF },
        { "iconFaint", &ThemePalette::iconFaint, 0xFF5A5A63, 0xFF7C7C84 },
        { "hover", &ThemePalette::hover, 0xFF26262B, 0xFFEAEAEE },
        { "panelBackground", &ThemePalette::panelBackground, 0xFF101014, 0xFFFFFFFF },
        { "panelBorder", &ThemePalette::panelBorder, 0x24FFFFFF, 0x33000000 },
        { "inputBackground", &ThemePalette::inputBackground, 0xFF000000, 0xFFFFFFFF },
        { "inputBorder", &ThemePalette::inputBorder, 0x1FFFFFFF, 0x3D000000 },
        { "controlBorder", &ThemePalette::controlBorder, 0x17FFFFFF, 0x2E000000 },
        { "icon", &ThemePalette::icon, 0xFFB8B8C0, 0xFF56565E },
        { "controlHover", &ThemePalette::controlHover, 0xFF26262C, 0xFFE0E0E6 },
        { "switchOff", &ThemePalette::switchOff, 0xFF2A2A30, 0xFFBFC1C9 },
        { "outlineStrong", &ThemePalette::outlineStrong, 0x3AFFFFFF, 0x30000000 },
        { "sidebarTop", &ThemePalette::sidebarTop, 0xFF141417, 0xFFEDEDEF },
        { "popupHighlight", &ThemePalette::popupHighlight, 0xFF2E2E34, 0xFFE0E0E6 },
        { "keyShadow", &ThemePalette::keyShadow, 0x38000000, 0x14000000 },
        { "sidebarSelection", &ThemePalette::sidebarSelection, 0x12FFFFFF, 0x0E000000 },
        { "frameBorder", &ThemePalette::frameBorder, 0x17FFFFFF, 0x2E000000 },
        { "sidebarBottom", &ThemePalette::sidebarBottom, 0xFF1A1A1E, 0xFFF7F7F9 },
        { "disabled", &ThemePalette::disabled, 0x40FFFFFF, 0x55000000 },
};

// Widening to 64 bits keeps values with the top bit set positive. Leading zeros are dropped by the
// conversion, so the padding restores them: 0x0FFFFFFF would otherwise read as seven digits.
juce::String hex (juce::uint32 v)
{
    return juce::String::toHexString ((juce::int64) v).paddedLeft ('0', 8).toUpperCase();
}

TEST_F (ThemeTest, FixedColoursOfBothThemes)
{
    // The count has to be changed along with the table, so a row cannot be dropped unnoticed.
    EXPECT_EQ (std::size (fixedRows), 32u);

    // Going back to 0 after 1 shows that no light value is left behind. Mode 2 uses the light
    // column too, yet themeMode must still report 2 and not 1.
    for (int mode : { 0, 1, 0, 2 })
    {
        // The accent differs from the default on purpose: a colour that wrongly followed it would
        // no longer match its row.
        setTheme (mode, AccentPaint::solid (0xFF3DDC8A));
        const bool light = mode != 0;
        for (const auto& row : fixedRows)
            EXPECT_EQ (hex (themePalette().*(row.member)), hex (light ? row.light : row.dark))
                << row.name << " in mode " << mode;
        EXPECT_EQ (themeMode(), mode);
    }
}

TEST_F (ThemeTest, AccentTintsOfTheDarkTheme)
{
    setTheme (0, AccentPaint::solid (0xFFFF5B5B));
    const auto& p = themePalette();
    EXPECT_EQ (hex (p.accent), "FFFF5B5B");
    EXPECT_EQ (hex (p.alert), "FFFF5B5B");
    EXPECT_EQ (hex (p.beat), "FFFF5B5B");
    // The key tints keep the accent's red, green and blue and change only the alpha: FF5B5B with
    // BB gives BBFF5B5B.
    EXPECT_EQ (hex (p.accentKey), "BBFF5B5B");
    EXPECT_EQ (hex (p.keyDown), "BBFF5B5B");
    EXPECT_EQ (hex (p.accentSoft), "33FF5B5B");
    // Unlike the tints above, this one is opaque and has its own red, green and blue, so it cannot
    // be had by changing the accent's alpha.
    EXPECT_EQ (hex (p.accentSurface), "FF3C2123");
}

TEST_F (ThemeTest, AccentTintsOfTheLightTheme)
{
    setTheme (1, AccentPaint::solid (0xFFFF5B5B));
    const auto& p = themePalette();
    EXPECT_EQ (hex (p.accent), "FFFF5B5B");
    EXPECT_EQ (hex (p.accentKey), "BBFF5B5B");
    EXPECT_EQ (hex (p.accentSoft), "33FF5B5B");
    // Of the tints checked here, this is the one that depends on the theme: the same accent gives
    // FF3C2123 in the dark one.
    EXPECT_EQ (hex (p.accentSurface), "FFE6C2C7");
}

TEST_F (ThemeTest, ColourFormForcesAnOpaqueAccent)
{
    // The alpha byte passed in is 00 and is replaced by FF, so a caller may hand over a plain RGB
    // value without getting an invisible accent.
    setThemeWithColour (0, 0x005B8CFF);
    EXPECT_EQ (hex (themePalette().accent), "FF5B8CFF");
    EXPECT_EQ (hex (appAccentColour()), "FF5B8CFF");
    EXPECT_EQ (appAccentPaint(), AccentPaint::solid (0xFF5B8CFF));
}

TEST_F (ThemeTest, GradientAccentUsesItsDominantColourAndRunsAlongRows)
{
    const auto violet = builtInGradients()[2].toPaint();
    setTheme (1, violet);

    EXPECT_EQ (appAccentPaint(), violet);
    EXPECT_EQ (hex (themePalette().accent), "FF5B8CFF") << "all three stops tie: the first wins";
    // Positions 0, 0.5 and 1 fall on the three stops, so the exact stop colours are expected, with
    // no mixing.
    EXPECT_EQ (hex (accentColourAt (0.0f)), "FF5B8CFF");
    EXPECT_EQ (hex (accentColourAt (0.5f)), "FFB45BFF");
    EXPECT_EQ (hex (accentColourAt (1.0f)), "FFFF5BA8");

    const auto sunset = builtInGradients()[0].toPaint();
    setTheme (0, sunset);
    // The dominant colour need not be the first stop: this gradient starts at FF5B5B, but the
    // palette accent and its tints come from EAB308.
    EXPECT_EQ (hex (themePalette().accent), "FFEAB308");
    EXPECT_EQ (hex (themePalette().accentKey), "BBEAB308");
    EXPECT_EQ (hex (accentColourAt (0.0f)), "FFFF5B5B");
}

TEST_F (ThemeTest, GlowAndScaleSurviveThemeChanges)
{
    auto& p = themePalette();
    // All three values differ from the palette's initial ones (on, 1.0 and 1.0), so a theme change
    // that rebuilt the whole struct would be caught.
    p.glowEnabled = false;
    p.glowAmount = 0.35f;
    p.uiScale = 1.1f;

    setTheme (1, AccentPaint::solid (0xFF00FF00));
    setThemeWithColour (0, 0xFF0000FF);

    EXPECT_FALSE (p.glowEnabled);
    EXPECT_FLOAT_EQ (p.glowAmount, 0.35f);
    EXPECT_FLOAT_EQ (p.uiScale, 1.1f);
}

// Looks at a newly constructed palette, not the shared one, so it needs no fixture and does not
// depend on which theme was set before.
TEST (ThemePaletteStart, InitialValuesAreTheSofterDarkTheme)
{
    const ThemePalette p;
    EXPECT_EQ (hex (p.background), "FF0B0B0D");
    EXPECT_EQ (hex (p.accent), "FFFF5B5B");
    EXPECT_EQ (hex (p.text), "FFE8E8EC");
    EXPECT_EQ (hex (p.textFaint), "FF5C5C66");
    EXPECT_EQ (hex (p.textSecondary), "FF8B8B94");
    EXPECT_EQ (hex (p.accentSurface), "FF2A1618");
    EXPECT_EQ (hex (p.accentKey), "BBFF5B5B");
    EXPECT_FLOAT_EQ (p.glowAmount, 1.0f);
    EXPECT_TRUE (p.glowEnabled);
    EXPECT_FLOAT_EQ (p.uiScale, 1.0f);

    // Apart from those four softer tones, the start is the dark theme's fixed column.
    for (const auto& row : fixedRows)
    {
        const juce::String name (row.name);
        // accentSurface, the fourth softer tone, has no row in the table, so only three names have
        // to be skipped.
        if (name == "text" || name == "textFaint" || name == "textSecondary")
            continue;
        EXPECT_EQ (hex (p.*(row.member)), hex (row.dark)) << row.name;
    }
}

TEST (ThemeAlpha, WithAlphaReplacesOnlyTheAlphaByte)
{
    EXPECT_EQ (withAlpha (0xFF123456, 0x33), 0x33123456u);
    // The old alpha is thrown away and not multiplied in, so even a fully transparent colour
    // becomes opaque.
    EXPECT_EQ (withAlpha (0x00ABCDEF, 0xFF), 0xFFABCDEFu);
    // Compiles only while withAlpha can be evaluated as a constant expression, so a change that
    // ends this breaks the build and not just the test.
    static_assert (withAlpha (0x12345678, 0) == 0x00345678u, "usable at compile time");
}

TEST_F (ThemeTest, OverrideReplacesAccentAndGlowWhileActive)
{
    themePalette().glowEnabled = true;
    themePalette().glowAmount = 1.0f;

    setColourOverride (false, 0.25f, AccentPaint::solid (0xFF00FF00));
    EXPECT_TRUE (colourOverride().active);
    // A solid paint has the same colour along its whole length, so any position would do here.
    EXPECT_EQ (hex (accentColourAt (0.3f)), "FF00FF00");
    EXPECT_FALSE (glowEnabledNow());
    EXPECT_FLOAT_EQ (glowAmountNow(), 0.25f);

    clearColourOverride();
    EXPECT_FALSE (colourOverride().active);
    // Clearing only switches the override off and its old paint stays readable, so code must look
    // at active before using the other fields.
    EXPECT_EQ (colourOverride().paint, AccentPaint::solid (0xFF00FF00)) << "clearing keeps the fields";
    EXPECT_EQ (hex (accentColourAt (0.3f)), "FFFF5B5B");
    EXPECT_TRUE (glowEnabledNow());
    EXPECT_FLOAT_EQ (glowAmountNow(), 1.0f);
}

TEST_F (ThemeTest, OverrideScopesNestAndRestore)
{
    {
        ColourOverrideScope outer (true, 0.5f, AccentPaint::solid (0xFF111111));
        {
            // The inner block ends this scope first. Its destructor must bring back the outer
            // override's values, not merely switch the override off.
            ColourOverrideScope inner (false, 0.1f, AccentPaint::solid (0xFF222222));
            EXPECT_EQ (hex (accentColourAt (0.0f)), "FF222222");
            EXPECT_FALSE (glowEnabledNow());
        }
        EXPECT_TRUE (colourOverride().active);
        EXPECT_EQ (hex (accentColourAt (0.0f)), "FF111111");
        EXPECT_TRUE (glowEnabledNow());
        EXPECT_FLOAT_EQ (colourOverride().glowAmount, 0.5f);
    }
    // The outer scope began with no override active, so leaving it must return to that state and
    // the accent comes from the theme again.
    EXPECT_FALSE (colourOverride().active);
    EXPECT_EQ (hex (accentColourAt (0.0f)), "FFFF5B5B");

    // Done after both scopes have ended, because an active override's own glow flag would hide the
    // theme's switch.
    themePalette().glowEnabled = false;
    EXPECT_FALSE (glowEnabledNow()) << "without an override the theme's switch holds";
}
} // namespace

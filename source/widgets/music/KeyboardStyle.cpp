/*
 * Holds the table of keyboard looks and finds entries in it by name. The table is built on first
 * use and handed out by const reference, so callers share one copy and a returned style stays
 * valid until the program exits. Both lookups go through the index search, which gives them the
 * same fallback.
 */
#include "widgets/music/KeyboardStyle.h"

const std::vector<KeyboardStyle>& keyboardStyles()
{
    // A function-local static gives a thread-safe one-time build.
    static const std::vector<KeyboardStyle> styles {
        //  name             whiteTop    whiteBottom blackTop    blackBottom labelText   background  gap    wCorner bCorner mode label hover  sat   bLen   bWidth
        { "Console Light", 0xFFFFFFFF, 0xFFDDDDE1, 0xFF2C2C30, 0xFF121215, 0xFF6A6A70, 0xFF0A0A0C, 0.6f,  2.5f, 2.0f, 0, 0, 0.16f, 1.0f, 0.7f,  0.7f },
        { "Mono",          0xFFFFFFFF, 0xFFDDDDE1, 0xFF1F1F22, 0xFF1F1F22, 0xFF6A6A70, 0xFF0A0A0C, 0.6f,  2.5f, 2.0f, 0, 0, 0.16f, 1.0f, 0.7f,  0.7f },
        { "Classic Ivory", 0xFFFDFBF2, 0xFFE8E2CF, 0xFF2A2622, 0xFF0E0B08, 0xFF8A7F66, 0xFF0A0A0C, 0.6f,  2.5f, 2.0f, 0, 0, 0.16f, 1.0f, 0.7f,  0.7f },
        { "Graphite",      0xFF3C3C42, 0xFF232328, 0xFF101013, 0xFF050506, 0xFF9A9AA4, 0xFF0A0A0C, 0.8f,  1.5f, 1.5f, 0, 0, 0.16f, 1.0f, 0.7f,  0.7f },
        { "Flat Mono",     0xFFEDEDED, 0xFFEDEDED, 0xFF1A1A1A, 0xFF1A1A1A, 0xFF777777, 0xFF000000, 1.0f,  1.0f, 1.0f, 0, 0, 0.16f, 1.0f, 0.7f,  0.7f },
        { "Neon",          0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x99FFFFFF, 0x00000000, 0.75f, 2.0f, 2.0f, 1, 0, 0.16f, 1.0f, 0.7f,  0.7f },
        { "Grand",         0xFFEDE8DE, 0xFFF8F5EF, 0xFF1B1B1C, 0xFF262627, 0xFF6A6A70, 0xFF0A0A0A, 0.0f,  0.0f, 0.0f, 2, 0, 0.16f, 1.0f, 0.64f, 0.6f },
    };
    return styles;
}

// A linear, case-sensitive search: "neon" does not match "Neon" and yields 0.
int keyboardStyleIndex (const juce::String& name)
{
    const auto& styles = keyboardStyles();
    for (size_t i = 0; i < styles.size(); ++i)
        if (styles[i].name == name)
            return (int) i;
    return 0;
}

// The index needs no range check: it is either a match or 0, and the table has entries.
const KeyboardStyle& findKeyboardStyle (const juce::String& name)
{
    return keyboardStyles()[(size_t) keyboardStyleIndex (name)];
}

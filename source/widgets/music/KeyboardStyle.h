#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** How a keyboard look draws its keys. */
enum class KeyboardRenderMode
{
    Standard = 0, // gradient keys with drop shadows
    Neon = 1,     // transparent keys; only lit and hovered keys are filled
    Grand = 2     // a grand piano: cached white layer, soft shadows, three-dimensional black keys
};

/** One look of the on-screen keyboard. Colours are ARGB, lengths pixels. */
struct KeyboardStyle
{
    juce::String name;
    juce::uint32 whiteTop = 0;
    juce::uint32 whiteBottom = 0;
    juce::uint32 blackTop = 0;
    juce::uint32 blackBottom = 0;
    juce::uint32 labelText = 0;   // octave labels on the C keys
    juce::uint32 background = 0;  // behind the keys and in the gaps; key edges; pill outlines
    float whiteGap = 0.0f;        // white keys are inset by this on each side
    float whiteCorner = 0.0f;
    float blackCorner = 0.0f;
    int renderMode = 0;           // KeyboardRenderMode
    juce::uint32 labelColour = 0; // note labels; 0 picks black or white by contrast
    float hoverAlpha = 0.16f;     // Neon: alpha of the hovered key
    float saturation = 1.0f;      // Neon: factor on the saturation of lit colours
    float blackLength = 0.7f;     // fraction of the keyboard height
    float blackWidth = 0.7f;      // fraction of the white key width

    KeyboardRenderMode mode() const noexcept { return (KeyboardRenderMode) renderMode; }
};

/** The seven looks in the order of the "Key style" choice; entry 0 is the default and the
    fallback for unknown names. Built once, never changed. */
const std::vector<KeyboardStyle>& keyboardStyles();

/** Index of the first style whose name equals the text exactly; 0 when none does. */
int keyboardStyleIndex (const juce::String& name);

/** The style of that name, or the first style. */
const KeyboardStyle& findKeyboardStyle (const juce::String& name);

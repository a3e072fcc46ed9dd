#pragma once

#include "look/SystemFontScan.h"

#include <juce_graphics/juce_graphics.h>

/** What we need of JUCE 8's juce::FontOptions on JUCE 7: a description of a font (a typeface
    or a family name, a style, a height or a point height) that turns into a juce::Font.

    As in JUCE 8, a typeface given here wins over the name and style, the height defaults to
    JUCE's default font height, and a point height, when set, is converted with the typeface's
    own height-to-points factor. */
class FontOptionsCompat
{
public:
    FontOptionsCompat() = default;

    /** Name, height and juce::Font style flags (bold, italic, underlined). */
    FontOptionsCompat (const juce::String& typefaceName, float fontHeight, int styleFlags)
        : name (typefaceName),
          style (styleNameFor (styleFlags)),
          height (fontHeight),
          underline ((styleFlags & juce::Font::underlined) != 0)
    {
    }

    explicit FontOptionsCompat (juce::Typeface::Ptr face) : typeface (std::move (face)) {}

    FontOptionsCompat withName (const juce::String& x) const     { auto c = *this; c.name = x; return c; }
    FontOptionsCompat withStyle (const juce::String& x) const    { auto c = *this; c.style = x; return c; }
    FontOptionsCompat withTypeface (juce::Typeface::Ptr x) const { auto c = *this; c.typeface = std::move (x); return c; }
    FontOptionsCompat withHeight (float x) const                 { auto c = *this; c.height = x; c.pointHeight = -1.0f; return c; }
    FontOptionsCompat withPointHeight (float x) const            { auto c = *this; c.pointHeight = x; c.height = -1.0f; return c; }
    FontOptionsCompat withUnderline (bool x = true) const        { auto c = *this; c.underline = x; return c; }

    const juce::String& getName() const noexcept           { return name; }
    const juce::String& getStyle() const noexcept          { return style; }
    const juce::Typeface::Ptr& getTypeface() const noexcept { return typeface; }
    float getHeight() const noexcept                       { return height; }
    float getPointHeight() const noexcept                  { return pointHeight; }
    bool getUnderline() const noexcept                     { return underline; }

    /** The juce::Font this describes. */
    juce::Font toFont() const
    {
        // A family by name may be a system font: those are read before the first such font.
        if (typeface == nullptr && name.isNotEmpty() && name != juce::Font::getDefaultSansSerifFontName())
            ensureSystemFontsScanned();
        juce::Font font = typeface != nullptr
                              ? juce::Font (typeface)
                              : juce::Font (name.isNotEmpty() ? name : juce::Font::getDefaultSansSerifFontName(),
                                            style.isNotEmpty() ? style : juce::String ("Regular"),
                                            defaultHeight);

        if (pointHeight > 0.0f)
            font = font.withPointHeight (pointHeight);
        else
            font = font.withHeight (height > 0.0f ? height : defaultHeight);

        if (underline)
            font.setUnderline (true);
        return font;
    }

private:
    static constexpr float defaultHeight = 14.0f;

    static juce::String styleNameFor (int flags)
    {
        const bool bold = (flags & juce::Font::bold) != 0;
        const bool italic = (flags & juce::Font::italic) != 0;
        if (bold && italic) return "Bold Italic";
        if (bold)           return "Bold";
        if (italic)         return "Italic";
        return "Regular";
    }

    juce::String name, style;
    juce::Typeface::Ptr typeface;
    float height = defaultHeight;
    float pointHeight = -1.0f;
    bool underline = false;
};

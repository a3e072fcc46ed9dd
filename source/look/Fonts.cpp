/*
 * Turns a family name, a height and a weight into a juce::Font. The interface and widget functions
 * pass their stored family name to fontForFamily(), which picks an embedded face from FontRegistry
 * or asks JUCE for an installed family; fontFromTypeface() covers a face that is null. The two
 * stored names are process-wide, and a change affects only fonts made afterwards. The mono
 * functions handle an empty name themselves, because fontForFamily() would read it as the sans.
 */
#include "look/Fonts.h"

#include "look/FontOptionsCompat.h"
#include "look/FontRegistry.h"
#include "look/SystemFontScan.h"

namespace
{
const char* const fallbackFamily = "Avenir Next";

juce::String& appFontNameStorage()
{
    // Constructed on first use, so a call made during static initialisation still finds a valid
    // string.
    static juce::String name;
    return name;
}

juce::String& noteFontNameStorage()
{
    static juce::String name;
    return name;
}
} // namespace

juce::String sansFamilyName()
{
    const auto& face = FontRegistry::instance().sansRegular;
    return face != nullptr ? face->getName() : juce::String (fallbackFamily);
}

juce::String monoFamilyName()
{
    const auto& face = FontRegistry::instance().monoRegular;
    return face != nullptr ? face->getName() : juce::String ("IBM Plex Mono");
}

juce::Font fontFromTypeface (juce::Typeface::Ptr typeface, float height)
{
    // The weight has already been spent on choosing the face and does not reach this point, so the
    // fallback is plain even for a request of 700.
    if (typeface == nullptr)
        return FontOptionsCompat (fallbackFamily, height, juce::Font::plain).toFont();
    return FontOptionsCompat (std::move (typeface)).withHeight (height).toFont();
}

juce::Font fontForFamily (const juce::String& family, float height, int weight)
{
    // Components built before the look and feel (members declared ahead of it) measure text in
    // their constructors: the embedded faces must be there, or the fallback family sends JUCE
    // through every system font file.
    auto& registry = FontRegistry::instance();
    registry.load();

    // Compared after load(), because sansFamilyName() returns the fallback family while the
    // Regular face is null. If Regular could not be made, a request for "Avenir Next" also lands
    // here and can still get a heavier embedded face.
    if (family.isEmpty() || family == sansFamilyName() || family == "IBM Plex Sans")
        return fontFromTypeface (registry.sansTypeface (weight), height);

    if (family == monoFamilyName() || family == "IBM Plex Mono")
        return fontFromTypeface (registry.monoTypeface (weight), height);

    // JUCE receives a style flag here, not the number, so 600 and 700 give the same bold.
    return FontOptionsCompat (family, height, weight >= 600 ? juce::Font::bold : juce::Font::plain).toFont();
}

namespace
{
/** The chosen family when one is set, else the embedded mono (fontForFamily's fallback for an
    empty family is the sans). */
juce::Font familyOrEmbeddedMono (const juce::String& family, float height, int weight)
{
    if (family.isNotEmpty())
        return fontForFamily (family, height, weight);
    auto& registry = FontRegistry::instance();
    registry.load();
    return fontFromTypeface (registry.monoTypeface (weight), height);
}
} // namespace

// An empty family already falls back to the embedded sans inside fontForFamily.
juce::Font uiFont (float height, int weight)
{
    return fontForFamily (appFontName(), height, weight);
}

juce::Font uiMonoFont (float height, int weight)
{
    return familyOrEmbeddedMono (appFontName(), height, weight);
}

juce::Font noteFont (float height, int weight)
{
    return fontForFamily (noteFontName(), height, weight);
}

juce::Font noteMonoFont (float height, int weight)
{
    return familyOrEmbeddedMono (noteFontName(), height, weight);
}

juce::Font monoFontFor (const juce::String& family, float height, int weight)
{
    if (family.isNotEmpty())
        return fontForFamily (family, height, weight);
    return noteMonoFont (height, weight);
}

juce::Font appFontSemiBold (float height)
{
    return uiFont (height, 600);
}

juce::Font musicFont (float height, const juce::String& name)
{
    // Does not call load() as fontForFamily() does: until the registry has been loaded both slots
    // are null and the text comes out in the fallback family.
    const auto& registry = FontRegistry::instance();
    return fontFromTypeface (name == "Petaluma" ? registry.petaluma : registry.bravura, height);
}

juce::StringArray musicFontNames()
{
    return { "Bravura", "Petaluma" };
}

juce::StringArray fontFamilyChoices()
{
    juce::StringArray choices { sansFamilyName(), monoFamilyName() };
    // Must come before the names are listed, since a postponed scan would leave the installed
    // families out of the menu.
    ensureSystemFontsScanned();
    for (const auto& family : juce::Font::findAllTypefaceNames())
        choices.addIfNotAlreadyThere (family, false);
    return choices;
}

const juce::String& appFontName()
{
    return appFontNameStorage();
}

void setAppFontName (const juce::String& family)
{
    appFontNameStorage() = family;
}

juce::String copyAppFontName()
{
    // Returns a separate string, which keeps its value when setAppFontName() runs later; the
    // reference from appFontName() follows the change.
    return appFontNameStorage();
}

const juce::String& noteFontName()
{
    return noteFontNameStorage();
}

void setNoteFontName (const juce::String& family)
{
    noteFontNameStorage() = family;
}

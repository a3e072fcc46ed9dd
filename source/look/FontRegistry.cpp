/*
 * Builds JUCE typefaces from the embedded font files and answers lookups by weight. The table in
 * embeddedFaces() drives loading and release: load() walks it, finds each row's bytes through
 * embeddedData() and stores the typeface through the row's member pointer, and release() walks it
 * again to null the slots. The sans and mono lookups read those slots and return counted pointers,
 * so a face outlives release() while a caller still holds it.
 */
#include "look/FontRegistry.h"

#include "BinaryData.h"
#include "look/FallbackTypeface.h"
#include "look/SystemFontScan.h"

#include <juce_events/juce_events.h>

namespace
{
// Releases the typefaces while JUCE is shutting down, before FreeType and the leak detectors go.
struct FontRegistryReleaser : private juce::DeletedAtShutdown
{
    ~FontRegistryReleaser() override { FontRegistry::instance().release(); }
};

// Takes pointers to the slots, so the reference count changes only for the face returned. Null
// when every candidate is null.
juce::Typeface::Ptr firstPresent (std::initializer_list<const juce::Typeface::Ptr*> candidates)
{
    for (auto* c : candidates)
        if (*c != nullptr)
            return *c;
    return {};
}
} // namespace

FontRegistry& FontRegistry::instance()
{
    static FontRegistry registry;
    return registry;
}

const std::vector<FontRegistry::EmbeddedFace>& FontRegistry::embeddedFaces()
{
    static const std::vector<EmbeddedFace> faces {
        { "IBMPlexSans-Regular.ttf",  "IBM Plex Sans", 400, &FontRegistry::sansRegular },
        { "IBMPlexSans-Medium.ttf",   "IBM Plex Sans", 500, &FontRegistry::sansMedium },
        { "IBMPlexSans-SemiBold.ttf", "IBM Plex Sans", 600, &FontRegistry::sansSemiBold },
        { "IBMPlexSans-Bold.ttf",     "IBM Plex Sans", 700, &FontRegistry::sansBold },
        { "IBMPlexMono-Regular.ttf",  "IBM Plex Mono", 400, &FontRegistry::monoRegular },
        { "IBMPlexMono-Medium.ttf",   "IBM Plex Mono", 500, &FontRegistry::monoMedium },
        { "IBMPlexMono-SemiBold.ttf", "IBM Plex Mono", 600, &FontRegistry::monoSemiBold },
        { "Bravura.ttf",              "Bravura",       400, &FontRegistry::bravura },
        { "Petaluma.ttf",             "Petaluma",      400, &FontRegistry::petaluma },
    };
    return faces;
}

const void* FontRegistry::embeddedData (const EmbeddedFace& face, int& sizeInBytes)
{
    sizeInBytes = 0;
    // The two BinaryData lists run in parallel: the index where the file name matches gives the
    // resource name, which is the key getNamedResource() takes. Resource names are C++
    // identifiers, so a file name with its dot would not work as one.
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        if (juce::String (BinaryData::originalFilenames[i]) == face.fileName)
        {
            const void* data = BinaryData::getNamedResource (BinaryData::namedResourceList[i], sizeInBytes);
            if (data == nullptr)
                sizeInBytes = 0;
            return data;
        }
    }
    return nullptr;
}

void FontRegistry::load()
{
    if (loaded)
        return;
    // Set whatever the outcome below, so a face that fails stays null and is not tried again on
    // each font request; release() clears the flag.
    loaded = true;

    // In the program itself the system fonts are read only when a font outside these is first
    // asked for; test programs and plug-in hosts read them as JUCE always does.
    createWithoutSystemFontScan ([this]
    {
        for (const auto& face : embeddedFaces())
        {
            int size = 0;
            const void* data = embeddedData (face, size);

            juce::Typeface::Ptr typeface;
            if (data != nullptr && size > 0)
                typeface = juce::Typeface::createSystemTypefaceFor (data, (size_t) size);

            // FreeType reports a file it cannot read as a nameless face; treat that as missing.
            if (typeface != nullptr && typeface->getName().isEmpty())
                typeface = nullptr;

            // Text faces draw the characters they lack (Chinese, Japanese, ...) with a system face.
            if (typeface != nullptr && juce::String (face.family).startsWith ("IBM Plex"))
                typeface = new FallbackTypeface (typeface, findSystemFallbackFace);

            this->*(face.member) = std::move (typeface);
        }
    }, juce::JUCEApplicationBase::isStandaloneApp());

    // The pointer is not kept because a DeletedAtShutdown object registers itself when constructed
    // and JUCE deletes it. Any other registry gets no releaser, since the releaser acts on
    // instance() alone.
    if (this == &instance())
        new FontRegistryReleaser();
}

void FontRegistry::release()
{
    for (const auto& face : embeddedFaces())
        this->*(face.member) = nullptr;
    loaded = false;
}

juce::Typeface::Ptr FontRegistry::sansTypeface (int weight) const
{
    // Candidates run from the wanted weight downwards: 650 starts at SemiBold, then tries Medium
    // and Regular. The result is null when none of them exists, even if Bold does.
    if (weight >= 700) return firstPresent ({ &sansBold, &sansSemiBold, &sansMedium, &sansRegular });
    if (weight >= 600) return firstPresent ({ &sansSemiBold, &sansMedium, &sansRegular });
    if (weight >= 500) return firstPresent ({ &sansMedium, &sansRegular });
    return sansRegular;
}

juce::Typeface::Ptr FontRegistry::monoTypeface (int weight) const
{
    if (weight >= 600) return firstPresent ({ &monoSemiBold, &monoMedium, &monoRegular });
    if (weight >= 500) return firstPresent ({ &monoMedium, &monoRegular });
    return monoRegular;
}

void loadEmbeddedFonts()
{
    FontRegistry::instance().load();
}

#pragma once

#include <juce_graphics/juce_graphics.h>

/** The typefaces compiled into the program: IBM Plex Sans (400, 500, 600, 700), IBM Plex Mono
    (400, 500, 600) and the SMuFL music fonts Bravura and Petaluma.

    One process-wide registry (instance()), filled once by load() and shared by every editor.
    A null pointer means that face could not be created; every lookup falls back to a lighter
    weight of the same family, and the font functions to the system's "Avenir Next". */
struct FontRegistry
{
    juce::Typeface::Ptr sansRegular, sansMedium, sansSemiBold, sansBold;
    juce::Typeface::Ptr monoRegular, monoMedium, monoSemiBold;
    juce::Typeface::Ptr bravura, petaluma;
    bool loaded = false;

    /** The process-wide registry, created empty on first use. */
    static FontRegistry& instance();

    /** Creates the nine typefaces from the embedded font files, once. They are released when
        JUCE shuts down (with the other DeletedAtShutdown objects). */
    void load();

    /** Drops every typeface and clears `loaded`. */
    void release();

    /** Embedded sans for a CSS-style weight: >= 700 Bold, >= 600 SemiBold, >= 500 Medium, else
        Regular; a missing face falls back to the next lighter one present. */
    juce::Typeface::Ptr sansTypeface (int weight) const;

    /** Embedded mono for a weight: >= 600 SemiBold, >= 500 Medium, else Regular (no Bold);
        a missing face falls back to the next lighter one present. */
    juce::Typeface::Ptr monoTypeface (int weight) const;

    /** One embedded font file and the slot it fills. The Medium and SemiBold Plex files report
        their own family names ("IBM Plex Sans Medm", "IBM Plex Sans SmBld", ...); they are
        registered here under their real family and weight. */
    struct EmbeddedFace
    {
        const char* fileName;
        const char* family;
        int weight;
        juce::Typeface::Ptr FontRegistry::*member;
    };

    /** The nine embedded faces, in member order. */
    static const std::vector<EmbeddedFace>& embeddedFaces();

    /** The embedded bytes of one face (null with size 0 when that file is not compiled in). */
    static const void* embeddedData (const EmbeddedFace& face, int& sizeInBytes);
};

/** FontRegistry::instance().load(). */
void loadEmbeddedFonts();

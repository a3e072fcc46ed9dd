#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <unordered_map>

/** An embedded face that draws the characters it lacks (Chinese, Japanese, Korean, ...) with a
    system face instead of its empty-box glyph. Text the embedded face covers goes to it
    untouched, with its own spacing and kerning; only runs of missing characters take the system
    face's glyphs (tagged so the outline and edge-table calls find their face).

    The face's name, style and metrics are the embedded face's. The system face is looked up the
    first time a character is found missing, through `findFallback` (which may read the system
    fonts); without one the embedded face's box is drawn as before. Lookups are locked, as the
    class library's own faces are shared between threads. */
class FallbackTypeface : public juce::Typeface
{
public:
    FallbackTypeface (juce::Typeface::Ptr primary, std::function<juce::Typeface::Ptr()> findFallback);

    /** Whether the embedded face has a glyph of its own for the character. */
    bool covers (juce::juce_wchar character);
    /** The system face used for the missing characters (null until one was needed or when none). */
    juce::Typeface::Ptr getFallback() const;

    float getAscent() const override { return primary->getAscent(); }
    float getDescent() const override { return primary->getDescent(); }
    float getHeightToPointsFactor() const override { return primary->getHeightToPointsFactor(); }
    float getStringWidth (const juce::String& text) override;
    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override;
    bool getOutlineForGlyph (int glyphNumber, juce::Path& path) override;
    juce::EdgeTable* getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform, float fontHeight) override;
    bool isHinted() const override { return primary->isHinted(); }

    /** Marks glyph numbers of the system face (the embedded faces number glyphs by character). */
    static constexpr int fallbackGlyphFlag = 0x40000000;

private:
    bool coversLocked (juce::juce_wchar character);
    juce::Typeface::Ptr fallbackForMissing();

    juce::Typeface::Ptr primary, fallback;
    std::function<juce::Typeface::Ptr()> findFallback;
    bool fallbackLookedUp = false;
    std::unordered_map<juce::juce_wchar, bool> coverage;
    juce::Rectangle<float> missingBox;
    float missingAdvance = 0.0f;
    bool missingKnown = false;
    mutable juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FallbackTypeface)
};

/** The first installed system face of a list of families that cover Chinese, Japanese and Korean
    (Noto Sans CJK, WenQuanYi, Droid Sans Fallback, ...); null when none is installed. Reads the
    system fonts first. */
juce::Typeface::Ptr findSystemFallbackFace();

/*
 * Lays out text with a primary typeface and sends only the characters it lacks to a second one,
 * found on first need. Layout tests each character, splits the text into runs and tags the second
 * face's glyph numbers; the outline and edge-table calls read that tag to choose the face.
 * Coverage results, the measured missing box and the found face are cached under one lock.
 */
#include "look/FallbackTypeface.h"

#include "look/SystemFontScan.h"

namespace
{
/** A character no face has: its glyph is the face's "missing" box. */
constexpr juce::juce_wchar surelyMissing = 0x10FFFD;

/** The glyph and advance of one character, as the face lays it out alone. */
bool layOutOne (juce::Typeface& face, juce::juce_wchar c, int& glyph, float& advance)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    face.getGlyphPositions (juce::String::charToString (c), glyphs, offsets);
    if (glyphs.isEmpty() || offsets.size() < 2)
        return false;
    glyph = glyphs.getFirst();
    // A layout has one more offset than glyphs, so a lone character's advance is the distance
    // between the first two.
    advance = offsets[1] - offsets[0];
    return true;
}

/** Appends one face's layout of a run at x; returns the run's width. */
float appendRun (juce::Typeface& face, const juce::String& run, float x, int glyphFlag, juce::Array<int>& glyphs,
                 juce::Array<float>& xOffsets)
{
    juce::Array<int> runGlyphs;
    juce::Array<float> runOffsets;
    face.getGlyphPositions (run, runGlyphs, runOffsets);
    for (int i = 0; i < runGlyphs.size(); ++i)
    {
        glyphs.add (runGlyphs[i] | glyphFlag);
        // Entry i + 1 is the right edge of glyph i. The caller adds the leading 0 once, so joined
        // runs still have one more offset than glyphs.
        xOffsets.add (x + runOffsets[i + 1]);
    }
    return runOffsets.isEmpty() ? 0.0f : runOffsets.getLast();
}
} // namespace

// The base class is initialised before the members, so the name and style are read before
// `primaryFace` is moved from. It must not be null.
FallbackTypeface::FallbackTypeface (juce::Typeface::Ptr primaryFace, std::function<juce::Typeface::Ptr()> finder)
    : juce::Typeface (primaryFace->getName(), primaryFace->getStyle()),
      primary (std::move (primaryFace)),
      findFallback (std::move (finder))
{
}

bool FallbackTypeface::covers (juce::juce_wchar character)
{
    const juce::ScopedLock sl (lock);
    return coversLocked (character);
}

juce::Typeface::Ptr FallbackTypeface::getFallback() const
{
    const juce::ScopedLock sl (lock);
    return fallback;
}

bool FallbackTypeface::coversLocked (juce::juce_wchar c)
{
    // The embedded faces cover Latin, Greek and Cyrillic; controls and blanks lay out as they are.
    if (c < 0x0500)
        return true;
    if (const auto known = coverage.find (c); known != coverage.end())
        return known->second;

    if (! missingKnown)
    {
        // Set before measuring, so the box is measured once even if that layout fails.
        missingKnown = true;
        int glyph = 0;
        if (layOutOne (*primary, surelyMissing, glyph, missingAdvance))
        {
            juce::Path box;
            primary->getOutlineForGlyph (glyph, box);
            missingBox = box.getBounds();
        }
    }

    // A character the face lacks gets the face's missing box: the same outline and advance.
    bool has = false;
    int glyph = 0;
    float advance = 0.0f;
    if (layOutOne (*primary, c, glyph, advance))
    {
        juce::Path outline;
        primary->getOutlineForGlyph (glyph, outline);
        // Bounds and advance must both match the missing box for the character to count as
        // lacking. One that cannot be laid out at all also counts as lacking, since `has` stays
        // false.
        has = ! (outline.getBounds() == missingBox && juce::approximatelyEqual (advance, missingAdvance));
    }
    coverage[c] = has;
    return has;
}

juce::Typeface::Ptr FallbackTypeface::fallbackForMissing()
{
    if (! fallbackLookedUp)
    {
        // Set before the search, so a search that finds nothing is not repeated for later text.
        // The caller already holds the lock.
        fallbackLookedUp = true;
        if (findFallback)
            fallback = findFallback();
        // Using this object as its own fallback would recurse, and the primary face would only
        // give the same box again.
        if (fallback.get() == this || fallback == primary)
            fallback = nullptr;
    }
    return fallback;
}

void FallbackTypeface::getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets)
{
    const juce::ScopedLock sl (lock);
    bool allCovered = true;
    // Stops at the first missing character; fully covered text then goes to the primary face in
    // one piece, keeping its kerning.
    for (auto p = text.getCharPointer(); ! p.isEmpty() && allCovered;)
        allCovered = coversLocked (p.getAndAdvance());
    auto other = allCovered ? nullptr : fallbackForMissing();
    if (other == nullptr)
    {
        primary->getGlyphPositions (text, glyphs, xOffsets);
        return;
    }

    // Runs of covered and of missing characters, each laid out by its own face.
    xOffsets.add (0.0f);
    // Where the next run starts. If A is 0.6 wide and a missing character after it 1.0, the
    // offsets begin 0, 0.6, 1.6 and the following run starts at 1.6.
    float x = 0.0f;
    juce::String run;
    bool runCovered = true;
    auto flush = [&]
    {
        if (run.isEmpty())
            return;
        x += runCovered ? appendRun (*primary, run, x, 0, glyphs, xOffsets)
                        : appendRun (*other, run, x, fallbackGlyphFlag, glyphs, xOffsets);
        run.clear();
    };
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        const bool covered = coversLocked (c);
        // Text that opens with a missing character gets here with an empty run, which `flush`
        // skips.
        if (covered != runCovered)
        {
            flush();
            runCovered = covered;
        }
        run += juce::String::charToString (c);
    }
    // The loop flushes only when coverage changes, so the last run is still waiting here.
    flush();
}

float FallbackTypeface::getStringWidth (const juce::String& text)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    getGlyphPositions (text, glyphs, offsets);
    return offsets.isEmpty() ? 0.0f : offsets.getLast();
}

bool FallbackTypeface::getOutlineForGlyph (int glyphNumber, juce::Path& path)
{
    // The tag must be stripped before the number goes to the other face, which knows only its own
    // glyph numbers.
    if ((glyphNumber & fallbackGlyphFlag) != 0)
        if (auto other = getFallback())
            return other->getOutlineForGlyph (glyphNumber & ~fallbackGlyphFlag, path);
    return primary->getOutlineForGlyph (glyphNumber, path);
}

juce::EdgeTable* FallbackTypeface::getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform, float fontHeight)
{
    if ((glyphNumber & fallbackGlyphFlag) != 0)
        if (auto other = getFallback())
            return other->getEdgeTableForGlyph (glyphNumber & ~fallbackGlyphFlag, transform, fontHeight);
    return primary->getEdgeTableForGlyph (glyphNumber, transform, fontHeight);
}

juce::Typeface::Ptr findSystemFallbackFace()
{
    // The scan has to come before the names are listed, so that the fonts it reads are among them.
    ensureSystemFontsScanned();
    const auto installed = juce::Font::findAllTypefaceNames();
    // The order is the preference: the first family installed wins, whatever else is present.
    for (const auto* family : { "Noto Sans CJK SC", "Noto Sans CJK JP", "Noto Sans CJK TC", "Noto Sans CJK KR",
                                "Source Han Sans SC", "WenQuanYi Zen Hei", "WenQuanYi Micro Hei", "Droid Sans Fallback",
                                "AR PL UMing CN", "Unifont" })
        if (installed.contains (family))
            return juce::Typeface::createSystemTypefaceFor (juce::Font (family, 12.0f, juce::Font::plain));
    return {};
}

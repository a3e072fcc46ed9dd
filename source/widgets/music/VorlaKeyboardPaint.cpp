// The keyboard's paint sequence, the Standard and Neon keys, key edges and black-key shadows.

#include "widgets/music/VorlaKeyboardComponent.h"

#include "fx/Bloom.h"
#include "fx/CacheKey.h"
#include "fx/SoftwareTargetBlit.h"
#include "look/ColourOverride.h"
#include "look/ThemePalette.h"
#include "widgets/music/KeyboardGeometry.h"
#include "widgets/music/KeyboardWidgetLook.h"

#include <cmath>
#include <cstring>
#include <optional>

void VorlaKeyboardComponent::paint (juce::Graphics& g)
{
    // Paint in the look of the widget that holds the keyboard (its accent, glow switch and
    // amount), putting back whatever override was in force afterwards.
    std::optional<ColourOverrideScope> look;
    installWidgetLook (*this, look);

    ++paintCount;
    paintScale = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    glowOnInPaint = glowEnabledNow();
    glowReachInPaint = glowOnInPaint ? glowLayerRadius (bloomPreset (Bloom::Key)[0].factor, getKeyWidth()) : 0;
    if (isGrand())
        updateGrandLitHashes();

    const auto lit = glowOnInPaint ? buildLitKeys() : LitKeyMap {};

    if (isNeon())
    {
        if (! lit.empty())
        {
            paintGlowPass (g, lit, false);
            paintGlowPass (g, lit, true);
        }
        paintKeysInClip (g);
        paintBlackKeys (g);
    }
    else
    {
        paintKeysInClip (g);
        if (! lit.empty())
            paintGlowPass (g, lit, false);
        paintBlackKeys (g);
        if (! lit.empty())
            paintGlowPass (g, lit, true);
        if (isGrand())
            paintGrandTopStrip (g);
        if (keyEdge > 0.0f)
            paintKeyEdges (g);
    }

    paintBend (g);
    paintNoteLabels (g);
}

void VorlaKeyboardComponent::paintKeysInClip (juce::Graphics& g)
{
    // The class library's key loop in its own order (each octave's white keys, then its black
    // keys), but a key outside the clip is not handed to the class library at all: it looks up
    // several colours by name for every key before our drawing can decline it, and a chord
    // change repaints only a few keys of the eighty-eight.
    auto& base = static_cast<juce::KeyboardComponentBase&> (*this);
    // The background: the class library fills it through the clip a pixel at a time, and a
    // keyboard under flying particles repaints many small parts of it every frame. Its top
    // shadow and separator line are switched off on this keyboard (see the constructor).
    if (findColour (shadowColourId).isTransparent() && findColour (keySeparatorLineColourId).isTransparent())
        fillRectOpaque (g, getLocalBounds(), findColour (whiteNoteColourId));
    else
        base.drawKeyboardBackground (g, getLocalBounds().toFloat());
    const int first = getRangeStart(), last = getRangeEnd();
    auto drawKeys = [&] (int octave, std::initializer_list<int> steps, bool black)
    {
        for (const int step : steps)
        {
            const int note = octave + step;
            if (note < first || note > last)
                continue;
            const auto area = getRectangleForKey (note);
            if (! needsKeyDrawn (g, area))
                continue;
            if (black)
                base.drawBlackKey (note, g, area);
            else
                base.drawWhiteKey (note, g, area);
        }
    };
    for (int octave = 0; octave < 128; octave += 12)
    {
        if (octave + 11 < first || octave > last)
            continue;
        drawKeys (octave, { 0, 2, 4, 5, 7, 9, 11 }, false);
        // Only Grand draws black keys in this pass (see drawBlackNote).
        if (isGrand())
            drawKeys (octave, { 1, 3, 6, 8, 10 }, true);
    }
}

bool VorlaKeyboardComponent::needsKeyDrawn (juce::Graphics& g, juce::Rectangle<float> area) const
{
    // Glow and shadows of a key reach into its neighbours, so a key is drawn when the clip
    // meets the key widened by its own width on each side.
    const juce::Rectangle<float> widened (area.getX() - area.getWidth(), area.getY() - 4.0f,
                                          3.0f * area.getWidth(), area.getHeight() + 8.0f);
    return g.clipRegionIntersects (widened.getSmallestIntegerContainer());
}

bool VorlaKeyboardComponent::keyDownForDrawing (int note, bool baseDown) const
{
    return (useShownNotes || bendShift() != 0) ? isKeyShownDown (note) : baseDown;
}

void VorlaKeyboardComponent::drawWhiteNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool baseDown,
                                            bool /*baseOver*/, juce::Colour, juce::Colour)
{
    if (! needsKeyDrawn (g, area))
        return;
    const bool down = keyDownForDrawing (note, baseDown);
    const bool over = note == hoverNote;
    switch (style.mode())
    {
        case KeyboardRenderMode::Neon:  paintNeonKey (g, note, down, over); break;
        case KeyboardRenderMode::Grand: paintGrandWhiteKey (g, note, area, down, over); break;
        case KeyboardRenderMode::Standard:
        default:                        paintStandardWhiteKey (g, note, area, down, over); break;
    }
    paintOctaveLabel (g, note, area);
}

void VorlaKeyboardComponent::drawBlackNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool baseDown,
                                            bool /*baseOver*/, juce::Colour)
{
    // The black-key pass draws every black key again later, over the white keys' glow. A
    // Standard key is opaque, so that later draw covers this one exactly: skip it. Grand keys
    // can be translucent when lit and are drawn both times.
    if (! isGrand() || ! needsKeyDrawn (g, area))
        return;
    paintBlackKey (g, note, area, keyDownForDrawing (note, baseDown), note == hoverNote);
}

const juce::Image* VorlaKeyboardComponent::cachedKeyFace (uint64_t key, juce::Rectangle<float> area,
                                                         const std::function<void (juce::Graphics&, juce::Rectangle<float>)>& draw)
{
    // Unlit keys of one size look the same everywhere: draw each look once and blit it. Only at
    // whole-pixel places and scale 1, where a blit matches drawing in place pixel for pixel.
    if (paintScale != 1.0f || area.getX() != std::floor (area.getX()) || area.getY() != 0.0f
        || area.getWidth() != std::floor (area.getWidth()) || area.getWidth() < 1.0f || area.getHeight() < 1.0f)
        return nullptr;
    for (const float v : { area.getWidth(), area.getHeight() })
        key = mixIntoKey (key, floatKeyBits (v));
    auto it = keyFaceCache.find (key);
    if (it == keyFaceCache.end())
    {
        if (keyFaceCache.size() >= 32) // faces of an old size or look
            keyFaceCache.clear();
        juce::Image face (juce::Image::ARGB, (int) area.getWidth(), (int) std::ceil (area.getHeight()), true);
        {
            juce::Graphics fg (face);
            draw (fg, area.withPosition (0.0f, 0.0f));
        }
        it = keyFaceCache.emplace (key, face).first;
    }
    return &it->second;
}

void VorlaKeyboardComponent::paintStandardWhiteKey (juce::Graphics& g, int note, juce::Rectangle<float> area, bool down, bool over)
{
    const bool flush = glowOnInPaint && isKeyLit (note);
    const float gap = style.whiteGap;
    const float i = flush ? 0.0f : gap;
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const juce::Rectangle<float> face (x + i, y, juce::jmax (w - 2.0f * i, 0.0f), h);

    const bool light = themeMode() == 1;
    const juce::Colour shade (themePalette().keyShadow);
    auto drawFace = [this, i, light, shade] (juce::Graphics& fg, juce::Rectangle<float> r)
    {
        const float fx = r.getX(), fy = r.getY(), fw = r.getWidth(), fh = r.getHeight();
        fg.setGradientFill (juce::ColourGradient::vertical (juce::Colour (style.whiteTop), fy, juce::Colour (style.whiteBottom), fy + fh));
        fillRoundedBottomRect (fg, fx + i, fy, juce::jmax (fw - 2.0f * i, 0.0f), fh, style.whiteCorner);
        // The shade under the key slip: smaller in the light theme.
        const float band = juce::jmin (light ? 8.0f : 12.0f, fh * (light ? 0.1f : 0.14f));
        fg.setGradientFill (juce::ColourGradient::vertical (shade, fy, shade.withAlpha (0.0f), fy + band));
        fg.fillRect (juce::Rectangle<float> (fx + i, fy, fw - 2.0f * i, band));
    };
    uint64_t key = 0x3779B9ull;
    for (const uint64_t v : { (uint64_t) style.whiteTop, (uint64_t) style.whiteBottom, (uint64_t) shade.getARGB(),
                              (uint64_t) (light ? 1 : 0), (uint64_t) juce::roundToInt (i * 1000.0f),
                              (uint64_t) juce::roundToInt (style.whiteCorner * 1000.0f) })
        key = mixIntoKey (key, v);
    if (const auto* cached = cachedKeyFace (key, area, drawFace))
        drawImageOpaqueAt (g, *cached, (int) x, (int) y);
    else
        drawFace (g, area);

    if (over && ! down)
        fillKeyShapeBlended (g, juce::Colour (themePalette().accentSoft), face, style.whiteCorner);
    if (down)
        fillKeyShapeBlended (g, sustainTint (litColour (note), note), face, style.whiteCorner);

    if (flush && gap > 0.0f)
    {
        g.setColour (juce::Colour (withAlpha (style.background, 0x4C)));
        g.fillRect (juce::Rectangle<float> (x, y, gap, h));
        g.fillRect (juce::Rectangle<float> (x + w - gap, y, gap, h));
    }
}

void VorlaKeyboardComponent::fillKeyShapeBlended (juce::Graphics& g, juce::Colour c, juce::Rectangle<float> r, float corner)
{
    g.setColour (withBlendedAlpha (c));
    juce::Path path;
    addRoundedBottomRect (path, r.getX(), r.getY(), r.getWidth(), r.getHeight(), corner);
    g.fillPath (path);
}

void VorlaKeyboardComponent::paintBlackKey (juce::Graphics& g, int note, juce::Rectangle<float> area, bool down, bool over)
{
    switch (style.mode())
    {
        case KeyboardRenderMode::Neon:  paintNeonKey (g, note, down, over); break;
        case KeyboardRenderMode::Grand: paintGrandBlackKey (g, note, area, down, over); break;
        case KeyboardRenderMode::Standard:
        default:                        paintStandardBlackKey (g, note, area, down, over); break;
    }
}

void VorlaKeyboardComponent::paintStandardBlackKey (juce::Graphics& g, int note, juce::Rectangle<float> area, bool down, bool over)
{
    juce::Colour top (style.blackTop), bottom (style.blackBottom);
    if (down || over)
    {
        const auto tint = withBlendedAlpha (down ? sustainTint (litColour (note), note) : juce::Colour (themePalette().accentSoft));
        top = top.overlaidWith (tint);
        bottom = bottom.overlaidWith (tint);
    }
    auto drawKey = [this, top, bottom] (juce::Graphics& kg, juce::Rectangle<float> r)
    {
        kg.setGradientFill (juce::ColourGradient::vertical (top, r.getY(), bottom, r.getBottom()));
        fillRoundedBottomRect (kg, r.getX(), r.getY(), r.getWidth(), r.getHeight(), style.blackCorner);
    };
    if (! down && ! over)
    {
        uint64_t key = 0xB1ACull;
        for (const uint64_t v : { (uint64_t) style.blackTop, (uint64_t) style.blackBottom,
                                  (uint64_t) juce::roundToInt (style.blackCorner * 1000.0f) })
            key = mixIntoKey (key, v);
        if (const auto* cached = cachedKeyFace (key, area, drawKey))
        {
            drawImageOpaqueAt (g, *cached, (int) area.getX(), (int) area.getY());
            return;
        }
    }
    drawKey (g, area);
}

void VorlaKeyboardComponent::paintNeonKey (juce::Graphics& g, int note, bool down, bool over)
{
    juce::Path shape;
    addKeyShape (shape, note);
    if (shape.isEmpty())
        return;
    if (down)
        g.setColour (sustainTint (litColour (note), note));
    else if (over)
        g.setColour (litColour (note).withAlpha ((juce::uint8) juce::roundToInt (255.0f * style.hoverAlpha)));
    else
        return; // unlit Neon keys show what lies behind them
    g.fillPath (shape);
}

void VorlaKeyboardComponent::paintBlackKeys (juce::Graphics& g)
{
    for (int note = getRangeStart(); note <= getRangeEnd(); ++note)
    {
        if (! isBlackKey (note))
            continue;
        const auto area = getRectangleForKey (note);
        if (area.isEmpty() || ! needsKeyDrawn (g, area))
            continue;
        const bool down = isKeyShownDown (note);
        const bool over = note == hoverNote;
        // Grand keys have shadow layers of their own; Neon keys and glowing keys cast none.
        if (! isGrand() && ! isNeon() && ! (glowOnInPaint && isKeyLit (note)))
            paintBlackKeyShadowCpu (g, area);
        paintBlackKey (g, note, area, down, over);
    }
}

void VorlaKeyboardComponent::paintBlackKeyShadowCpu (juce::Graphics& g, juce::Rectangle<float> key)
{
    const float kw = getKeyWidth();
    juce::Path path;
    addRoundedBottomRect (path, key.getX(), key.getY(), key.getWidth(), key.getHeight(), style.blackCorner);
    dropShadow.colour = juce::Colour (0x66000000);
    dropShadow.radius = juce::jmax (2, juce::roundToInt (0.3f * kw));
    dropShadow.offset = { 0, juce::jmax (1, juce::roundToInt (0.08f * kw)) };
    dropShadow.render (g, path);
}

void VorlaKeyboardComponent::paintKeyEdges (juce::Graphics& g)
{
    const auto alpha = juce::jmin (255, juce::roundToInt ((float) (style.background >> 24) * keyEdge));
    g.setColour (juce::Colour (withAlpha (style.background, (juce::uint8) alpha)));
    const int e = keyEdgeWidth (getKeyWidth());

    // Lines on the white keys' left boundaries, kept off the black keys.
    {
        juce::Graphics::ScopedSaveState saved (g);
        juce::RectangleList<int> clip (getLocalBounds());
        for (int note = getRangeStart(); note <= getRangeEnd(); ++note)
            if (isBlackKey (note))
            {
                const auto r = getRectangleForKey (note);
                clip.subtract (juce::Rectangle<int>::leftTopRightBottom (juce::roundToInt (r.getX()), juce::roundToInt (r.getY()),
                                                                          juce::roundToInt (r.getRight()), juce::roundToInt (r.getBottom())));
            }
        g.reduceClipRegion (clip);
        for (int note = getRangeStart() + 1; note <= getRangeEnd(); ++note)
        {
            if (isBlackKey (note))
                continue;
            const auto r = getRectangleForKey (note);
            const int top = juce::roundToInt (r.getY());
            const int height = juce::jmax (0, juce::roundToInt (r.getBottom()) - top - juce::roundToInt (style.whiteCorner));
            g.fillRect (juce::roundToInt (r.getX()) - e / 2, top, e, height);
        }
    }

    // A ring round each black key's sides and bottom.
    juce::Path rings;
    rings.setUsingNonZeroWinding (false);
    const float fe = (float) e;
    for (int note = getRangeStart(); note <= getRangeEnd(); ++note)
    {
        if (! isBlackKey (note))
            continue;
        const auto r = getRectangleForKey (note);
        addRoundedBottomRect (rings, r.getX() - fe, r.getY(), r.getWidth() + 2.0f * fe, r.getHeight() + fe, fe + style.blackCorner);
        addRoundedBottomRect (rings, r.getX(), r.getY(), r.getWidth(), r.getHeight(), style.blackCorner);
    }
    g.fillPath (rings);
}

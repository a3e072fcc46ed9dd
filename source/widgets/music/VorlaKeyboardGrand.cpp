// The Grand render mode: fallboard and felt, the cached white-key layer, the cached soft shadows
// of raised black keys and of neighbours into pressed white keys, and three-dimensional black keys.

#include "widgets/music/VorlaKeyboardComponent.h"

#include "fx/CacheKey.h"
#include "widgets/music/GrandKeyColours.h"
#include "widgets/music/KeyboardGeometry.h"

#include <cmath>

namespace
{
// The transparent end of each fade uses this same brown with alpha 0, so a gradient changes only
// in strength and not in hue on its way out.
juce::Colour woodBrown (juce::uint8 alpha)
{
    return juce::Colour ((juce::uint8) 58, (juce::uint8) 46, (juce::uint8) 34, alpha);
}

// Fractions outside 0 to 1 are clamped before the cast, which would otherwise wrap. For example,
// 0.86 gives 219.3 and so 219.
juce::uint8 alphaOf (float fraction)
{
    return (juce::uint8) juce::jlimit (0, 255, juce::roundToInt (fraction * 255.0f));
}
} // namespace

//==============================================================================
void VorlaKeyboardComponent::dropGrandLayers()
{
    // Empty images fail the isValid tests, so the next ensure calls redraw whatever their hashes
    // say. The lit hashes go back to zero as well, and describe the held keys again only after
    // updateGrandLitHashes has run.
    whiteLayer = {};
    shadowLayerA = {};
    shadowLayerB = {};
    whiteLayerHash = shadowLayerHash = 0;
    blackLitHash = litHash = 0;
    grandBlackKeyCache.clear();
}

// Folds the drawn keys that are down into two hashes, one for black keys and one for all.
// Ascending order makes the same set of keys give the same result. ensureGrandShadowLayers reads
// both, so this has to run first after a key or bend change, or the old shadows stay.
void VorlaKeyboardComponent::updateGrandLitHashes()
{
    const int shift = bendShift();
    uint64_t black = emptyKey, all = emptyKey;
    for (int note = getRangeStart(); note <= getRangeEnd(); ++note)
    {
        // The loop walks the keys as drawn, while the state knows the notes as played: with a
        // shift of 2, key 62 is down when note 60 is held.
        if (! isKeyDown (note - shift))
            continue;
        all = hashCombine (all, (uint64_t) note + 1);
        if (isBlackKey (note))
            black = hashCombine (black, (uint64_t) note + 1);
    }
    blackLitHash = black;
    litHash = all;
}

// Draws all the unlit white keys into one image, at s image pixels per component unit. Size, key
// width, scale, range and the two white colours are hashed, and an equal hash keeps the image, so
// this is cheap to call for every key.
void VorlaKeyboardComponent::ensureGrandWhiteLayer (float s)
{
    const float W = (float) getWidth(), H = (float) getHeight(), kw = getKeyWidth();
    uint64_t hash = 0x57A1E5ull;
    for (auto v : { (juce::uint64) getWidth(), (juce::uint64) getHeight(), floatKeyBits (kw), floatKeyBits (s), (juce::uint64) getRangeStart(),
                    (juce::uint64) getRangeEnd(), (juce::uint64) style.whiteTop, (juce::uint64) style.whiteBottom })
        hash = hashCombine (hash, v);
    if (whiteLayer.isValid() && hash == whiteLayerHash)
        return;
    whiteLayerHash = hash;

    // A component of 800 by 100 at scale 1.5 gets 1200 by 150 pixels, and the transform below lets
    // the drawing stay in component units. The minimum of 1 keeps the image valid when the
    // component has no size.
    whiteLayer = juce::Image (juce::Image::ARGB, juce::jmax (1, juce::roundToInt (W * s)), juce::jmax (1, juce::roundToInt (H * s)), true);
    juce::Graphics g (whiteLayer);
    g.addTransform (juce::AffineTransform::scale (s));

    const float sw = 0.16f * kw;
    // 1 / s is one image pixel, so the separators never get thinner than that. At s = 2, a key
    // width of 10 gives 0.5 rather than 0.35.
    const float lw = juce::jmax (0.035f * kw, 1.0f / s);
    for (int note = getRangeStart(); note <= getRangeEnd(); ++note)
    {
        if (isBlackKey (note))
            continue;
        const auto R = getRectangleForKey (note);
        const float p = keyPositionAcross (R, W);

        g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (style.whiteTop), 0.0f, juce::Colour (style.whiteBottom), H));
        g.fillRect (R);

        // Side shading: darker on the side that faces away from the player's centre.
        const auto leftAlpha = alphaOf (juce::jmax (p, 0.0f) * 0.22f + 0.14f);
        // With p = 1 the left band starts at alpha 0.36 (92) and the right one at 0.14 (36); with
        // p = -1 they swap.
        g.setGradientFill (juce::ColourGradient::horizontal (woodBrown (leftAlpha), R.getX(), woodBrown (0), R.getX() + sw));
        g.fillRect (juce::Rectangle<float> (R.getX(), R.getY(), sw, R.getHeight()));
        const auto rightAlpha = alphaOf (juce::jmax (-p, 0.0f) * 0.22f + 0.14f);
        g.setGradientFill (juce::ColourGradient::horizontal (woodBrown (rightAlpha), R.getRight(), woodBrown (0), R.getRight() - sw));
        g.fillRect (juce::Rectangle<float> (R.getRight() - sw, R.getY(), sw, R.getHeight()));

        if (note > getRangeStart())
        {
            // Separators widen from lw at p = 0 to 1.9 lw at p = 1 or -1. Each is centred on the
            // key's left edge, so half of it lies on the neighbour. That half survives because the
            // keys are drawn in ascending order and the neighbour is already finished.
            const float L = (std::abs (p) * 0.9f + 1.0f) * lw;
            g.setColour (juce::Colour (0xFF1E1A17));
            g.fillRect (juce::Rectangle<float> (R.getX() - L * 0.5f, 0.0f, L, H));
        }
    }

    g.setGradientFill (juce::ColourGradient::vertical (woodBrown (0), 0.955f * H, woodBrown (0x4C), H));
    g.fillRect (juce::Rectangle<float> (0.0f, 0.955f * H, W, 0.045f * H));
    const float BL = blackKeyLength (style.blackLength, H, 0.0f);
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0x6B000000), 0.0f, juce::Colours::transparentBlack, 0.55f * BL));
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, W, 0.55f * BL));
}

// Turns the rectangles into one path and draws that path's shadow in black. Being one path,
// overlapping rectangles do not darken each other.
juce::Image VorlaKeyboardComponent::makeShadowLayer (const juce::RectangleList<float>& rects, float radius, float offset,
                                                     float opacity, float s)
{
    juce::Image layer (juce::Image::ARGB, juce::jmax (1, juce::roundToInt ((float) getWidth() * s)),
                       juce::jmax (1, juce::roundToInt ((float) getHeight() * s)), true);
    // With no casters the result is still a valid, fully transparent image. An invalid one would
    // fail the test in ensureGrandShadowLayers and have both layers rebuilt at every call.
    if (rects.isEmpty())
        return layer;
    juce::Path path;
    for (const auto& r : rects)
        path.addRectangle (r);
    if (path.getBounds().isEmpty())
        return layer;
    juce::Graphics g (layer);
    g.addTransform (juce::AffineTransform::scale (s));
    // The opacity becomes the top byte of a black colour: 0.5 gives alpha 128. Radius and offset
    // are rounded to whole numbers, with a radius of at least 1.
    KeyShadow::renderOnce (g, path, juce::Colour (alphaOf (opacity) << 24), juce::jmax (1, juce::roundToInt (radius)),
                           { 0, juce::roundToInt (offset) });
    return layer;
}

// Both shadow layers share one hash and are rebuilt together. The held keys enter it only through
// blackLitHash and litHash, so those must be current when this is called.
void VorlaKeyboardComponent::ensureGrandShadowLayers (float s)
{
    const float W = (float) getWidth(), H = (float) getHeight(), kw = getKeyWidth();
    uint64_t hash = 0x5AD0ull;
    for (auto v : { (juce::uint64) getWidth(), (juce::uint64) getHeight(), floatKeyBits (kw), floatKeyBits (s), (juce::uint64) getRangeStart(),
                    (juce::uint64) getRangeEnd(), (juce::uint64) blackLitHash, (juce::uint64) litHash })
        hash = hashCombine (hash, v);
    if (shadowLayerA.isValid() && shadowLayerB.isValid() && hash == shadowLayerHash)
        return;
    shadowLayerHash = hash;

    const int shift = bendShift();
    auto down = [this, shift] (int note) { return isKeyDown (note - shift); };

    // Layer A: raised black keys throw a shadow on the white keys, leaning away from the centre.
    juce::RectangleList<float> raised;
    for (int note = getRangeStart(); note <= getRangeEnd(); ++note)
    {
        if (! isBlackKey (note) || down (note))
            continue;
        const auto R = getRectangleForKey (note);
        const float p = keyPositionAcross (R, W);
        const auto F = blackKeyFaceRect (R, W, false);
        // The shadow is thrown further the further p is from 0: p = 0.5 with a key width of 20
        // gives 3.4. The outer edge is then taken no nearer than the edge of the leaning face, so
        // the face does not stick out past its own shadow.
        const float t = std::abs (p) * 0.34f * kw;
        if (p > 0.0f)
            raised.addWithoutMerging (juce::Rectangle<float>::leftTopRightBottom (R.getX(), R.getY(), juce::jmax (R.getRight() + t, F.getRight()), R.getBottom()));
        else
            raised.addWithoutMerging (juce::Rectangle<float>::leftTopRightBottom (juce::jmin (R.getX() - t, F.getX()), R.getY(), R.getRight(), R.getBottom()));
    }
    shadowLayerA = makeShadowLayer (raised, 0.2f * kw, 0.07f * kw, 0.5f, s);

    // Layer B: a pressed white key sinks below its neighbour toward the centre, which shades it.
    const float d = 0.11f * kw;
    const float BL = blackKeyLength (style.blackLength, H, 0.0f);
    juce::RectangleList<float> sunk;
    auto addSpan = [&sunk] (float xa, float xb, float top, float bottom)
    {
        // The callers' offsets change sign with D, so the two x values can come in either order
        // and are sorted here.
        sunk.addWithoutMerging (juce::Rectangle<float>::leftTopRightBottom (juce::jmin (xa, xb), top, juce::jmax (xa, xb), bottom));
    };
    for (int j = getRangeStart(); j <= getRangeEnd(); ++j)
    {
        if (isBlackKey (j) || ! down (j))
            continue;
        const auto R = getRectangleForKey (j);
        const float p = keyPositionAcross (R, W);
        const float A = std::abs (p);
        const int D = p > 0.0f ? 1 : -1;
        // v is the next key on the shading side, and n the next white key there. For j = 64 with p
        // > 0, v is 63 (black) and n is 62; for j = 65, v and n are both 64. A black v outside the
        // range leaves n = v, which the range test below rejects.
        const int v = j - D;
        const bool blackBetween = isBlackKey (v) && isInRange (v);
        const int n = blackBetween ? j - 2 * D : v;
        const float E = p > 0.0f ? R.getX() : R.getRight();

        // The span runs from just inside the pressed key to 2d beyond its edge. With p = 1 and a
        // key width of 20 that is 3.2 inside and 4.4 outside. It also overshoots the component's
        // bottom, and its top when no black key is between, so the blurred ends fall out of view.
        // With a black key between, it starts at BL, where that key ends.
        if (isInRange (n) && ! down (n))
            addSpan ((0.13f * A + 0.03f) * (float) D * kw + E, E - 2.0f * d * (float) D, blackBetween ? BL : -2.0f * d, H + 2.0f * d);

        // A raised black key on the same side adds its own shade, from its centre to a little past
        // its face and below its end. A black key that is down adds none.
        if (blackBetween && ! down (v))
        {
            const auto vr = getRectangleForKey (v);
            const auto F = blackKeyFaceRect (vr, W, false);
            const float I = p > 0.0f ? F.getRight() : F.getX();
            addSpan ((0.2f * A + 0.05f) * (float) D * kw + I, vr.getCentreX(), -2.0f * d, vr.getBottom() + 0.08f * kw * A);
        }
    }
    shadowLayerB = makeShadowLayer (sunk, d, 0.0f, 0.42f, s);
}

// Copies the part of a component-sized layer that lies under the area. The layer holds paintScale
// pixels per unit, so it is scaled back by the inverse; at scale 1 it is copied without
// resampling.
void VorlaKeyboardComponent::paintGrandLayer (juce::Graphics& g, const juce::Image& layer, juce::Rectangle<float> area)
{
    if (! layer.isValid())
        return;
    juce::Graphics::ScopedSaveState saved (g);
    if (! g.reduceClipRegion (area.getSmallestIntegerContainer()))
        return;
    // Images are drawn with the context's current opacity, so a translucent fill made earlier
    // would fade the layer.
    g.setOpacity (1.0f);
    if (paintScale == 1.0f)
        g.drawImageAt (layer, 0, 0);
    else
        g.drawImageTransformed (layer, juce::AffineTransform::scale (1.0f / paintScale));
}

//==============================================================================
void VorlaKeyboardComponent::paintGrandWhiteKey (juce::Graphics& g, int note, juce::Rectangle<float> area, bool down, bool over)
{
    // The layers go on in a fixed order: white keys, then the tint, then layer B for a pressed
    // key, then layer A, so that the black keys' shadows also fall on the tint. After the first
    // key of a paint, the ensure calls normally find equal hashes and return.
    ensureGrandWhiteLayer (paintScale);
    ensureGrandShadowLayers (paintScale);
    paintGrandLayer (g, whiteLayer, area);

    juce::Colour q;
    float o = 0.0f;
    if (down)
    {
        q = sustainTint (litColour (note), note);
        o = 0.86f;
    }
    else if (over)
    {
        q = litColour (note);
        o = 0.16f;
    }
    // The exact comparison holds because o is only ever set from the constants above.
    if (o == 0.0f)
    {
        paintGrandLayer (g, shadowLayerA, area);
        return;
    }

    const float kw = getKeyWidth();
    auto faces = keyFaces (note, 0.0f);
    const float nudge = 0.0175f * kw;
    auto upper = faces.upper;
    // Beside a black key the tint grows 1 unit toward it, leaving no untinted strip at that edge.
    // Beside a white key it draws back by half of 0.035 key widths, the basic separator's half
    // width, so the line stays visible.
    const float left = (isBlackKey (note - 1) && isInRange (note - 1)) ? upper.getX() - 1.0f : upper.getX() + nudge;
    const float right = (isBlackKey (note + 1) && isInRange (note + 1)) ? upper.getRight() + 1.0f : upper.getRight() - nudge;
    upper = juce::Rectangle<float>::leftTopRightBottom (left, upper.getY(), right, upper.getBottom());
    const auto lower = faces.lower.reduced (nudge, 0.0f);
    juce::Path tint;
    tint.addRectangle (upper);
    tint.addRectangle (lower);

    const float H = (float) getHeight();
    const auto alpha = alphaOf (o);
    const juce::Colour top (q.getHue(), q.getSaturation(), juce::jmin (1.0f, 0.92f * q.getBrightness()), 1.0f);
    const auto bottom = q.withAlpha (1.0f).interpolatedWith (juce::Colours::white, 0.1f);
    // The gradient spans the full component height, not each rectangle, so upper and lower parts
    // meet without a step in colour.
    g.setGradientFill (juce::ColourGradient::vertical (top.withAlpha (alpha), 0.0f, bottom.withAlpha (alpha), H));
    g.fillPath (tint);

    if (down)
    {
        juce::Graphics::ScopedSaveState saved (g);
        // Layer B's spans reach beyond the pressed key, so only what falls on the tint may show.
        // The saved state lifts this clip again before layer A is drawn.
        g.reduceClipRegion (tint);
        paintGrandLayer (g, shadowLayerB, area);
    }
    paintGrandLayer (g, shadowLayerA, area);
}

// Chooses the colours, with down taking priority over hover, then draws the shape. Only a plain
// key at scale 1 goes through the per-note image; lit, hovered or scaled keys are drawn afresh.
void VorlaKeyboardComponent::paintGrandBlackKey (juce::Graphics& g, int note, juce::Rectangle<float> area, bool down, bool over)
{
    auto colours = grandBlackColours();
    if (down)
    {
        colours = deriveBlackColours (sustainTint (litColour (note), note));
    }
    else if (over)
    {
        const auto lit = deriveBlackColours (litColour (note));
        colours = mixBlackColours (colours, lit, 0.28f);
        // Moves the grain by the same 0.28 as the colours, from 0.035 toward 0.028, which gives
        // about 0.033.
        colours.grain = (0.028f - 0.035f) * 0.28f + 0.035f;
    }

    if (! down && ! over && paintScale == 1.0f)
    {
        // An unlit key looks the same every paint: draw it once into an image that covers its
        // leaning face and blit it. Drawing is in component coordinates, so the grain keeps its
        // anchor at the component's origin.
        const auto bounds = blackKeyFaceRect (area, (float) getWidth(), false).expanded (1.0f, 1.0f).getSmallestIntegerContainer();
        // The component's width is included because the lean depends on where the key stands
        // across it. An image stays in use until this hash changes or dropGrandLayers empties the
        // map.
        uint64_t hash = 0x6B1ACull;
        for (auto v : { (juce::uint64) bounds.getX(), (juce::uint64) bounds.getWidth(), (juce::uint64) bounds.getHeight(), floatKeyBits (area.getX()),
                        floatKeyBits (area.getWidth()), floatKeyBits (area.getHeight()), (juce::uint64) getWidth() })
            hash = hashCombine (hash, v);
        auto& cached = grandBlackKeyCache[note];
        if (cached.first != hash || ! cached.second.isValid())
        {
            cached.first = hash;
            cached.second = juce::Image (juce::Image::ARGB, bounds.getWidth(), bounds.getHeight(), true);
            juce::Graphics cg (cached.second);
            cg.addTransform (juce::AffineTransform::translation ((float) -bounds.getX(), (float) -bounds.getY()));
            paintGrandBlackKeyShape (cg, area, false, colours);
        }
        g.setOpacity (1.0f);
        g.drawImageAt (cached.second, bounds.getX(), bounds.getY());
        return;
    }
    paintGrandBlackKeyShape (g, area, down, colours);
}

// Builds the key from back to front: visible sides, front face, top face, lip, highlights, grain.
// For a raised key 10 wide and 60 high, the lip is 0.75, the front 8.1, and the top face ends
// 51.15 below y; pressed, the front shrinks to about 6.8 and the top face reaches lower.
void VorlaKeyboardComponent::paintGrandBlackKeyShape (juce::Graphics& g, juce::Rectangle<float> area, bool down,
                                                      const GrandBlackColours& colours)
{
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const float right = x + w;
    const float lip = juce::jmax (0.01f * h, 0.75f);
    const float bottom = y + h - lip;
    const float s = blackKeySideOffset (area, (float) getWidth(), down);
    const float tl = x + 0.1f * w + s, tr = right - 0.1f * w + s;
    const float f = juce::jmin (0.85f * w, 0.135f * h) * (down ? 0.84f : 1.0f);
    const float tb = bottom - f;
    const float r = juce::jmin (0.3f * (tr - tl), 0.13f * w);
    // 0.2929 is 1 - 1/√2, so PL and PR lie at the middle of the rounded corner arcs, where sides
    // and front meet the top face.
    const float ri = 0.2929f * r;
    // When the lean carries the top face past the key's own edge, that side is hidden: its corner
    // stays square and its side polygon is skipped.
    const bool roundLeft = x <= tl, roundRight = tr <= right;
    const juce::Point<float> PL = roundLeft ? juce::Point<float> (tl + ri, tb - ri) : juce::Point<float> (tl, tb);
    const juce::Point<float> PR = roundRight ? juce::Point<float> (tr - ri, tb - ri) : juce::Point<float> (tr, tb);

    auto polygon = [] (std::initializer_list<juce::Point<float>> points)
    {
        juce::Path p;
        bool first = true;
        for (auto pt : points)
        {
            if (first)
                p.startNewSubPath (pt);
            else
                p.lineTo (pt);
            first = false;
        }
        p.closeSubPath();
        return p;
    };
    auto sideColour = [&colours, w] (float width)
    {
        // A wider side is lighter, reaching the full light colour at 0.36 of the key's width.
        return colours.sideDark.interpolatedWith (colours.sideLight, juce::jlimit (0.0f, 1.0f, width / (0.36f * w)));
    };

    if (tl > x)
    {
        g.setColour (sideColour (tl - x));
        g.fillPath (polygon ({ { x, y }, { tl, y }, { tl, tb - r }, PL, { x, bottom } }));
    }
    if (tr < right)
    {
        g.setColour (sideColour (right - tr));
        g.fillPath (polygon ({ { tr, y }, { right, y }, { right, bottom }, PR, { tr, tb - r } }));
    }

    // Between rounded corners the front's upper edge runs slightly above tb. The top face must be
    // painted after it to cover that overlap.
    const auto front = polygon ({ PL, PR, { right, bottom }, { x, bottom } });
    g.setGradientFill (juce::ColourGradient::vertical (colours.frontUpper, tb, colours.frontLower, bottom));
    g.fillPath (front);

    juce::Path topFace;
    topFace.addRoundedRectangle (tl, y, tr - tl, tb - y, r, r, false, false, roundLeft, roundRight);
    g.setGradientFill (juce::ColourGradient::vertical (colours.topUpper, y, colours.topLower, tb));
    g.fillPath (topFace);

    g.setColour (colours.sideDark);
    g.fillRect (juce::Rectangle<float> (x, bottom, w, lip));

    const float hl = juce::jmax (0.03f * w, 0.6f);
    const float rl = roundLeft ? r : 0.0f, rr = roundRight ? r : 0.0f;
    g.setColour (colours.frontUpper.withAlpha ((juce::uint8) 0x66));
    g.fillRect (juce::Rectangle<float> (tl + rl, tb - hl * 0.5f, (tr - tl) - rl - rr, hl));
    g.setColour (colours.frontUpper.withAlpha ((juce::uint8) 0x29));
    if (tl > x)
        g.fillRect (juce::Rectangle<float> (tl - hl * 0.5f, y, hl, tb - r - y));
    if (tr < right)
        g.fillRect (juce::Rectangle<float> (tr - hl * 0.5f, y, hl, tb - r - y));

    if (colours.grain > 0.0f)
    {
        g.setFillType (juce::FillType (keyGrainTexture(), juce::AffineTransform()));
        // Setting the fill type replaces the current fill, so the grain's opacity has to be set
        // after it.
        g.setOpacity (colours.grain);
        g.fillPath (topFace);
        g.fillPath (front);
        g.setOpacity (1.0f);
    }
}

// Paints the board over the top 5% of the height and the felt just below. At a height of 200 the
// board ends at 10 and the felt at 12.8. An empty size returns before gradients of zero length are
// made.
void VorlaKeyboardComponent::paintGrandTopStrip (juce::Graphics& g)
{
    const float W = (float) getWidth(), H = (float) getHeight();
    const float b = 0.05f * H;
    if (b <= 0.0f || W <= 0.0f)
        return;

    const float felt = 0.014f * H;
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xFF5E0C12), b, juce::Colour (0xFFB3202A), b + felt));
    g.fillRect (juce::Rectangle<float> (0.0f, b, W, felt));

    juce::ColourGradient board (juce::Colour (0xFF060606), 0.0f, 0.0f, juce::Colour (0xFF060606), W, 0.0f, false);
    board.addColour (0.16, juce::Colour (0xFF080809));
    board.addColour (0.30, juce::Colour (0xFF19191B));
    board.addColour (0.46, juce::Colour (0xFF09090A));
    board.addColour (0.64, juce::Colour (0xFF080809));
    board.addColour (0.80, juce::Colour (0xFF161618));
    board.addColour (0.94, juce::Colour (0xFF070708));
    g.setGradientFill (board);
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, W, b));

    // This overlay darkens the board's top and bottom edges and is clear from 40% to 55% of its
    // depth, so the lighter bands across the board show mainly there.
    juce::ColourGradient depth (juce::Colour (0xE6000000), 0.0f, 0.0f, juce::Colour (0xD9000000), 0.0f, b, false);
    depth.addColour (0.4, juce::Colours::transparentBlack);
    depth.addColour (0.55, juce::Colours::transparentBlack);
    g.setGradientFill (depth);
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, W, b));
}

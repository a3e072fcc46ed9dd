#include "widgets/music/CircleOfFifthsChart.h"

#include "fx/Bloom.h"
#include "fx/CacheKey.h"
#include "fx/GpuFx.h"
#include "fx/GlowColourField.h"
#include "fx/ImageReserve.h"
#include "fx/RepaintRects.h"
#include "capture/ImageClear.h"
#include "fx/SoftwareTargetBlit.h"
#include "look/FontRegistry.h"
#include "look/Fonts.h"
#include "look/ColourOverride.h"
#include "look/ThemePalette.h"
#include "theory/ChordTypes.h"
#include "theory/NoteNames.h"
#include "widgets/music/MusicInk.h"

#include <algorithm>
#include <cmath>

namespace
{
// The chords of a song's verse and chorus and the silence between them: kept least recently used
// first, a round of more states than this would miss every time (a round of four chords and their
// releases did with four).
constexpr size_t circlePictureLimit = 8;
// Of those, the pictures made ahead at a new size: enough for the first chords there.
constexpr size_t circlePicturesMadeAhead = 3;
} // namespace

struct CircleOfFifthsChart::Glow
{
    Glow()
    {
        nodeGlow.setImageReserve (&images);
        linkGlow.setImageReserve (&images);
        // Each glow is drawn once into a picture of the chart, which is kept.
        nodeGlow.setPaintedOnce (true);
        linkGlow.setPaintedOnce (true);
    }

    // Images of the chart's size for its pictures and its glows' halos, made ahead once the
    // chart takes a new size, so that the first chords there do not wait for fresh memory.
    ImageReserve images;
    juce::Point<int> paintedSize; // of the last picture paint
    Bloom nodeGlow { Bloom::Node };
    Bloom linkGlow { Bloom::Node };
};

std::pair<int, int> CircleOfFifthsChart::glowEdgeFades() const noexcept
{
    return { glow->nodeGlow.getSpread(), glow->linkGlow.getSpread() };
}

int CircleOfFifthsChart::getGlowPieceRenderCount() const noexcept
{
    return glow->nodeGlow.getShadows().getPieceMasks().getRenderCount()
           + glow->linkGlow.getShadows().getPieceMasks().getRenderCount();
}

CircleOfFifthsChart::CircleOfFifthsChart() : glow (std::make_unique<Glow>())
{
    setInterceptsMouseClicks (false, false);
}

CircleOfFifthsChart::~CircleOfFifthsChart() = default;

void CircleOfFifthsChart::setNotes (const std::vector<int>& list, int root)
{
    bool present[12] = {};
    for (int pc : list)
        present[pitchClassOf (pc)] = true;
    std::vector<int> distinct;
    for (int pc = 0; pc < 12; ++pc)
        if (present[pc])
            distinct.push_back (pc);

    const int newRoot = root < 0 ? -1 : root % 12;
    if (distinct == pitchClasses && newRoot == rootPitchClass)
        return;
    // Only the lit nodes, their links and glows before and after change: the rest of the chart
    // keeps its pixels.
    lastNotesRegion = litRegion (pitchClasses);
    lastNotesRegion.add (litRegion (distinct));
    lastNotesRepaint = lastNotesRegion.getBounds();
    pitchClasses = std::move (distinct);
    rootPitchClass = newRoot;
    // The region's pieces (node boxes, pieces along the links, split where they overlap) are
    // many and small: near neighbours are repainted together.
    std::vector<juce::Rectangle<int>> pieces (lastNotesRegion.begin(), lastNotesRegion.end());
    joinNearbyRectangles (pieces, repaintJoinSlack);
    for (const auto& r : pieces)
        repaint (r);
}

juce::RectangleList<int> CircleOfFifthsChart::litRegion (const std::vector<int>& litPitchClasses) const
{
    juce::RectangleList<int> region;
    const auto geometry = circleGeometry ((float) getWidth(), (float) getHeight());
    if (! geometry.drawable)
    {
        region.add (getLocalBounds());
        return region;
    }
    // Every lit node at the root's size; the widest glow layer of the nodes (0.65 x 2r x amount)
    // reaches that far beyond, plus a few pixels of blur rounding and half-resolution upsampling.
    const float amount = std::max ({ paintedGlowAmount, effectiveGlowAmount(), 1.0f });
    const float nodeReach = geometry.rootRadius + 1.3f * geometry.nodeRadius * amount + 6.0f;
    // A link's line is 2 px wide and its glow's widest layer 0.65 x 0.8r x amount: each link is
    // covered by boxes along it, not by the box of its ends, so a link across the ring leaves
    // the ring's other parts alone.
    const float linkReach = 1.0f + 0.52f * geometry.nodeRadius * amount + 6.0f;
    const auto lit = litPositions (litPitchClasses);
    for (int p : lit)
    {
        const auto c = geometry.centreOf (p);
        region.add (juce::Rectangle<float> (c.x - nodeReach, c.y - nodeReach, 2.0f * nodeReach, 2.0f * nodeReach)
                        .getSmallestIntegerContainer());
    }
    for (const auto& [a, b] : closedChainPairs (lit))
    {
        const auto from = geometry.centreOf (a), to = geometry.centreOf (b);
        const int pieces = std::max (1, (int) std::ceil (from.getDistanceFrom (to) / (2.0f * linkReach)));
        for (int i = 0; i < pieces; ++i)
        {
            const auto p0 = from + (to - from) * ((float) i / (float) pieces);
            const auto p1 = from + (to - from) * ((float) (i + 1) / (float) pieces);
            region.add (juce::Rectangle<float> (p0, p1).expanded (linkReach).getSmallestIntegerContainer());
        }
    }
    region.clipTo (getLocalBounds());
    return region;
}

void CircleOfFifthsChart::setHighlightRoot (bool on)
{
    if (on == highlightRoot)
        return;
    highlightRoot = on;
    repaint();
}

void CircleOfFifthsChart::setFontName (const juce::String& name)
{
    if (name == fontName)
        return;
    fontName = name;
    repaint();
}

void CircleOfFifthsChart::setNamingScheme (int scheme)
{
    if (scheme == namingScheme)
        return;
    namingScheme = scheme;
    repaint();
}

void CircleOfFifthsChart::setUseSharps (bool sharps)
{
    if (sharps == useSharps)
        return;
    useSharps = sharps;
    repaint();
}

CircleOfFifthsChart::Node CircleOfFifthsChart::nodeCentre (int pitchClass) const
{
    Node node;
    if (pitchClass < 0 || pitchClass > 11)
        return node;
    const auto geometry = circleGeometry ((float) getWidth(), (float) getHeight());
    if (! geometry.drawable)
        return node;
    node.ok = true;
    node.centre = geometry.centreOf (circlePosition (pitchClass));
    node.radius = geometry.nodeRadius;
    return node;
}

juce::Colour CircleOfFifthsChart::positionColour (int position)
{
    return juce::Colour (accentColourAt ((float) position / 11.0f)).withAlpha ((juce::uint8) 255);
}

juce::String CircleOfFifthsChart::nodeLabel (int pitchClass, int scheme, bool sharps)
{
    return sharps ? sharpNoteName (pitchClass, scheme) : flatNoteName (pitchClass, scheme);
}

juce::Font CircleOfFifthsChart::labelFont (float height) const
{
    if (fontName.isNotEmpty())
        return fontForFamily (fontName, height, 600);
    if (noteFontName().isNotEmpty())
        return fontForFamily (noteFontName(), height, 600);
    return fontFromTypeface (FontRegistry::instance().monoTypeface (600), height);
}

juce::uint64 CircleOfFifthsChart::pictureKey() const
{
    juce::uint64 h = emptyKey;
    juce::uint64 litMask = 0;
    for (int pc : pitchClasses)
        litMask |= 1ull << pc;
    for (juce::uint64 v : { (juce::uint64) getWidth(), (juce::uint64) getHeight(), litMask,
                            (juce::uint64) (rootPitchClass + 1), (juce::uint64) (highlightRoot ? 1 : 0),
                            (juce::uint64) namingScheme, (juce::uint64) (useSharps ? 1 : 0),
                            (juce::uint64) (glowEnabledNow() ? 1 : 0), floatKeyBits (effectiveGlowAmount()),
                            (juce::uint64) themeMode(), (juce::uint64) musicInk::background().getARGB(),
                            (juce::uint64) musicInk::surface().getARGB(), (juce::uint64) musicInk::textMuted().getARGB(),
                            (juce::uint64) musicInk::textPrimary().getARGB(),
                            (juce::uint64) musicInk::textSecondary().getARGB(), (juce::uint64) musicInk::accent().getARGB() })
        h = mixIntoKey (h, v);
    for (int p = 0; p < 12; ++p)
        h = mixIntoKey (h, positionColour (p).getARGB());
    for (const auto* name : { &fontName, &noteFontName() })
        h = mixIntoKey (h, (juce::uint64) name->hashCode64());
    return h;
}

void CircleOfFifthsChart::paint (juce::Graphics& g)
{
    // The cached picture is a plain blit only at one physical pixel per logical pixel; at any
    // other scale (and while the GPU draws the glow) the chart is drawn directly.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (scale != 1.0f || gpuFxActive() || getWidth() <= 0 || getHeight() <= 0)
    {
        pictures.clear();
        paintChart (g, false);
        return;
    }

    // A size other than the last painted one: the glows make their working images for it ahead,
    // and after a resize (not the first paint, whose images are made as they are needed) so are
    // the pictures of the next chords there (at most the first few after the one painted now)
    // and, while the glows take their colours from a colour field and so cannot go straight
    // into the pictures, an area image per glow.
    const juce::Point<int> size (getWidth(), getHeight());
    if (glow->paintedSize != size)
    {
        if (! glow->paintedSize.isOrigin())
        {
            const bool areaImages = glow->nodeGlow.hasColourFunction() || glow->linkGlow.hasColourFunction();
            glow->images.ask (size.x, size.y, (int) circlePicturesMadeAhead + (areaImages ? 2 : 0));
        }
        glow->nodeGlow.expectOwnerSize (size.x, size.y);
        glow->linkGlow.expectOwnerSize (size.x, size.y);
        glow->paintedSize = size;
    }

    const auto key = pictureKey();
    auto found = std::find_if (pictures.begin(), pictures.end(), [key] (const Picture& p) { return p.key == key; });
    if (found == pictures.end())
    {
        // The oldest picture's pixels are cleared and used again: a fresh image of this size
        // is new memory the system has to hand over page by page.
        Picture picture;
        picture.key = key;
        if (pictures.size() >= circlePictureLimit)
        {
            if (pictures.front().image.getWidth() == getWidth() && pictures.front().image.getHeight() == getHeight())
            {
                picture.image = pictures.front().image;
                clearImageArea (picture.image, picture.image.getBounds());
            }
            pictures.erase (pictures.begin());
        }
        if (! picture.image.isValid())
            picture.image = glow->images.take (getWidth(), getHeight());
        {
            juce::Graphics pg (picture.image);
            paintChart (pg, useNodeFaces);
        }
        picture.ink.build (picture.image);
        pictures.push_back (std::move (picture));
    }
    else if (found + 1 != pictures.end())
    {
        std::rotate (found, found + 1, pictures.end()); // most recently used last
    }

    // Every frame the chart is in a repainted area it is blitted whole.
    drawImageOpaqueAt (g, pictures.back().image, pictures.back().ink, 0, 0);
}

juce::uint64 CircleOfFifthsChart::nodeFaceKey() const
{
    juce::uint64 h = 0x6a09e667f3bcc908ull;
    for (juce::uint64 v : { (juce::uint64) getWidth(), (juce::uint64) getHeight(), (juce::uint64) namingScheme,
                            (juce::uint64) (useSharps ? 1 : 0), (juce::uint64) themeMode(),
                            (juce::uint64) musicInk::background().getARGB(), (juce::uint64) musicInk::surface().getARGB(),
                            (juce::uint64) musicInk::textMuted().getARGB(), (juce::uint64) musicInk::textSecondary().getARGB() })
        h = mixIntoKey (h, v);
    for (const auto* name : { &fontName, &noteFontName() })
        h = mixIntoKey (h, (juce::uint64) name->hashCode64());
    return h;
}

const juce::Image* CircleOfFifthsChart::nodeFace (int position, juce::Point<float> centre, float radius, juce::Point<int>& at)
{
    // Drawn at the node's own place less a whole number of pixels, so its edges and label fall
    // on the same pixels as when drawn into the chart.
    const auto key = mixIntoKey (nodeFaceKey(), floatKeyBits (radius));
    auto& face = nodeFaces[position];
    if (face.key != key || ! face.image.isValid())
    {
        const int x0 = (int) std::floor (centre.x - radius) - 2, y0 = (int) std::floor (centre.y - radius) - 2;
        const int x1 = (int) std::ceil (centre.x + radius) + 2, y1 = (int) std::ceil (centre.y + radius) + 2;
        face.image = juce::Image (juce::Image::ARGB, x1 - x0, y1 - y0, true);
        {
            juce::Graphics fg (face.image);
            fg.setOrigin ({ -x0, -y0 });
            paintNode (fg, centre, radius, position, false, false, {});
        }
        face.at = { x0, y0 };
        face.key = key;
        ++nodeFaceRenders;
    }
    at = face.at;
    return &face.image;
}

void CircleOfFifthsChart::paintNode (juce::Graphics& g, juce::Point<float> centre, float rp, int p, bool on, bool strong,
                                     juce::Colour colour) const
{
    const float x = centre.x - rp;
    const float y = centre.y - rp;
    const float d = 2.0f * rp;

    // JUCE makes a shape's edge table as tall as the clip, not the shape: held to the node's own
    // box, each fill here walks and (the first time at a size) takes fresh memory for the node's
    // rows rather than the whole chart's.
    const juce::Graphics::ScopedSaveState clipped (g);
    g.reduceClipRegion (juce::Rectangle<float> (x, y, d, d).expanded (4.0f).getSmallestIntegerContainer());

    // Clears the glow under translucent nodes.
    g.setColour (musicInk::background());
    g.fillEllipse (x + 1.0f, y + 1.0f, std::max (d - 2.0f, 0.0f), std::max (d - 2.0f, 0.0f));

    g.setColour (on ? colour.withAlpha ((juce::uint8) (strong ? 255 : 97)) : musicInk::surface());
    g.fillEllipse (x, y, d, d);

    if (on)
    {
        g.setColour (colour);
        g.drawEllipse (x, y, d, d, 2.0f);
    }
    else
    {
        g.setColour (musicInk::textMuted());
        g.drawEllipse (x, y, d, d, 1.0f);
    }

    const int pc = circlePosition (p);
    g.setColour (strong ? juce::Colours::white : on ? musicInk::textPrimary() : musicInk::textSecondary());
    g.setFont (labelFont (juce::jlimit (9.0f, 40.0f, 0.95f * rp)));
    g.drawFittedText (nodeLabel (pc, namingScheme, useSharps),
                      juce::Rectangle<int> (juce::roundToInt (x), juce::roundToInt (y), juce::roundToInt (d), juce::roundToInt (d)),
                      juce::Justification::centred, 1, 0.7f);
}

void CircleOfFifthsChart::paintChart (juce::Graphics& g, bool withNodeFaces)
{
    ++chartRenders;
    paintedGlowAmount = effectiveGlowAmount();
    const auto geometry = circleGeometry ((float) getWidth(), (float) getHeight());
    if (! geometry.drawable)
        return;

    const float r = geometry.nodeRadius;
    const auto lit = litPositions (pitchClasses);
    const int rootPosition = rootPitchClass >= 0 ? circlePosition (rootPitchClass) : -1;
    auto isLit = [&lit] (int p) { return std::find (lit.begin(), lit.end(), p) != lit.end(); };
    auto radiusOf = [&] (int p) { return highlightRoot && p == rootPosition ? geometry.rootRadius : r; };

    juce::Colour colours[12];
    for (int p = 0; p < 12; ++p)
        colours[p] = positionColour (p);

    const auto links = closedChainPairs (lit);
    const juce::PathStrokeType linkStroke (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);

    // The glow takes its colours from the lit nodes and the links between them.
    GlowColourField field (std::max (r, 1.0f));
    for (int p : lit)
    {
        const auto c = geometry.centreOf (p);
        field.addSegment (c, c, colours[p].getARGB(), colours[p].getARGB(), radiusOf (p));
    }
    for (const auto& [a, b] : links)
        field.addSegment (geometry.centreOf (a), geometry.centreOf (b), colours[a].getARGB(), colours[b].getARGB(), 0.0f);
    field.applyTo (glow->linkGlow);
    field.applyTo (glow->nodeGlow);
    const auto glowColour = field.hasSources() && ! field.isMultiColour()
                                ? juce::Colour (field.firstColour()).withAlpha ((juce::uint8) 255)
                                : musicInk::accent();
    const auto bounds = getLocalBounds();

    juce::Path linkPath;
    for (const auto& [a, b] : links)
    {
        linkPath.startNewSubPath (geometry.centreOf (a));
        linkPath.lineTo (geometry.centreOf (b));
    }
    glow->linkGlow.setArea (bounds, std::max (0, juce::roundToInt (0.8f * r))); // fades out toward the edge
    // On the CPU each link and each lit node is a piece of its glow whose blurred masks are kept:
    // a new chord blurs only the links and nodes no chord before it had (the links meet under
    // the nodes, which cover their glow's centre).
    const bool fromPieces = glowFromPieces && ! gpuFxActive();
    if (fromPieces && ! links.empty())
    {
        std::vector<juce::Path> linkPieces;
        for (const auto& [a, b] : links)
        {
            juce::Path segment, outline;
            segment.startNewSubPath (geometry.centreOf (a));
            segment.lineTo (geometry.centreOf (b));
            linkStroke.createStrokedPath (outline, segment, {}, 1.0f);
            linkPieces.push_back (std::move (outline));
        }
        glow->linkGlow.drawGlowOfPieces (g, std::move (linkPieces), glowColour, 0.8f * r, 1.0f);
    }
    else
    {
        glow->linkGlow.drawStrokeGlow (g, linkPath, glowColour, 0.8f * r, linkStroke);
    }

    // Links: a thin line from node to node, blending the two node colours.
    for (const auto& [a, b] : links)
    {
        const auto pa = geometry.centreOf (a);
        const auto pb = geometry.centreOf (b);
        const auto ca = colours[a].withAlpha ((juce::uint8) 140);
        const auto cb = colours[b].withAlpha ((juce::uint8) 140);
        if (ca == cb)
            g.setColour (ca);
        else
            g.setGradientFill (juce::ColourGradient (ca, pa, cb, pb, false));
        juce::Path line;
        line.startNewSubPath (pa);
        line.lineTo (pb);
        // The link's own box, as for a node.
        const juce::Graphics::ScopedSaveState clipped (g);
        g.reduceClipRegion (juce::Rectangle<float> (pa, pb).expanded (4.0f).getSmallestIntegerContainer());
        g.strokePath (line, linkStroke);
    }

    if (glowEnabledNow())
    {
        std::vector<juce::Path> nodes;
        for (int p : lit)
        {
            const auto c = geometry.centreOf (p);
            const float rp = radiusOf (p);
            nodes.emplace_back().addEllipse (c.x - rp, c.y - rp, 2.0f * rp, 2.0f * rp);
        }
        glow->nodeGlow.setArea (bounds, std::max (0, juce::roundToInt (1.3f * r)));
        if (fromPieces)
        {
            glow->nodeGlow.drawGlowOfPieces (g, std::move (nodes), glowColour, 2.0f * r, 1.0f);
        }
        else
        {
            juce::Path all;
            for (const auto& node : nodes)
                all.addPath (node);
            glow->nodeGlow.drawGlow (g, all, glowColour, 2.0f * r, 1.0f);
        }
    }

    // Nodes, positions 0..11; an unlit node of the plain size is its kept picture.
    for (int p = 0; p < 12; ++p)
    {
        const float rp = radiusOf (p);
        const auto centre = geometry.centreOf (p);
        const bool on = isLit (p);
        if (withNodeFaces && ! on && rp == r)
        {
            juce::Point<int> at;
            if (const auto* face = nodeFace (p, centre, rp, at))
            {
                drawImageOpaqueAt (g, *face, at.x, at.y);
                continue;
            }
        }
        paintNode (g, centre, rp, p, on, on && (! highlightRoot || p == rootPosition), colours[p]);
    }
}

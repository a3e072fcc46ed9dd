/*
 * Draws small one-colour glyphs chosen by number. The entry point wraps the target square in a
 * frame that turns fractions into pixels, sets the colour once, and then a switch either draws the
 * glyph in place or hands it to a helper. The helpers never set a colour themselves, so they
 * depend on that earlier call. Positions and lengths scale with the square while stroke widths
 * stay fixed, which makes small icons look relatively heavier.
 */
#include "look/ButtonIcons.h"

#include <cmath>

namespace
{
// Maps fractions of the icon square to pixels.
struct IconFrame
{
    // Both axes scale by the width, so a rectangle that is not square would be laid out from its
    // top left corner with its height ignored.
    juce::Rectangle<float> square;

    float side() const { return square.getWidth(); }
    float x (float f) const { return square.getX() + f * side(); }
    // Fractions grow downwards: 0 is the top edge and 1 the bottom.
    float y (float f) const { return square.getY() + f * side(); }
    juce::Point<float> at (float fx, float fy) const { return { x (fx), y (fy) }; }
    float len (float f) const { return f * side(); }
};

void line (juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, float width)
{
    g.drawLine ({ a, b }, width);
}

void drawGear (juce::Graphics& g, const IconFrame& f)
{
    const auto c = f.square.getCentre();
    const float ring = f.len (0.31f);
    g.drawEllipse (c.x - ring, c.y - ring, 2.0f * ring, 2.0f * ring, 1.4f);

    const float outer = f.len (0.5f);
    for (int i = 0; i < 8; ++i)
    {
        // Zero points to twelve o'clock and angles run clockwise: i = 2 gives 90 degrees and the
        // direction (1, 0), to the right.
        const float angle = juce::degreesToRadians (45.0f * (float) i);
        const juce::Point<float> dir (std::sin (angle), -std::cos (angle));
        // Starting on the ring's centre line leaves no gap between ring and spoke; the outer end,
        // at half the side, just reaches the square's edge when upright or level.
        line (g, c + dir * ring, c + dir * outer, 1.4f);
    }
}

void drawLevelBars (juce::Graphics& g, const IconFrame& f)
{
    const float heights[] = { 0.45f, 0.75f, 1.0f };
    for (int i = 0; i < 3; ++i)
    {
        const float left = 0.38f * (float) i;  // bar 0.24 plus gap 0.14
        // The top is one minus the height, so all bars stand on the bottom edge. The last starts
        // at 0.76 and ends at exactly 1.
        g.fillRect (juce::Rectangle<float> (f.x (left), f.y (1.0f - heights[i]), f.len (0.24f), f.len (heights[i])));
    }
}

void drawPencil (juce::Graphics& g, const IconFrame& f)
{
    juce::Path tip;
    tip.addTriangle (f.at (0.18f, 0.82f), f.at (0.0f, 1.0f), f.at (0.108f, 0.712f));
    g.fillPath (tip);
    // The shaft begins just inside the filled tip, so the two shapes join without a gap.
    line (g, f.at (0.162f, 0.802f), f.at (0.7f, 0.3f), 1.6f);
    line (g, f.at (0.7f, 0.3f), f.at (1.0f, 0.0f), 1.8f);
}

void drawBin (juce::Graphics& g, const IconFrame& f)
{
    // Taking off 0.8, half the bar's fixed thickness, centres it on 0.16 at any icon size.
    g.fillRect (juce::Rectangle<float> (f.x (0.05f), f.y (0.16f) - 0.8f, f.len (0.9f), 1.6f));
    line (g, f.at (0.36f, 0.05f), f.at (0.64f, 0.05f), 1.4f);
    const auto body = juce::Rectangle<float>::leftTopRightBottom (f.x (0.11f), f.y (0.28f), f.x (0.89f), f.y (1.0f)).reduced (0.3f);
    g.drawRoundedRectangle (body, 1.0f, 1.3f);
}

void drawCornerBrackets (juce::Graphics& g, const IconFrame& f)
{
    // Inset by half the line width so the strokes stay inside the square.
    const auto box = f.square.reduced (0.75f);
    // Two arms share each edge, so the gap between them is 0.32 of the side less the 1.5 inset:
    // about 3.6 for a side of 16.
    const float arm = f.len (0.34f);
    const float l = box.getX(), r = box.getRight(), t = box.getY(), b = box.getBottom();

    line (g, { l, t }, { l + arm, t }, 1.5f);
    line (g, { l, t }, { l, t + arm }, 1.5f);
    line (g, { r, t }, { r - arm, t }, 1.5f);
    line (g, { r, t }, { r, t + arm }, 1.5f);
    line (g, { l, b }, { l + arm, b }, 1.5f);
    line (g, { l, b }, { l, b - arm }, 1.5f);
    line (g, { r, b }, { r - arm, b }, 1.5f);
    line (g, { r, b }, { r, b - arm }, 1.5f);
}

void drawCircularArrow (juce::Graphics& g, const IconFrame& f)
{
    const auto c = f.square.getCentre();
    const float radius = f.len (0.4f);
    const float start = juce::degreesToRadians (70.0f);
    // 380 is 20 degrees past twelve after a full turn. Written as 20 it would make the arc run
    // backwards over the short 50 degree gap instead of clockwise through 310.
    const float end = juce::degreesToRadians (380.0f);

    juce::Path arc;
    arc.addCentredArc (c.x, c.y, radius, radius, 0.0f, start, end, true);
    g.strokePath (arc, juce::PathStrokeType (1.5f));

    // Angles run clockwise from twelve o'clock, so the point is at (sin t, -cos t) and the
    // direction of travel at its end is (cos t, sin t).
    const juce::Point<float> p (c.x + radius * std::sin (end), c.y - radius * std::cos (end));
    const juce::Point<float> d (std::cos (end), std::sin (end));
    // The direction of travel turned by a quarter, used to spread the head's base to both sides.
    const juce::Point<float> n (-std::sin (end), std::cos (end));
    juce::Path head;
    // With a side of 20 the point lies 6.4 ahead of the arc's end and the base 2.56 behind it, 9.6
    // wide, so the stroke's end is hidden under the head.
    head.addTriangle (p + d * f.len (0.32f), p - d * f.len (0.128f) + n * f.len (0.24f), p - d * f.len (0.128f) - n * f.len (0.24f));
    g.fillPath (head);
}

void drawGrid (juce::Graphics& g, const IconFrame& f)
{
    const auto inner = f.square.reduced (f.len (0.06f));
    const float side = inner.getWidth();
    for (float at : { 0.34f, 0.66f })
    {
        // Half of the 1.3 thickness is taken off to centre each bar on its fraction; 0.34 and 0.66
        // leave three nearly equal cells.
        g.fillRect (juce::Rectangle<float> (inner.getX() + at * side - 0.65f, inner.getY(), 1.3f, side));
        g.fillRect (juce::Rectangle<float> (inner.getX(), inner.getY() + at * side - 0.65f, side, 1.3f));
    }
}
} // namespace

void drawButtonIcon (juce::Graphics& g, int iconId, juce::Rectangle<float> square, juce::Colour colour)
{
    const IconFrame f { square };
    // The colour stays set on the graphics context after returning, even for a number that draws
    // nothing.
    g.setColour (colour);

    switch (iconId)
    {
        case 1:
        {
            juce::Path triangle;
            triangle.addTriangle (f.at (0.0f, 0.0f), f.at (0.0f, 1.0f), f.at (1.0f, 0.5f));
            g.fillPath (triangle);
            break;
        }
        case 2: drawGear (g, f); break;
        case 3: g.fillRoundedRectangle (square.reduced (0.5f), 1.5f); break;
        case 4:
        {
            const float d = f.len (0.78f);
            // The rectangle is made at the origin, so it has to be moved to the square's centre.
            g.fillEllipse (juce::Rectangle<float> (d, d).withCentre (square.getCentre()));
            break;
        }
        case 5: drawLevelBars (g, f); break;
        case 6: drawPencil (g, f); break;
        case 7: drawBin (g, f); break;
        case 8:
            // Both head strokes and the shaft start from the same left point, which keeps the tip
            // closed.
            line (g, f.at (0.12f, 0.5f), f.at (0.5f, 0.18f), 1.6f);
            line (g, f.at (0.12f, 0.5f), f.at (0.5f, 0.82f), 1.6f);
            line (g, f.at (0.12f, 0.5f), f.at (0.92f, 0.5f), 1.6f);
            break;
        case 9:
            line (g, f.at (0.08f, 0.5f), f.at (0.92f, 0.5f), 1.7f);
            line (g, f.at (0.5f, 0.08f), f.at (0.5f, 0.92f), 1.7f);
            break;
        case 10: drawCornerBrackets (g, f); break;
        case 11:
        {
            const float ring = f.len (0.92f);
            const float dot = f.len (0.32f);
            // The stroke is centred on this outline and adds 0.7 on each side: a side of 20 gives
            // 18.4 plus 1.4, or 19.8 across.
            g.drawEllipse (juce::Rectangle<float> (ring, ring).withCentre (square.getCentre()), 1.4f);
            g.fillEllipse (juce::Rectangle<float> (dot, dot).withCentre (square.getCentre()));
            break;
        }
        case 12: drawCircularArrow (g, f); break;
        case 13:
            g.drawRoundedRectangle (square.reduced (f.len (0.08f) + 0.5f), 2.0f, 1.4f);
            // The dividers end at 0.08 and 0.92, within the thickness of the border's stroke, so
            // they meet it without sticking out.
            line (g, f.at (0.5f, 0.08f), f.at (0.5f, 0.92f), 1.3f);
            line (g, f.at (0.08f, 0.5f), f.at (0.92f, 0.5f), 1.3f);
            break;
        case 14: g.drawRoundedRectangle (square.reduced (f.len (0.1f) + 0.5f), 2.5f, 1.5f); break;
        case 15: drawGrid (g, f); break;
        case 16:
            for (float cx : { 0.2f, 0.5f, 0.8f })
            {
                const float d = f.len (0.16f);
                // Centres 0.3 apart and dots 0.16 wide leave gaps of 0.14.
                g.fillEllipse (juce::Rectangle<float> (d, d).withCentre (f.at (cx, 0.5f)));
            }
            break;
        case 17:
            line (g, f.at (0.5f, 0.06f), f.at (0.5f, 0.88f), 1.6f);
            line (g, f.at (0.5f, 0.88f), f.at (0.2f, 0.56f), 1.6f);
            line (g, f.at (0.5f, 0.88f), f.at (0.8f, 0.56f), 1.6f);
            break;
        case 18:
            // The arrow stops at 0.56, above the tray's sides, which start at 0.66, so the two
            // shapes stay apart.
            line (g, f.at (0.5f, 0.08f), f.at (0.5f, 0.56f), 1.6f);
            line (g, f.at (0.5f, 0.56f), f.at (0.24f, 0.30f), 1.6f);
            line (g, f.at (0.5f, 0.56f), f.at (0.76f, 0.30f), 1.6f);
            line (g, f.at (0.1f, 0.66f), f.at (0.1f, 0.9f), 1.6f);
            line (g, f.at (0.9f, 0.66f), f.at (0.9f, 0.9f), 1.6f);
            line (g, f.at (0.1f, 0.9f), f.at (0.9f, 0.9f), 1.6f);
            break;
        default: break;
    }
}

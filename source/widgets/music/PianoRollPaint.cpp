/*
 * Turns the notes to show into coloured bars and paints them. A paint first fixes its geometry in
 * the shared frame member, which has to happen before bars are gathered because addBar and the
 * shape methods read it. Bars then come from the live trail or, in falling mode, from
 * collectFallingBars, and addBar places them by pixel distance from the edge where notes meet the
 * keys. paintLayer runs next, and drawBar fills the bars over it when a sounding one is to be
 * highlighted.
 */
#include "widgets/music/PianoRollWidget.h"

#include "widgets/music/KeyboardGeometry.h"

#include "look/BrightenColour.h"
#include "look/ColourMaps.h"
#include "look/ColourOverride.h"
#include "look/ThemePalette.h"
#include "widgets/music/KeyColours.h"
#include "widgets/music/KeyboardWidget.h"
#include "widgets/music/MusicInk.h"

#include <algorithm>
#include <cmath>

// Besides measuring, this empties bars, so it must run before any addBar call of the same paint.
// The result is stored in frame as well as returned.
PianoRollWidget::Frame PianoRollWidget::beginFrame()
{
    Frame f;
    f.width = (float) getWidth();
    f.height = (float) getHeight();
    f.mapping = keyboardMapping (attachedKeyboard());
    if (auto* kb = f.mapping.keyboard)
    {
        f.lo = kb->kbLow;
        f.hi = kb->kbHigh;
        f.keyWidth = f.mapping.scale * kb->keyboard.getKeyWidth();
    }
    else
    {
        f.lo = rollLow;
        f.hi = rollHigh;
        const auto first = keySpan (rollLow, f.mapping);
        f.keyWidth = std::max (first.second - first.first, 4.0f);
    }
    // Live bars move away from the edge, so rollDir 0 (down) puts it at the top. Falling bars move
    // towards it, so there it is rollFallDir 1 (up) that puts it at the top.
    f.edgeAtTop = rollMode == 1 ? rollFallDir == 1 : rollDir == 0;
    f.edgeY = f.edgeAtTop ? 0.0f : f.height;
    f.span = std::max (f.height, 1.0f);
    // A height of 400 px and a rollSpeed of 4 s give 100 px per second. The two lower limits keep
    // this division, and the one by span in addBar, away from zero.
    f.pixelsPerSecond = f.span / std::max (rollSpeed, 0.25f);
    f.now = clock();
    frame = f;
    bars.clear();
    bars.reserve (trail.size());
    return f;
}

// Cases that break, including -1 without an attached keyboard, end in the accent colour chosen by
// the note's place in the roll's range.
juce::uint32 PianoRollWidget::noteColour (int note, KeyboardWidget* keyboard) const
{
    switch (rollColor)
    {
        case -1:
            if (keyboard != nullptr)
                return keyboard->keyboard.keyColour (note).withAlpha ((juce::uint8) 255).getARGB();
            break;
        case 0:
            return fifthsRainbowColour (note % 12, keyIndex % 12, 0.95f, 1.0f, 1.0f).getARGB();
        case 1:
            break;
        default:
        {
            // Multiplying by 7 orders the pitch classes by fifths, so related notes get
            // neighbouring map colours: G is 7, 49 % 12 = 1, and its map position is 0.45 + 0.55 /
            // 11 = 0.5.
            const int fifths = ((note % 12) * 7) % 12;
            return colourMapColour (juce::jlimit (0, 5, rollColor - 2), 0.45f + 0.55f * (float) fifths / 11.0f);
        }
    }
    // This uses the roll's own range even with a keyboard attached, so notes outside it are
    // clamped to the end colours. In 48 to 72, note 60 gives 0.5.
    const float t = rollHigh <= rollLow ? 0.5f
                                        : juce::jlimit (0.0f, 1.0f, (float) (note - rollLow) / (float) (rollHigh - rollLow));
    return accentColourAt (t) | 0xFF000000u;
}

// near and far are pixel distances from the edge, not y coordinates.
void PianoRollWidget::addBar (int note, float near, float far, bool sounding)
{
    // The negated comparisons also turn away NaN distances, which a plain near > span test would
    // let through.
    if (note < frame.lo || note > frame.hi || ! (near <= frame.span) || ! (near < far))
        return;
    const auto [left, right] = keySpan (note, frame.mapping);
    // Equal sides are how keySpan reports a note that has no visible key.
    if (left == right)
        return;

    Bar bar;
    bar.isBlack = isBlackKey (note);
    auto colour = juce::Colour (noteColour (note, frame.mapping.keyboard));
    if (rollBlackDark && bar.isBlack)
        colour = juce::Colour ((juce::uint8) juce::roundToInt (colour.getRed() * 0.72f),
                               (juce::uint8) juce::roundToInt (colour.getGreen() * 0.72f),
                               (juce::uint8) juce::roundToInt (colour.getBlue() * 0.72f), colour.getAlpha());
    // Fading follows the end nearer the edge: near 100 in a span of 400 gives 0.75, so alpha 255
    // becomes 191 and fadeLevel 12. A full 1.0 would give level 16, hence the limit of 15.
    const float g = rollFade ? 1.0f - juce::jlimit (0.0f, 1.0f, near / frame.span) : 1.0f;

    bar.x = left;
    bar.width = right - left;
    bar.height = far - near;
    // y is the upper side in both cases, so with the edge at the bottom it is measured from far.
    bar.y = frame.edgeAtTop ? frame.edgeY + near : frame.edgeY - far;
    bar.cornerRadius = std::min (0.5f * bar.height, 0.5f * rollCorner * frame.keyWidth);
    bar.colour = colour.withAlpha ((juce::uint8) std::min (255, juce::roundToInt ((float) colour.getAlpha() * g))).getARGB();
    bar.fadeLevel = juce::jlimit (0, 15, (int) (g * 16.0f));
    bar.sounding = sounding;
    bars.push_back (bar);
}

juce::Path PianoRollWidget::barPath (const Bar& bar) const
{
    juce::Path p;
    addBarShape (p, bar, 0.0f);
    return p;
}

void PianoRollWidget::addBarShape (juce::Path& p, const Bar& bar, float grow) const
{
    const float x = bar.x - grow, y = bar.y - grow;
    const float w = std::max (0.0f, bar.width + 2.0f * grow), h = std::max (0.0f, bar.height + 2.0f * grow);
    // The test uses the radius before grow is added, so the grown and shrunk outlines of one bar
    // have the same kind of shape.
    if (bar.cornerRadius <= 0.5f)
    {
        p.addRectangle (x, y, w, h);
        return;
    }
    const float r = std::max (0.0f, bar.cornerRadius + grow);
    // A sounding bar keeps square corners where it touches the edge, so it looks joined to its
    // key.
    const bool squareTop = bar.sounding && frame.edgeAtTop;
    const bool squareBottom = bar.sounding && ! frame.edgeAtTop;
    p.addRoundedRectangle (x, y, w, h, r, r, ! squareTop, ! squareTop, ! squareBottom, ! squareBottom);
}

// One pass per 1.5 px of radius, within 3 to 10: a radius of 10 gives 7.
int PianoRollWidget::glowPassCount (float radius)
{
    return juce::jlimit (3, 10, (int) std::ceil (radius / 1.5f));
}

void PianoRollWidget::drawBar (juce::Graphics& g, const Bar& bar)
{
    scratchPath.clear();
    addBarShape (scratchPath, bar, 0.0f);
    g.setColour (juce::Colour (bar.colour));
    g.fillPath (scratchPath);

    if (rollBorder)
    {
        // The 1 px outline as the ring between the shape grown and shrunk by half a pixel: the
        // same pixels as stroking the path, for a fraction of the cost of building a stroke.
        const float a = (float) (bar.colour >> 24) / 255.0f * 0.45f;
        const auto alpha = (juce::uint8) (a <= 0.0f ? 0 : a >= 1.0f ? 255 : juce::roundToInt (a * 255.0f));
        ringPath.clear();
        addBarShape (ringPath, bar, 0.5f);
        // The even-odd rule set below cuts this inner shape out of the outer one. A bar of 1 px or
        // less has no inside left to cut, so its grown shape is filled whole.
        if (bar.width > 1.0f && bar.height > 1.0f)
            addBarShape (ringPath, bar, -0.5f);
        ringPath.setUsingNonZeroWinding (false);
        g.setColour (juce::Colours::black.withAlpha (alpha));
        g.fillPath (ringPath);
    }

    if (bar.sounding && highlightGate && highlightGate())
    {
        juce::Graphics::ScopedSaveState state (g);
        // scratchPath must still hold the bar's fill shape here, which is why the border is built
        // in ringPath.
        g.reduceClipRegion (scratchPath);
        const float reach = std::min (1.6f * frame.keyWidth, bar.height);
        const float edge = frame.edgeAtTop ? bar.y : bar.y + bar.height;
        const float far = frame.edgeAtTop ? edge + reach : edge - reach;
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) 128), 0.0f, edge,
                                                 juce::Colours::white.withAlpha ((juce::uint8) 0), 0.0f, far, false));
        g.fillRect (juce::Rectangle<float> (bar.x, bar.y, bar.width, bar.height));
    }
}

void PianoRollWidget::paint (juce::Graphics& g)
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return;
    const float width = (float) getWidth();

    beginFrame();
    if (rollMode == 1)
    {
        collectFallingBars();
    }
    else
    {
        const double now = frame.now;
        for (const auto& t : trail)
        {
            const float near = t.sounding ? 0.0f : (float) ((now - t.endTime) * frame.pixelsPerSecond);
            // The cap stops a long-held note from growing without limit while its far end still
            // lies beyond the view. At 100 px per second, a note that began 3 s ago and ended 1 s
            // ago runs from 100 to 300.
            const float far = std::min ((float) ((now - t.startTime) * frame.pixelsPerSecond), frame.span + 4.0f);
            addBar (t.note, near, far, t.sounding);
        }
    }

    // A negative glowMode follows the theme for both the switch and the amount; 1 turns the glow
    // on with the roll's own amount, and other values turn it off.
    const bool glowOn = glowMode < 0 ? themePalette().glowEnabled : glowMode == 1;
    const float amount = glowMode < 0 ? themePalette().glowAmount : glowAmount;
    const float radius = frame.keyWidth * 0.35f * amount;

    // The sounding-bar highlight is clipped to each bar's path: with it the bars are filled as
    // paths over the composed backdrop and glow.
    bool highlight = false;
    if (highlightGate)
        for (const auto& bar : bars)
            if (bar.sounding)
            {
                highlight = highlightGate();
                break;
            }
    paintLayer (g, glowOn, radius, ! highlight);
    // White-key bars go first, so black-key bars lie on top where the two overlap sideways.
    if (highlight)
        for (const bool black : { false, true })
            for (const auto& bar : bars)
                if (bar.isBlack == black)
                    drawBar (g, bar);

    paintSpans.reset();

    if (rollMode == 1 && (player == nullptr || ! player->hasSong()))
    {
        g.setColour (musicInk::textMuted());
        g.setFont (widgetFont (juce::jlimit (11.0f, 15.0f, width * 0.08f), 400));
        g.drawFittedText ("Load a MIDI file to see falling notes",
                          juce::Rectangle<int> (8, 8, std::max (0, getWidth() - 16), std::max (0, getHeight() - 16)),
                          juce::Justification::centred, 2);
    }
}

/*
 * Turns the newest stereo samples into a cloud of dots or a line, with guides behind it and a
 * correlation bar below. tick reads the audio into left and right, smooths the envelope and the
 * correlation, trims the buffers to the display window, colours the frames and asks for a repaint
 * when a hash of all that changes. paint reads the stored state: layout derives the geometry and
 * the gain from the widget size, and mapPoint places sample pairs with it. Dots go to the GPU when
 * it is active and fall back to the CPU when its image is invalid.
 */
#include "widgets/audio/StereometerWidget.h"

#include "canvas/SettingsStack.h"
#include "engine/AudioRing.h"
#include "look/ColourMaps.h"
#include "look/FramePacing.h"
#include "look/ThemePalette.h"

#include <algorithm>
#include <cmath>

namespace
{
// Scales the length of a left and right pair so that full scale on both channels gives 1, not
// 1.414.
constexpr float invSqrt2 = 0.70710677f;
constexpr float pi = juce::MathConstants<float>::pi;
} // namespace

StereometerWidget::StereometerWidget (AnalysisTap& t) : AnalysisWidget (t), dotBatch (createGpuSpriteBatch()) {}

StereometerWidget::~StereometerWidget()
{
    destroyGpuSpriteBatch (dotBatch);
}

int StereometerWidget::windowFrames (double sampleRate)
{
    // 50 ms in frames: an analysis rate of 48000 gives 2400. The clamp keeps the window within 64
    // to 32768 frames at extreme rates.
    return (int) std::clamp (std::round (analysisSampleRate (sampleRate) * 0.05), 64.0, 32768.0);
}

float StereometerWidget::automaticGain() const noexcept
{
    // The floor of 0.02 keeps the division away from zero. An envelope of 0.1 gives a gain of 9.2,
    // one of 1 gives 0.92 and is raised to 1, and anything up to about 0.038 reaches the top of
    // 24.
    return std::clamp (0.92f / std::max (envelope, 0.02f), 1.0f, 24.0f);
}

// The band filters count only in look 1, the one look that feeds them. In the others they stand
// still, and an unsettled state left in them could hold off the rest for good.
bool StereometerWidget::stateAtRest() const
{
    // The dots of silence sit in the centre. The envelope reaches the picture only through the
    // automatic gain, which stays at its top once the envelope is under its floor; the
    // correlation halves each frame towards 0 (it may stall on the smallest floats, far below
    // what the bar shows).
    return automaticGain() >= 24.0f && std::abs (correlation) < 1.0e-6f && (look != 1 || bands.settled());
}

juce::uint64 StereometerWidget::settingsKey() const
{
    // Holds settings and the tap's rate but no signal state, unlike the key in tick, which also
    // takes in samples, colours, gain and correlation.
    return hashNumbers (0, { tap->getSampleRate(), (double) mode, (double) style, (double) look, (double) corrBar,
                             (double) unipolar, (double) gain });
}

void StereometerWidget::tick()
{
    const double fs = analysisSampleRate (tap->getSampleRate());
    const int n = windowFrames (fs);
    // read can exceed n when ticks come far apart. The colour loops below index the buffers up to
    // n, so they need at least n frames here.
    const int read = readSinceLastTick (left, right, n);
    // Leaving here freezes the envelope, the correlation and the colours at their last values
    // until a tick gets past this test.
    if (restsThisTick (allSilent (left) && allSilent (right)))
        return;

    // The envelope and the correlation take everything since the last tick; the dots show the
    // newest window only, so the picture keeps its density when ticks come further apart.
    double ll = 0.0, rr = 0.0, lr = 0.0;
    float peak = 0.0f;
    for (size_t i = 0; i < (size_t) read; ++i)
    {
        // The sums run in double, since a long read adds up thousands of small squares.
        const double l = left[i], r = right[i];
        ll += l * l;
        rr += r * r;
        lr += l * r;
        // Full scale on both channels reads 1, full scale on a single channel about 0.71.
        peak = std::max (peak, std::sqrt (left[i] * left[i] + right[i] * right[i]) * invSqrt2);
    }
    if (read > n)
    {
        // Frames lie oldest first, so the surplus goes from the front. This has to follow the sums
        // above, which need the whole read; read itself keeps the untrimmed count for the mean
        // power below.
        left.erase (left.begin(), left.begin() + (read - n));
        right.erase (right.begin(), right.begin() + (read - n));
    }
    // Fast rise, slow fall: before the frame rate correction, a peak of 0.8 over an envelope of 0
    // lifts it to 0.4 in one step, while a drop closes just 1.5 % of the distance. The automatic
    // gain therefore backs off quickly and creeps up again.
    envelope += frameRateCompensate (peak > envelope ? 0.5f : 0.015f) * (peak - envelope);

    const double norm = std::sqrt (ll * rr);
    // Equal channels give 1, inverted ones -1. If one channel is silent the norm is 0, and the
    // threshold turns the undefined quotient into 0.
    const auto windowCorrelation = (float) (norm > 1.0e-9 ? lr / norm : 0.0);
    const bool fixed = fixedFrameRate() == 1;
    const double k = frameDeltaScale();
    // The mean square per channel. The lower bound of 1 keeps an empty read from dividing by zero.
    const double meanPower = (ll + rr) / (2.0 * std::max (read, 1));
    // Below a mean power of 1e-7 (-70 dB) the quotient would mostly describe noise, so the value
    // decays to 0 instead of following it. The powers make the speed independent of the tick rate:
    // with k = 2 the decay is 0.25, the same as two halvings, and the follow factor is 1 - 0.64 =
    // 0.36, the same as two steps of 0.2.
    if (meanPower < 1.0e-7)
        correlation *= (fixed || k == 1.0) ? 0.5f : (float) std::pow (0.5, k);
    else
        correlation += (windowCorrelation - correlation) * ((fixed || k == 1.0) ? 0.2f : (float) (1.0 - std::pow (0.8, k)));

    // One colour per displayed frame, the size drawPoints checks for. In look 0 the contents are
    // left as they were, because nothing reads them there.
    colours.resize ((size_t) n);
    if (look == 1)
    {
        // bandRate starts at 0, so the first tick in this look prepares the filters. Later ticks
        // do so only after the rate has moved by more than half a hertz.
        if (std::abs (fs - bandRate) > 0.5)
        {
            bands.prepare (fs);
            bandRate = fs;
        }
        for (size_t i = 0; i < (size_t) n; ++i)
        {
            // The bands are taken from the mono average, so a signal that cancels between the
            // channels feeds them silence.
            const auto s = bands.shares ((left[i] + right[i]) * 0.5f);
            colours[i] = bandColour (s.low, s.mid, s.high);
        }
    }
    else if (look == 7)
    {
        for (size_t i = 0; i < (size_t) n; ++i)
        {
            // Magnitudes ignore polarity, so inverted channels of equal level count as centred.
            const float a = std::abs (left[i]), b = std::abs (right[i]);
            // Runs from -1 (left only) to 1 (right only), with silence as 0. Left adds red, right
            // blue and the middle green: 0.1 against 0.3 gives a balance of 0.5, hence no red,
            // 0.425 green and 0.5 blue.
            const float balance = a + b > 1.0e-9f ? (b - a) / (a + b) : 0.0f;
            colours[i] = juce::Colour::fromFloatRGBA (std::max (-balance, 0.0f), (1.0f - std::abs (balance)) * 0.85f,
                                                      std::max (balance, 0.0f), 1.0f).getARGB();
        }
    }
    else if (look > 1)
    {
        // Look 7 has to be tested before this branch, which would otherwise take it for a colour
        // map. Looks 2 and up are the maps from 1 up, hence look - 1 below.
        for (size_t i = 0; i < (size_t) n; ++i)
        {
            // Louder frames sit higher in the map. The factor reaches the top at a length of about
            // 0.45, and the offset of 0.32 keeps quiet dots out of the map's lowest third.
            const float t = std::clamp (std::sqrt (left[i] * left[i] + right[i] * right[i]) * 2.2f, 0.0f, 1.0f);
            colours[i] = colourMapColour (look - 1, 0.32f + 0.68f * t);
        }
    }

    // The envelope reaches the drawing only through the automatic gain, which stops changing
    // once a silence has brought the envelope under its floor.
    auto key = hashNumbers (0, { (double) mode, (double) style, (double) look, (double) corrBar, (double) unipolar,
                                 (double) gain, (double) automaticGain(), (double) correlation });
    key = hashFloats (key, left.data(), left.size());
    key = hashFloats (key, right.data(), right.size());
    // In look 0 the colours are leftovers that the drawing ignores, so they stay out of the key.
    if (look != 0)
        key = hashWords (key, colours.data(), colours.size());
    repaintWhenChanged (key);
}

// Leaves a margin of 6 px on every side. A 212 x 218 widget with the bar gets u = 200 and a bar
// from y = 198 to 212; 14 px of bar and 4 px of gap leave v = 188. The full figure is then centred
// at y = 100 with a radius of 88.36.
StereometerWidget::Layout StereometerWidget::layout (float W, float H) const noexcept
{
    Layout lay;
    lay.u = std::max (W - 12.0f, 0.0f);
    float v = std::max (H - 12.0f, 0.0f);
    if (corrBar)
    {
        const float bh = std::min (v, 14.0f);
        lay.bar = { 6.0f, v + 6.0f - bh, lay.u, bh };
        // The gap takes what the bar has left, at most 4 px, so v ends at 0 and not below it in a
        // very low widget.
        v = v - bh - std::min (v - bh, 4.0f);
    }
    lay.v = v;
    lay.cx = lay.u / 2.0f + 6.0f;
    if (isPolar() && unipolar)
    {
        // A half disc needs one radius of height but two of width. Moving the centre down by half
        // the radius centres the visible half: with u = 200 and v = 188, d is 100, the radius 94
        // and the centre y 147, so the arc spans 53 to 147 around the middle at 100.
        const float d = std::min (v, lay.u / 2.0f);
        lay.cy = v / 2.0f + 6.0f + 0.47f * d;
        lay.radius = 0.94f * d;
    }
    else
    {
        lay.cy = v / 2.0f + 6.0f;
        lay.radius = 0.94f * std::min (lay.u, v) / 2.0f;
    }
    // mapPoint moves a full-scale mono pair by 1.414 units at gain 1, which is exactly one radius,
    // the tip of the diamond guide.
    lay.unit = lay.radius / 1.4142135f;
    // Marks grow with the figure between fixed limits: the dot radius stays at 0.8 up to a figure
    // radius of about 167 and stops growing near 292.
    const float s0 = 2.0f * lay.radius * 0.0024f;
    lay.dotRadius = std::clamp (s0, 0.8f, 1.4f);
    lay.lineWidth = std::clamp (s0, 1.0f, 1.8f);

    // Mode 3 takes the automatic gain whatever the gain setting says; elsewhere 0 selects it.
    // Stored values outside the table draw as 1x when negative and as 8x when above 4.
    if (gain != 0 && mode != 3)
    {
        static constexpr float factors[] = { 1.0f, 1.0f, 2.0f, 4.0f, 8.0f };
        lay.gain = gain < 0 ? 1.0f : gain > 4 ? 8.0f : factors[gain];
    }
    else
    {
        lay.gain = automaticGain();
    }
    return lay;
}

juce::Point<float> StereometerWidget::mapPoint (float l, float r, const Layout& lay) const noexcept
{
    float x = lay.cx, y = lay.cy;
    if (isPolar())
    {
        // The distance from the centre is the level, cut at 1 so that loud pairs stop at the rim
        // of the disc.
        const float v = std::min (std::sqrt (l * l + r * r) * invSqrt2 * lay.gain, 1.0f);
        float m = (l + r) * 0.5f, s = (r - l) * 0.5f;
        // A pair and its negative share one point, so both halves of a wave land in the same
        // direction. It also keeps m at 0 or above, which holds atan2 within a quarter turn either
        // side.
        if (m < 0.0f)
        {
            m = -m;
            s = -s;
        }
        // Doubling spreads that half circle over the whole disc, measured from the top: equal
        // channels point up, left only points left, right only points right and inverted channels
        // point down.
        float angle = 2.0f * std::atan2 (s, m);
        if (unipolar)
            angle = std::clamp (angle, -pi / 2.0f, pi / 2.0f);
        x = lay.cx + std::sin (angle) * lay.radius * v;
        y = lay.cy - std::cos (angle) * lay.radius * v;
    }
    else
    {
        // There is no cut at the rim here: with enough gain, points land outside the diamond.
        // Left-only signal leans to the left because x follows r - l.
        x = lay.cx + (r - l) * invSqrt2 * lay.gain * lay.unit;
        y = lay.cy - (l + r) * invSqrt2 * lay.gain * lay.unit;
    }
    // Folds the lower half of the Lissajous figure upwards. The polar points are already in the
    // upper half through the angle clamp.
    if (unipolar)
        y = lay.cy - std::abs (lay.cy - y);
    return { x, y };
}

juce::Path StereometerWidget::guideOutline (float q, const Layout& lay) const
{
    juce::Path path;
    const float r = q * lay.radius;
    if (isPolar())
    {
        // Angles run clockwise from the top, so this is the upper half; the second arc closes the
        // disc for the bipolar view.
        path.addCentredArc (lay.cx, lay.cy, r, r, 0.0f, -pi / 2.0f, pi / 2.0f, true);
        if (! unipolar)
            path.addCentredArc (lay.cx, lay.cy, r, r, 0.0f, pi / 2.0f, 3.0f * pi / 2.0f, true);
    }
    else
    {
        // The diamond is where pairs with one channel at full scale land at gain 1. It stays whole
        // in the unipolar view too.
        path.startNewSubPath (lay.cx, lay.cy - r);
        path.lineTo (lay.cx + r, lay.cy);
        path.lineTo (lay.cx, lay.cy + r);
        path.lineTo (lay.cx - r, lay.cy);
        path.closeSubPath();
    }
    return path;
}

void StereometerWidget::paint (juce::Graphics& g)
{
    compareRenderers ("stereometer");
    const float W = (float) getWidth(), H = (float) getHeight();
    if (showsBackground())
        fillPanelBackground (g, W, H);

    const auto lay = layout (W, H);
    const bool drawing = mode == 0 || mode == 2 || mode == 3;
    // Mode 1 and any stored mode outside the list show the number instead of a figure.
    if (! drawing)
    {
        g.setColour (juce::Colour (themePalette().textSecondary));
        g.setFont (widgetFont (14.0f, 600));
        g.drawText ("Correlation " + juce::String (correlation, 2), juce::Rectangle<float> (6.0f, 6.0f, lay.u, lay.v),
                    juce::Justification::centred, true);
    }
    else
    {
        if (showsGuides())
            drawGuides (g, lay);
        drawPoints (g, lay);
    }
    if (corrBar)
        drawBar (g, lay);
}

void StereometerWidget::drawGuides (juce::Graphics& g, const Layout& lay)
{
    const auto grid = juce::Colour (themePalette().outline);
    g.setColour (grid);
    g.strokePath (guideOutline (1.0f, lay), juce::PathStrokeType (1.4f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    g.setColour (grid.withAlpha (0.5f));
    for (float q : { 0.66f, 0.33f })
        g.strokePath (guideOutline (q, lay), juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    g.setColour (grid);
    g.drawLine (lay.cx, lay.cy - lay.radius, lay.cx, lay.cy + lay.radius);
    g.drawLine (lay.cx - lay.radius, lay.cy, lay.cx + lay.radius, lay.cy);
}

void StereometerWidget::drawPoints (juce::Graphics& g, const Layout& lay)
{
    const int n = (int) left.size();
    if (n == 0)
        return;
    const auto accent = juce::Colour (themePalette().accent);
    // Without exactly one colour per frame the drawing falls back to the plain accent, which also
    // keeps the lookups below in range.
    const bool perSample = look != 0 && (int) colours.size() == n;
    const bool gpuDots = ! forceCpu && style != 1 && gpuFxActive();
    // Rounding up caps the count at 900 marks: 2400 frames give a step of 3 and 800 dots. The
    // GPU's limit is 4096, so it draws all 2400.
    const int cpuStep = std::max (1, (n + 899) / 900);
    const int step = gpuDots ? std::max (1, (n + 4095) / 4096) : cpuStep;

    if (style == 1)
    {
        if (n <= 1)
            return;
        if (perSample)
        {
            // Each segment needs its own call to have its own colour, and takes that of its newer
            // end.
            for (int i = step; i < n; i += step)
            {
                const auto a = mapPoint (left[(size_t) (i - step)], right[(size_t) (i - step)], lay);
                const auto b = mapPoint (left[(size_t) i], right[(size_t) i], lay);
                g.setColour (juce::Colour (colours[(size_t) i]).withAlpha ((juce::uint8) 0x9E));
                g.drawLine ({ a, b }, lay.lineWidth);
            }
        }
        else
        {
            // One path stroked once, so the translucent accent does not build up where the line
            // crosses itself.
            juce::Path path;
            path.startNewSubPath (mapPoint (left[0], right[0], lay));
            for (int i = step; i < n; i += step)
                path.lineTo (mapPoint (left[(size_t) i], right[(size_t) i], lay));
            g.setColour (accent.withAlpha ((juce::uint8) 0x66));
            g.strokePath (path, juce::PathStrokeType (lay.lineWidth, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
        }
        return;
    }

    if (gpuDots)
    {
        // Sprites are placed in device pixels and the image is drawn back at 1 / s, so one image
        // pixel meets one screen pixel.
        const float s = g.getInternalContext().getPhysicalPixelScaleFactor();
        const int iw = std::max (1, (int) std::lround ((float) getWidth() * s));
        const int ih = std::max (1, (int) std::lround ((float) getHeight() * s));
        dots.clear();
        const auto plain = accent.withAlpha (0.5f).getARGB();
        for (int i = 0; i < n; i += step)
        {
            const auto p = mapPoint (left[(size_t) i], right[(size_t) i], lay);
            ParticleSprite dot;
            dot.x = p.x * s;
            dot.y = p.y * s;
            dot.size = 2.0f * lay.dotRadius * s;
            // Replaces the stored alpha with 0xCC (80 %), the same as the CPU dots use.
            dot.colour = perSample ? (colours[(size_t) i] & 0x00FFFFFFu) | 0xCC000000u : plain;
            dots.push_back (dot);
        }
        const auto layers = glowLayers (24.0f, s, 0.7f, 6.0f);
        const auto image = gpuDrawDots (*dotBatch, iw, ih, dots, &layers);
        if (image.isValid())
        {
            juce::Graphics::ScopedSaveState state (g);
            // Images are drawn with the current opacity, which a translucent colour set earlier
            // would have lowered.
            g.setOpacity (1.0f);
            g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / s));
            return;
        }
        gpuFxDisableForSession ("stereometer dots");
    }
    // A failed GPU drawing leaves the frame to the CPU's own, sparser dots.
    drawCpuDots (g, lay, cpuStep, perSample);
}

void StereometerWidget::drawCpuDots (juce::Graphics& g, const Layout& lay, int step, bool perSample)
{
    const int n = (int) left.size();
    const float d = lay.dotRadius;
    if (! perSample)
        g.setColour (juce::Colour (themePalette().accent).withAlpha (0.5f));
    for (int i = 0; i < n; i += step)
    {
        const auto p = mapPoint (left[(size_t) i], right[(size_t) i], lay);
        if (perSample)
            g.setColour (juce::Colour ((colours[(size_t) i] & 0x00FFFFFFu) | 0xCC000000u));
        g.fillRect (p.x - d, p.y - d, 2.0f * d, 2.0f * d);
    }
}

void StereometerWidget::drawBar (juce::Graphics& g, const Layout& lay)
{
    const auto& palette = themePalette();
    const float u = lay.u, by = lay.bar.getY(), bh = lay.bar.getHeight();
    g.setFont (widgetFont (9.0f, 400));
    g.setColour (juce::Colour (palette.textFaint));
    // The labels take up to 16 px each from the ends before the track gets the rest. With u = 200
    // the track starts at x = 24 and is 164 wide, its centre is 106, and a correlation of 0.5
    // fills from 106 to 147.
    const float w1 = std::min (u, 16.0f);
    g.drawText ("-1", juce::Rectangle<float> (6.0f, by, w1, bh), juce::Justification::centred, false);
    float rest = u - w1;
    const float w2 = std::min (rest, 16.0f);
    g.drawText ("+1", juce::Rectangle<float> (6.0f + w1 + rest - w2, by, w2, bh), juce::Justification::centred, false);
    rest -= w2;

    const float tx = 6.0f + w1 + 2.0f, ty = by + 3.0f;
    const float tw = std::max (rest - 4.0f, 0.0f), th = std::max (bh - 6.0f, 0.0f);
    if (showsBackground())
    {
        g.setColour (juce::Colour (palette.track));
        g.fillRoundedRectangle (tx, ty, tw, th, 2.0f);
    }
    const float c0 = tx + tw / 2.0f;
    const float vx = c0 + (tw / 2.0f) * std::clamp (correlation, -1.0f, 1.0f);
    const float x0 = std::min (c0, vx), width = std::abs (vx - c0);
    const auto accent = juce::Colour (palette.accent);

    const float W = (float) getWidth(), H = (float) getHeight();
    float s = 1.0f;
    const auto step = beginGpuMeterPaint (g, forceCpu, W, H, s);
    if (step == MeterGpuStep::nothing)
        return;
    if (step == MeterGpuStep::gpu)
    {
        bodyQuads.clear();
        addQuadRect (bodyQuads, x0 * s, ty * s, width * s, th * s, accent.getARGB());
        juce::Graphics::ScopedSaveState state (g);
        // The bar serves as its own glow source, with the same size, strength and radius the CPU
        // path below uses. A false result falls through to that path.
        if (finishGpuMeterPaint (g, *gpu, W, H, s, bodyQuads, bodyQuads, { th, 1.0f, std::round (0.35f * th) }, "correlation"))
        {
            g.setColour (juce::Colour (palette.textSecondary));
            g.drawVerticalLine ((int) c0, ty, ty + th);
            return;
        }
    }

    juce::Path bar;
    bar.addRoundedRectangle (x0, ty, width, th, 2.0f);
    glow.setArea ({ 0, 0, getWidth(), getHeight() }, (int) std::lround (0.35f * th));
    // A correlation of exactly 0 leaves a bar without width, which has nothing to glow.
    if (width > 0.0f && th > 0.0f)
        glow.drawGlow (g, bar, accent, th, 1.0f);
    g.setColour (accent);
    g.fillRect (correlation >= 0.0f ? c0 : vx, ty, width, th);
    if (th > 0.0f)
    {
        g.setColour (juce::Colour (palette.textSecondary));
        // Cut to a whole pixel like the GPU path's line, so the centre mark stays sharp and in the
        // same place.
        g.fillRect ((float) (int) c0, ty, 1.0f, th);
    }
}

void StereometerWidget::setColourMap (int index)
{
    // Look 1 is the band colouring, so map 1 becomes look 2 and so on; tick takes the shift back
    // with look - 1. The dots get their new colours at the next tick.
    look = index <= 0 ? 0 : index + 1;
    repaint();
}

void StereometerWidget::saveSettings (juce::XmlElement& e)
{
    e.setAttribute ("mode", mode);
    e.setAttribute ("style", style);
    e.setAttribute ("dotMode", look);
    e.setAttribute ("stereoUnipolar", unipolar ? "1" : "0");
    e.setAttribute ("stereoGain", gain);
    e.setAttribute ("stereoCorrBar", corrBar ? "1" : "0");
    writeBackgroundFlags (e, bgGuides);
}

void StereometerWidget::loadSettings (const juce::XmlElement& e)
{
    // The current values serve as fallbacks. Numbers are not limited here; layout and paint deal
    // with a gain or mode outside their lists.
    mode = readIntAttribute (e, "mode", mode);
    style = readIntAttribute (e, "style", style);
    look = readIntAttribute (e, "dotMode", look);
    unipolar = readFlagAttribute (e, "stereoUnipolar", unipolar);
    gain = readIntAttribute (e, "stereoGain", gain);
    corrBar = readFlagAttribute (e, "stereoCorrBar", corrBar);
    bgGuides[0] = readFlagAttribute (e, "showBg", bgGuides[0]);
    // stereoLimits has a say only when showGuides is absent; with neither, the current flag stays.
    if (e.hasAttribute ("showGuides"))
        bgGuides[1] = readFlagAttribute (e, "showGuides", bgGuides[1]);
    else if (e.hasAttribute ("stereoLimits"))
        bgGuides[1] = readFlagAttribute (e, "stereoLimits", true);
    repaint();
}

std::unique_ptr<juce::Component> StereometerWidget::createSettingsPanel (std::function<void()> onChange)
{
    auto stack = makeSettingsStack();
    // The callbacks live in the panel, which may outlast the widget, so each one checks this
    // pointer before writing.
    juce::Component::SafePointer<StereometerWidget> safe (this);
    auto changed = [onChange] { if (onChange) onChange(); };

    // The rows are listed in another order than the stored numbers: row 0 of the modes is mode 3,
    // row 1 of the gradients is look 7. A stored value not in a table shows as row 0. The tables
    // are static because the callbacks use them after this function has returned.
    static const int modeValues[] = { 3, 2, 0, 1 };
    static const int lookValues[] = { 0, 7, 1, 2, 3, 4, 5, 6 };
    auto position = [] (const int* values, int count, int value)
    {
        for (int i = 0; i < count; ++i)
            if (values[i] == value)
                return i;
        return 0;
    };

    stack->addSection ("Display");
    stack->addChoice ("Mode", { "Scaled", "Linear", "Lissajous", "Correlation" }, position (modeValues, 4, mode),
                      [safe, changed] (int index)
                      {
                          if (safe == nullptr)
                              return;
                          safe->mode = modeValues[std::clamp (index, 0, 3)];
                          safe->repaint();
                          changed();
                      });
    stack->addChoice ("Polarity", { "Unipolar", "Bipolar" }, unipolar ? 0 : 1, [safe, changed] (int index)
    {
        if (safe == nullptr)
            return;
        safe->unipolar = index == 0;
        safe->repaint();
        changed();
    });
    stack->addChoice ("Gain", { "Auto", "1x", "2x", "4x", "8x" }, std::clamp (gain, 0, 4), [safe, changed] (int index)
    {
        if (safe == nullptr)
            return;
        safe->gain = index;
        safe->repaint();
        changed();
    });
    stack->addChoice ("Style", { "Dots", "Lines" }, style, [safe, changed] (int index)
    {
        if (safe == nullptr)
            return;
        safe->style = index;
        changed();
    });
    stack->addSection ("Look");
    stack->addChoice ("Gradient", { "Static", "RGB", "Multiband", "Magma", "Viridis", "Ice", "Mono", "Neon" },
                      position (lookValues, 8, look), [safe, changed] (int index)
                      {
                          if (safe == nullptr)
                              return;
                          // Colours for the new look are computed in tick, so no repaint is asked
                          // for here.
                          safe->look = lookValues[std::clamp (index, 0, 7)];
                          changed();
                      });
    stack->addToggle ("Correlation bar", corrBar, [safe, changed] (bool on)
    {
        if (safe == nullptr)
            return;
        safe->corrBar = on;
        safe->repaint();
        changed();
    });
    addBackgroundRows (*stack, bgGuides, *this, onChange, true);
    return stack;
}

/*
 * Shows the level of one or two channels as vertical bars with a held-peak line, a clip dot and a
 * label. tick reads the audio, measures RMS and peak in dB and passes them to one MeterBallistics
 * per bar, which smooths them over time; a repaint follows when the drawn values change. paint
 * lays out the bars and builds quads for the GPU, or draws each bar on the CPU when the GPU is not
 * used or fails. Both paths share the geometry, the colours and the clip and label drawing.
 */
#include "widgets/audio/VuMeterWidget.h"

#include "canvas/SettingsStack.h"
#include "engine/AudioRing.h"
#include "look/ColourMaps.h"
#include "look/ColourOverride.h"
#include "look/FramePacing.h"
#include "look/ThemePalette.h"
#include "widgets/audio/AnalysisFilters.h"

#include <algorithm>
#include <cmath>

// Advances one meter by one tick, with k as the tick's length in nominal frames. The level closes
// part of its distance to rms: in slow mode a rise from -60 towards -20 dB goes to -46 in one
// nominal frame, and a fall the other way goes from -20 to -24.
void MeterBallistics::update (float rms, float peak, bool fast, bool fixed, double k) noexcept
{
    const float coefficient = rms > level ? (fast ? 0.6f : 0.35f) : (fast ? 0.3f : 0.1f);
    const float c = fixed ? coefficient : frameRateCompensate (coefficient, k);
    level = std::max (-120.0f, level + c * (rms - level));
    // Catches an infinite level. A NaN has already become -120 above, because std::max returns its
    // first argument when the comparison fails.
    if (! std::isfinite (level))
        level = -120.0f;
    // A NaN or plus infinity would survive the comparisons and the decay below, and the peak line
    // would be stuck for good.
    if (! std::isfinite (peakHold))
        peakHold = -120.0f;

    // The counters run in nominal frames: with k = 2 a hold of 48 ends after 24 ticks.
    const double step = fixed ? 1.0 : k;
    // A peak that merely equals the held one restarts the hold as well, so a steady tone keeps its
    // line in place.
    if (peak >= peakHold)
    {
        peakHold = peak;
        holdFrames = 48.0;
    }
    else if (holdFrames > 0.0)
    {
        holdFrames -= step;
    }
    else
    {
        // Once the hold is over the line falls by 0.6 dB per nominal frame, but not below the
        // current peak.
        const float fall = (fixed || k == 1.0) ? 0.6f : (float) (k * 0.6);
        peakHold = std::max (peakHold - fall, peak);
    }

    // The clip dot lights from -0.1 dB up and goes out 90 nominal frames after the last such peak,
    // since each new one sets the counter back.
    if (peak >= -0.1f)
    {
        clip = true;
        clipFrames = 90.0;
    }
    else if (clipFrames > 0.0)
    {
        clipFrames -= step;
        if (clipFrames <= 0.0)
            clip = false;
    }
}

//==============================================================================
VuMeterWidget::VuMeterWidget (AnalysisTap& t) : AnalysisWidget (t) {}

VuMeterWidget::~VuMeterWidget() = default;

int VuMeterWidget::windowFrames (double sampleRate)
{
    // 50 ms in frames, 2400 at an analysis rate of 48000, kept within 64 to 32768.
    return (int) std::clamp (std::round (analysisSampleRate (sampleRate) * 0.05), 64.0, 32768.0);
}

const char* VuMeterWidget::barLabel (int ch, int bar) noexcept
{
    switch (ch)
    {
        case 0: return bar == 0 ? "L" : "R";
        case 1: return "L";
        case 2: return "R";
        case 3: return "M";
        default: return "S"; // Side, and any stored value outside the list (which meters mid)
    }
}

// Asks only the bars the channel uses. tick leaves the second meter alone outside stereo, so an
// old level in it must not keep the widget awake.
bool VuMeterWidget::stateAtRest() const
{
    // Silence reads -100 dB: the held peak and the clip dot reach their rest exactly, the
    // smoothed level comes to a stop within float steps of it, far below the 60 dB bar.
    for (int i = 0; i < barCount (channel); ++i)
    {
        const auto& m = meters[(size_t) i];
        if (std::abs (m.level + 100.0f) > 1.0e-3f || m.peakHold != -100.0f || m.clip)
            return false;
    }
    return true;
}

juce::uint64 VuMeterWidget::settingsKey() const
{
    // fast belongs here but not in tick's key: it changes how the levels move, not how a given
    // level looks.
    return hashNumbers (0, { tap->getSampleRate(), (double) channel, (double) fast, (double) colourMap });
}

void VuMeterWidget::tick()
{
    // All n frames returned are measured, with no trimming to the window, so a peak between two
    // late ticks still counts.
    const int n = readSinceLastTick (left, right, windowFrames (tap->getSampleRate()));
    if (restsThisTick (allSilent (left) && allSilent (right)))
        return;

    const bool fixed = fixedFrameRate() == 1;
    const double k = frameDeltaScale();
    if (channel == 0)
    {
        meters[0].update (rmsLevelDb (left.data(), n), peakLevelDb (left.data(), n), fast, fixed, k);
        meters[1].update (rmsLevelDb (right.data(), n), peakLevelDb (right.data(), n), fast, fixed, k);
    }
    else
    {
        // The mono signal is built in place of the left channel.
        for (size_t i = 0; i < (size_t) n; ++i)
        {
            // Both samples are read before left is overwritten, as the mix needs the two of them.
            const float l = left[i], r = right[i];
            // Mid and side are halved, so they stay within the range of the inputs: 0.5 and -0.5
            // give a side of 0.5 and a mid of 0.
            left[i] = channel == 1 ? l : channel == 2 ? r : channel == 4 ? (l - r) * 0.5f : (l + r) * 0.5f;
        }
        meters[0].update (rmsLevelDb (left.data(), n), peakLevelDb (left.data(), n), fast, fixed, k);
    }

    // What the bars draw; the hold and clip counters matter only once they change these.
    auto key = hashNumbers (0, { (double) channel, (double) colourMap });
    for (const auto& m : meters)
        key = hashNumbers (key, { (double) m.level, (double) m.peakHold, (double) m.clip });
    repaintWhenChanged (key);
}

// With two bars a 106 x 100 widget has 100 x 94 inside its margin, split into two 48 px bars with
// a gap of 4, the second at x = 55. Inside the first, a border of 2 px leaves 44 x 90, of which
// the label takes the lowest 14 and the bar the 76 above. With one bar the second entry holds no
// usable geometry, so callers loop over the bar count.
std::array<VuMeterWidget::BarGeometry, 2> VuMeterWidget::layoutBars (float W, float H, int bars)
{
    const float x = 3.0f, y = 3.0f;
    const float w = std::max (W - 6.0f, 0.0f), h = std::max (H - 6.0f, 0.0f);

    std::array<juce::Rectangle<float>, 2> rects;
    if (bars == 2)
    {
        const float cw = std::min (w, (w - 4.0f) * 0.5f);
        const float gap = std::min (4.0f, w - cw);
        rects[0] = { x, y, cw, h };
        rects[1] = { x + cw + gap, y, w - cw - gap, h };
    }
    else
    {
        rects[0] = { x, y, w, h };
    }

    std::array<BarGeometry, 2> out;
    for (size_t i = 0; i < 2; ++i)
    {
        const auto& r = rects[i];
        const float xi = r.getX() + 2.0f, yi = r.getY() + 2.0f;
        const float wi = std::max (r.getWidth() - 4.0f, 0.0f), hi = std::max (r.getHeight() - 4.0f, 0.0f);
        // The label is served first: in a very low widget the bar area shrinks to 0 before the
        // label does.
        const float lh = std::min (hi, 14.0f);
        out[i].rect = r;
        out[i].barArea = { xi, yi, wi, hi - lh };
        out[i].labelArea = { xi, yi + hi - lh, wi, lh };
    }
    return out;
}

juce::uint32 VuMeterWidget::barColour (float t) const
{
    // t is the height within the bar, 0 at the bottom and 1 at the top; the plain accent ignores
    // it.
    if (colourMap == 0)
        return themePalette().accent;
    return meterMapColour (colourMap, t);
}

// Adds the filled part as one quad per row of device pixels, which lets the colour follow the
// height. All positions are scaled by s first.
void VuMeterWidget::appendMeterQuads (MeterQuadList& list, const BarGeometry& bar, const MeterBallistics& meter,
                                      float s, bool withPeak) const
{
    const float f = meterFraction (meter.level);
    const float p = meterFraction (meter.peakHold);
    const float bh = bar.barArea.getHeight();
    const float yb = bar.barArea.getBottom();
    const float yBottom = yb * s;
    const float yTop = (yb - bh * f) * s;
    // Whole pixels at the sides keep the edges sharp; top and bottom are softened through the row
    // coverage instead.
    const float x0 = std::round (bar.barArea.getX() * s);
    const float x1 = std::round (bar.barArea.getRight() * s);

    for (float r = std::floor (yTop); r < yBottom; r += 1.0f)
    {
        // The share of the row the bar covers becomes its alpha: a top at 10.3 gives row 10 a
        // coverage of 0.7, so the bar moves smoothly between pixels.
        const float coverage = std::min (r + 1.0f, yBottom) - std::max (yTop, r);
        if (coverage <= 0.0f)
            continue;
        // Taken at the row's centre and relative to the full bar height, so a colour belongs to a
        // level and does not shift as the bar moves.
        const float t = std::clamp ((yBottom - (r + 0.5f)) / std::max (bh * s, 1.0f), 0.0f, 1.0f);
        list.push_back ({ x0, r, x1, r + 1.0f, scaleAlpha (barColour (t), std::clamp (coverage, 0.0f, 1.0f)),
                          meterQuadFull });
    }

    if (withPeak)
        addQuadRect (list, bar.barArea.getX() * s, (yb - bh * p - 1.0f) * s, bar.barArea.getWidth() * s, 2.0f * s,
                     themePalette().text);
}

void VuMeterWidget::paint (juce::Graphics& g)
{
    compareRenderers ("vuMeter");

    const float W = (float) getWidth(), H = (float) getHeight();
    const int bars = barCount (channel);
    const auto geometry = layoutBars (W, H, bars);
    const auto& palette = themePalette();

    float scale = 1.0f;
    const auto step = beginGpuMeterPaint (g, forceCpu, W, H, scale);
    // This result ends the paint without falling through to the CPU bars.
    if (step == MeterGpuStep::nothing)
        return;
    if (step == MeterGpuStep::gpu)
    {
        bodyQuads.clear();
        glowQuads.clear();
        const bool glow = glowEnabledNow();
        for (int i = 0; i < bars; ++i)
        {
            appendMeterQuads (bodyQuads, geometry[(size_t) i], meters[(size_t) i], scale, true);
            if (glow)
                appendMeterQuads (glowQuads, geometry[(size_t) i], meters[(size_t) i], scale, false);
        }
        // One glow size serves both bars, which layoutBars makes equally wide.
        const float lastWidth = geometry[(size_t) bars - 1].barArea.getWidth();
        // The tracks go under the GPU image, drawn only once the device has drawn it: a failed
        // drawing leaves the frame to the CPU, which draws each track under its own bar.
        auto tracks = [&]
        {
            if (! showsBackground())
                return;
            g.setColour (juce::Colour (palette.track));
            for (int i = 0; i < bars; ++i)
                g.fillRoundedRectangle (geometry[(size_t) i].rect, 2.0f);
        };
        if (finishGpuMeterPaint (g, *gpu, W, H, scale, bodyQuads, glowQuads,
                                 { lastWidth, 1.0f, (float) std::round (0.35f * lastWidth) }, "vu meter", tracks))
        {
            // The clip dot and the label come after the image so that they lie on top of the bar
            // and its glow.
            for (int i = 0; i < bars; ++i)
                drawClipAndLabel (g, geometry[(size_t) i], meters[(size_t) i], i);
            return;
        }
    }

    // Each bar has its own bloom, because the area, shape and colour function set on it differ
    // from bar to bar.
    for (int i = 0; i < bars; ++i)
        drawMeterCpu (g, geometry[(size_t) i], meters[(size_t) i], glows[(size_t) i], i);
}

void VuMeterWidget::drawMeterCpu (juce::Graphics& g, const BarGeometry& bar, const MeterBallistics& meter,
                                  Bloom& bloom, int barIndex)
{
    const auto& palette = themePalette();
    if (showsBackground())
    {
        g.setColour (juce::Colour (palette.track));
        g.fillRoundedRectangle (bar.rect, 2.0f);
    }

    const auto area = bar.barArea;
    const float bh = area.getHeight();
    const float yb = area.getBottom();
    const float f = meterFraction (meter.level);
    const juce::Rectangle<float> filled (area.getX(), yb - bh * f, area.getWidth(), bh * f);

    if (! filled.isEmpty())
    {
        juce::Path path;
        path.addRoundedRectangle (filled, 1.0f);
        bloom.setArea ({ 0, 0, getWidth(), getHeight() }, (int) std::lround (0.35f * area.getWidth()));
        if (colourMap != 0)
        {
            const int map = colourMap;
            const float span = std::max (bh, 1.0f);
            const bool light = themeMode() == 1;
            // Stands for the colour function, which cannot be compared itself, so whatever the
            // colours depend on has to be in it: the map, the theme mode and the position, in
            // eighths of a pixel. A further input to the function would need a place here too.
            const auto hash = ((juce::uint64) (juce::uint32) map << 40) ^ ((juce::uint64) (light ? 1 : 0) << 39)
                              ^ ((juce::uint64) std::llround (8.0f * yb) << 20) ^ (juce::uint64) std::llround (8.0f * span);
            bloom.setColourFunction ([map, yb, span] (juce::Point<float> p)
                                     { return juce::Colour (meterMapColour (map, std::clamp ((yb - p.y) / span, 0.0f, 1.0f))); },
                                     hash);
        }
        else
        {
            // Removes the function an earlier colour map may have left in this bloom.
            bloom.setColourFunction ({}, 0);
        }
        bloom.drawGlow (g, path, juce::Colour (barColour (f)), area.getWidth(), 1.0f);

        if (colourMap == 0)
        {
            g.setColour (juce::Colour (palette.accent));
        }
        else
        {
            // The gradient spans the whole bar area, not the filled part, so each level keeps its
            // colour. Five inner stops at sixths follow the map between its ends, where the GPU
            // path samples it row by row.
            juce::ColourGradient gradient (juce::Colour (barColour (0.0f)), 0.0f, yb, juce::Colour (barColour (1.0f)),
                                           0.0f, area.getY(), false);
            for (int i = 1; i <= 5; ++i)
                gradient.addColour (i / 6.0, juce::Colour (barColour ((float) i / 6.0f)));
            g.setGradientFill (gradient);
        }
        g.fillRect (filled);
    }

    const float p = meterFraction (meter.peakHold);
    g.setColour (juce::Colour (palette.text));
    // Placed as in appendMeterQuads, and drawn even when the bar itself is empty.
    g.fillRect (juce::Rectangle<float> (area.getX(), yb - bh * p - 1.0f, area.getWidth(), 2.0f));

    drawClipAndLabel (g, bar, meter, barIndex);
}

void VuMeterWidget::drawClipAndLabel (juce::Graphics& g, const BarGeometry& bar, const MeterBallistics& meter, int barIndex)
{
    const auto area = bar.barArea;
    if (meter.clip)
    {
        g.setColour (juce::Colour (themePalette().accent));
        g.fillEllipse (area.getX() + area.getWidth() / 2.0f - 3.0f, area.getY() + 2.0f, 6.0f, 6.0f);
    }
    if (bar.labelArea.getHeight() > 0.0f && bar.labelArea.getWidth() > 0.0f)
    {
        g.setColour (juce::Colour (themePalette().textSecondary));
        g.setFont (widgetFont (11.0f, 400));
        g.drawText (barLabel (channel, barIndex), bar.labelArea, juce::Justification::centred, true);
    }
}

void VuMeterWidget::setColourMap (int index)
{
    colourMap = index;
    repaint();
}

void VuMeterWidget::saveSettings (juce::XmlElement& element)
{
    element.setAttribute ("channel", channel);
    element.setAttribute ("fast", fast ? "1" : "0");
    // The attribute is spelled differently from the member; loadSettings reads the same spelling.
    element.setAttribute ("colorMap", colourMap);
    writeBackgroundFlags (element, bgGuides);
}

void VuMeterWidget::loadSettings (const juce::XmlElement& element)
{
    // The current values serve as fallbacks. A channel outside the list is kept as it is, and is
    // metered as mid.
    channel = readIntAttribute (element, "channel", channel);
    fast = readFlagAttribute (element, "fast", fast);
    colourMap = readIntAttribute (element, "colorMap", colourMap);
    readBackgroundFlags (element, bgGuides);
    repaint();
}

std::unique_ptr<juce::Component> VuMeterWidget::createSettingsPanel (std::function<void()> onChange)
{
    auto stack = makeSettingsStack();
    // The panel may outlast the widget, so each callback checks this pointer before it writes.
    juce::Component::SafePointer<VuMeterWidget> safe (this);

    stack->addSection ("Source");
    // The row number is stored as it is, so the order of the names has to match the channel
    // numbers in tick and barLabel. The same holds for the gradient names and the map numbers,
    // with 0 as the accent.
    stack->addChoice ("Channel", { "Stereo", "Left", "Right", "Mid", "Side" }, channel, [safe, onChange] (int index)
    {
        if (safe == nullptr)
            return;
        safe->channel = index;
        if (onChange)
            onChange();
    });
    stack->addSection ("Display");
    stack->addChoice ("Ballistics", { "Fast", "Slow" }, fast ? 0 : 1, [safe, onChange] (int index)
    {
        if (safe == nullptr)
            return;
        // The rows run opposite to the flag: row 0 is fast, row 1 slow.
        safe->fast = index == 0;
        if (onChange)
            onChange();
    });
    stack->addSection ("Look");
    stack->addChoice ("Gradient", colourMapNames(), colourMap, [safe, onChange] (int index)
    {
        if (safe == nullptr)
            return;
        safe->colourMap = index;
        if (onChange)
            onChange();
    });
    addBackgroundRows (*stack, bgGuides, *this, onChange, false);
    return stack;
}

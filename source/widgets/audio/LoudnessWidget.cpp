/*
 * Shows one loudness or RMS reading as a number, with the peak below it and a bar at the bottom. A
 * tick feeds the tap's new frames to the meter; readingDb and peakDb derive their levels from the
 * meter on demand, for the repaint key and again in paint, so no copy can go stale. The mode
 * selects only how many blocks are averaged and from which ring, so changing it needs no restart
 * of the measurement.
 */
#include "widgets/audio/LoudnessWidget.h"

#include "canvas/SettingsStack.h"
#include "engine/AudioRing.h"
#include "look/ColourOverride.h"
#include "look/ThemePalette.h"

#include <algorithm>
#include <cmath>

namespace
{
struct ModeInfo
{
    int blocks;
    bool weighted;
    const char* unit;
};

const ModeInfo& modeInfo (int mode) noexcept
{
    // Blocks last 100 ms, so the rows average 0.4 s, 3 s, 0.3 s and 1 s. Their order must match
    // the choices in createSettingsPanel, whose index becomes the mode.
    static const ModeInfo modes[] = { { 4, true, "LUFS-M" }, { 30, true, "LUFS-S" }, { 3, false, "RMS" }, { 10, false, "RMS" } };
    // loadSettings stores the mode without a range check; a value outside the table reads as the
    // first row here.
    return modes[(mode >= 0 && mode < 4) ? mode : 0];
}

constexpr int maxFramesPerTick = 32768;
} // namespace

LoudnessWidget::LoudnessWidget (AnalysisTap& t) : AnalysisWidget (t) {}

LoudnessWidget::~LoudnessWidget() = default;

void LoudnessWidget::tick()
{
    const double fs = tapAnalysisRate (*tap);
    // Preparing clears the rings and the held peak, so it is kept to real changes of rate.
    if (std::abs (fs - preparedRate) > 0.5)
    {
        meter.prepare (fs);
        preparedRate = fs;
    }

    // Audio written while this reads is measured by the next tick, not twice or never.
    const auto since = framesSinceLastTick ((int) std::clamp (std::round (fs / 60.0), 1.0, (double) maxFramesPerTick), 0, maxFramesPerTick);
    if (since.count > 0)
    {
        const auto n = (size_t) since.count;
        if (left.size() < n)
        {
            left.resize (n);
            right.resize (n);
        }
        const int kept = tap->readEndingAt (since.total, since.count, left.data(), right.data());
        // The frames delivered sit at the end of the n requested, so after a short read the meter
        // starts skip frames in and the slots before that stay out of the measurement.
        const auto skip = n - (size_t) kept;
        meter.process (left.data() + skip, right.data() + skip, kept);
        measured += kept;
    }
    repaintWhenChanged (hashNumbers (0, { (double) mode, (double) readingDb(), (double) peakDb() }));
}

float LoudnessWidget::readingDb() const noexcept
{
    const auto& info = modeInfo (mode);
    const double m = info.weighted ? meter.meanWeighted (info.blocks) : meter.meanPlain (info.blocks);
    // Written as a negation so that a NaN ends here too, and a zero mean never reaches log10. A
    // weighted mean of 0.1 gives -10 - 0.691 = -10.691.
    if (! (m > 1.0e-12))
        return -120.0f;
    return (float) (10.0 * std::log10 (m) - (info.weighted ? 0.691 : 0.0));
}

float LoudnessWidget::peakDb() const noexcept
{
    const float p = meter.getPeak();
    if (p <= 0.0f)
        return -120.0f;
    return std::max (20.0f * std::log10 (p), -100.0f);
}

const char* LoudnessWidget::unitLabel (int m) noexcept
{
    return modeInfo (m).unit;
}

juce::String LoudnessWidget::formatDb (float db)
{
    if (db <= -120.0f || ! std::isfinite (db))
        return juce::String::fromUTF8 ("-\xe2\x88\x9e");
    // Values that round to zero are shown without a sign.
    const double rounded = std::round ((double) db * 10.0) / 10.0;
    return juce::String (rounded == 0.0 ? 0.0 : rounded, 1);
}

LoudnessWidget::Layout LoudnessWidget::layout (float W, float H)
{
    Layout l;
    const float cw = std::max (W - 16.0f, 0.0f);
    float ch = std::max (H - 16.0f, 0.0f);
    const float nh = 0.58f * ch;
    ch -= nh;
    l.numberArea = { 8.0f, 8.0f, cw, nh };
    l.numberFontHeight = std::min (0.8f * nh, 46.0f);
    const float y2 = nh + 8.0f;
    const float lh = std::min (ch, 16.0f);
    ch -= lh;
    l.peakArea = { 8.0f, y2, cw, lh };
    l.barArea = { 10.0f, y2 + lh + 2.0f, std::max (cw - 4.0f, 0.0f), std::max (ch - 4.0f, 0.0f) };
    return l;
}

void LoudnessWidget::paint (juce::Graphics& g)
{
    compareRenderers ("loudness");

    const float W = (float) getWidth(), H = (float) getHeight();
    const auto& palette = themePalette();
    if (showsBackground())
        fillPanelBackground (g, W, H);

    const auto l = layout (W, H);
    const float value = readingDb();

    if (l.numberFontHeight > 0.0f)
    {
        g.setColour (juce::Colour (palette.text));
        g.setFont (widgetFont (l.numberFontHeight, 700));
        g.drawText (formatDb (value), l.numberArea, juce::Justification::centred, true);
    }
    if (l.peakArea.getHeight() > 0.0f)
    {
        g.setColour (juce::Colour (palette.textSecondary));
        g.setFont (widgetFont (12.0f, 400));
        g.drawText (juce::String (unitLabel (mode)) + "   peak " + formatDb (peakDb()), l.peakArea,
                    juce::Justification::centred, true);
    }

    const auto bar = l.barArea;
    if (showsBackground())
    {
        g.setColour (juce::Colour (palette.track));
        g.fillRoundedRectangle (bar, 2.0f);
    }
    const float filled = bar.getWidth() * meterFraction (value);
    const float bh = bar.getHeight();

    float scale = 1.0f;
    const auto step = beginGpuMeterPaint (g, forceCpu, W, H, scale);
    if (step == MeterGpuStep::nothing)
        return;
    if (step == MeterGpuStep::gpu)
    {
        bodyQuads.clear();
        addQuadRect (bodyQuads, 10.0f * scale, bar.getY() * scale, filled * scale, bh * scale, palette.accent);
        // One list serves as both body and glow. On failure control falls through to the CPU
        // drawing below, which uses the same glow radius and rounded spread.
        if (finishGpuMeterPaint (g, *gpu, W, H, scale, bodyQuads, bodyQuads,
                                 { bh, 1.0f, (float) std::round (0.35f * bh) }, "loudness"))
            return;
    }

    if (filled <= 0.0f || bh <= 0.0f)
        return;
    juce::Path path;
    path.addRoundedRectangle (10.0f, bar.getY(), filled, bh, 2.0f);
    glow.setArea ({ 0, 0, getWidth(), getHeight() }, (int) std::lround (0.35f * bh));
    glow.drawGlow (g, path, juce::Colour (palette.accent), bh, 1.0f);
    g.setColour (juce::Colour (palette.accent));
    g.fillPath (path);
}

void LoudnessWidget::saveSettings (juce::XmlElement& element)
{
    element.setAttribute ("mode", mode);
    writeBackgroundFlags (element, bgGuides);
}

void LoudnessWidget::loadSettings (const juce::XmlElement& element)
{
    mode = readIntAttribute (element, "mode", mode);
    readBackgroundFlags (element, bgGuides);
    // The tick's key holds no background flags, so without this a change of those alone would not
    // be drawn.
    repaint();
}

std::unique_ptr<juce::Component> LoudnessWidget::createSettingsPanel (std::function<void()> onChange)
{
    auto stack = makeSettingsStack();
    juce::Component::SafePointer<LoudnessWidget> safe (this);
    stack->addSection ("Display");
    stack->addChoice ("Mode", { "LUFS Momentary", "LUFS Short-term", "RMS Fast", "RMS Slow" }, mode,
                      [safe, onChange] (int index)
                      {
                          if (safe == nullptr)
                              return;
                          // No repaint is needed here because the mode is part of the next tick's
                          // key.
                          safe->mode = index;
                          if (onChange)
                              onChange();
                      });
    stack->addSection ("Look");
    addBackgroundRows (*stack, bgGuides, *this, onChange, false);
    return stack;
}

/*
 * Turns the newest samples into a trace. tick reads two windows of frames, colours them by band if
 * asked, and requests a repaint when a hash of the result changes. paint picks the window's start
 * and tries paintGpu first; if that fails, or the GPU is not in use, it draws on the CPU, where a
 * trace that stands still comes from a kept image. Both ways share mid, colours, and the start and
 * step that paint worked out.
 */
#include "widgets/audio/OscilloscopeWidget.h"

#include "canvas/SettingsStack.h"
#include "engine/AudioRing.h"
#include "look/ColourMaps.h"
#include "look/ColourOverride.h"
#include "look/ThemePalette.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
const int windowChoices[] = { 5, 10, 20, 50, 100 };
}

OscilloscopeWidget::OscilloscopeWidget (AnalysisTap& t) : AnalysisWidget (t) {}

OscilloscopeWidget::~OscilloscopeWidget() = default;

// At an analysis rate of 48000, 20 ms gives 960 frames and 1 ms gives 48, which is raised to 64.
// The NaN test comes first because clamp lets NaN through and converting it to int is undefined.
int OscilloscopeWidget::windowFramesFor (double ms, double sampleRate)
{
    const double frames = std::round (ms * analysisSampleRate (sampleRate) / 1000.0);
    if (std::isnan (frames))
        return 64;
    return (int) std::clamp (frames, 64.0, 16384.0);
}

int OscilloscopeWidget::windowChoiceIndex (float ms)
{
    // Bounds the value before the cast, since converting a float outside the range of int is
    // undefined.
    if (! std::isfinite (ms) || std::abs (ms) > 1.0e6f)
        return 0;
    const int whole = (int) ms;
    for (int i = 0; i < 5; ++i)
        if (windowChoices[i] == whole)
            return i;
    return 0;
}

int OscilloscopeWidget::windowStart (const std::vector<float>& samples, int u, bool useTrigger)
{
    const int n = (int) samples.size();
    int start = n - u;
    // The search runs back from the newest window's start, so u samples are still there after
    // whatever j it finds. With 1920 samples and u = 960 it tries 960 down to 1. It stops at 1
    // because each test also reads the sample before j.
    if (useTrigger)
        for (int j = start; j >= 1; --j)
            if (samples[(size_t) j - 1] <= 0.0f && samples[(size_t) j] > 0.0f)
                return j;
    return start;
}

bool OscilloscopeWidget::stateAtRest() const
{
    // The trace of silence is flat; only the band colours' filters may still be ringing out.
    return colorMode != 1 || bands.settled();
}

juce::uint64 OscilloscopeWidget::settingsKey() const
{
    return hashNumbers (0, { tapAnalysisRate (*tap), (double) timeMs, (double) trigger, (double) colorMode });
}

void OscilloscopeWidget::tick()
{
    const double fs = tapAnalysisRate (*tap);
    windowFrames = windowFramesFor (timeMs, fs);
    // Two windows are read so that windowStart has one whole window's length to look for a
    // crossing in.
    readTapWithMid (*tap, left, right, mid, 2 * windowFrames);
    if (restsThisTick (allSilent (mid)))
        return;

    if (colorMode == 1)
    {
        // bandRate starts at 0, so the first multi-band tick prepares the filters. Later ticks
        // keep them, with their state, unless the rate really moves.
        if (std::abs (fs - bandRate) > 0.5)
        {
            bands.prepare (fs);
            bandRate = fs;
        }
        // One colour per sample of mid, so paint can use the same index for both.
        colours.resize (mid.size());
        for (size_t i = 0; i < mid.size(); ++i)
        {
            const auto s = bands.shares (mid[i]);
            colours[i] = bandColour (s.low, s.mid, s.high);
        }
    }

    auto key = hashNumbers (0, { (double) windowFrames, (double) trigger, (double) colorMode });
    key = hashFloats (key, mid.data(), mid.size());
    // The filters carry state from earlier samples, so equal samples can still come out in other
    // colours.
    if (colorMode == 1)
        key = hashWords (key, colours.data(), colours.size());
    repaintWhenChanged (key);
}

void OscilloscopeWidget::paint (juce::Graphics& g)
{
    compareRenderers ("oscilloscope");

    const float w = (float) getWidth(), h = (float) getHeight();
    const auto& palette = themePalette();
    if (showsBackground())
        fillPanelBackground (g, w, h);

    const float c = h / 2.0f;
    if (showsGuides() && w > 0.0f)
    {
        g.setColour (juce::Colour (palette.outline));
        // Cut to a whole pixel so the line stays sharp: a height of 101 gives 50 and not 50.5.
        g.fillRect (0.0f, (float) (int) c, w, 1.0f);
    }

    const int n = (int) mid.size();
    if (n <= 1)
        return;
    // n is at least 2 here, so u is too, and L, which pointAt divides by, is at least 1.
    const int u = std::min (n, std::max (windowFrames, 2));
    const int start = windowStart (mid, u, trigger);
    const int L = u - 1;
    // Leaves 5% of the height free above and below a full-scale trace.
    const float amp = 0.9f * c;
    // Thins the trace to roughly two points per logical pixel: 960 frames on a width of 200 give
    // 960 / 400, a step of 2.
    const int step = std::max (1, u / std::max (1, (int) (2.0f * w)));
    // colours is only refilled by ticks in mode 1, so after a mode change its length may not match
    // mid yet. The trace then falls back to the accent colour rather than index past the end.
    const bool multiBand = colorMode == 1 && colours.size() == mid.size();

    auto pointAt = [&] (int i)
    {
        return juce::Point<float> ((float) i * w / (float) L, c - std::clamp (mid[(size_t) (start + i)], -1.0f, 1.0f) * amp);
    };

    float scale = 1.0f;
    const auto gpuStep = beginGpuMeterPaint (g, forceCpu, w, h, scale);
    if (gpuStep == MeterGpuStep::nothing)
        return;
    // A failed GPU paint falls through, and the same paint call draws the trace on the CPU.
    if (gpuStep == MeterGpuStep::gpu && paintGpu (g, w, h, start, u, step, scale))
        return;

    if (multiBand)
    {
        // About one segment per logical pixel, as each needs its own draw call: 960 frames on a
        // width of 200 give a stride of 4. A segment takes the colour of its later end.
        const int q = std::max (step, u / std::max (1, (int) w));
        for (int i = q; i < u; i += q)
        {
            g.setColour (juce::Colour (withAlpha (colours[(size_t) (start + i)], 0xF2)));
            g.drawLine ({ pointAt (i - q), pointAt (i) }, 1.5f);
        }
        return;
    }

    auto& path = tracePath; // kept between paints, so a steady trace allocates nothing
    path.clear();
    // A path point takes three floats: a marker, x and y.
    path.preallocateSpace (3 * (u / step + 2));
    path.startNewSubPath (pointAt (0));
    // Stays 0 when the step spans the whole window, as on a widget of zero width; there is no line
    // to stroke then.
    int segments = 0;
    for (int i = step; i < u; i += step, ++segments)
        path.lineTo (pointAt (i));

    glow.setArea ({ 0, 0, getWidth(), getHeight() }, 12);
    const bool mapped = colorMode >= 2;
    // Mode 1 is multi-band, so the maps begin at mode 2, which is map 1; setColourMap does the
    // reverse.
    const int map = colorMode - 1;
    if (mapped)
    {
        // At least 1, so a flat widget does not divide by zero in the colour function.
        const float span = std::max (amp, 1.0f);
        // Stands for the values the function captures, since two std::function objects cannot be
        // compared. Centre and amplitude go in as eighths of a pixel.
        const auto hash = ((juce::uint64) (juce::uint32) map << 48) ^ ((juce::uint64) std::llround (8.0f * c) << 24)
                          ^ (juce::uint64) std::llround (8.0f * amp);
        glow.setColourFunction ([map, c, span] (juce::Point<float> p)
                                { return juce::Colour (colourMapColour (map, 0.5f + 0.5f * std::clamp (std::abs (p.y - c) / span, 0.0f, 1.0f))); },
                                hash);
    }
    else
    {
        glow.setColourFunction ({}, 0);
    }

    const juce::PathStrokeType stroke (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
    glow.drawStrokeGlow (g, path, juce::Colour (mapped ? colourMapColour (map, 0.75f) : palette.accent), 30.0f, stroke);

    if (segments == 0)
        return;
    const auto edge = mapped ? colourMapColour (map, 1.0f) : palette.accent;
    const auto middle = mapped ? colourMapColour (map, 0.5f) : palette.accent;
    auto strokeTrace = [&] (juce::Graphics& target)
    {
        if (mapped)
        {
            juce::ColourGradient gradient (juce::Colour (edge), w / 2.0f, 0.0f, juce::Colour (edge), w / 2.0f, h, false);
            gradient.addColour (0.5, juce::Colour (middle));
            target.setGradientFill (gradient);
        }
        else
        {
            target.setColour (juce::Colour (edge));
        }
        target.strokePath (path, stroke);
    };

    // Stroking the trace (building the stroke's outline and its edge table) is most of a paint.
    // A trace that stands still, as a triggered periodic sound does, is stroked once into an
    // image on its second frame and blitted from then on. Blending the stroke onto clear pixels
    // and then the image onto the widget gives the same pixels as blending the stroke directly.
    const float pixelScale = physicalPixelScale (g);
    auto key = (juce::uint64) 0x6a09e667f3bcc909ull;
    // Hashes the bits of just the samples that are drawn, not where they start in mid, so a
    // triggered sound that shifted within the buffer but looks the same keeps its key.
    for (int i = 0; i < u; i += step)
    {
        juce::uint32 bits;
        std::memcpy (&bits, &mid[(size_t) (start + i)], sizeof bits);
        key = hashCombine (key, bits);
    }
    for (juce::uint64 v : { (juce::uint64) u, (juce::uint64) step, (juce::uint64) edge, (juce::uint64) middle,
                            (juce::uint64) mapped, (juce::uint64) getWidth(), (juce::uint64) getHeight(),
                            (juce::uint64) std::llround (pixelScale * 1000.0f) })
        key = hashCombine (key, v);

    // First frame with this key: stroke directly and build no image, so a moving trace never pays
    // for one it would not use again.
    if (key != lastTraceKey)
    {
        lastTraceKey = key;
        strokeTrace (g);
        return;
    }
    if (key != bodyImageKey || ! bodyImage.isValid())
    {
        const int iw = std::max (1, juce::roundToInt (w * pixelScale)), ih = std::max (1, juce::roundToInt (h * pixelScale));
        // An image of the right size is reused, but must be cleared or the previous trace would
        // show through.
        if (bodyImage.isValid() && bodyImage.getWidth() == iw && bodyImage.getHeight() == ih)
            bodyImage.clear (bodyImage.getBounds());
        else
            bodyImage = juce::Image (juce::Image::ARGB, iw, ih, true, juce::SoftwareImageType());
        {
            juce::Graphics ig (bodyImage);
            ig.addTransform (juce::AffineTransform::scale (pixelScale));
            strokeTrace (ig);
        }
        // Only the lit part is blitted later, so a quiet trace costs a thin strip and not the
        // whole widget.
        bodyLit = paintedBounds (bodyImage);
        bodyImageKey = key;
        ++bodyImageRenders;
    }
    if (bodyLit.isEmpty())
        return;
    juce::Graphics::ScopedSaveState state (g);
    g.setOpacity (1.0f);
    // Moves the clipped piece back to its place in image pixels, then scales to logical ones: at
    // pixel scale 2, a piece starting at x = 10 lands at 5.
    g.drawImageTransformed (bodyImage.getClippedImage (bodyLit),
                            juce::AffineTransform::translation ((float) bodyLit.getX(), (float) bodyLit.getY()).scaled (1.0f / pixelScale));
}

// Scans each row inwards from both ends. Pixels are premultiplied, so a clear one is a zero word
// and the whole word can be tested at once.
juce::Rectangle<int> OscilloscopeWidget::paintedBounds (const juce::Image& image)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    int top = -1, bottom = -1, left = data.width, right = -1;
    for (int y = 0; y < data.height; ++y)
    {
        const auto* row = reinterpret_cast<const juce::uint32*> (data.getLinePointer (y));
        int x = 0;
        while (x < data.width && row[x] == 0)
            ++x;
        if (x == data.width)
            continue;
        int end = data.width - 1;
        // Needs no bounds check: the scan from the left found a lit pixel in this row, and this
        // one stops there at the latest.
        while (row[end] == 0)
            --end;
        if (top < 0)
            top = y;
        bottom = y;
        left = std::min (left, x);
        right = std::max (right, end);
    }
    // The right and bottom edges are exclusive, hence the + 1: lit columns 3 to 7 give 3 to 8, a
    // width of 5.
    return top < 0 ? juce::Rectangle<int>() : juce::Rectangle<int>::leftTopRightBottom (left, top, right + 1, bottom + 1);
}

// Reduces the trace to one vertical segment per physical pixel column. A is the scale from
// beginGpuMeterPaint, whose gpu answer also ensures that w and h are above zero, as the divisions
// here need.
bool OscilloscopeWidget::paintGpu (juce::Graphics& g, float w, float h, int start, int u, int step, float A)
{
    const int L = u - 1;
    const float c = h / 2.0f;
    const float amp = 0.9f * c;
    const bool multiBand = colorMode == 1 && colours.size() == mid.size();

    points.clear();
    for (int i = 0; i < u; i += step)
        points.push_back ({ (float) i * w / (float) L * A,
                            (c - std::clamp (mid[(size_t) (start + i)], -1.0f, 1.0f) * amp) * A });

    const int count = std::max (1, (int) std::ceil (w * A));
    columnEnvelope (points, 0.0f, count, colMin, colMax);

    bodyQuads.clear();
    glowQuads.clear();
    const bool glowOn = glowEnabledNow();
    const auto accent = themePalette().accent;
    const int map = colorMode - 1;
    for (int k = 0; k < count; ++k)
    {
        const float lo = colMin[(size_t) k], hi = colMax[(size_t) k];
        // Lower bound above upper: the trace left nothing in this column.
        if (lo > hi)
            continue;
        juce::uint32 colour = accent;
        if (multiBand)
        {
            // Finds the sample under the column's centre: with w = 200, A = 2 and u = 960, column
            // 200 lies at 100.25 logical pixels, which gives sample 481.
            const int j = std::clamp ((int) std::lround (((k + 0.5f) / A) / w * (float) L), 0, u - 1);
            colour = withAlpha (colours[(size_t) (start + j)], 0xF2);
        }
        else if (colorMode >= 2)
        {
            // The vertical gradient: top colour at both edges, the middle colour at the centre.
            const float t = std::clamp (((lo + hi) / 2.0f / A) / std::max (h, 1.0f), 0.0f, 1.0f);
            const float x = t <= 0.5f ? 1.0f - t : t; // 1 at the edges, 0.5 in the middle
            // The weight of the middle colour is 0 at the edges (x = 1), 1 at the centre (x = 0.5)
            // and 0.5 a quarter of the way down. A column gets one colour, taken at the middle of
            // its segment.
            colour = juce::Colour (colourMapColour (map, 1.0f))
                         .interpolatedWith (juce::Colour (colourMapColour (map, 0.5f)), (1.0f - x) * 2.0f)
                         .getARGB();
        }
        addQuadSegment (bodyQuads, (float) k, (float) k + 1.0f, lo, hi, 1.5f * A, colour);
        if (glowOn)
            addQuadSegment (glowQuads, (float) k, (float) k + 1.0f, lo, hi, 1.5f * A, colour);
    }
    return finishGpuMeterPaint (g, *gpu, w, h, A, bodyQuads, glowQuads, { 30.0f, 1.0f, 0.0f }, "oscilloscope");
}

void OscilloscopeWidget::setColourMap (int index)
{
    // Skips mode 1, so choosing a map never lands on multi-band: map 1 becomes mode 2.
    colorMode = index <= 0 ? 0 : index + 1;
    repaint();
}

void OscilloscopeWidget::saveSettings (juce::XmlElement& element)
{
    element.setAttribute ("timeMs", (double) timeMs);
    element.setAttribute ("trigger", trigger ? "1" : "0");
    element.setAttribute ("colorMode", colorMode);
    writeBackgroundFlags (element, bgGuides);
}

void OscilloscopeWidget::loadSettings (const juce::XmlElement& element)
{
    // The current value serves as the fallback. The length is stored as read; windowFramesFor
    // limits it on each tick.
    timeMs = readFloatAttribute (element, "timeMs", timeMs);
    trigger = readFlagAttribute (element, "trigger", trigger);
    colorMode = readIntAttribute (element, "colorMode", colorMode);
    readBackgroundFlags (element, bgGuides);
    repaint();
}

std::unique_ptr<juce::Component> OscilloscopeWidget::createSettingsPanel (std::function<void()> onChange)
{
    auto stack = makeSettingsStack();
    // The callbacks can outlive the widget, so each one checks this pointer before touching a
    // setting.
    juce::Component::SafePointer<OscilloscopeWidget> safe (this);
    stack->addSection ("Display");
    stack->addChoice ("Window", { "5 ms", "10 ms", "20 ms", "50 ms", "100 ms" }, windowChoiceIndex (timeMs),
                      [safe, onChange] (int index)
                      {
                          if (safe == nullptr || index < 0 || index >= 5)
                              return;
                          safe->timeMs = (float) windowChoices[index];
                          if (onChange)
                              onChange();
                      });
    stack->addToggle ("Trigger", trigger, [safe, onChange] (bool on)
    {
        if (safe == nullptr)
            return;
        safe->trigger = on;
        if (onChange)
            onChange();
    });
    stack->addSection ("Look");
    // The item index is stored as colorMode unchanged, so the order of this list is part of the
    // saved format: accent, multi-band, then the maps from 1 on.
    stack->addChoice ("Gradient", { "Accent", "Multi-band", "Magma", "Viridis", "Ice", "Mono", "Neon" }, colorMode,
                      [safe, onChange] (int index)
                      {
                          if (safe == nullptr)
                              return;
                          safe->colorMode = index;
                          if (onChange)
                              onChange();
                      });
    addBackgroundRows (*stack, bgGuides, *this, onChange, true);
    return stack;
}

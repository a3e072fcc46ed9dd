/*
 * Turns the newest audio of each tick into a scrolling picture with one min/max column per pixel.
 * tick() reads a block from the tap, cuts it into as many slices as the speed calls for, and has
 * computeColumn() store each slice at head in the ring of one or both traces. The paint code then
 * walks the rings from the oldest column to the newest, either as quads for the GPU or as JUCE
 * rectangles. Both traces share head and columns, so they must be resized and advanced together.
 * historySerial ties the two halves: tick() asks for a repaint by a key built from it and the
 * shown settings.
 */
#include "widgets/audio/WaveformWidget.h"

#include "canvas/SettingsStack.h"
#include "engine/AudioRing.h"
#include "look/ColourMaps.h"
#include "look/ColourOverride.h"
#include "look/FramePacing.h"
#include "look/ThemePalette.h"

#include <algorithm>
#include <cmath>

namespace
{
// Twice the speed of each "History" item, in menu order: 8, 4 and 2 stand for speeds of 4, 2 and 1
// columns per 60 Hz tick. The settings panel halves these to set the speed, and historyChoiceIndex
// doubles the speed to find the item again.
const int historyValues[] = { 8, 4, 2 };
}

WaveformWidget::WaveformWidget (AnalysisTap& t) : AnalysisWidget (t) {}

WaveformWidget::~WaveformWidget() = default;

// Mid and side are halved so that full-scale input stays within -1..1: l = r = 1 gives a mid of 1,
// and l = 1 with r = -1 gives a side of 1.
float WaveformWidget::sourceSample (int source, float l, float r) noexcept
{
    switch (source)
    {
        case 1: return l;
        case 2: return r;
        case 4: return (l - r) * 0.5f;
        default: return (l + r) * 0.5f;
    }
}

int WaveformWidget::framesPerTick (double sampleRate, bool fixed, double frameDeltaSeconds)
{
    const double fs = analysisSampleRate (sampleRate);
    // At 48 kHz the fixed mode reads 48000 / 60 = 800 frames, and at 44.1 kHz 735.
    const double frames = std::round (fixed ? fs / 60.0 : fs * frameDeltaSeconds);
    // A NaN passes through std::clamp unchanged, and casting it to int is undefined, so it is
    // caught first.
    if (std::isnan (frames))
        return 1;
    return (int) std::clamp (frames, 1.0, 32768.0);
}

int WaveformWidget::historyChoiceIndex (float s)
{
    // Limited in double before the cut, so a huge speed from a layout stays defined.
    const double value = (double) s * 2.0 + 0.5;
    // Speed 1 gives 2.5, cut to 2, which is item 2. A speed between the items, such as 1.3, gives
    // 3.1, cut to 3, matches nothing and shows as item 0.
    if (! std::isfinite (value) || std::abs (value) > 1.0e6)
        return 0;
    const int whole = (int) value;
    for (int i = 0; i < 3; ++i)
        if (historyValues[i] == whole)
            return i;
    return 0;
}

// Leaves carry and the band filters alone; only the stored columns and what is derived from them
// start again.
void WaveformWidget::resetHistory()
{
    columns = std::max (getWidth(), 1);
    // The hidden second trace is sized too, because computeColumn indexes the ring at head without
    // checking its size.
    for (auto* trace : { &traceA, &traceB })
    {
        trace->mins.assign ((size_t) columns, 0.0f);
        trace->maxs.assign ((size_t) columns, 0.0f);
        trace->colours.assign ((size_t) columns, 0u);
        // Makes the next band column take its levels directly instead of gliding from those of the
        // discarded history.
        trace->smoothed = false;
    }
    head = 0;
    sameColumns = 0;
    // Changes the key that tick() hands to repaintWhenChanged, so the cleared history counts as a
    // new picture.
    ++historySerial;
}

void WaveformWidget::resized()
{
    // A ring entry stands for one pixel of width, so a new size discards the history rather than
    // stretching it.
    resetHistory();
}

void WaveformWidget::tick()
{
    if (columns < 1)
        resetHistory();
    if (columns < 1)
        return;

    const double fs = tapAnalysisRate (*tap);
    // bandRate starts at 0, so the first tick in this mode prepares the filters. Later ticks do so
    // only when the rate moves by more than 0.5 Hz, since preparing on every tick would disturb
    // filters that are running.
    if (colorMode == 1 && std::abs (fs - bandRate) > 0.5)
    {
        traceA.bands.prepare (fs);
        traceB.bands.prepare (fs);
        bandRate = fs;
    }

    const bool fixed = fixedFrameRate() == 1;
    const int F = framesPerTick (fs, fixed, frameDelta());
    left.resize ((size_t) F);
    right.resize ((size_t) F);
    tap->readLatest (left.data(), right.data(), F);
    lastFrames = F;
    // The block is read before this test because the test needs its samples. Returning here leaves
    // the rings, carry and lastColumns as the last full tick left them.
    if (restsThisTick (allSilent (left) && allSilent (right)))
        return;

    // Columns this tick, worked out in double so that no stored speed can make the conversion
    // undefined or leave a carry that is not a number (which would stop the history for good).
    double v = fixed ? (double) speed : (double) speed * (frameDelta() * 60.0);
    // The fraction of a column left over from earlier ticks is added back, so the scroll speed
    // holds at any frame rate. At speed 1 and 144 Hz each tick adds about 0.417: two ticks write
    // nothing, then the third reaches 1.25, writes one column and carries 0.25.
    v += (double) carry;
    lastColumns = 0;
    if (! std::isfinite (v))
    {
        carry = 0.0f;
        repaint();
        return;
    }
    const double whole = std::trunc (v);
    carry = (float) (v - whole);
    // A negative speed writes no columns, and lastColumns stays 0.
    if (whole >= 0.0)
    {
        // More columns than the ring holds would only overwrite each other within this tick.
        const int n = (int) std::min (whole, (double) columns);
        for (int i = 0; i < n; ++i)
        {
            // The slices meet without gap or overlap: 800 frames in 3 columns give 0..266,
            // 266..533 and 533..800, ends excluded. With more columns than frames some slices are
            // empty, which computeColumn accepts. The 64-bit product keeps F * i from overflowing.
            const int first = (int) ((juce::int64) F * i / n);
            const int end = (int) ((juce::int64) F * (i + 1) / n);
            computeColumn (traceA, wfSource1, first, end);
            if (wfSource2 != 0)
                computeColumn (traceB, wfSource2, first, end);
            // Must run after the traces are written at head and before head moves, because it
            // compares the entry at head with its neighbour. The cap stops the count from
            // overflowing during a long silence.
            sameColumns = columns > 1 && sameAsPreviousColumn() ? std::min (sameColumns + 1, 1 << 30) : 1;
            // Head now names the oldest column, the next one to be overwritten, which columnAt
            // draws at the left edge.
            head = (head + 1) % columns;
        }
        lastColumns = n;
    }

    // The history scrolls, but a history of equal columns (a settled silence) looks the same
    // after any number of further equal ones: it changed only when the columns written lately
    // and the ones shown before them are not all alike.
    if (lastColumns > 0 && sameColumns < columns + lastColumns)
        ++historySerial;
    // The settings are part of the key so that a new colour mode or source counts as a change even
    // while the serial stands still. Speed is left out because it does not alter columns already
    // drawn.
    repaintWhenChanged (hashNumbers (historySerial, { (double) colorMode, (double) wfSource1, (double) wfSource2 }));
}

bool WaveformWidget::stateAtRest() const
{
    // The last tick that ran wrote columns of silence, and the whole history is alike: more
    // columns of silence scroll a picture that stays the same. The band colours need their
    // filters rung out first.
    return lastColumns > 0 && sameColumns >= columns
           && (colorMode != 1 || (traceA.bands.settled() && (wfSource2 == 0 || traceB.bands.settled())));
}

// Holds the inputs besides the samples that decide what a tick would write, including the rate and
// the speed, which the repaint key omits.
juce::uint64 WaveformWidget::settingsKey() const
{
    return hashNumbers (0, { tapAnalysisRate (*tap), (double) speed, (double) colorMode, (double) wfSource1, (double) wfSource2 });
}

bool WaveformWidget::sameAsPreviousColumn() const noexcept
{
    // Adding columns before the modulo keeps the index from going negative: head 0 of 400 compares
    // with entry 399.
    const auto j = (size_t) head, i = (size_t) ((head + columns - 1) % columns);
    auto same = [i, j] (const Trace& t)
    { return t.mins[j] == t.mins[i] && t.maxs[j] == t.maxs[i] && t.colours[j] == t.colours[i]; };
    return same (traceA) && (wfSource2 == 0 || same (traceB));
}

void WaveformWidget::computeColumn (Trace& trace, int source, int first, int end)
{
    const bool multiBand = colorMode == 1;
    // Starting from the opposite ends lets the first sample in range set both: a slice holding
    // only 0.3 ends with hi = lo = 0.3.
    float hi = -1.0f, lo = 1.0f;
    double sumLow = 0.0, sumMid = 0.0, sumHigh = 0.0;
    for (int k = first; k < end; ++k)
    {
        const float x = sourceSample (source, left[(size_t) k], right[(size_t) k]);
        if (x > hi)
            hi = x;
        if (x < lo)
            lo = x;
        if (multiBand)
        {
            // Both filters keep state in the trace, so each sample must pass through them once and
            // in order. The bands are differences, low, lowMid - low and x - lowMid, and so add up
            // to x again.
            const double low = trace.bands.low.process ((double) x);
            const double lowMid = trace.bands.lowMid.process ((double) x);
            sumLow += low * low;
            sumMid += (lowMid - low) * (lowMid - low);
            sumHigh += ((double) x - lowMid) * ((double) x - lowMid);
        }
    }
    // An empty slice would otherwise keep hi = -1 and lo = 1.
    if (end <= first)
        hi = lo = 0.0f;

    const auto j = (size_t) head;
    trace.mins[j] = lo;
    trace.maxs[j] = hi;

    juce::uint32 colour = 0;
    if (multiBand)
    {
        const double frames = std::max (1, end - first);
        const auto rmsLow = (float) std::sqrt (sumLow / frames);
        const auto rmsMid = (float) std::sqrt (sumMid / frames);
        const auto rmsHigh = (float) std::sqrt (sumHigh / frames);
        // Each column moves the levels a quarter of the way to the new values, which keeps the
        // colour from flickering: from 0 towards 0.4 it goes 0.1, then 0.175. The step is per
        // column, so a faster scroll also settles faster in time.
        if (trace.smoothed)
        {
            trace.levelLow += (rmsLow - trace.levelLow) * 0.25f;
            trace.levelMid += (rmsMid - trace.levelMid) * 0.25f;
            trace.levelHigh += (rmsHigh - trace.levelHigh) * 0.25f;
        }
        else
        {
            trace.levelLow = rmsLow;
            trace.levelMid = rmsMid;
            trace.levelHigh = rmsHigh;
            trace.smoothed = true;
        }
        // The small constant keeps the shares below from being 0 / 0 in silence.
        const float s = trace.levelLow + trace.levelMid + trace.levelHigh + 1.0e-9f;
        const juce::Colour base (bandColour (trace.levelLow / s, trace.levelMid / s, trace.levelHigh / s));
        // Brightness runs from one half, reached at s of about 0.07 and below, to full from about
        // 0.29. A level sum of 0.1 gives sqrt (0.35), about 0.59.
        const float brightness = std::clamp (std::sqrt (std::clamp (3.5f * s, 0.0f, 1.0f)), 0.5f, 1.0f);
        colour = juce::Colour::fromFloatRGBA (base.getFloatRed() * brightness, base.getFloatGreen() * brightness,
                                              base.getFloatBlue() * brightness, 1.0f)
                     .getARGB();
    }
    else if (colorMode >= 2)
    {
        // Level colours follow the louder side of the column, in decibels: a peak of 0.5 is about
        // -6 dB. Zero is handled apart because its logarithm is minus infinity.
        const float peak = std::max (std::abs (hi), std::abs (lo));
        const float level = peak > 0.0f ? std::max (20.0f * std::log10 (peak), -100.0f) : -100.0f;
        const float f = meterFraction (level);
        // Map numbers lie one below the mode, since mode 1 is taken by the bands. In theme mode 1
        // the fraction 0..1 is squeezed into 0.45..1, so the low end of the map is not used.
        colour = colourMapColour (colorMode - 1, themeMode() == 1 ? 0.45f + 0.55f * f : f);
    }
    trace.colours[j] = colour;
}

// Column i counts from the oldest, at the left. The largest sample gives the top because y grows
// downwards: centre 50, amp 47.5 and a maximum of 0.5 give 26.25. The rings may hold samples
// beyond full scale; they are limited only here.
WaveformWidget::ColumnGeometry WaveformWidget::columnAt (const Trace& trace, int i, float centre, float amp) const noexcept
{
    const auto j = (size_t) ((head + i) % columns);
    return { centre - std::clamp (trace.maxs[j], -1.0f, 1.0f) * amp, centre - std::clamp (trace.mins[j], -1.0f, 1.0f) * amp };
}

juce::uint32 WaveformWidget::columnColour (const Trace& trace, int i) const noexcept
{
    // The accent is looked up at paint time, so old columns follow a theme change. The other modes
    // use the colour fixed when the column was written.
    if (colorMode <= 0)
        return themePalette().accent;
    return trace.colours[(size_t) ((head + i) % columns)];
}

void WaveformWidget::paint (juce::Graphics& g)
{
    compareRenderers ("waveform");

    const float w = (float) getWidth(), h = (float) getHeight();
    if (showsBackground())
        fillPanelBackground (g, w, h);
    if (columns < 1 || (int) traceA.mins.size() != columns)
        return;

    const int traces = wfSource2 != 0 ? 2 : 1;

    float scale = 1.0f;
    const auto step = beginGpuMeterPaint (g, forceCpu, w, h, scale);
    if (step == MeterGpuStep::nothing)
        return;
    // When paintGpu returns false, the JUCE drawing below does the whole job.
    if (step == MeterGpuStep::gpu && paintGpu (g, w, h, traces, scale))
        return;

    // Each trace gets an equal band: at height 100 two traces have half = 25 and centres 25 and
    // 75, while a single one has its centre at 50. The factor 0.95 leaves a margin at full scale.
    const float half = h / (2.0f * (float) traces);
    const float amp = 0.95f * half;
    const auto& palette = themePalette();

    if (glowEnabledNow())
    {
        // One closed outline per trace: along the tops from left to right, then back along the
        // bottoms.
        glowPath.clear();
        for (int k = 0; k < traces; ++k)
        {
            const auto& trace = k == 0 ? traceA : traceB;
            const float centre = half + (float) k * h / (float) traces;
            glowPath.startNewSubPath (0.0f, centre);
            for (int i = 0; i < columns; ++i)
                glowPath.lineTo ((float) i, columnAt (trace, i, centre, amp).top);
            for (int i = columns - 1; i >= 0; --i)
                glowPath.lineTo ((float) i, columnAt (trace, i, centre, amp).bottom);
            glowPath.closeSubPath();
        }
        // The halo takes each column's colour (the accent without a gradient), the lower trace's
        // below the middle when there are two.
        glowUpper.resize ((size_t) columns);
        glowLower.resize ((size_t) columns);
        for (int i = 0; i < columns; ++i)
        {
            glowUpper[(size_t) i] = columnColour (traceA, i);
            glowLower[(size_t) i] = traces == 2 ? columnColour (traceB, i) : glowUpper[(size_t) i];
        }
        WaveformGlow::Colours colours;
        // These are pointers into the member vectors, which must not be resized before glow.draw
        // returns.
        colours.upper = glowUpper.data();
        colours.lower = glowLower.data();
        colours.columns = columns;
        colours.splitY = h * 0.5f;
        glow.draw (g, glowPath, { 0, 0, getWidth(), getHeight() }, 12, 28.0f, 1.0f, colours);
    }

    for (int k = 0; k < traces; ++k)
    {
        const auto& trace = k == 0 ? traceA : traceB;
        const float centre = half + (float) k * h / (float) traces;
        if (showsGuides() && w > 0.0f)
        {
            g.setColour (juce::Colour (palette.outline));
            g.fillRect (0.0f, (float) (int) centre, w, 1.0f);
        }
        // Set after the guide line, which leaves the outline colour selected.
        if (colorMode <= 0)
            g.setColour (juce::Colour (palette.accent));
        for (int i = 0; i < columns; ++i)
        {
            const auto c = columnAt (trace, i, centre, amp);
            if (colorMode > 0)
                g.setColour (juce::Colour (columnColour (trace, i)));
            const float top = std::min (c.top, c.bottom);
            // The extra pixel keeps silence visible: equal top and bottom still draw a line one
            // pixel high.
            g.fillRect ((float) i, top, 1.0f, std::max (c.top, c.bottom) + 1.0f - top);
        }
    }
}

bool WaveformWidget::paintGpu (juce::Graphics& g, float w, float h, int traces, float A)
{
    const float half = h / (2.0f * (float) traces);
    const float amp = 0.95f * half;
    const bool glowOn = glowEnabledNow();
    const auto gridLine = themePalette().outline;
    bodyQuads.clear();
    glowQuads.clear();
    for (int k = 0; k < traces; ++k)
    {
        const auto& trace = k == 0 ? traceA : traceB;
        const float centre = half + (float) k * h / (float) traces;
        if (showsGuides())
            addQuadRect (bodyQuads, 0.0f, A * (float) (int) centre, w * A, A, gridLine);
        for (int i = 0; i < columns; ++i)
        {
            const auto c = columnAt (trace, i, centre, amp);
            // Neighbouring columns round the same edge, so they meet without seams. At a scale of
            // 1.5 the first three cover 0..2, 2..3 and 3..5.
            const float x0 = std::round ((float) i * A), x1 = std::round ((float) (i + 1) * A);
            const float y0 = std::min (c.top, c.bottom) * A, y1 = (std::max (c.top, c.bottom) + 1.0f) * A;
            const auto colour = columnColour (trace, i);
            addQuadColumn (bodyQuads, x0, x1, y0, y1, colour);
            // The glow has the same shapes in a list of its own, which stays empty while the glow
            // is off.
            if (glowOn)
                addQuadColumn (glowQuads, x0, x1, y0, y1, colour);
        }
    }
    return finishGpuMeterPaint (g, *gpu, w, h, A, bodyQuads, glowQuads, { 28.0f, 1.0f, 0.0f }, "waveform");
}

void WaveformWidget::setColourMap (int index)
{
    // Index 0 is the accent and index n is mode n + 1, so this route never selects the band mode.
    // Index 1 gives mode 2, which computeColumn turns back into map 1.
    colorMode = index <= 0 ? 0 : index + 1;
    repaint();
}

void WaveformWidget::saveSettings (juce::XmlElement& element)
{
    element.setAttribute ("speed", (double) speed);
    element.setAttribute ("colorMode", colorMode);
    element.setAttribute ("wfSource1", wfSource1);
    element.setAttribute ("wfSource2", wfSource2);
    writeBackgroundFlags (element, bgGuides);
}

void WaveformWidget::loadSettings (const juce::XmlElement& element)
{
    speed = readFloatAttribute (element, "speed", speed);
    colorMode = readIntAttribute (element, "colorMode", colorMode);
    wfSource1 = readIntAttribute (element, "wfSource1", wfSource1);
    wfSource2 = readIntAttribute (element, "wfSource2", wfSource2);
    readBackgroundFlags (element, bgGuides);
    // The stored columns were reduced from the old sources and coloured in the old mode, so they
    // are dropped.
    resetHistory();
    repaint();
}

std::unique_ptr<juce::Component> WaveformWidget::createSettingsPanel (std::function<void()> onChange)
{
    auto stack = makeSettingsStack();
    juce::Component::SafePointer<WaveformWidget> safe (this);
    // Wraps a change so that it does nothing once the widget is gone, as the panel's callbacks may
    // outlive it. The change is applied before onChange runs, so the listener sees the new value.
    auto setter = [safe, onChange] (auto apply)
    {
        return [safe, onChange, apply] (int index)
        {
            if (safe == nullptr)
                return;
            apply (*safe, index);
            if (onChange)
                onChange();
        };
    };

    stack->addSection ("Source");
    // Sources count from 1 here, hence the shift by one. In "Channel 2" below, 0 means none, so
    // the item index is the source number itself.
    stack->addChoice ("Channel 1", { "Left", "Right", "Mid", "Side" }, std::clamp (wfSource1 - 1, 0, 3),
                      setter ([] (WaveformWidget& w, int index) { w.wfSource1 = index + 1; w.resetHistory(); }));
    stack->addChoice ("Channel 2", { "None", "Left", "Right", "Mid", "Side" }, std::clamp (wfSource2, 0, 4),
                      setter ([] (WaveformWidget& w, int index) { w.wfSource2 = index; w.resetHistory(); }));
    stack->addSection ("Display");
    stack->addChoice ("History", { "Off", "Fast", "Slow" }, historyChoiceIndex (speed),
                      setter ([] (WaveformWidget& w, int index)
                              {
                                  // The history is kept, because speed only sets how many later
                                  // columns a tick writes.
                                  if (index >= 0 && index < 3)
                                      w.speed = (float) historyValues[index] * 0.5f;
                              }));
    stack->addSection ("Look");
    // The item index is the mode itself, with the bands at 1, unlike the index that setColourMap
    // takes.
    stack->addChoice ("Gradient", { "Accent", "Multi-band", "Magma", "Viridis", "Ice", "Mono", "Neon" }, colorMode,
                      setter ([] (WaveformWidget& w, int index) { w.colorMode = index; }));
    addBackgroundRows (*stack, bgGuides, *this, onChange, true);
    return stack;
}

/*
 * Polls a metronome engine and draws its bar as a row of cells, with optional subdivision ticks
 * and a text row below. tick() decides whether a repaint is due; paint() then reads the engine,
 * has computeLayout() place the parts and cellFill() colour the cells. The style and the two show
 * flags are changed by the setters, which the settings panel calls, and by loadSettings(), and
 * each change ends in a repaint. Without an engine the widget still paints, as a stopped bar of
 * four beats at 120 BPM.
 */
#include "widgets/music/BeatBarWidget.h"

#include "canvas/SettingsStack.h"
#include "look/ColourOverride.h"
#include "look/Fonts.h"
#include "look/ThemePalette.h"
#include "midi/MetronomeEngine.h"
#include "widgets/music/MusicInk.h"

#include <cmath>

namespace
{
// Lit colour of every beat but the first, which takes the palette's accent. It is fixed, so it
// does not follow the theme.
constexpr juce::uint32 offBeatColour = 0xFF3DDC8A;
}

// The engine is held as a plain pointer and not owned, so it must outlive the widget. Null is
// accepted: tick() and paint() both test for it.
BeatBarWidget::BeatBarWidget (MetronomeEngine* engineToUse) : engine (engineToUse) {}

// Stacks the parts from the bottom up, h being the height still free: text row, then ticks, then
// cells in what remains. For 400 x 60, 4 beats and subdivision 2, pad is 5, the text row covers y
// 43 to 55, the ticks 36 to 40 and the cells 5 to 34.
BeatBarWidget::Layout BeatBarWidget::computeLayout (int width, int height, int beats, int subdiv) const
{
    Layout l;
    beats = juce::jlimit (1, 16, beats);
    subdiv = std::max (1, subdiv);
    l.pad = std::max (3, height / 12);
    l.innerW = std::max (0, width - 2 * l.pad);
    l.innerH = std::max (0, height - 2 * l.pad);
    const float pad = (float) l.pad, innerW = (float) l.innerW;
    float h = (float) l.innerH;

    if (showBpm || showBar)
    {
        const int textH = juce::jlimit (12, 30, juce::roundToInt (0.22f * (float) l.innerH));
        // In a very low widget the row shrinks to the inner height, while textHeight keeps the
        // unshrunk value that paint() derives the font size from.
        const int rowH = std::min (l.innerH, textH);
        l.textRow = { pad, pad + (float) (l.innerH - rowH), innerW, (float) rowH };
        l.textHeight = (float) textH;
        const int gapAbove = textH / 4 >= 3 ? textH / 4 : 2;
        const int left = l.innerH - rowH;
        h = (float) (left - std::min (left, gapAbove));
    }

    // With a subdivision of 1 the ticks would only repeat the cells, so none are made and the
    // cells keep the height.
    if (subdiv >= 2)
    {
        const int tickH = juce::jlimit (3, 10, juce::roundToInt (0.12f * h));
        const float th = std::min (h, (float) tickH);
        const float rest = h - th;
        const float gapAbove = tickH / 2 >= 3 ? (float) (tickH / 2) : 2.0f;
        const int n = subdiv * beats;
        const float step = innerW / (float) n;
        // A tick fills half its step, leaving the other half as a gap, but stays at least 1 px
        // wide so that dense subdivisions remain visible.
        const float tickW = std::max (0.5f * step, 1.0f);
        for (int i = 0; i < n; ++i)
        {
            l.ticks.push_back ({ pad + (float) i * step, pad + rest, tickW, th });
            // Filled in step with ticks, so both share one index. With subdivision 3 and 4 beats
            // there are 12 ticks, and 0, 3, 6 and 9 fall on beats.
            l.tickIsBeat.push_back (i % subdiv == 0);
        }
        h = rest - std::min (rest, gapAbove);
    }

    const float gap = juce::jlimit (3.0f, 14.0f, 0.02f * innerW);
    // The width can turn negative when the gaps alone exceed the inner width: 16 beats in 30 px
    // need 15 gaps of 3 px, which is 45. Such cells get width 0 below and paint() skips them.
    const float cellW = (innerW - (float) (beats - 1) * gap) / (float) beats;
    for (int i = 0; i < beats; ++i)
        l.cells.push_back ({ pad + (float) i * (cellW + gap), pad, std::max (0.0f, cellW), h });
    l.cellHeight = h;
    return l;
}

juce::Colour BeatBarWidget::cellFill (int cell, bool running, int beat, float phase) const
{
    if (! running || cell != beat)
        return juce::Colour (themePalette().surface);
    // The first cell has its own colour so that the start of the bar stands out.
    const auto beatColour = juce::Colour (cell == 0 ? themePalette().accent : offBeatColour);
    // A NaN would pass through the clamp below, because comparisons with it are false, so it is
    // replaced first.
    if (! std::isfinite (phase))
        phase = 0.0f;
    // The lit cell dims over the beat: full brightness at phase 0, 0.825 of it at 0.5 and 0.65 at
    // 1.
    const float gain = juce::jlimit (0.0f, 1.0f, 1.0f - 0.35f * phase);
    return beatColour.withBrightness (std::min (1.0f, beatColour.getBrightness() * gain));
}

void BeatBarWidget::setStyle (int newStyle)
{
    style = juce::jlimit (0, 1, newStyle);
    repaint();
}

void BeatBarWidget::setShowBpm (bool on)
{
    showBpm = on;
    repaint();
}

void BeatBarWidget::setShowBar (bool on)
{
    showBar = on;
    repaint();
}

void BeatBarWidget::tick()
{
    if (engine == nullptr)
        return;
    const bool running = engine->enabled.load();
    const int clicks = engine->beatCounter.load();
    // While running, the phase moves between clicks, so each tick repaints to show the fade. When
    // stopped, only a new click count or the change of state itself repaints; the latter clears
    // the lit cell once.
    if (running || clicks != lastClickCount || running != lastRunning)
        repaint();
    lastClickCount = clicks;
    lastRunning = running;
}

void BeatBarWidget::paint (juce::Graphics& g)
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return;
    const auto& palette = themePalette();
    // The engine values are loaded once here and passed on, so that layout, text and colours
    // within one paint use the same numbers.
    const int beats = juce::jlimit (1, 16, engine != nullptr ? engine->currentNumerator.load() : 4);
    const int subdiv = std::max (1, engine != nullptr ? engine->subdivision.load() : 1);
    const bool running = engine != nullptr && engine->enabled.load();
    const int beat = running ? engine->beatIndex.load() : 0;
    const float phase = engine != nullptr ? engine->beatPhase.load() : 0.0f;
    const double bpm = engine != nullptr ? engine->currentBpm.load() : 120.0;
    const auto l = computeLayout (getWidth(), getHeight(), beats, subdiv);

    if ((showBpm || showBar) && ! l.textRow.isEmpty())
    {
        const float size = juce::jlimit (10.0f, 22.0f, 0.8f * l.textHeight);
        g.setFont (fontName.isNotEmpty() ? fontForFamily (fontName, size, 500) : noteMonoFont (size, 500));
        if (showBar)
        {
            // Bar and beat are counted from 0 in the engine values and shown from 1: bar index 2
            // with beat 3 reads "3.4". A stopped metronome reads "1.1".
            const int bar = running ? engine->barIndex.load() + 1 : 1;
            g.setColour (juce::Colour (palette.textSecondary));
            g.drawText (juce::String (bar) + "." + juce::String (beat + 1), l.textRow, juce::Justification::centredLeft, false);
        }
        if (showBpm)
        {
            g.setColour (musicInk::textMuted());
            // A tempo that is not finite cannot be rounded to an integer, so it is shown as 0.
            g.drawText (juce::String (std::isfinite (bpm) ? juce::roundToInt (bpm) : 0) + " BPM", l.textRow,
                        juce::Justification::centredRight, false);
        }
    }

    for (size_t i = 0; i < l.ticks.size(); ++i)
    {
        g.setColour (l.tickIsBeat[i] ? musicInk::textMuted() : juce::Colour (palette.outline));
        g.fillRoundedRectangle (l.ticks[i], 1.0f);
    }

    const float h = l.cellHeight;
    const bool glowOn = glowEnabledNow();
    // The beat and the numerator come from separate loads and may disagree for a moment. This
    // range check is what keeps the index into l.cells valid below.
    const bool activeShown = running && beat >= 0 && beat < beats;
    auto dotOf = [h] (juce::Rectangle<float> cell)
    {
        const float d = 0.8f * std::min (h, cell.getWidth());
        return juce::Rectangle<float> (d, d).withCentre (cell.getCentre());
    };

    // The glow is drawn before the cells so that they lie on top of it. It uses the same shape and
    // fading fill as the lit cell.
    if (activeShown && glowOn && h > 0.0f)
    {
        const auto cell = l.cells[(size_t) beat];
        const float size = std::min (h, cell.getWidth());
        juce::Path shape;
        if (style == 1)
            shape.addEllipse (dotOf (cell));
        else
            shape.addRoundedRectangle (cell, 4.0f);
        glow.setArea (getLocalBounds(), juce::roundToInt (0.35f * size));
        glow.drawGlow (g, shape, cellFill (beat, running, beat, phase), size, 1.0f);
    }

    for (int i = 0; i < (int) l.cells.size(); ++i)
    {
        const auto cell = l.cells[(size_t) i];
        if (cell.getHeight() <= 0.0f || cell.getWidth() <= 0.0f)
            continue;
        const bool active = activeShown && i == beat;
        const auto beatColour = juce::Colour (i == 0 ? palette.accent : offBeatColour);
        const auto fill = cellFill (i, running, beat, phase);
        if (style == 1)
        {
            const auto dot = dotOf (cell);
            // With glow off, a flat translucent halo marks the beat instead. It uses the undimmed
            // beat colour, so it stays constant while the fill fades. A 20 px cell gives a 16 px
            // dot and a halo of about 21.8 px.
            if (active && ! glowOn)
            {
                g.setColour (beatColour.withAlpha ((juce::uint8) 0x40));
                g.fillEllipse (dot.expanded (0.18f * dot.getWidth()));
            }
            g.setColour (fill);
            g.fillEllipse (dot);
        }
        else
        {
            if (active && ! glowOn)
            {
                g.setColour (beatColour.withAlpha ((juce::uint8) 0x38));
                g.fillRoundedRectangle (cell.expanded (2.0f), 5.0f);
            }
            g.setColour (fill);
            g.fillRoundedRectangle (cell, 4.0f);
            g.setColour (juce::Colour (active ? palette.outline : palette.outlineStrong));
            // Pulling the rectangle in by half the 1 px line width keeps the outline inside the
            // cell.
            g.drawRoundedRectangle (cell.reduced (0.5f), 4.0f, 1.0f);
        }
    }
}

void BeatBarWidget::saveSettings (juce::XmlElement& e)
{
    e.setAttribute ("beatBarStyle", style);
    e.setAttribute ("beatBarShowBpm", showBpm ? 1 : 0);
    e.setAttribute ("beatBarShowBar", showBar ? 1 : 0);
}

void BeatBarWidget::loadSettings (const juce::XmlElement& e)
{
    // Each current value serves as the default, so a missing attribute leaves its setting alone;
    // the clamp covers style numbers out of range. The members are set directly so that one
    // repaint serves all three.
    style = juce::jlimit (0, 1, e.getIntAttribute ("beatBarStyle", style));
    showBpm = e.getBoolAttribute ("beatBarShowBpm", showBpm);
    showBar = e.getBoolAttribute ("beatBarShowBar", showBar);
    repaint();
}

std::unique_ptr<juce::Component> BeatBarWidget::createSettingsPanel (std::function<void()> onChange)
{
    auto stack = std::make_unique<SettingsStack>();
    // The callbacks can run after the widget is deleted. The safe pointer then reads null and the
    // setter is skipped, while onChange is still called.
    juce::Component::SafePointer<BeatBarWidget> safe (this);
    auto changed = [onChange] { if (onChange) onChange(); };
    stack->addSection ("Look");
    stack->addChoice ("Style", { "Blocks", "Dots" }, style, [safe, changed] (int index)
    {
        if (safe != nullptr)
            safe->setStyle (index);
        changed();
    });
    stack->addToggle ("Show BPM", showBpm, [safe, changed] (bool on)
    {
        if (safe != nullptr)
            safe->setShowBpm (on);
        changed();
    });
    stack->addToggle ("Show bar", showBar, [safe, changed] (bool on)
    {
        if (safe != nullptr)
            safe->setShowBar (on);
        changed();
    });
    return stack;
}

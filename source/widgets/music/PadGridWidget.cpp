/*
 * Shows a grid of square pads for consecutive MIDI notes, lights each by the level of its note and
 * plays notes from the mouse or touch. level() decides how bright a note is: a pointer's press
 * comes first, then the velocities of a chosen MIDI source, or without one the notes of the last
 * snapshot. Painting, hit testing and particles take their positions from geometry(), worked out
 * anew from the current size, so a resize leaves nothing stale. mousePads maps each pressing
 * pointer to the note it started; changes of grid, base or source empty it through
 * releaseAllPointers(), so notes end before the pads change meaning.
 */
#include "widgets/music/PadGridWidget.h"

#include "fx/ParticleLayer.h"
#include "canvas/SettingsStack.h"
#include "fx/GlowColourField.h"
#include "look/ColourMaps.h"
#include "look/ColourOverride.h"
#include "look/Fonts.h"
#include "look/ThemePalette.h"
#include "midi/PerformerTrack.h"
#include "theory/NoteNames.h"
#include "widgets/music/MusicInk.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int padChannel = 1;
constexpr float pressVelocity = 100.0f / 127.0f;
} // namespace

PadGridWidget::PadGridWidget (juce::MidiKeyboardState* state, std::function<int (int)> velocity)
    : keyboardState (state), velocityOf (std::move (velocity))
{
    // Reads the style when called, not now, so later changes of the current style are picked up.
    particleStyleNow = [] { return Fx::currentParticleStyle; };
}

PadGridWidget::~PadGridWidget()
{
    // A note a finger still holds would otherwise sound on after the widget is gone.
    releaseAllPointers();
}

//==============================================================================
void PadGridWidget::setGrid (int columns, int rowCount)
{
    // Clamped before the comparison, so an out-of-range request that lands on the present grid
    // returns early and does not cut held notes.
    columns = juce::jlimit (1, 8, columns);
    rowCount = juce::jlimit (1, 8, rowCount);
    if (columns == cols && rowCount == rows)
        return;
    releaseAllPointers();
    cols = columns;
    rows = rowCount;
    // The last pad must not pass note 127. Growing from 4 by 4 at base 112 to 8 by 8 moves the
    // base to 64, and shrinking again does not bring it back.
    base = juce::jlimit (0, 128 - cols * rows, base);
    repaint();
}

void PadGridWidget::setBase (int baseNote)
{
    const int b = baseNote < 0 ? 0 : std::min (baseNote, 128 - cols * rows);
    // Held notes are cut only when the base really moves; setting the same base again leaves them
    // sounding.
    if (b != base)
    {
        releaseAllPointers();
        base = b;
    }
    repaint();
}

void PadGridWidget::setLabels (int mode)
{
    labels = juce::jlimit (0, 2, mode);
    repaint();
}

PadGridWidget::Geometry PadGridWidget::geometry() const
{
    Geometry geo;
    const auto w = (float) getWidth(), h = (float) getHeight();
    // The tighter of the two directions sets the cell, so pads stay square and the whole grid
    // fits, centred by ox and oy. At 400 by 200 pixels with 4 by 4 pads the cell is 50, ox is 100,
    // oy is 0 and the gap is 5.
    geo.cell = std::min (h / (float) rows, w / (float) cols);
    geo.ox = w / 2.0f - (float) cols * geo.cell / 2.0f;
    geo.oy = h / 2.0f - (float) rows * geo.cell / 2.0f;
    geo.gap = juce::jlimit (2.0f, 10.0f, 0.1f * geo.cell);
    geo.corner = juce::jlimit (3.0f, 12.0f, 0.14f * geo.cell);
    geo.fontSize = juce::jlimit (8.0f, 16.0f, 0.16f * geo.cell);
    return geo;
}

juce::Rectangle<float> PadGridWidget::padBounds (int pad) const
{
    const auto geo = geometry();
    const int c = pad % cols;
    // Pads count up from the bottom row while y grows downwards, so the row is flipped: in a 4 by
    // 4 grid pad 5 is column 1, row 2 from the top.
    const int r = rows - 1 - pad / cols;
    // The gap is at least 2 pixels, so in a tiny cell the side would become negative without this
    // floor.
    const float side = std::max (0.0f, geo.cell - geo.gap);
    return { geo.ox + (float) c * geo.cell + geo.gap / 2.0f, geo.oy + (float) r * geo.cell + geo.gap / 2.0f, side, side };
}

int PadGridWidget::padAt (juce::Point<float> p) const
{
    const auto geo = geometry();
    // With no width or height the cell is zero, and the divisions below would break.
    if (! (geo.cell > 0.0f))
        return -1;
    const juce::Rectangle<float> grid (geo.ox, geo.oy, (float) cols * geo.cell, (float) rows * geo.cell);
    if (! grid.contains (p))
        return -1;
    // Rounding in the division can push a point at the far edge one column too far; the clamp
    // keeps it on the grid.
    const int c = juce::jlimit (0, cols - 1, (int) std::floor ((p.x - geo.ox) / geo.cell));
    const int r = juce::jlimit (0, rows - 1, (int) std::floor ((p.y - geo.oy) / geo.cell));
    // The inverse of the row flip in padBounds().
    const int pad = c + cols * (rows - 1 - r);
    // The cell includes half the gap on each side, so a point in the right cell can still miss the
    // pad itself.
    if (! padBounds (pad).contains (p))
        return -1;
    return pad;
}

float PadGridWidget::level (int note) const
{
    // A press lights its pad at the press velocity whichever source is chosen, without waiting for
    // the note to come back through a snapshot.
    for (const auto& [pointer, held] : mousePads)
        if (held == note)
            return 100.0f / 127.0f;

    // The note indexes the velocity arrays below, so it has to be within 0 to 127.
    if (note < 0 || note > 127)
        return 0.0f;

    if (midiSourceId.isNotEmpty())
    {
        // Without a track of its own the widget reads the velocities of the whole input.
        const auto* track = midiInput.track;
        const int v = track != nullptr ? track->velocity[(size_t) note].load() : midiInput.velocity[(size_t) note].load();
        return (float) v / 127.0f;
    }

    // The search needs the notes in ascending order, as they are taken over from the snapshot. A
    // velocity of 0 is raised to 1, because paint() treats level 0 as unlit and the note is still
    // live.
    if (std::binary_search (notes.begin(), notes.end(), note))
        return (float) std::max (velocityOf ? velocityOf (note) : 100, 1) / 127.0f;
    return 0.0f;
}

juce::Colour PadGridWidget::levelColour (float v) const
{
    if (colourMap == 0)
        return juce::Colour (accentColourAt (v));
    // Levels use only the upper part of the map, from 0.3 to 1, so a soft note still gets a
    // distinct colour: level 0.5 reads the map at 0.65.
    return juce::Colour (colourMapColour (colourMap, 0.7f * v + 0.3f));
}

//==============================================================================
void PadGridWidget::setMusicSnapshot (const MusicSnapshot& snapshot)
{
    if (snapshot.notes == notes)
        return;
    // Kept even while a MIDI source is chosen, so the pads are up to date when that source is
    // removed; until then level() ignores these notes and no repaint is needed.
    notes = snapshot.notes;
    if (midiSourceId.isEmpty())
        repaint();
}

uint32_t PadGridWidget::ownSourceCounter() const
{
    return midiInput.currentChangeCount();
}

void PadGridWidget::tick()
{
    if (midiSourceId.isEmpty())
        return;
    const auto counter = ownSourceCounter();
    // Tested for difference, not for greater, so a counter that wraps around still triggers the
    // repaint.
    if (counter != seenChange)
    {
        seenChange = counter;
        repaint();
    }
}

void PadGridWidget::collectNoteBursts (const MusicSnapshot&, const std::vector<int>& newNotes, int,
                                       std::vector<ParticleEmitter>& out)
{
    const auto geo = geometry();
    for (const int note : newNotes)
    {
        // Notes without a pad give no burst: with base 36 and 4 by 4 pads, note 51 is pad 15 and
        // note 52 is skipped.
        const int pad = note - base;
        if (pad < 0 || pad >= cols * rows)
            continue;
        const auto square = padBounds (pad);
        ParticleEmitter e;
        e.x = square.getCentreX();
        e.y = square.getCentreY();
        e.colour = levelColour (1.0f).withAlpha ((juce::uint8) 255).getARGB();
        e.size = 0.45f * geo.cell;
        e.angle = -juce::MathConstants<float>::halfPi;
        e.spread = juce::MathConstants<float>::pi;
        e.count = 18;
        e.speed = 0.8f;
        e.gravity = 0.35f;
        e.life = 1.0f;
        e.sizeFactor = 1.0f;
        e.intensity = 1.0f;
        out.push_back (e);
    }
}

void PadGridWidget::collectChordLinks (const MusicSnapshot& snapshot, std::vector<ParticleEmitter>& out)
{
    // An empty function counts as style 0, which has no links.
    const int style = particleStyleNow ? particleStyleNow() : 0;
    if (style != 2 && style != 3)
        return;
    const auto geo = geometry();
    // Covers all the notes in the snapshot, not just the new ones as the bursts do.
    for (const int note : snapshot.notes)
    {
        const int pad = note - base;
        if (pad < 0 || pad >= cols * rows)
            continue;
        const auto square = padBounds (pad);
        ParticleEmitter e;
        e.x = square.getCentreX();
        e.y = square.getY() + 0.2f * geo.cell;
        e.colour = levelColour (1.0f).withAlpha ((juce::uint8) 255).getARGB();
        e.size = 0.3f * geo.cell;
        e.angle = -juce::MathConstants<float>::halfPi;
        e.spread = 0.35f;
        e.count = 14;
        e.speed = 0.15f;
        e.gravity = -0.12f;
        e.life = 1.8f;
        e.sizeFactor = 0.5f;
        e.jitterX = 0.6f * geo.cell;
        e.wobble = 2.0f;
        e.rate = 5.0f;
        e.intensity = 1.0f;
        out.push_back (e);
    }
}

void PadGridWidget::setColourMap (int index)
{
    index = juce::jlimit (0, 5, index);
    if (index == colourMap)
        return;
    colourMap = index;
    repaint();
}

void PadGridWidget::saveSettings (juce::XmlElement& e)
{
    e.setAttribute ("padCols", cols);
    e.setAttribute ("padRows", rows);
    e.setAttribute ("padBase", base);
    e.setAttribute ("padLabels", labels);
    e.setAttribute ("padColorMap", colourMap);
}

void PadGridWidget::loadSettings (const juce::XmlElement& e)
{
    // The grid goes first because setBase() limits the base by the pad count. With 8 by 8 pads
    // showing and a saved 4 by 4 grid at base 100, the other order would cut the base to 64. A
    // missing attribute falls back to the current value.
    setGrid (e.getIntAttribute ("padCols", cols), e.getIntAttribute ("padRows", rows));
    setBase (e.getIntAttribute ("padBase", base));
    setLabels (e.getIntAttribute ("padLabels", labels));
    setColourMap (e.getIntAttribute ("padColorMap", colourMap));
    repaint();
}

void PadGridWidget::setMidiSource (const juce::String& id, const juce::String& name)
{
    // A new name alone is let through as well, since the waiting message shows it.
    if (id == midiSourceId && name == midiSourceName)
        return;
    releaseAllPointers();
    VizWidget::setMidiSource (id, name);
    // One behind the counter on purpose, so the next tick() with a chosen source sees a difference
    // and repaints even if no note has arrived. Unsigned wrap at 0 is harmless.
    seenChange = ownSourceCounter() - 1u;
}

std::unique_ptr<juce::Component> PadGridWidget::createSettingsPanel (std::function<void()> onChange)
{
    auto stack = std::make_unique<SettingsStack>();
    auto* panel = stack.get();
    // The callbacks can run after the widget is gone, so each checks this pointer before using it.
    juce::Component::SafePointer<PadGridWidget> safe (this);
    auto changed = [onChange] { if (onChange) onChange(); };

    juce::StringArray counts;
    for (int i = 1; i <= 8; ++i)
        counts.add (juce::String (i));

    const int scheme = widgetNamingScheme (noteNames);
    juce::StringArray baseNames;
    for (int n = 0; n <= 96; ++n)
        baseNames.add (noteNameInKey (n, 4, scheme, keyIndex));

    stack->addSection ("Grid");
    // The callback needs both row numbers, but addChoice() returns them only after it has been
    // given the callback. Shared integers let them be filled in afterwards.
    auto columnsRow = std::make_shared<int> (-1);
    auto rowsRow = std::make_shared<int> (-1);
    auto applyGrid = [safe, panel, columnsRow, rowsRow, changed] (int)
    {
        // Choice indices start at 0 and the counts at 1, hence the added 1.
        if (safe != nullptr)
            safe->setGrid (panel->choiceIndex (*columnsRow) + 1, panel->choiceIndex (*rowsRow) + 1);
        changed();
    };
    *columnsRow = stack->addChoice ("Columns", counts, cols - 1, applyGrid);
    *rowsRow = stack->addChoice ("Rows", counts, rows - 1, applyGrid);
    // The list starts at note 0, so the index is the note number. It ends at 96; a higher base,
    // possible on small grids, is shown as 96 but stays as it is until a choice is made.
    stack->addChoice ("Base note", baseNames, std::min (base, 96), [safe, changed] (int index)
    {
        if (safe != nullptr)
            safe->setBase (index);
        changed();
    });

    stack->addSection ("Look");
    stack->addChoice ("Gradient", colourMapNames(), colourMap, [safe, changed] (int index)
    {
        if (safe != nullptr)
            safe->setColourMap (index);
        changed();
    });
    stack->addChoice ("Pad labels", { "None", "Pad numbers", "Note names" }, labels, [safe, changed] (int index)
    {
        if (safe != nullptr)
            safe->setLabels (index);
        changed();
    });
    return stack;
}

//==============================================================================
juce::Font PadGridWidget::labelFont (float size, int weight) const
{
    return fontName.isNotEmpty() ? fontForFamily (fontName, size, weight) : noteFont (size, weight);
}

void PadGridWidget::paint (juce::Graphics& g)
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return;
    const auto& palette = themePalette();
    const auto geo = geometry();
    const int padCount = cols * rows;

    // The glow is drawn before the pads, so they cover its inner part and only the halo around
    // them shows.
    if (glowEnabledNow())
    {
        juce::Path lit;
        GlowColourField field (std::max (geo.cell, 1.0f));
        float highest = 0.0f;
        bool oneColour = true;
        // Zero can mean "none yet" because the colours compared here are forced opaque and so are
        // never zero.
        juce::uint32 firstColour = 0;
        for (int i = 0; i < padCount; ++i)
        {
            const int note = base + i;
            const float v = note <= 127 ? level (note) : 0.0f;
            if (v <= 0.0f)
                continue;
            const auto square = padBounds (i);
            const auto colour = levelColour (v).getARGB() | 0xFF000000u;
            lit.addRoundedRectangle (square, geo.corner);
            field.addRect (square, colour);
            if (firstColour == 0)
                firstColour = colour;
            oneColour = oneColour && colour == firstColour;
            highest = std::max (highest, v);
        }
        if (! lit.isEmpty())
        {
            glow.setArea (getLocalBounds(), 0);
            field.applyTo (glow);
            // Pads of one colour glow in exactly that colour; with mixed colours the brightest
            // level gives the single colour passed along with the field.
            const auto colour = oneColour ? juce::Colour (firstColour) : levelColour (highest).withAlpha (1.0f);
            glow.drawGlow (g, lit, colour, geo.cell, 1.0f);
        }
    }

    const int scheme = widgetNamingScheme (noteNames);
    for (int i = 0; i < padCount; ++i)
    {
        const int note = base + i;
        const auto square = padBounds (i);
        const float v = note <= 127 ? level (note) : 0.0f;
        const bool lit = v > 0.0f;
        if (lit)
        {
            const auto c = levelColour (v);
            // Even the softest note shifts the surface colour by over 12 percent; level 0.5 mixes
            // in 56 percent and level 1 the full colour.
            g.setColour (juce::Colour (palette.surface).interpolatedWith (c, 0.12f + 0.88f * v));
            g.fillRoundedRectangle (square, geo.corner);
            // Moves a channel towards 255 by shrinking its distance from it, so the edge is
            // lighter than the fill: at level 1 a channel of 115 becomes 155.
            auto toWhite = [v] (juce::uint8 ch) { return (juce::uint8) juce::roundToInt (255.0f - (255.0f - ch) / (1.0f + 0.4f * v)); };
            g.setColour (juce::Colour (toWhite (c.getRed()), toWhite (c.getGreen()), toWhite (c.getBlue()),
                                       (juce::uint8) juce::roundToInt (255.0f * (0.35f + 0.65f * v))));
            g.drawRoundedRectangle (square, geo.corner, 1.5f);
        }
        else
        {
            g.setGradientFill (juce::ColourGradient (musicInk::hoverFill(), square.getX(), square.getY(),
                                                     juce::Colour (palette.surface), square.getX(), square.getBottom(), false));
            g.fillRoundedRectangle (square, geo.corner);
            g.setColour (juce::Colour (palette.outline));
            g.drawRoundedRectangle (square, geo.corner, 1.0f);
        }

        if (labels != 0 && note <= 127)
        {
            const auto text = labels == 1 ? juce::String (i + 1) : noteNameInKey (note, 4, scheme, keyIndex);
            g.setColour (juce::Colour (lit ? palette.text : palette.textSecondary));
            g.setFont (labelFont (geo.fontSize, 500));
            g.drawText (text, square, juce::Justification::centred, true);
        }
    }

    // Drawn last so that it lies over the top row of pads.
    if (midiSourceId.isNotEmpty() && ! midiInput.isConnected())
    {
        g.setColour (musicInk::textMuted());
        g.setFont (labelFont (10.0f, 400));
        g.drawText (midiSourceName + juce::String::fromUTF8 (" \xe2\x80\x94 waiting for device"),
                    juce::Rectangle<int> (0, 0, getWidth(), std::min (getHeight(), 14)), juce::Justification::centred, true);
    }
}

//==============================================================================
void PadGridWidget::pointerAt (int pointer, juce::Point<float> position)
{
    const int pad = padAt (position);
    const int note = pad >= 0 && base + pad < 128 ? base + pad : -1;
    const auto held = mousePads.find (pointer);
    const int heldNote = held != mousePads.end() ? held->second : -1;
    // Dragging within one pad ends here, so the note is not struck again with each movement. The
    // same goes for a pointer that holds nothing and is over no pad.
    if (note == heldNote)
        return;
    // The old note ends before the new one starts, so a drag across pads plays one note at a time
    // per pointer. Dragging into a gap only ends the note.
    if (heldNote >= 0 && keyboardState != nullptr)
        keyboardState->noteOff (padChannel, heldNote, 0.0f);
    if (note >= 0)
    {
        if (keyboardState != nullptr)
            keyboardState->noteOn (padChannel, note, pressVelocity);
        // Recorded even without a keyboard state, so the pad still lights.
        mousePads[pointer] = note;
    }
    else if (held != mousePads.end())
    {
        mousePads.erase (held);
    }
    repaint();
}

void PadGridWidget::mouseDown (const juce::MouseEvent& e) { pointerAt (e.source.getIndex(), e.position); }
void PadGridWidget::mouseDrag (const juce::MouseEvent& e) { pointerAt (e.source.getIndex(), e.position); }

void PadGridWidget::mouseUp (const juce::MouseEvent& e)
{
    // The note comes from the record and not from the release position, so a finger lifted outside
    // the grid still ends what it started.
    const auto held = mousePads.find (e.source.getIndex());
    if (held == mousePads.end())
        return;
    if (keyboardState != nullptr)
        keyboardState->noteOff (padChannel, held->second, 0.0f);
    mousePads.erase (held);
    repaint();
}

void PadGridWidget::releaseAllPointers()
{
    if (mousePads.empty())
        return;
    // Uses the recorded notes rather than pad positions, so it does not depend on the current grid
    // or base.
    if (keyboardState != nullptr)
        for (const auto& [pointer, note] : mousePads)
            keyboardState->noteOff (padChannel, note, 0.0f);
    mousePads.clear();
    repaint();
}

/*
 * Passes each snapshot and the widget's font and naming settings on to a child strip, and turns
 * newly played notes into particle bursts rising from its cells. A burst is worked out in the
 * strip's own coordinates from its current size, then shifted by the strip's position into the
 * widget's, so both depend on the last layout.
 */
#include "widgets/music/ChromaticStripWidget.h"

#include "look/ColourOverride.h"
#include "theory/ChordTypes.h"
#include "widgets/music/MusicInk.h"

#include <cmath>

ChromaticStripWidget::ChromaticStripWidget()
{
    addAndMakeVisible (strip);
    spellingChanged(); // names follow the application's scheme until the widget gets its own
}

void ChromaticStripWidget::setMusicSnapshot (const MusicSnapshot& snapshot)
{
    strip.setPitchClasses (snapshot.root, snapshot.pitchClasses);
    strip.setChordSpelling (ChordSpelling::of (snapshot.chord));
}

void ChromaticStripWidget::resized()
{
    // Leaves a 4 pixel margin on each side; a widget 6 pixels wide gives the strip width 0 rather
    // than -2.
    strip.setBounds (4, 4, std::max (0, getWidth() - 8), std::max (0, getHeight() - 8));
}

void ChromaticStripWidget::fontChanged()
{
    strip.setFontName (fontName);
}

void ChromaticStripWidget::spellingChanged()
{
    strip.setNamingScheme (widgetNamingScheme (noteNames));
    strip.setKeyIndex (keyIndex);
}

std::optional<ParticleEmitter> ChromaticStripWidget::cellBurst (int pitchClass, float stripWidth, float stripHeight,
                                                                bool glowOn, juce::uint32 colour)
{
    const auto cell = ChromaticStrip::cellBoundsFor (pitchClass, stripWidth, stripHeight, glowOn);
    if (cell.getWidth() <= 0.0f || cell.getHeight() <= 0.0f)
        return std::nullopt;

    ParticleEmitter e;
    e.x = cell.getCentreX();
    e.y = cell.getY();
    e.colour = colour;
    // Size and horizontal jitter scale with the cell: 20 pixels wide gives 12 and 14.
    e.size = 0.6f * cell.getWidth();
    // Minus a quarter turn points up, since y grows downward.
    e.angle = -juce::MathConstants<float>::halfPi;
    e.spread = 0.5f;
    e.count = 8;
    e.speed = 1.0f;
    e.gravity = 1.0f;
    e.life = 1.0f;
    e.sizeFactor = 0.8f;
    e.jitterX = 0.7f * cell.getWidth();
    e.growth = 1.0f;
    e.intensity = 1.0f;
    return e;
}

void ChromaticStripWidget::collectNoteBursts (const MusicSnapshot&, const std::vector<int>& newNotes, int,
                                              std::vector<ParticleEmitter>& out)
{
    // One burst per pitch class: 60 and 72 arriving together share class 0, so the second is
    // skipped.
    bool done[12] = {};
    for (int note : newNotes)
    {
        const int pc = pitchClassOf (note);
        if (done[pc])
            continue;
        done[pc] = true;

        // Dividing by 11 maps classes 0 to 11 onto 0 to 1, both ends included.
        const auto colour = juce::Colour (accentColourAt ((float) pc / 11.0f)).withAlpha ((juce::uint8) 255).getARGB();
        if (auto burst = cellBurst (pc, (float) strip.getWidth(), (float) strip.getHeight(), glowEnabledNow(), colour))
        {
            burst->x += (float) strip.getX();
            burst->y += (float) strip.getY();
            out.push_back (*burst);
        }
    }
}

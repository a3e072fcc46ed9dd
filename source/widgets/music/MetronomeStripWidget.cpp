/*
 * Hosts the metronome bar inside a canvas widget, inset on each side by a twelfth of the height,
 * at least 2 pixels.
 */
#include "widgets/music/MetronomeStripWidget.h"

MetronomeStripWidget::MetronomeStripWidget (MetronomeEngine& engine) : bar (engine)
{
    bar.setFontName (fontName);
    addAndMakeVisible (bar);
}

void MetronomeStripWidget::resized()
{
    const int pad = std::max (2, getHeight() / 12);
    bar.setBounds (pad, pad, std::max (0, getWidth() - 2 * pad), std::max (0, getHeight() - 2 * pad));
}

void MetronomeStripWidget::fontChanged()
{
    bar.setFontName (fontName);
}

#pragma once

#include <juce_graphics/juce_graphics.h>

/** The vector glyphs of IconTextButton, numbered 1 to 18 (see drawButtonIcon). */
constexpr int numButtonIcons = 18;

/** Draws icon `iconId` into a square (left, top, side S) in one colour. Shapes are laid out
    in fractions of S; line widths are whole device-independent pixels and do not scale. Any
    number outside 1..18 draws nothing.

     1 play triangle     2 gear (ring and spokes)   3 stop square      4 record dot
     5 level bars        6 pencil                   7 bin              8 left arrow
     9 plus             10 corner brackets         11 target ring     12 circular arrow
    13 quartered square 14 empty square            15 grid            16 three dots
    17 down arrow       18 tray with down arrow */
void drawButtonIcon (juce::Graphics& g, int iconId, juce::Rectangle<float> square, juce::Colour colour);

#pragma once

#include "engine/AccentPaint.h"

#include <juce_graphics/juce_graphics.h>

/*  The colour rules of lit keys, shared by the keyboard, its widget and the piano roll so that a
    note has the same colour everywhere. */

/** Key colour modes of the keyboard (`kbKeyColor`). */
enum KeyColourMode
{
    keyColourAuto = -1,      // accent along the keyboard, pitch classes in the Neon look
    keyColourRainbow = 0,    // pitch class round the circle of fifths from the key's tonic
    keyColourAccent = 1,     // the accent paint along the keyboard
    keyColourFirstMap = 2    // 2..7: colour maps 0..5 by place on the circle of fifths
};

/** The tonic is blue (hue 0.6667); each fifth up turns the hue one twelfth further. */
juce::Colour fifthsRainbowColour (int pitchClass, int tonic, float saturation, float brightness, float alpha);

/** The mode in force: -1 becomes 1, or 0 in the Neon look; others clamped to 0..7. */
int effectiveKeyColourMode (int mode, bool neon) noexcept;

/** The colour of a key by mode (not a performer track's): `accent` and `rangePosition` serve
    mode 1, `keyIndex` mode 0. */
juce::Colour keyColourByMode (int effectiveMode, int note, int keyIndex, const AccentPaint& accent, float rangePosition);

/** An accent paint's colour at a position with its alpha scaled by 0xBB / 255, as lit keys wear it. */
juce::Colour accentKeyColour (const AccentPaint& paint, float position);

/** The lit colour of a key colour: Neon scales the saturation by the style's factor (capped at
    1, alpha kept); other looks take the colour's RGB with alpha 0xBB. */
juce::Colour litKeyColour (juce::Colour keyColour, bool neon, float styleSaturation);

/** The paler, lighter colour of a key held only by the sustain pedal. */
juce::Colour sustainTintColour (juce::Colour c, bool neon);

/** Black or white, whichever contrasts best with the test colours laid over both key colours. */
juce::uint32 contrastLabelColour (const juce::Array<juce::Colour>& testColours, juce::Colour whiteKey, juce::Colour blackKey);

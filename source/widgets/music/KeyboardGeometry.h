#pragma once

#include "theory/ChordTypes.h"

#include <juce_graphics/juce_graphics.h>

/*  Key geometry of the on-screen keyboard, as plain functions of the numbers they need, so that
    the drawing code, the piano roll and the tests share one definition. */

/** Pitch classes 1, 3, 6, 8 and 10 are black keys (bit mask 0x54A). */
constexpr bool isBlackKey (int note) noexcept
{
    return ((0x54A >> pitchClassOf (note)) & 1) != 0;
}

/** Nearest integer, halves away from zero. */
int roundHalfAway (double x) noexcept;

/** Where a key lies along the keyboard, relative to note 0, with both ends rounded to whole
    pixels (halves away from zero). Black keys sit at offsets computed from this keyboard's own
    black width proportion, never from a table shared by other keyboards. */
juce::Range<float> keyRangeFor (int note, float keyWidth, float blackWidthProportion) noexcept;

/** The length of the keys low..high in key widths, from the lowest key's start to the furthest
    end: a range that ends on a black key reaches past its last white key by the black key's
    overhang. */
double keyboardSpanInKeys (int low, int high, float blackWidthProportion) noexcept;

/** The keys a keyboard of widthPx shows and their width. The key width fills the width less one
    pixel with the keys low..high; when that would take keys narrower than the 4 px floor, the
    keyboard shows the widest range centred on low..high that fits at 4 px instead of running
    out of its frame. */
struct KeyboardFit
{
    int low = 0, high = 0;
    float keyWidth = 4.0f;
};
KeyboardFit fitKeyboard (int low, int high, int widthPx, float blackWidthProportion) noexcept;

/** Position of a key across the keyboard, -1 (left end) .. 1 (right end); 0 when the width is 0. */
float keyPositionAcross (juce::Rectangle<float> key, float componentWidth) noexcept;

/** Sideways offset of a black key's top face (perspective): grows in whole pixels beyond a tenth
    of the key width. */
float blackKeySideOffset (juce::Rectangle<float> key, float componentWidth, bool down) noexcept;

/** A black key's face in the Grand look: the key widened on the side away from the centre by
    however far its top face leans beyond a tenth of its width. */
juce::Rectangle<float> blackKeyFaceRect (juce::Rectangle<float> key, float componentWidth, bool down) noexcept;

/** The Neon look's empty band above the keys; 0 in the other looks. */
float neonTopBand (bool neon, float height, float keyWidth) noexcept;

/** The black key length below a top band m (m = 0: the full height). */
float blackKeyLength (float blackLengthProportion, float height, float band) noexcept;

/** The usable key length below a top band. */
float usableKeyLength (float height, float band) noexcept;

/** Width of key edge lines: round(0.045 key width), 1..3 pixels. */
int keyEdgeWidth (float keyWidth) noexcept;

/** Adds a rectangle with square top corners and bottom corners rounded by `corner` (at most
    half the width or height; a plain rectangle when that is 0.5 or less). */
void addRoundedBottomRect (juce::Path& path, float x, float y, float w, float h, float corner);

/** Fills the shape of addRoundedBottomRect with the current fill. */
void fillRoundedBottomRect (juce::Graphics& g, float x, float y, float w, float h, float corner);

/** (n - lowest) / (highest - lowest), clamped to 0..1; 0.5 for a range of one note. */
float rangePositionOf (int note, int lowest, int highest) noexcept;

/** Colour alpha a (0..1) replaced by 1 - (1 - a)^2, as tints are laid over keys. */
juce::Colour withBlendedAlpha (juce::Colour c) noexcept;

/** Where a glide bend puts a played note: key B and the fraction f of the way to key B + 1,
    clamped to the range (at the highest key f is 0). */
struct GlideTarget
{
    int key = 0;
    float fraction = 0.0f;
};
GlideTarget glideTarget (int note, float bendSemitones, int lowest, int highest) noexcept;

/** Alpha of the glide wash on a key of that weight (0..1). */
juce::uint8 glideWashAlpha (float weight) noexcept;

#pragma once

#include "fx/EffectRequests.h"
#include "theory/MusicSnapshot.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <functional>
#include <vector>

/*  The keyboard's particle requests for each particle style: bursts from struck keys and the
    continuous streams over sounding keys. Pure rules over the keyboard's geometry, so they can be
    checked without a keyboard on screen; the keyboard widget supplies the geometry, its clock and
    its random generator. */

struct KeyEmitterInput
{
    int style = 0;           ///< particle style 0..9
    float keyWidth = 0;      ///< the white keys' width (kw)
    float headroom = 0;      ///< free canvas height above the keyboard
    double nowMs = 0;        ///< the effects clock
    juce::Random* random = nullptr;
    std::array<double, 128>* strikeTimes = nullptr; ///< ms of each note's last Plume strike
    /** A note's key rectangle in widget pixels; empty for a note out of range. */
    std::function<juce::Rectangle<float> (int note)> keyRect;
    /** A note's key colour. */
    std::function<juce::uint32 (int note)> keyColour;
};

/** Appends the one-off bursts of the keys in newNotes. */
void keyboardNoteBursts (const KeyEmitterInput& in, const MusicSnapshot& snapshot, const std::vector<int>& newNotes,
                         std::vector<ParticleEmitter>& out);

/** Appends the streams over every sounding key of the snapshot. */
void keyboardChordLinks (const KeyEmitterInput& in, const MusicSnapshot& snapshot, std::vector<ParticleEmitter>& out);

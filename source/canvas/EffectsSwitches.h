#pragma once

#include "theory/MusicSnapshot.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <vector>

/*  The developer switches that drive the particle layer without music, and the pure rules of the
    canvas's effects feed (the demo's notes, the stress area, how often a streaming emitter
    fires), kept apart from the canvas so they can be checked on their own. */

/** What the environment asks of the effects, read once per process. */
struct EffectsSwitches
{
    int stressParticleCount = 0;  // HARMOLUX_FX_STRESS; 0 = off
    bool stressBottomThird = false; // HARMOLUX_FX_STRESS_AREA == "bottom"
    bool demo = false;            // HARMOLUX_FX_DEMO == "1"
    int demoStyle = -1;           // HARMOLUX_FX_STYLE; -1 = keep the chosen style
};

/** The switches from a variable lookup (name -> value, empty when unset). A count or style that
    is no number counts as 0; an unset style as -1. */
EffectsSwitches readEffectsSwitches (const std::function<juce::String (const char*)>& getVariable);

/** The switches of this process, read from the environment on the first call. */
const EffectsSwitches& processEffectsSwitches();

/** Where the stress test keeps its particles on a layer of that size: all of it, or its bottom
    third (height / 3 by integer division). */
juce::Rectangle<int> stressArea (int layerWidth, int layerHeight, bool bottomThird);

/** The demo's notes at t seconds into its 9.6 s loop: four chords, an arpeggio, then two
    octaves (ascending; empty in the gaps). */
std::vector<int> demoNotesAt (double seconds);

/** The demo's snapshot of those notes: sounding and held alike, pitch classes in note order
    without repeats, root = the lowest note's pitch class (-1 without notes), no chord reading. */
MusicSnapshot makeDemoSnapshot (const std::vector<int>& notes);

/** How many times a streaming emitter fires in a frame of dt seconds: the whole part of
    rate x dt, plus one when its fraction exceeds u (0 <= u < 1). */
int streamingEmitCount (float ratePerSecond, double dt, float u);

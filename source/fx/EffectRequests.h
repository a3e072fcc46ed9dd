#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

/*  The records through which widgets ask the particle layer for effects. Widgets fill them in
    their own coordinates; the canvas shifts them into the layer's before passing them on. Only
    the records live here; the layer that draws them reads each field as documented below. */

/** One particle emission: a burst, or a continuous stream while `rate` is above 0. */
struct ParticleEmitter
{
    float x = 0.0f, y = 0.0f;      // emission point
    juce::uint32 colour = 0xFFFFFFFF;
    float size = 0.0f;             // the layer uses at least 4
    float angle = 0.0f;            // central direction in radians, -pi/2 points up
    float spread = 0.0f;           // half-width of the direction range
    int32_t count = 0;
    float speed = 0.0f;
    float gravity = 0.0f;
    float life = 0.0f;             // seconds
    float sizeFactor = 0.0f;
    float jitterX = 0.0f;
    uint8_t shape = 0;
    bool spark = false;
    bool ring = false;
    float growth = 0.0f;
    float wobble = 0.0f;
    int32_t children = 0;
    float rate = 0.0f;             // particles per second; 0 for a one-off burst
    float flow = 0.0f;
    float jitterY = 0.0f;
    uint8_t travel = 0;            // 0 burst, 1 travel over (dx, dy), 2 line along lineAngle
    float dx = 0.0f, dy = 0.0f;
    float lineAngle = 0.0f;
    float intensity = 1.0f;
    bool single = false;
};

/** One lit key of a keyboard's glow. */
struct KeyGlowKey
{
    float centreX = 0.0f;
    float width = 0.0f;
    juce::uint32 colour = 0;
    int64_t id = 0; // the keyboard uses the MIDI note + 1
};

/** A keyboard's key glow for one frame: the baseline along the keyboard's top edge and its keys. */
struct KeyGlowRequest
{
    float x = 0.0f, y = 0.0f;
    float width = 0.0f;
    float strength = 1.0f;  // not used by the layer; the keyboard sets 1
    float height = 20.0f;   // the glow's scale in pixels
    juce::uint32 accent = 0;
    std::vector<KeyGlowKey> keys;
};

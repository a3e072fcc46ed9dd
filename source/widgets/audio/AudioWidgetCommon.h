#pragma once

#include "look/MeterQuads.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

class AnalysisTap;

/*  What every audio analysis widget shares: reading the tap (with the mid signal), the tap rate
    the analysis runs at, the three-band colour mix, the panel background, the tolerant readers
    of the widgets' saved attributes and the GPU attempt with its CPU fallback.

    Palette slots of the meters, by their names in this code base's ThemePalette:
    text (primary text), textSecondary, outline (guide lines), track (meter wells), surface
    (widget panel fill), windowBackground (base surface), accent. */

/** Resizes the three arrays to n (at least 1) without giving capacity back, reads the newest n
    frames of the tap into left and right (zeros before its first write) and sets mid to their
    average. Returns what the tap's read returned (false before its first write). */
bool readTapWithMid (const AnalysisTap& tap, std::vector<float>& left, std::vector<float>& right,
                     std::vector<float>& mid, int n);

/** Folds the bit patterns of count floats into seed (any change of any value changes the result
    but for collisions): the picture keys of the analysers' ticks. */
juce::uint64 hashFloats (juce::uint64 seed, const float* values, size_t count) noexcept;
/** The same for count 32-bit words (colours). */
juce::uint64 hashWords (juce::uint64 seed, const juce::uint32* values, size_t count) noexcept;
/** The same for a few numbers of any arithmetic kind, each taken as a double. */
juce::uint64 hashNumbers (juce::uint64 seed, std::initializer_list<double> values) noexcept;

/** The tap's sample rate for analysis: a rate that is not a positive finite number counts as
    48000 Hz. */
double tapAnalysisRate (const AnalysisTap& tap);

/** The opaque colour of three band shares (0..1 each): low reads red, mid green, high blue,
    always at full brightness; all zero is black. */
juce::uint32 bandColour (float low, float mid, float high) noexcept;

/** With the Background switch on, the widget's bounds as a rounded rectangle (corner 4) in the
    panel fill at alpha 0x59. */
void fillPanelBackground (juce::Graphics& g, float width, float height);

/** The graphics context's physical pixel scale, at least 1. */
float physicalPixelScale (juce::Graphics& g);

/** The colour of the 60 dB meters' gradients at a height t (0 bottom .. 1 top): the map taken
    from 0.45 in the light theme, from 0 in the dark one. */
juce::uint32 meterMapColour (int map, float t);

//==============================================================================
// Saved attributes. A missing attribute, or one whose text is not a number of the right kind,
// keeps the current value; a real number must also be finite.

int readIntAttribute (const juce::XmlElement& element, const char* name, int current);
float readFloatAttribute (const juce::XmlElement& element, const char* name, float current);
bool readFlagAttribute (const juce::XmlElement& element, const char* name, bool current);
/** showBg and showGuides into flags[0] and flags[1]. */
void readBackgroundFlags (const juce::XmlElement& element, bool flags[2]);

//==============================================================================
/** The GPU drawing state of one widget (its meter batch); made by makeMeterGpuState. */
struct MeterGpuState;
struct MeterGpuStateDeleter
{
    void operator() (MeterGpuState*) const noexcept;
};
using MeterGpuStatePtr = std::unique_ptr<MeterGpuState, MeterGpuStateDeleter>;
MeterGpuStatePtr makeMeterGpuState();

/** The glow a GPU paint asks for, in logical pixels (turned into the Bar preset's layers). */
struct MeterGlowRequest
{
    float radius = 0.0f;
    float intensity = 1.0f;
    float spread = 0.0f;
};

/** What a widget that draws meter quads does in its paint. */
enum class MeterGpuStep
{
    cpu,     ///< draw on the CPU
    gpu,     ///< fill the quad lists (device pixels) and call finishGpuMeterPaint
    nothing  ///< the GPU target would be under a pixel: the paint ends
};

/** The GPU question at the start of the GPU branch: cpu when cpuOnly is set or the GPU effects
    are not active; else the physical scale (at least 1) goes to scale and the answer is gpu,
    or nothing when round (width x scale) or round (height x scale) is below 1. */
MeterGpuStep beginGpuMeterPaint (juce::Graphics& g, bool cpuOnly, float width, float height, float& scale);

/** Draws the filled lists on the GPU into an image of round (width x scale) by round (height x
    scale), with the Bar glow for the request, and puts it at the widget's origin scaled by
    1 / scale. True when drawn; false after a GPU failure, which switches the GPU effects off
    for the session with failureTag: the caller then draws the same paint on the CPU. What
    goes under the image (a meter's tracks) is drawn by beneathImage once the device has drawn,
    so a failed frame has nothing of the GPU paint in it and is the CPU's picture. */
bool finishGpuMeterPaint (juce::Graphics& g, MeterGpuState& state, float width, float height, float scale,
                          const MeterQuadList& bodyQuads, const MeterQuadList& glowQuads,
                          MeterGlowRequest glow, const char* failureTag,
                          const std::function<void()>& beneathImage = {});

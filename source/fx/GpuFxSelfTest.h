#pragma once

#include <juce_core/juce_core.h>

class GpuGlowPass;

/** Developer aid: renders fixed scenes with the GPU path glow, dots and meter quads and writes
    them as "selftest_*.png" into the folder, then logs the graphics adapters. Runs once per
    run, from the first gpuFxActive() with a device available, when HARMOLUX_GPUFX_SELFTEST
    names a folder. A missing folder writes nothing; the run goes on normally. */
void runGpuFxSelfTest (const juce::String& folder);

/** One path glow scene of the self-test (240 x 160): scale multiplies the three sigmas,
    feather fades the border, tint multiplies in a blue/green colour image. */
void gpuFxSelfTestVariant (GpuGlowPass& pass, const juce::String& folder, const juce::String& name, float scale,
                           float feather, bool tint);

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/*  A developer aid that holds the two renderers of the audio widgets against each other. With
    HARMOLUX_METER_COMPARE naming a folder, every skip-th counted paint of a capture name (skip
    from HARMOLUX_METER_COMPARE_SKIP, default 300) renders the widget once on the CPU and once
    the normal way and writes both as "<name>_<n>_cpu.png" and "<name>_<n>_gpu.png" (n = 1, 2, 3,
    then never again). Widgets sharing a name share the count. Nothing is logged, no folder is
    made, and a file is only replaced when the name holds a regular file (never through a link).

    Message thread only; the environment is read once per process. */

/** Called first thing in the widget's paint: counts the paint and runs a capture when one is
    due. forceCpu is the widget's own flag, which the capture sets while it renders the CPU
    reference (such a paint is not counted); paint runs the widget's whole paint on a context.
    True when this call ran a capture; the widget paints normally either way. */
bool meterCompare (juce::Component& widget, const char* name, bool& forceCpu,
                   const std::function<void (juce::Graphics&)>& paint);

/** Test hook: forgets the counts and takes these values as if read from the environment (an
    empty folder switches the capture off; skipText is the skip variable's text, or empty for
    "unset"). */
void meterCompareConfigureForTests (const juce::String& folder, const juce::String& skipText);

/** Test hook: the paint count of a capture name. */
int meterCompareCount (const char* name);

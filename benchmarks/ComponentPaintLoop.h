#pragma once

// The paint benchmarks' loop: a component painted whole into one reused ARGB image of its size
// with the software renderer, once to warm caches, then once per iteration.

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

inline void benchComponentPaint (benchmark::State& bench, juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    {
        juce::Graphics warm (image);
        c.paintEntireComponent (warm, true);
    }
    for (auto _ : bench)
    {
        juce::Graphics g (image);
        c.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelData());
    }
}

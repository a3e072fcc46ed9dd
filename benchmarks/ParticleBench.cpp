// One frame of the particle layer on the CPU: step() plus the paint of 2,000 live particles of
// every kind (bursts of dots, sparks and stars, rings, travelling streaks, lines, glints and
// flowing motes) into a 1265 x 821 image. The layer's cap is raised to 2,000 for this (the
// shipped CPU cap is 700). Target: at most 3 ms per frame on one core.

#include "fx/ParticleLayer.h"

#include <benchmark/benchmark.h>

namespace
{
ParticleEmitter mixedEmitter (int i, juce::Random& random)
{
    ParticleEmitter e;
    e.x = 40.0f + random.nextFloat() * 1185.0f;
    e.y = 200.0f + random.nextFloat() * 560.0f;
    e.colour = juce::Colour::fromHSV (random.nextFloat(), 0.8f, 1.0f, 1.0f).getARGB();
    e.size = 10.0f + random.nextFloat() * 14.0f;
    e.angle = -juce::MathConstants<float>::halfPi;
    e.spread = 1.2f;
    e.count = 20;
    e.speed = 0.3f;
    e.gravity = 0.0f;
    e.life = 1000.0f; // they stay alive, so every frame draws all 2,000
    e.sizeFactor = 1.0f;
    e.growth = 1.0f;
    e.intensity = 1.0f;
    switch (i % 8)
    {
        case 1: e.spark = true; break;
        case 2: e.shape = spriteStar; break;
        case 3: e.ring = true; e.growth = 3.0f; break;
        case 4: e.travel = 1; e.dx = 200.0f; e.dy = -120.0f; e.count = 4; break;
        case 5: e.travel = 2; e.lineAngle = -1.2f; e.growth = 4.0f; e.count = 2; break;
        case 6: e.single = true; e.shape = spriteStar; break;
        case 7: e.flow = 0.5f; break;
        default: break;
    }
    return e;
}

void BM_ParticleFrameCpu (benchmark::State& state)
{
    constexpr int target = 2000;
    Fx::particlesEnabled = true;
    Fx::ParticleLayer layer (target);
    layer.setBounds (0, 0, 1265, 821);
    double nowMs = 0.0;
    layer.clock = [&nowMs] { return nowMs; };
    layer.seed (11);
    juce::Random random (12);

    auto topUp = [&]
    {
        for (int i = 0; (int) layer.liveParticles().size() < target; ++i)
            layer.emit (mixedEmitter (i, random));
    };
    topUp();

    juce::Image image (juce::Image::ARGB, 1265, 821, true);
    for (auto _ : state)
    {
        topUp(); // a few motes settle out of the layer over a long run
        nowMs += 1000.0 / 60.0;
        if (state.range (0) != 2)
            layer.step();
        if (state.range (0) != 1)
        {
            juce::Graphics g (image); // not cleared: the cost is the same, and clearing is not the layer's
            layer.paintEntireComponent (g, false);
        }
        benchmark::ClobberMemory();
    }
    state.counters["particles"] = (double) layer.liveParticles().size();
    Fx::particlesEnabled = false;
}
// Argument 0: step and paint (the frame); 1: step only; 2: paint only.
BENCHMARK (BM_ParticleFrameCpu)->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
} // namespace

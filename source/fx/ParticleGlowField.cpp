// The key-glow field of the particle layer: the glow sources the keyboards ask for each frame,
// their heat (one value per 2-pixel column) deposited by lit keys, spread and decayed.

#include "fx/ParticleLayer.h"

#include <cmath>

namespace Fx
{
// Keeps a strip of heat and colour alive for each requested glow. setGlowSources pairs requests
// with sources by position and keys with flames by id, so the heat and each flame's gain outlast a
// single frame. stepGlowField then deposits the flames' heat, spreads it, fades it and asks for
// the repaint. A source or flame that the newest requests leave out is only flagged by
// setGlowSources; the next step drops it.
void ParticleLayer::setGlowSources (const std::vector<KeyGlowRequest>& requests)
{
    for (auto& s : sources)
        s.present = false;

    for (size_t i = 0; i < requests.size(); ++i)
    {
        if (i >= sources.size())
            sources.emplace_back();
        auto& s = sources[i];
        const auto& r = requests[i];
        s.present = true;
        s.x = r.x;
        s.y = r.y;
        s.width = r.width;
        s.strength = r.strength;
        s.height = r.height;
        s.accent = r.accent;
        s.keys = r.keys;
        for (auto& f : s.flames)
            f.lit = false;

        for (const auto& key : s.keys)
        {
            auto found = std::find_if (s.flames.begin(), s.flames.end(), [&key] (const KeyFlame& f) { return f.id == key.id; });
            if (found == s.flames.end())
            {
                KeyFlame f;
                f.id = key.id;
                f.gain = 0.75f + 0.5f * nextRandom();
                s.flames.push_back (f);
                found = s.flames.end() - 1;
            }
            found->centreX = key.centreX;
            found->width = key.width;
            found->colour = key.colour;
            found->lit = true;
        }
    }
}

juce::Rectangle<int> ParticleLayer::glowSourceArea (const GlowSource& s) const
{
    const juce::Rectangle<float> area (s.x, s.y - 2.4f * s.height, s.width, 3.2f * s.height);
    return area.getSmallestIntegerContainer().getIntersection (getLocalBounds());
}

void ParticleLayer::stepGlowField (float dt)
{
    juce::Rectangle<int> glowUnion;

    for (auto& s : sources)
    {
        if (! s.present)
            continue;

        // At least two columns, because the end formulas of the spreading read values[1] and
        // values[n - 2]. A width of 100 gives 51 columns; a changed count restarts the field cold.
        const int n = juce::jmax (2, (int) std::ceil (s.width / 2.0f) + 1);
        if ((int) s.heat.size() != n)
            for (auto* a : { &s.heat, &s.red, &s.green, &s.blue, &s.scratch })
                a->assign ((size_t) n, 0.0f);

        for (const auto& f : s.flames)
        {
            if (! f.lit)
                continue;
            // Sigma is in columns, not pixels: a key 40 pixels wide gives 11 columns. The floor of
            // 1 keeps the division below finite for a key of no width.
            const float sigma = juce::jmax (f.width * 0.55f * 0.5f, 1.0f);
            const float c = (f.centreX - s.x) / 2.0f;
            const int first = juce::jmax (0, (int) (c - 3.0f * sigma));
            const int last = juce::jmin (n - 1, (int) (c + 3.0f * sigma));
            const juce::Colour colour (f.colour);
            for (int i = first; i <= last; ++i)
            {
                const float z = ((float) i - c) / sigma;
                const float g = std::exp (-0.5f * z * z) * dt * 2.6f * f.gain;
                s.heat[(size_t) i] += g;
                s.red[(size_t) i] += g * (float) colour.getRed() / 255.0f;
                s.green[(size_t) i] += g * (float) colour.getGreen() / 255.0f;
                s.blue[(size_t) i] += g * (float) colour.getBlue() / 255.0f;
            }
        }
        // A released key's heat stays in the field and fades there; if the key is struck again it
        // gets a new flame with a new random gain.
        s.flames.erase (std::remove_if (s.flames.begin(), s.flames.end(), [] (const KeyFlame& f) { return ! f.lit; }),
                        s.flames.end());

        const float h = juce::jmax (s.height, 4.0f);
        const float v = 0.8f * h * h * dt;
        // Enough passes to keep k at or below 0.25, where this explicit scheme stays stable.
        // Height 20 at 1/60 s gives v = 5.33, 11 passes and k = 0.242. Past 40 passes k is capped,
        // so the heat spreads less than v asks.
        const int steps = juce::jlimit (1, 40, (int) std::ceil (2.0f * v));
        const float k = juce::jmin (v / (2.0f * (float) steps), 0.25f);
        for (auto* a : { &s.heat, &s.red, &s.green, &s.blue })
        {
            auto& values = *a;
            for (int step = 0; step < steps; ++step)
            {
                // Each end column exchanges heat only with its inner neighbour, so spreading moves
                // heat about without losing any over the edges.
                s.scratch[0] = values[0] + k * (values[1] - values[0]);
                s.scratch[(size_t) n - 1] = values[(size_t) n - 1] + k * (values[(size_t) n - 2] - values[(size_t) n - 1]);
                for (int i = 1; i < n - 1; ++i)
                    s.scratch[(size_t) i] = values[(size_t) i]
                                            + k * (values[(size_t) i - 1] - 2.0f * values[(size_t) i] + values[(size_t) i + 1]);
                std::swap (values, s.scratch);
            }
        }

        const float decay = std::exp (-dt / 0.6f);
        for (auto* a : { &s.heat, &s.red, &s.green, &s.blue })
            for (auto& value : *a)
                value = juce::jmin (value * decay, 3.0f);

        glowUnion = glowUnion.isEmpty() ? glowSourceArea (s) : glowUnion.getUnion (glowSourceArea (s));
    }

    // The sources still present are the first ones in the list, so this removal does not disturb
    // the pairing by position.
    sources.erase (std::remove_if (sources.begin(), sources.end(), [] (const GlowSource& s) { return ! s.present; }),
                   sources.end());

    // Key glows are drawn only on the GPU; without it there is nothing of theirs to repaint.
    if (gpuFxActive() && (! glowUnion.isEmpty() || glowUnion != lastGlowArea))
    {
        // Last step's area is included so that a glow that moved or went out is painted over.
        const auto both = lastGlowArea.isEmpty() ? glowUnion : glowUnion.isEmpty() ? lastGlowArea : glowUnion.getUnion (lastGlowArea);
        if (! both.isEmpty())
            requestRepaint (both);
    }
    lastGlowArea = glowUnion;
}
} // namespace Fx

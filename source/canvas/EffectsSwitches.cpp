/*
 * Reads the effects' switches from the environment and computes the demo's music, the stress area
 * and emitter counts. The computing functions keep no changing state, so equal input gives equal
 * output. The notes from `demoNotesAt()` can go straight into `makeDemoSnapshot()`.
 */
#include "canvas/EffectsSwitches.h"

#include "canvas/LayoutFormat.h"
#include "theory/ChordTypes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
// The fallback is for empty text only. Values outside the range of int are clamped instead of
// wrapping.
int leadingIntOr (const juce::String& text, int fallbackWhenEmpty)
{
    if (text.isEmpty())
        return fallbackWhenEmpty;
    const auto v = layout::parseLeadingInteger (text);
    return (int) juce::jlimit<int64_t> (std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), v);
}
} // namespace

EffectsSwitches readEffectsSwitches (const std::function<juce::String (const char*)>& getVariable)
{
    EffectsSwitches s;
    s.stressParticleCount = juce::jmax (0, leadingIntOr (getVariable ("HARMOLUX_FX_STRESS"), 0));
    s.stressBottomThird = getVariable ("HARMOLUX_FX_STRESS_AREA") == "bottom";
    s.demo = getVariable ("HARMOLUX_FX_DEMO") == "1";
    s.demoStyle = leadingIntOr (getVariable ("HARMOLUX_FX_STYLE"), -1);
    return s;
}

const EffectsSwitches& processEffectsSwitches()
{
    // Initialised once, on the first call, so later changes to the environment have no effect.
    static const EffectsSwitches switches = readEffectsSwitches ([] (const char* name)
    {
        const char* value = std::getenv (name);
        return value != nullptr ? juce::String::fromUTF8 (value) : juce::String();
    });
    return switches;
}

juce::Rectangle<int> stressArea (int w, int h, bool bottomThird)
{
    if (! bottomThird)
        return { 0, 0, w, h };
    // The division's remainder stays above the area: a height of 100 gives a third of 33, starting
    // at 67 and ending at the bottom edge.
    const int third = h / 3;
    return { 0, h - third, w, third };
}

std::vector<int> demoNotesAt (double seconds)
{
    // Negative times count as 0, and later ones wrap: 10.0 s becomes 0.4 s.
    const double t = std::fmod (juce::jmax (0.0, seconds), 9.6);

    if (t < 6.4)
    {
        // Each chord has a slot of 1.6 s, sounding for 1.2 s and silent for 0.4 s. At 3.5 s the
        // slot is 2, 0.3 s in, so the third chord sounds.
        static const int chords[4][4] = { { 48, 60, 64, 67 }, { 45, 57, 60, 64 }, { 41, 57, 60, 65 }, { 43, 59, 62, 67 } };
        const int slot = juce::jlimit (0, 3, (int) std::floor (t / 1.6));
        if (std::fmod (t, 1.6) >= 1.2)
            return {};
        return { std::begin (chords[slot]), std::end (chords[slot]) };
    }

    if (t < 8.0)
    {
        // Eight steps of 0.2 s, each silent for its last quarter. At 7.1 s the step is 3.5, which
        // gives the fourth note, 72.
        static const int arpeggio[8] = { 60, 64, 67, 72, 76, 79, 84, 79 };
        const double step = (t - 6.4) / 0.2;
        if (step - std::floor (step) >= 0.75)
            return {};
        return { arpeggio[((int) std::floor (step)) % 8] };
    }

    return { 36, 72 };
}

MusicSnapshot makeDemoSnapshot (const std::vector<int>& notes)
{
    MusicSnapshot s;
    s.notes = notes;
    // Sorting first makes `front()` the lowest note, from which the root is taken.
    std::sort (s.notes.begin(), s.notes.end());
    s.heldNotes = s.notes;
    for (int note : s.notes)
    {
        const int pc = pitchClassOf (note);
        if (std::find (s.pitchClasses.begin(), s.pitchClasses.end(), pc) == s.pitchClasses.end())
            s.pitchClasses.push_back (pc);
    }
    s.root = s.notes.empty() ? -1 : pitchClassOf (s.notes.front());
    return s;
}

int streamingEmitCount (float ratePerSecond, double dt, float u)
{
    const double amount = (double) ratePerSecond * dt;
    // The negated test also rejects NaN, which fails every comparison.
    if (! (amount > 0.0) || ! std::isfinite (amount))
        return 0;
    const double whole = std::floor (amount);
    int n = (int) juce::jmin (whole, 1.0e6); // a runaway rate cannot flood the layer
    // With u spread evenly, the extra one keeps the average at the rate: 90 per second over 1/60 s
    // is 1.5, so 2 when u is below 0.5, otherwise 1.
    if (amount - whole > (double) u)
        ++n;
    return n;
}

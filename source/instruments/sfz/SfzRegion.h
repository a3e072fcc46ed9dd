#pragma once

#include "instruments/sfz/SfzText.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace sfz
{
enum class Trigger
{
    attack,
    release,
    first,
    legato
};

enum class LoopMode
{
    fromFile, // not given: the sample's own loop when it has one, else no_loop
    noLoop,
    oneShot,
    continuous,
    sustain
};

enum class CrossfadeCurve
{
    power,
    gain
};

struct CcRange
{
    int controller = 0;
    int lo = 0, hi = 127;
};

/** One <region> with every opcode read and clamped to its range. */
struct Region
{
    juce::String sample; // as written, '/' separators, default_path not yet applied
    juce::String file;   // where the region was declared, for messages
    int line = 0;

    int lokey = 0, hikey = 127;
    int lovel = 1, hivel = 127;
    int keycenter = 60;
    float keytrack = 100.0f; // cents per key
    int transpose = 0;
    float tune = 0.0f; // cents
    float bendUp = 200.0f, bendDown = -200.0f; // cents at full wheel

    float volumeDb = 0.0f;
    float pan = 0.0f; // -100..100
    float ampVeltrack = 100.0f;
    std::array<float, 128> velocityGain {}; // amplitude for each velocity (velocity curve and veltrack)

    // Amplitude envelope: seconds, and percent for start and sustain.
    float egDelay = 0.0f, egStart = 0.0f, egAttack = 0.0f, egHold = 0.0f, egDecay = 0.0f, egSustain = 100.0f,
          egRelease = 0.001f;

    Trigger trigger = Trigger::attack;
    float rtDecay = 0.0f; // dB per second the key was held

    int64_t group = 0;
    bool hasOffBy = false;
    int64_t offBy = 0;
    bool offModeNormal = false; // off_mode=normal: choked voices take their release
    int polyphony = 0;          // 0: unlimited
    int notePolyphony = 0;

    LoopMode loopMode = LoopMode::fromFile;
    int64_t loopStart = -1, loopEnd = -1; // -1: the file's loop or the whole sample
    int64_t offset = 0;
    int64_t end = -1; // last frame played; -1: the sample's end

    float lorand = 0.0f, hirand = 1.0f;
    int seqLength = 1, seqPosition = 1;
    std::vector<CcRange> ccRanges;

    int swLokey = -1, swHikey = -1, swLast = -1, swDefault = -1;

    int xfinLokey = 0, xfinHikey = 0, xfoutLokey = 127, xfoutHikey = 127;
    int xfinLovel = 0, xfinHivel = 0, xfoutLovel = 127, xfoutHivel = 127;
    CrossfadeCurve xfKeyCurve = CrossfadeCurve::power, xfVelCurve = CrossfadeCurve::power;

    bool matchesKeyAndVelocity (int key, int velocity) const
    {
        return key >= lokey && key <= hikey && velocity >= lovel && velocity <= hivel;
    }

    /** Gain of the key and velocity crossfades for this note (1 outside every fade). */
    float crossfadeGain (int key, int velocity) const;
};

/** What a region's tail depends on of its sample. */
struct SampleExtent
{
    int64_t frames = 0;
    double sampleRate = 0.0;
    bool hasFileLoop = false;
};

/** How long the region may still sound after its key is let go, in seconds: its release; for a
    one-shot region (which ignores the note-off) the whole sample, and for a release-triggered one
    (which starts at the note-off) its delay and the whole sample, each played at the slowest
    pitch its keys, tuning and bend give it. A release-triggered region that loops has no end to
    tell and counts its release alone. */
float regionTailSeconds (const Region& region, const SampleExtent& sample);

/** Builds a region from its opcodes. Opcodes this engine does not know, and values that are not
    numbers, go to `report` (name, opcode) once per call; the caller decides how often to log. */
Region buildRegion (const RegionText& text, const std::map<int, std::vector<float>>& curves,
                    const std::function<void (const juce::String& problem, const Opcode&)>& report);
} // namespace sfz

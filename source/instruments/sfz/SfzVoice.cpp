#include "instruments/sfz/SfzVoice.h"

#include <algorithm>
#include <cmath>

namespace sfz
{
namespace
{
constexpr double fadeSeconds = 0.005;
constexpr float silentLevel = 1.0e-4f; // -80 dB: the release has ended

/** Values of a float sample; k counts from the first frame's first channel. */
struct FloatValues
{
    const float* base;
    float at (int64_t k) const { return base[k]; }
    template <int n>
    void read (int64_t first, float* out) const
    {
        for (int i = 0; i < n; ++i)
            out[i] = base[first + i];
    }
};

/** Values of a packed 16-bit sample, the same way, decoded a whole block at a time into the
    voice's two-block window: a voice moves on through its sample, so each block is decoded about
    once, not once for each of the frames that read its values. */
struct PackedValues
{
    static constexpr auto blockValues = (int64_t) PackedPcm::blockValues;

    const PackedPcm& pcm;
    int64_t origin; // where the first frame starts, after the padding
    DecodedBlocks& decoded;

    float at (int64_t k) const { return (float) pcm[(size_t) (origin + k)]; }

    template <int n>
    void read (int64_t first, float* out) const
    {
        static_assert (n <= blockValues, "a read spans at most the two blocks the window holds");
        const int64_t index = origin + first;
        if (decoded.firstBlock < 0 || index < decoded.firstBlock * blockValues
            || index + n > decoded.firstBlock * blockValues + decoded.held)
            refill (index / blockValues);
        const float* from = decoded.values + (index - decoded.firstBlock * blockValues);
        for (int i = 0; i < n; ++i)
            out[i] = from[i];
    }

    /** The window from `block` on: the block and the next one, the block itself moved over
        when the window held it second (a voice that has moved on by one block). The padding lets
        a voice read three frames past the end, so a read never passes the last value. */
    void refill (int64_t block) const
    {
        if (block == decoded.firstBlock + 1 && decoded.held == 2 * blockValues)
        {
            std::copy (decoded.values + blockValues, decoded.values + 2 * blockValues, decoded.values);
            decoded.held = blockValues;
        }
        else
            decoded.held = (int64_t) pcm.decodeBlock ((size_t) block, decoded.values);
        decoded.firstBlock = block;
        if (decoded.held == blockValues && (size_t) block + 1 < pcm.blocks())
            decoded.held += (int64_t) pcm.decodeBlock ((size_t) block + 1, decoded.values + blockValues);
    }
};

inline float catmullRom (float xm1, float x0, float x1, float x2, float f)
{
    const float c1 = 0.5f * (x1 - xm1);
    const float c2 = xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2;
    const float c3 = 0.5f * (x2 - xm1) + 1.5f * (x0 - x1);
    return ((c3 * f + c2) * f + c1) * f + x0;
}
} // namespace

void Voice::start (const Start& s)
{
    region = s.region;
    sample = s.sample;
    key = s.key;
    order = s.order;
    outputRate = s.outputRate;
    active = true;
    fading = false;
    releasedByNote = false;
    fadeLevel = 1.0f;
    decoded.firstBlock = -1; // another sample, or the same one from elsewhere
    decoded.held = 0;

    const auto& r = *region;
    const int64_t frames = sample->frames;
    endFrame = r.end >= 0 ? juce::jmin (r.end + 1, frames) : frames;
    position = (double) juce::jmin (r.offset, juce::jmax ((int64_t) 0, endFrame - 1));

    LoopMode mode = r.loopMode;
    if (mode == LoopMode::fromFile)
        mode = sample->hasFileLoop ? LoopMode::continuous : LoopMode::noLoop;
    looping = mode == LoopMode::continuous || mode == LoopMode::sustain;
    loopStart = r.loopStart >= 0 ? r.loopStart : (sample->hasFileLoop ? sample->fileLoopStart : 0);
    loopEnd = r.loopEnd >= 0 ? r.loopEnd : (sample->hasFileLoop ? sample->fileLoopEnd : endFrame - 1);
    loopEnd = juce::jmin (loopEnd, endFrame - 1);
    if (loopStart >= loopEnd)
        looping = false;
    oneShot = mode == LoopMode::oneShot;
    loopSustainOnly = mode == LoopMode::sustain;

    const double cents = (double) (s.key - r.keycenter) * r.keytrack + r.transpose * 100.0 + r.tune;
    baseRatio = std::pow (2.0, cents / 1200.0) * sample->sampleRate / outputRate;
    setBend (s.bend);

    // Balance: the far side falls linearly, the near side stays at full level.
    const float p = r.pan / 100.0f;
    gainLeft = s.gain * juce::jmin (1.0f, 1.0f - p);
    gainRight = s.gain * juce::jmin (1.0f, 1.0f + p);

    const auto sr = (float) outputRate;
    level = r.egStart / 100.0f;
    sustainLevel = r.egSustain / 100.0f;
    stage = Stage::delay;
    stageFrames = (int64_t) (r.egDelay * sr);
    const float attackFrames = r.egAttack * sr;
    attackStep = attackFrames >= 1.0f ? (1.0f - level) / attackFrames : 1.0f;
    // Decay and release are exponential, reaching -60 dB of their distance at the given time.
    const float decayFrames = juce::jmax (1.0f, r.egDecay * sr);
    decayCoef = std::exp (std::log (0.001f) / decayFrames);
    const float releaseFrames = juce::jmax (1.0f, r.egRelease * sr);
    releaseCoef = std::exp (std::log (silentLevel) / releaseFrames);
    fadeStep = (float) (1.0 / juce::jmax (1.0, fadeSeconds * outputRate));
}

void Voice::setBend (float bend)
{
    if (region == nullptr)
        return;
    const float cents = bend >= 0.0f ? bend * region->bendUp : -bend * region->bendDown;
    increment = baseRatio * std::pow (2.0, (double) cents / 1200.0);
}

void Voice::release()
{
    if (! active || releasedByNote)
        return;
    releasedByNote = true;
    if (oneShot)
        return;
    stage = Stage::release;
    if (loopSustainOnly)
        looping = false;
}

void Voice::fadeOut()
{
    if (active)
        fading = true;
}

inline float Voice::nextEnvelope()
{
    switch (stage)
    {
        case Stage::delay:
            if (stageFrames-- > 0)
                return 0.0f;
            stage = Stage::attack;
            [[fallthrough]];
        case Stage::attack:
            level += attackStep;
            if (level >= 1.0f)
            {
                level = 1.0f;
                stage = Stage::hold;
                stageFrames = (int64_t) (region->egHold * (float) outputRate);
            }
            return level;
        case Stage::hold:
            if (stageFrames-- > 0)
                return level;
            stage = Stage::decay;
            [[fallthrough]];
        case Stage::decay:
            level = sustainLevel + (level - sustainLevel) * decayCoef;
            if (std::abs (level - sustainLevel) < 0.001f * (1.0f - sustainLevel) + 1.0e-6f)
            {
                level = sustainLevel;
                stage = Stage::sustain;
            }
            return level;
        case Stage::sustain:
            if (level <= 0.0f)
                active = false; // decayed to silence: the voice is free again
            return level;
        case Stage::release:
            level *= releaseCoef;
            if (level < silentLevel)
            {
                level = 0.0f;
                active = false;
            }
            return level;
    }
    return level;
}

template <int channels, typename Values>
void Voice::renderFrames (const Values& values, float scale, float* left, float* right, int frames)
{
    // values.at (k * channels + c) is channel c of frame k, for k from -1 to frames + 2.
    const double loopLength = (double) (loopEnd - loopStart + 1);

    for (int i = 0; i < frames && active; ++i)
    {
        if (looping && position >= (double) loopEnd + 1.0)
            position = (double) loopStart + std::fmod (position - (double) loopStart, loopLength);
        else if (! looping && position >= (double) endFrame)
        {
            active = false;
            break;
        }

        const auto index = (int64_t) position;
        const auto f = (float) (position - (double) index);
        float l, r;
        if (looping && index + 2 > loopEnd)
        {
            auto wrap = [this] (int64_t k) { return k > loopEnd ? loopStart + (k - loopEnd - 1) : k; };
            const int64_t k0 = index - 1, k1 = wrap (index), k2 = wrap (index + 1), k3 = wrap (index + 2);
            l = catmullRom (values.at (k0 * channels), values.at (k1 * channels), values.at (k2 * channels),
                            values.at (k3 * channels), f);
            r = channels == 2 ? catmullRom (values.at (k0 * channels + 1), values.at (k1 * channels + 1),
                                            values.at (k2 * channels + 1), values.at (k3 * channels + 1), f)
                              : l;
        }
        else
        {
            float v[(size_t) (4 * channels)]; // frames index - 1 to index + 2, interleaved
            values.template read<4 * channels> ((index - 1) * channels, v);
            l = catmullRom (v[0], v[channels], v[2 * channels], v[3 * channels], f);
            r = channels == 2 ? catmullRom (v[1], v[channels + 1], v[2 * channels + 1], v[3 * channels + 1], f) : l;
        }

        float amp = nextEnvelope() * scale;
        if (fading)
        {
            fadeLevel -= fadeStep;
            if (fadeLevel <= 0.0f)
            {
                active = false;
                break;
            }
            amp *= fadeLevel;
        }
        left[i] += amp * gainLeft * l;
        right[i] += amp * gainRight * r;
        position += increment;
    }
}

void Voice::render (float* left, float* right, int frames)
{
    if (! active || frames <= 0)
        return;
    const int channels = sample->channels;
    const int64_t origin = Sample::padFrames * channels;
    if (sample->isInteger())
    {
        constexpr float scale = 1.0f / 32768.0f;
        const PackedValues values { sample->pcm16, origin, decoded };
        if (channels == 2)
            renderFrames<2> (values, scale, left, right, frames);
        else
            renderFrames<1> (values, scale, left, right, frames);
    }
    else
    {
        const FloatValues values { sample->pcmFloat.data() + origin };
        if (channels == 2)
            renderFrames<2> (values, 1.0f, left, right, frames);
        else
            renderFrames<1> (values, 1.0f, left, right, frames);
    }
}
} // namespace sfz

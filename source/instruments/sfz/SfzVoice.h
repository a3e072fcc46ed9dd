#pragma once

#include "instruments/sfz/SfzRegion.h"
#include "instruments/sfz/SfzSample.h"

#include <cstdint>

namespace sfz
{
/** Values of a packed sample a voice has decoded: two blocks from `firstBlock` on (none while it
    is negative), `held` values of them. */
struct DecodedBlocks
{
    int64_t firstBlock = -1, held = 0;
    float values[2 * PackedPcm::blockValues];
};

/** One sounding region: reads its sample with 4-point (Catmull-Rom) interpolation, loops it as
    the region says, and shapes it with the amplitude envelope. A voice that is stolen or choked
    fades out over a few milliseconds instead of stopping with a click. Never allocates. */
class Voice
{
public:
    struct Start
    {
        const Region* region = nullptr;
        const Sample* sample = nullptr;
        int key = 60;
        int velocity = 100;
        float gain = 1.0f;          // volume, velocity, crossfades and release-trigger decay
        double outputRate = 48000.0;
        float bend = 0.0f;          // -1..1
        uint64_t order = 0;
    };

    void start (const Start& s);
    /** The note ended: the envelope's release (a one-shot region plays on). */
    void release();
    /** Fades out within a few milliseconds (stolen, choked or silenced voices). */
    void fadeOut();
    void stop() { active = false; }
    void setBend (float bend);

    /** Adds the voice into the two channels for `frames` frames. */
    void render (float* left, float* right, int frames);

    bool isActive() const { return active; }
    bool isReleased() const { return stage == Stage::release || releasedByNote; }
    bool isFading() const { return fading; }
    int getKey() const { return key; }
    uint64_t getOrder() const { return order; }
    const Region* getRegion() const { return region; }
    float getEnvelopeLevel() const { return level; }

private:
    enum class Stage
    {
        delay,
        attack,
        hold,
        decay,
        sustain,
        release
    };

    template <int channels, typename Values>
    void renderFrames (const Values& values, float scale, float* left, float* right, int frames);
    void updateIncrement();
    inline float nextEnvelope();

    const Region* region = nullptr;
    const Sample* sample = nullptr;
    bool active = false, fading = false, releasedByNote = false, looping = false, oneShot = false,
         loopSustainOnly = false;
    int key = 60;
    uint64_t order = 0;

    double position = 0.0, increment = 1.0, baseRatio = 1.0;
    int64_t endFrame = 0, loopStart = 0, loopEnd = 0;
    float gainLeft = 1.0f, gainRight = 1.0f;
    double outputRate = 48000.0;

    Stage stage = Stage::delay;
    float level = 0.0f, attackStep = 0.0f, sustainLevel = 1.0f, decayCoef = 0.0f, releaseCoef = 0.0f;
    int64_t stageFrames = 0;
    float fadeLevel = 1.0f, fadeStep = 0.0f;
    DecodedBlocks decoded; // this voice's window into a packed sample
};
} // namespace sfz

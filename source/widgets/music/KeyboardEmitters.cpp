/*
 * Turns struck and sounding keys into particle emitter records, which the two entry functions at
 * the end append to the caller's list. Each wraps the input in a Builder, which checks a note and
 * fetches its rectangle and colour into a Key; a switch on the style then takes preset emitters,
 * overrides some fields and pushes them. Bursts are one-off and set counts, while streams set
 * rates. Style 4 links the two: its burst stamps the note's strike time and its stream reads that
 * stamp, so at one clock value the bursts have to be made before the streams.
 */
#include "widgets/music/KeyboardEmitters.h"

#include "widgets/music/KeyboardGeometry.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float halfPi = juce::MathConstants<float>::halfPi;
constexpr juce::uint32 white = 0xFFFFFFFFu, warm = 0xFFFFC878u, amber = 0xFFFFB85Cu;

// The proportion p is the share of b: 0 gives a, 1 gives b, so 0.8 towards white leaves only a
// fifth of the key's colour.
juce::uint32 mix (juce::uint32 a, juce::uint32 b, float p)
{
    return juce::Colour (a).interpolatedWith (juce::Colour (b), p).getARGB();
}


/** What one key of a call works with. */
struct Key
{
    int note = 0;
    juce::Rectangle<float> rect;
    juce::uint32 colour = 0;
};

// Lives for one call of an entry function. It does the checking once in key(), so the style code
// below can use a Key without testing it again, and it supplies the preset emitters that the
// styles modify.
class Builder
{
public:
    explicit Builder (const KeyEmitterInput& input) : in (input)
    {
        // The floor of 1 keeps the division below valid when the keyboard has no width yet.
        const float kw = juce::jmax (in.keyWidth, 1.0f);
        // Zero up to 1.5 key widths of free height, one from 7.5 upwards. With headroom 90 and
        // keys 20 wide it is (4.5 - 1.5) / 6 = 0.5.
        room = juce::jlimit (0.0f, 1.0f, (in.headroom / kw - 1.5f) / 6.0f);
    }

    // Fills k and returns true only for a note that can be drawn; on false the caller must skip
    // the key, since k may be partly filled.
    bool key (int note, Key& k) const
    {
        // The 0..127 test also protects strikeTimes, which has 128 entries and is indexed by
        // k.note without a further check.
        if (note < 0 || note > 127 || ! in.keyRect)
            return false;
        k.note = note;
        k.rect = in.keyRect (note);
        if (k.rect.isEmpty())
            return false;
        // White stands in when no colour callback is set. The OR forces full alpha, so a
        // translucent key colour doesn't thin out its particles.
        k.colour = (in.keyColour ? in.keyColour (note) : white) | 0xFF000000u;
        return true;
    }

    // A draw from 0 up to but not including 1, or 0 without a generator, in which case each varied
    // value settles at the low end of its range. Draws advance the caller's generator, so
    // reordering them changes what a seeded generator produces.
    float r() const { return in.random != nullptr ? juce::jmin (in.random->nextFloat(), 0.9999999f) : 0.0f; }
    // A whole number from 0 to k - 1, so 55 + rnd (35) spans 55..89. Here k must be positive.
    int rnd (int k) const { return in.random != nullptr ? in.random->nextInt (k) : 0; }

    // The preset the other emitters start from: a spray from the middle of the key's top edge.
    // Callers override what differs, so changing a value here alters each style that leaves that
    // field alone.
    ParticleEmitter start (const Key& k) const
    {
        ParticleEmitter e;
        e.x = k.rect.getCentreX();
        e.y = k.rect.getY() + 1.0f;
        e.colour = k.colour;
        // The size comes from the white key width even on a black key, so particles are equally
        // large on both; styles that spread over the key use the rectangle's own width instead.
        e.size = in.keyWidth;
        // The y axis points down, so minus a quarter turn is straight up.
        e.angle = -halfPi;
        e.spread = 0.45f;
        e.count = 14;
        e.speed = 1.0f;
        e.gravity = 1.0f;
        e.life = 1.0f;
        e.sizeFactor = 1.0f;
        e.growth = 1.0f;
        e.intensity = 1.0f;
        return e;
    }

    /** One glint at the key's top (a "ring" of the widget's vocabulary is a single star). */
    ParticleEmitter ring (const Key& k, float a, float life, float u) const
    {
        auto e = start (k);
        e.count = 1;
        e.single = true;
        e.shape = 3;
        e.life = life;
        // a is the style's own size and u the root scale: 1.5 on a root note becomes 1.5 * 1.25 =
        // 1.875.
        e.sizeFactor = a * u;
        e.colour = mix (k.colour, white, 0.8f);
        return e;
    }

    /** A record over the key's face, with the emission spread over it. */
    ParticleEmitter face (const Key& k) const
    {
        const auto& K = k.rect;
        float x, w, top, h;
        // The area is inset from the key's sides, and stops 2 px above the bottom of a black key
        // or 3 px above that of a white one. A white key at 0, 0 of 20 by 100 gives x 6, w 8, top
        // 9 and h 88. The jmax keeps h from going negative on very short keys.
        if (isBlackKey (k.note))
        {
            x = K.getX() + 0.15f * K.getWidth();
            w = 0.7f * K.getWidth();
            top = K.getY() + 0.1f * K.getHeight() + 2.0f;
            h = juce::jmax (0.9f * K.getHeight() - 4.0f, 0.0f);
        }
        else
        {
            x = K.getX() + 0.3f * K.getWidth();
            w = 0.4f * K.getWidth();
            top = K.getY() + 0.06f * K.getHeight() + 3.0f;
            h = juce::jmax (0.94f * K.getHeight() - 6.0f, 0.0f);
        }
        auto e = start (k);
        // x is the middle of the area but y is its top edge; w and h go along as the jitter
        // extents.
        e.x = x + w * 0.5f;
        e.y = top;
        e.count = 1;
        e.jitterX = w;
        e.jitterY = h;
        return e;
    }

    // Held by reference, so the input has to outlive the builder.
    const KeyEmitterInput& in;
    float room = 0; // F: tall free space above the keyboard makes the effects livelier
};

// Appends the burst of one struck key. U is 1.25 for the chord's root and 1 otherwise; it scales
// sizes, counts or distances from style 5 upwards, while styles up to 4 treat the root like the
// other notes.
void burstsForKey (const Builder& b, const Key& k, float U, std::vector<ParticleEmitter>& out)
{
    const float F = b.room, kw = b.in.keyWidth, kWidth = k.rect.getWidth();
    const int style = b.in.style;

    // The low styles share one plain spray, and the early return keeps them out of the switch,
    // whose default would otherwise take them.
    if (style <= 3)
    {
        auto e = b.start (k);
        e.count = 12;
        e.spread = 0.38f;
        e.jitterX = 0.8f * kWidth;
        out.push_back (e);
        return;
    }

    switch (style)
    {
        case 4:
        {
            // Starts the decay that linksForKey computes for this note. Without the stamp the
            // stream would go on fading from an earlier strike.
            if (b.in.strikeTimes != nullptr)
                (*b.in.strikeTimes)[(size_t) k.note] = b.in.nowMs;
            auto plume = b.start (k);
            plume.count = 55 + b.rnd (35);
            plume.spread = 0.3f + 0.12f * b.r();
            plume.angle = -halfPi + 0.1f * (b.r() - 0.5f);
            plume.speed = 0.8f + 0.2f * b.r();
            plume.gravity = -0.03f;
            plume.life = 1.5f;
            plume.flow = 0.9f;
            plume.jitterX = 0.8f * kWidth;
            out.push_back (plume);

            auto flash = b.start (k);
            flash.count = 1;
            flash.speed = 0.0f;
            flash.gravity = 0.0f;
            flash.life = 0.3f;
            flash.sizeFactor = 2.3f + 0.5f * b.r();
            flash.single = true;
            flash.colour = mix (k.colour, white, 0.45f);
            out.push_back (flash);

            auto sparks = b.start (k);
            sparks.count = 2 + b.rnd (3);
            sparks.spark = true;
            sparks.spread = 1.15f;
            // Reuses the plume's angle, so the sparks lean the same way as this strike's random
            // tilt.
            sparks.angle = plume.angle;
            sparks.speed = 1.5f + 0.8f * b.r();
            sparks.gravity = 0.25f;
            sparks.life = 0.38f;
            sparks.sizeFactor = 0.4f;
            sparks.colour = mix (k.colour, white, 0.3f);
            out.push_back (sparks);
            break;
        }
        case 5:
        {
            out.push_back (b.ring (k, 3.4f + 0.6f * b.r(), 0.34f, U));
            auto sparks = b.start (k);
            sparks.count = 26 + b.rnd (9);
            sparks.spark = true;
            sparks.spread = 1.75f;
            sparks.speed = 2.3f * (0.8f + 0.2f * F);
            sparks.gravity = 0.12f;
            sparks.life = 0.62f;
            sparks.sizeFactor = 0.6f;
            sparks.colour = mix (mix (k.colour, warm, 0.35f), white, 0.15f);
            out.push_back (sparks);

            // Copied from the finished sparks, so spread, gravity, size and colour stay shared;
            // only the values set below differ. Later changes to sparks carry over to the shells.
            auto shells = sparks;
            shells.count = 4 + b.rnd (3);
            shells.speed = 1.45f;
            shells.life = 0.42f;
            shells.children = 3;
            out.push_back (shells);

            auto embers = b.start (k);
            embers.count = 7 + b.rnd (4);
            embers.spread = 1.2f;
            embers.speed = 0.85f;
            embers.gravity = 0.32f;
            embers.life = 1.6f;
            embers.sizeFactor = 0.7f;
            embers.colour = mix (k.colour, amber, 0.4f);
            out.push_back (embers);
            break;
        }
        case 6:
        {
            out.push_back (b.ring (k, 1.9f, 0.28f, U));
            auto dust = b.start (k);
            // Between 92 and 125 grains, scaled and rounded; for a root that becomes 115 to 156.
            dust.count = juce::roundToInt ((float) (92 + b.rnd (34)) * U);
            dust.angle = -halfPi + 0.08f * (b.r() - 0.5f);
            dust.spread = 0.46f;
            dust.speed = 0.5f * (0.75f + 0.25f * F);
            dust.gravity = -0.02f;
            dust.life = 1.5f;
            dust.sizeFactor = 1.35f;
            dust.jitterX = 0.7f * kWidth;
            dust.flow = 0.5f;
            dust.intensity = 0.7f;
            dust.colour = mix (k.colour, white, 0.2f);
            out.push_back (dust);
            break;
        }
        case 7:
        {
            auto beam = b.start (k);
            beam.travel = 2;
            beam.count = 1;
            beam.lineAngle = -halfPi;
            beam.life = 0.55f;
            beam.sizeFactor = 5.5f;
            beam.intensity = 0.85f;
            // Runs from 0.55 * 7.5 = 4.125 with no headroom to just under 9 * 1.25 = 11.25 for a
            // root with full headroom.
            beam.growth = (0.55f + 0.45f * F) * (7.5f + 1.5f * b.r()) * U;
            beam.colour = mix (k.colour, white, 0.3f);
            out.push_back (beam);

            // The haze, core and cross line are copies of the beam, so they keep its travel mode
            // and count. Haze and core also keep its upright angle, and their growth follows the
            // one random draw made for the beam, so the layers match.
            auto haze = beam;
            haze.sizeFactor = 15.0f;
            haze.life = 0.42f;
            haze.intensity = 0.3f;
            haze.colour = k.colour;
            out.push_back (haze);

            auto core = beam;
            core.sizeFactor = 1.9f;
            core.life = 0.3f;
            core.intensity = 1.0f;
            core.growth = 0.8f * beam.growth;
            core.colour = white;
            out.push_back (core);

            auto across = beam;
            // Angle 0 lays this line flat across the foot of the upright beam, and its growth
            // doesn't depend on the headroom.
            across.lineAngle = 0.0f;
            across.growth = 9.0f * U;
            across.sizeFactor = 2.4f;
            across.intensity = 0.9f;
            across.life = 0.26f;
            across.colour = mix (k.colour, white, 0.7f);
            out.push_back (across);

            out.push_back (b.ring (k, 1.5f, 0.2f, U));

            auto motes = b.start (k);
            motes.count = 7 + b.rnd (4);
            motes.spread = 0.07f;
            motes.speed = 0.95f * (0.6f + 0.4f * F);
            motes.gravity = -0.03f;
            motes.sizeFactor = 0.9f;
            motes.jitterX = 0.3f * kWidth;
            motes.flow = 0.18f;
            out.push_back (motes);
            break;
        }
        case 8:
        {
            out.push_back (b.ring (k, 2.3f, 0.28f, U));
            // One wave to each side. Each pass makes its own random draw, so the two sides may
            // reach slightly different distances.
            for (float side : { -1.0f, 1.0f })
            {
                auto wave = b.start (k);
                wave.travel = 1;
                wave.count = 1;
                // Raised 0.42 key widths above the usual starting point; the streams of this style
                // use the same height, so the two line up.
                wave.y = k.rect.getY() + 1.0f - 0.42f * kw;
                wave.life = 0.55f;
                wave.sizeFactor = 6.5f;
                // With keys 20 wide, a draw of 0 and no root, the wave goes 5.2 * 20 = 104 px to
                // its side; a root makes it 130.
                wave.dx = side * kw * (5.2f + 0.8f * b.r()) * U;
                wave.colour = mix (k.colour, white, 0.35f);
                out.push_back (wave);

                auto echo = wave;
                echo.life = 0.75f;
                echo.sizeFactor = 4.2f;
                echo.intensity = 0.7f;
                // The echo has a fixed reach of 3 key widths, without random variation or root
                // scaling, so it stays inside the main wave.
                echo.dx = 3.0f * side * kw;
                echo.colour = k.colour;
                out.push_back (echo);
            }
            break;
        }
        // Takes style 9 and also any higher number, so an unknown style still shows something.
        default:
        {
            out.push_back (b.ring (k, 1.5f, 0.2f, U));
            auto bubbles = b.start (k);
            bubbles.count = juce::roundToInt ((float) (9 + b.rnd (5)) * U);
            bubbles.shape = 1;
            bubbles.spread = 0.55f;
            bubbles.speed = 0.6f * (0.75f + 0.25f * F);
            bubbles.gravity = -0.1f;
            bubbles.life = 1.15f;
            bubbles.sizeFactor = 0.95f;
            bubbles.jitterX = 0.6f * kWidth;
            bubbles.wobble = 3.0f;
            bubbles.children = 2;
            bubbles.colour = mix (k.colour, white, 0.35f);
            out.push_back (bubbles);

            auto fizz = b.start (k);
            fizz.count = 16 + b.rnd (8);
            fizz.spread = 0.5f;
            fizz.speed = 0.85f;
            fizz.gravity = 0.05f;
            fizz.life = 0.6f;
            fizz.sizeFactor = 0.9f;
            fizz.jitterX = 0.5f * kWidth;
            fizz.flow = 0.25f;
            fizz.colour = mix (k.colour, white, 0.3f);
            out.push_back (fizz);
            break;
        }
    }
}

// Appends the stream of one sounding key. The emitters are rebuilt from scratch at each call, so
// rates may follow the clock, the held state and the root without anything being stored here.
void linksForKey (const Builder& b, const Key& k, bool down, bool isRoot, std::vector<ParticleEmitter>& out)
{
    const float F = b.room, kw = b.in.keyWidth, kWidth = k.rect.getWidth();
    // hf lowers the rate of keys that sound without being held, and rb raises that of the root. A
    // rate of 46 becomes 69 on a held root and 16.1 on an unheld other note. Styles 2 to 4 use
    // neither.
    const float hf = down ? 1.0f : 0.35f, rb = isRoot ? 1.5f : 1.0f;

    switch (b.in.style)
    {
        // keyboardChordLinks already returns for these, but the cases keep a direct call from
        // falling into default.
        case 0:
        case 1:
            return;
        case 2:
        case 3:
        {
            auto e = b.start (k);
            e.rate = 9.0f;
            e.spread = 0.3f;
            e.speed = 0.18f;
            e.gravity = -0.12f;
            e.life = 2.2f;
            e.sizeFactor = 0.8f;
            e.jitterX = 0.6f * kWidth;
            e.wobble = 2.5f;
            out.push_back (e);
            return;
        }
        case 4:
        {
            // A phase from the note number, so neighbouring keys flicker and sway out of step
            // while one key stays consistent between calls.
            const float u = 12.9898f * (float) k.note;
            const double seconds = b.in.nowMs / 1000.0;
            // Wrapped to 1000 seconds before the cast, because a float holding a large clock value
            // would be too coarse for smooth sines.
            const auto t = (float) std::fmod (seconds, 1000.0);
            const double struck = b.in.strikeTimes != nullptr ? (*b.in.strikeTimes)[(size_t) k.note] : 0.0;
            // Seconds since the strike. The lower limit covers a stamp later than the clock, which
            // would otherwise make the exponential grow; by the upper limit the decay has long
            // vanished.
            const auto a = (float) juce::jlimit (0.0, 60.0, (b.in.nowMs - struck) / 1000.0);
            auto e = b.start (k);
            // The base falls from 264 at the strike to about 51 after one second and then settles
            // at 34. The flicker factor stays within 0.3..1, so the rate can't reach zero or turn
            // negative.
            e.rate = (230.0f * std::exp (-2.6f * a) + 34.0f)
                     * (0.65f + 0.35f * std::sin ((0.8f * std::sin (u) + 2.2f) * t + 2.1f * u));
            e.angle = -halfPi + 0.05f * std::sin (0.7f * t + u);
            e.spread = 0.09f;
            e.speed = 0.7f * (0.92f + 0.16f * std::sin (0.53f * u + 1.31f * t));
            e.gravity = -0.13f;
            e.life = 2.1f;
            e.flow = 1.0f;
            e.jitterX = 0.55f * kWidth;
            out.push_back (e);
            return;
        }
        case 5:
        {
            auto sparks = b.start (k);
            sparks.rate = 16.0f * hf;
            sparks.spark = true;
            sparks.spread = 1.5f;
            sparks.gravity = 0.12f;
            sparks.life = 0.45f;
            sparks.sizeFactor = 0.5f;
            // About one call in five asks for children; without a generator rnd gives 0, so every
            // call does.
            sparks.children = b.rnd (5) == 0 ? 2 : 0;
            sparks.colour = mix (mix (k.colour, warm, 0.3f), white, 0.1f);
            out.push_back (sparks);

            // Only held keys get the glint; keys that merely go on sounding keep the sparks and
            // twinkles.
            if (down)
            {
                auto glint = b.start (k);
                glint.count = 1;
                glint.single = true;
                glint.shape = 3;
                glint.rate = 7.0f;
                glint.life = 0.22f;
                glint.sizeFactor = 1.2f + 0.7f * b.r();
                glint.colour = mix (k.colour, white, 0.7f);
                out.push_back (glint);
            }

            auto twinkle = b.face (k);
            twinkle.shape = 3;
            twinkle.speed = 0.0f;
            twinkle.gravity = 0.0f;
            twinkle.life = 0.55f;
            twinkle.sizeFactor = 0.9f + 0.6f * b.r();
            twinkle.rate = 8.0f * hf * rb;
            twinkle.colour = mix (white, warm, 0.35f);
            out.push_back (twinkle);
            return;
        }
        case 6:
        {
            auto dust = b.start (k);
            dust.rate = 46.0f * hf * rb;
            dust.spread = 0.22f;
            dust.speed = 0.36f * (0.75f + 0.25f * F);
            dust.gravity = -0.06f;
            dust.life = 1.6f;
            dust.sizeFactor = 1.25f;
            dust.jitterX = 0.5f * kWidth;
            dust.flow = 0.6f;
            dust.colour = mix (k.colour, white, 0.15f);
            out.push_back (dust);

            auto faceDust = b.face (k);
            faceDust.rate = 18.0f * hf * rb;
            faceDust.spread = 0.5f;
            faceDust.speed = 0.09f;
            faceDust.gravity = -0.015f;
            faceDust.life = 1.1f;
            faceDust.sizeFactor = 1.4f;
            faceDust.flow = 0.14f;
            faceDust.colour = mix (white, k.colour, 0.35f);
            out.push_back (faceDust);
            return;
        }
        case 7:
        {
            auto beam = b.start (k);
            beam.travel = 2;
            beam.count = 1;
            beam.rate = 13.0f;
            beam.lineAngle = -halfPi;
            beam.life = 0.24f;
            // This style shows the held state through brightness, as the beam's rate is the same
            // either way; only the motes below use hf.
            beam.intensity = down ? 0.42f : 0.18f;
            beam.growth = (4.2f + 1.6f * b.r()) * (0.6f + 0.4f * F) * (isRoot ? 1.15f : 1.0f);
            beam.sizeFactor = 4.2f + 1.6f * b.r();
            beam.colour = mix (k.colour, white, 0.15f);
            out.push_back (beam);

            auto motes = b.start (k);
            motes.rate = 7.0f * hf;
            motes.spread = 0.06f;
            motes.speed = 0.7f * (0.6f + 0.4f * F);
            motes.gravity = -0.03f;
            motes.life = 0.95f;
            motes.sizeFactor = 0.85f;
            motes.jitterX = 0.3f * kWidth;
            motes.flow = 0.16f;
            out.push_back (motes);
            return;
        }
        case 8:
        {
            for (float side : { -1.0f, 1.0f })
            {
                auto wave = b.start (k);
                wave.y = k.rect.getY() + 1.0f - 0.42f * kw;
                wave.travel = 1;
                wave.count = 1;
                wave.rate = 1.5f * hf;
                wave.life = 0.8f;
                wave.sizeFactor = 4.0f;
                wave.intensity = 0.6f;
                wave.dx = 3.6f * side * kw * (isRoot ? 1.2f : 1.0f);
                wave.colour = mix (k.colour, white, 0.15f);
                out.push_back (wave);
            }
            // Takes the face emitter for its centred x and its width, then replaces the vertical
            // spread by a single start line near the key's top, from which dy carries it down. A
            // white key 100 high gives a fall of 90 px, a black key 60 high one of 48.
            auto fall = b.face (k);
            fall.y = k.rect.getY() + 2.0f;
            fall.jitterX *= 0.5f;
            fall.jitterY = 0.0f;
            fall.travel = 1;
            fall.dy = (isBlackKey (k.note) ? 0.8f : 0.9f) * k.rect.getHeight();
            fall.rate = 2.4f * hf * rb;
            fall.life = 0.85f;
            fall.sizeFactor = 2.6f;
            fall.intensity = 0.75f;
            fall.colour = mix (white, k.colour, 0.3f);
            out.push_back (fall);
            return;
        }
        default:
        {
            auto bubbles = b.start (k);
            bubbles.shape = 1;
            bubbles.rate = 7.0f * hf * rb;
            bubbles.spread = 0.3f;
            bubbles.speed = 0.32f * (0.75f + 0.25f * F);
            bubbles.gravity = -0.12f;
            bubbles.life = 1.25f;
            bubbles.sizeFactor = 0.8f;
            bubbles.jitterX = 0.6f * kWidth;
            bubbles.wobble = 3.5f;
            bubbles.children = b.rnd (3) == 0 ? 2 : 0;
            bubbles.colour = mix (k.colour, white, 0.3f);
            out.push_back (bubbles);

            auto faceBubbles = b.face (k);
            faceBubbles.shape = 1;
            faceBubbles.rate = 5.0f * hf * rb;
            faceBubbles.spread = 0.2f;
            faceBubbles.speed = 0.14f;
            faceBubbles.gravity = -0.05f;
            faceBubbles.life = 0.9f;
            faceBubbles.sizeFactor = 0.62f;
            faceBubbles.wobble = 2.0f;
            faceBubbles.colour = mix (white, k.colour, 0.3f);
            out.push_back (faceBubbles);
            return;
        }
    }
}

// A negative root means there is none. The double modulo brings negative notes into 0..11 as well,
// so -1 becomes 11, and the root must itself be a pitch class to match.
bool isRootOf (const MusicSnapshot& snapshot, int note)
{
    return snapshot.root >= 0 && ((note % 12) + 12) % 12 == snapshot.root;
}
} // namespace

void keyboardNoteBursts (const KeyEmitterInput& in, const MusicSnapshot& snapshot, const std::vector<int>& newNotes,
                         std::vector<ParticleEmitter>& out)
{
    const Builder b (in);
    for (int note : newNotes)
    {
        Key k;
        // Notes that fail the check are skipped silently. A note listed twice bursts twice.
        if (b.key (note, k))
            burstsForKey (b, k, isRootOf (snapshot, note) ? 1.25f : 1.0f, out);
    }
}

void keyboardChordLinks (const KeyEmitterInput& in, const MusicSnapshot& snapshot, std::vector<ParticleEmitter>& out)
{
    // Also stops negative styles, which would otherwise reach the default case of linksForKey.
    if (in.style <= 1)
        return;
    const Builder b (in);
    for (int note : snapshot.notes)
    {
        Key k;
        if (! b.key (note, k))
            continue;
        // snapshot.notes may hold notes that sound without being held, so each is looked up in
        // heldNotes to set its strength.
        const bool down = std::find (snapshot.heldNotes.begin(), snapshot.heldNotes.end(), note) != snapshot.heldNotes.end();
        linksForKey (b, k, down, isRootOf (snapshot, note), out);
    }
}

// The particle layer's simulation: spawning, stepping, bursting shells and the dirty tiles.
// Drawing is in ParticleDrawing.cpp, the key-glow field in ParticleGlowField.cpp.

#include "fx/ParticleLayer.h"

#include "fx/RepaintRects.h"

#include <algorithm>
#include <cmath>

namespace Fx
{
// Holds the particles in one unordered array that emitters append to and step() ages, moves and
// thins out. Each emission passes the switch and the cap, then becomes a ring, travelling or line
// particles, a single sprite or a burst. A step runs in a fixed order: glow field, particle
// motion, bursts of the expired shells, then the tiles to repaint. previousMask and lastBounds
// carry what was painted from one step to the next, so that it can be erased, and emissions
// between steps add to them on the CPU path.
bool particlesEnabled = false;
int currentParticleStyle = 0;

void setCurrentParticleStyle (int style)
{
    currentParticleStyle = juce::jlimit (0, 9, style);
}

namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;
// A longer gap between steps is played as 50 ms, so after a stall the particles go on from where
// they were instead of leaping ahead.
constexpr float maxStepSeconds = 0.05f;

juce::uint32 opaque (juce::uint32 colour) noexcept { return colour | 0xFF000000u; }

/** The burst colour: hue shifted a little, brightness varied, saturation kept, opaque. */
juce::uint32 variedColour (juce::uint32 argb, float hueShift, float brightnessFactor)
{
    const juce::Colour c (argb);
    float h = c.getHue() + hueShift;
    // Wraps the hue into 0..1 for negative values too: 0.01 shifted by -0.02 gives -0.01, whose
    // floor is -1, so the result is 0.99.
    h -= std::floor (h);
    const float v = juce::jmin (1.0f, c.getBrightness() * brightnessFactor);
    return juce::Colour::fromHSV (h, c.getSaturation(), v, 1.0f).getARGB();
}
} // namespace

ParticleLayer::ParticleLayer (int cap) : cpuCap (juce::jmax (0, cap))
{
    setInterceptsMouseClicks (false, false);
    setOpaque (false);
    random.setSeedRandomly();
    spriteBatch = createGpuSpriteBatch();
    // Room for the larger of the two caps is taken once, so spawning does not reallocate the array
    // in the middle of a frame, whichever drawing path is active.
    particles.reserve ((size_t) juce::jmax (gpuCap, cpuCap));
    sprites.reserve ((size_t) juce::jmax (gpuCap, cpuCap));
    pendingBursts.reserve (64);
    repaints.reserve (64);
    CircleStamps::prepareShared();
}

ParticleLayer::~ParticleLayer()
{
    sources.clear();
    destroyGpuSpriteBatch (spriteBatch);
}

int ParticleLayer::maxParticles() const
{
    return gpuFxActive() ? gpuCap : cpuCap;
}

float ParticleLayer::nextRandom()
{
    // nextDouble is below 1, but its float may round up to it.
    return juce::jmin ((float) random.nextDouble(), 0.99999994f);
}

double ParticleLayer::nowMs() const
{
    return clock ? clock() : juce::Time::getMillisecondCounterHiRes();
}

void ParticleLayer::followPreference (bool particlesOn)
{
    // The comparison is with the last preference applied, not with particlesEnabled, so a switch
    // that was set elsewhere stays in force until the preference itself changes.
    if (appliedPreference.has_value() && *appliedPreference == particlesOn)
        return;
    appliedPreference = particlesOn;
    particlesEnabled = particlesOn;
    if (! particlesOn)
        clear();
}

//==============================================================================
void ParticleLayer::emit (const ParticleEmitter& e)
{
    // emitParticles only appends, so everything from the old count onwards is new and markSpawned
    // need look at nothing else.
    const size_t before = particles.size();
    emitParticles (e);
    if (particles.size() > before)
        markSpawned (before);
}

// The kinds are tested in the order ring, travel or line, single, burst, and the first match wins.
// A ring or a single adds one particle whatever the count says; the other kinds add up to the
// count, cut to the room left under the cap.
void ParticleLayer::emitParticles (const ParticleEmitter& e)
{
    // No GPU effect device here: the CPU path runs whenever particles are switched on.
    if (! particlesEnabled || (e.count <= 0 && ! e.ring))
        return;

    const float scale = juce::jmax (e.size, 4.0f);
    const int room = maxParticles() - (int) particles.size();
    if (room <= 0)
        return;

    Particle base;
    base.colour = opaque (e.colour);
    base.intensity = e.intensity;
    base.flowScale = scale;

    if (e.ring)
    {
        auto p = base;
        p.x = e.x;
        p.y = e.y;
        p.shape = spriteRing;
        p.size = scale * e.sizeFactor;
        p.life = e.life;
        p.growth = juce::jmax (e.growth, 1.0f);
        p.flowScale = 20.0f;
        p.intensity = 1.0f;
        particles.push_back (p);
        return;
    }

    if (e.travel != motionFree)
    {
        const int n = juce::jmin (e.count, room);
        for (int i = 0; i < n; ++i)
        {
            auto p = base;
            p.x = e.x;
            p.y = e.y;
            // The x jitter is centred on the emitter while the y jitter only goes downwards: a
            // value of 10 spreads x from -5 to +5 and y from 0 to 10.
            if (e.jitterX > 0.0f)
                p.x += (nextRandom() - 0.5f) * e.jitterX;
            if (e.jitterY > 0.0f)
                p.y += nextRandom() * e.jitterY;
            p.size = juce::jmax (scale * 0.07f * e.sizeFactor, 0.9f);
            p.motion = e.travel == motionTravel ? motionTravel : motionLine;
            p.phase = nextRandom() * twoPi;
            if (p.motion == motionTravel)
            {
                // Taken after the jitter, so each particle covers the whole travel vector from its
                // own starting place. stepParticles works out the position from this start and
                // does not add up small moves.
                p.startX = p.x;
                p.startY = p.y;
                p.vx = e.dx;
                p.vy = e.dy;
                p.angle = std::atan2 (e.dy, e.dx);
                p.life = (0.9f + 0.2f * nextRandom()) * e.life;
            }
            else
            {
                p.angle = e.lineAngle;
                // For a line, growth serves as the length in units of the scale: size 10 and
                // growth 3 give 30 pixels.
                p.length = scale * e.growth;
                p.life = e.life;
            }
            particles.push_back (p);
        }
        return;
    }

    // Velocity, gravity, flow and wobble keep their zero defaults, so moveFree leaves a single
    // sprite where it was placed until its life ends.
    if (e.single)
    {
        auto p = base;
        p.x = e.x;
        p.y = e.y;
        p.single = true;
        p.shape = e.shape == spriteStar ? spriteStar : spriteDot;
        p.size = scale * e.sizeFactor * 0.5f;
        p.life = e.life;
        particles.push_back (p);
        return;
    }

    spawnBurst (e, scale, juce::jmin (e.count, room));
}

void ParticleLayer::spawnBurst (const ParticleEmitter& e, float scale, int n)
{
    const bool styleSparks = (currentParticleStyle == styleStreaks || currentParticleStyle == styleFireworks)
                             && e.shape == spriteDot && e.wobble == 0.0f;
    const bool spark = e.spark || styleSparks;

    for (int i = 0; i < n; ++i)
    {
        Particle p;
        p.intensity = e.intensity;
        p.flowScale = scale;
        p.spark = spark;

        // Spread is the half-angle either side of the emitter's angle, so pi covers the full
        // circle. As y points down, an angle of -pi/2 aims up the screen.
        const float direction = (2.0f * nextRandom() - 1.0f) * e.spread + e.angle;
        // Between 35% and 100% of the top speed: scale 10 and speed 1 give 52.5 to 150 pixels per
        // second.
        const float speed = scale * 15.0f * e.speed * (0.35f + 0.65f * nextRandom());
        p.x = e.x;
        p.y = e.y;
        if (e.jitterX > 0.0f)
            p.x += (nextRandom() - 0.5f) * e.jitterX;
        if (e.jitterY > 0.0f)
            p.y += nextRandom() * e.jitterY;
        p.vx = std::cos (direction) * speed;
        p.vy = std::sin (direction) * speed;
        p.life = (0.45f + 0.65f * nextRandom()) * e.life;
        p.size = scale * e.sizeFactor * (0.16f + 0.22f * nextRandom());
        p.drag = e.flow <= 0.0f ? 1.6f + 1.4f * nextRandom() : 0.55f + 0.5f * nextRandom();
        p.gravity = scale * 32.0f * e.gravity;
        // Drawn in a statement of its own because C++ leaves the evaluation order of a call's
        // arguments open. With both draws inside the call, the same seed could give different
        // colours under different compilers.
        const float hueShift = (nextRandom() - 0.5f) * 0.04f;
        p.colour = variedColour (e.colour, hueShift, 0.9f + 0.3f * nextRandom());
        p.wobble = scale * e.wobble;
        p.shape = e.shape;
        p.phase = nextRandom() * twoPi;
        p.children = e.children;
        p.flow = e.flow;
        // Drifting particles replace the size and life drawn above with finer, more varied ones
        // and are never sparks. Scale 20, size factor 0.8 and life 5.5 give sizes of 0.72 to 1.6
        // pixels and lives of 1.9 to 6.9 seconds.
        if (e.flow > 0.0f)
        {
            p.spark = false;
            p.size = juce::jmax ((0.045f + 0.055f * nextRandom()) * scale * e.sizeFactor, 0.7f);
            p.life = (0.35f + 0.9f * nextRandom()) * e.life;
        }
        particles.push_back (p);
    }
}

void ParticleLayer::emitAtRate (const ParticleEmitter& e, float dt)
{
    // Written as negated comparisons so that a NaN rate or time step is refused as well.
    if (! (e.rate > 0.0f) || ! (dt > 0.0f))
        return;
    const float amount = e.rate * dt;
    if (! std::isfinite (amount))
        return;
    const float whole = std::floor (amount);
    // The layer holds at most its cap, so a runaway rate asks no more than that.
    int n = (int) juce::jmin (whole, (float) gpuCap);
    // The fraction becomes the chance of one more particle, which keeps the average rate right at
    // any frame rate. A rate of 90 at 1/60 s is 1.5: one particle for certain and a second half of
    // the time.
    if (amount - whole > nextRandom())
        ++n;
    if (n <= 0)
        return;
    auto copy = e;
    copy.count = n;
    emit (copy);
}

void ParticleLayer::emitAmbient (float dt)
{
    if (! particlesEnabled || ! (dt > 0.0f))
        return;

    for (const auto& s : sources)
    {
        if (! s.present)
            continue;
        const float h = juce::jmax (s.height, 4.0f);
        const auto tint = juce::Colour (s.accent).interpolatedWith (juce::Colours::white, 0.6f);
        const auto colour = tint.withBrightness (juce::jmin (1.0f, tint.getBrightness() * 0.55f)).getARGB();
        // Wide, low sources shed more motes, between 3 and 26 a second: width 800 and height 20
        // give 18. At 60 frames a second that is 0.3 per frame, so most frames add none.
        const float rate = juce::jlimit (3.0f, 26.0f, s.width / h * 0.45f);
        const float amount = rate * dt;
        int n = (int) std::floor (amount);
        if (amount - std::floor (amount) > nextRandom())
            ++n;

        for (int i = 0; i < n; ++i)
        {
            ParticleEmitter e;
            e.count = 1;
            e.x = s.x + s.width * nextRandom();
            // Starts anywhere from 13 heights to half a height above the source's y: with y 300
            // and height 20, between 40 and 290.
            e.y = s.y - 13.0f * h + 12.5f * h * nextRandom();
            e.colour = colour;
            e.size = h;
            e.angle = -juce::MathConstants<float>::halfPi;
            e.spread = juce::MathConstants<float>::pi;
            e.speed = 0.035f;
            e.gravity = -0.012f;
            e.life = 5.5f;
            e.sizeFactor = 0.8f;
            e.growth = 1.0f;
            e.flow = 0.16f;
            e.intensity = 1.0f;
            emit (e);
        }
    }
}

void ParticleLayer::emitStress (int target, juce::Rectangle<int> area)
{
    if (area.isEmpty())
        area = getLocalBounds();
    // A target above the cap is never reached: the batches stop once the layer is full, so a
    // huge count cannot spin through its enormous budget every frame.
    const int limit = juce::jmin (target, maxParticles());
    // Limits how many particles one call may add, so the load builds up over several frames. A
    // target of 4000 gives a budget of 200, ten batches of 20; small targets still get one batch.
    int budget = juce::jmax (target / 20, 20);

    while ((int) particles.size() < limit && budget > 0)
    {
        budget -= 20;
        ParticleEmitter e;
        e.x = (float) area.getX() + nextRandom() * (float) area.getWidth();
        e.y = (float) area.getY() + nextRandom() * (float) area.getHeight();
        e.colour = juce::Colour::fromHSV (nextRandom(), 0.8f, 1.0f, 1.0f).getARGB();
        e.size = 18.0f;
        e.angle = -juce::MathConstants<float>::halfPi;
        e.spread = juce::MathConstants<float>::pi;
        e.count = 20;
        e.speed = 1.0f;
        e.gravity = 0.3f;
        e.life = 1.0f;
        e.sizeFactor = 1.0f;
        e.growth = 1.0f;
        e.intensity = 1.0f;

        if (currentParticleStyle == styleFireworks)
        {
            e.children = 3;
            if ((int) std::floor (10.0f * nextRandom()) == 0)
            {
                auto ring = e;
                ring.ring = true;
                ring.children = 0;
                ring.life = 0.7f;
                ring.growth = 5.0f;
                emit (ring);
            }
        }
        // Counted after the ring, so a ring that takes the last free place does not pass for
        // progress and the loop still ends.
        const auto before = particles.size();
        emit (e);
        if (particles.size() == before)
            return; // switched off, or no room left
    }
}

void ParticleLayer::clear()
{
    particles.clear();
    pendingBursts.clear();
    // Must come before lastBounds is reset. The mask is zeroed as well, so no later step would
    // know to erase these particles.
    if (! lastBounds.isEmpty())
        requestRepaint (lastBounds);
    lastBounds = {};
    std::fill (previousMask.begin(), previousMask.end(), (uint8_t) 0);
}

//==============================================================================
void ParticleLayer::step()
{
    repaints.clear();

    const double now = nowMs();
    float dt = 1.0f / 60.0f;
    // A clock that runs backwards gives a step of zero, so ages never go down. The very first step
    // has no earlier time and uses 1/60 s.
    if (lastStepMs.has_value())
        dt = (float) juce::jlimit (0.0, (double) maxStepSeconds, (now - *lastStepMs) / 1000.0);
    lastStepMs = now;
    time += dt;

    // Runs before the early return below, so key heat keeps spreading and fading while no particle
    // is alive.
    stepGlowField (dt);

    // A marked tile is reason enough to go on even with no particles left, since markTiles still
    // has to repaint it.
    const bool anythingToErase = std::any_of (previousMask.begin(), previousMask.end(), [] (uint8_t v) { return v != 0; });
    if (particles.empty() && ! anythingToErase)
        return;

    stepParticles (dt);
    // Bursts wait until the motion loop is over because they append to the array it walks. Their
    // children are marked in this step's tiles and move for the first time in the next.
    for (const auto& parent : pendingBursts)
        explodeBurst (parent);
    markTiles();
}

void ParticleLayer::stepParticles (float dt)
{
    pendingBursts.clear();
    const float bottom = (float) getHeight() + 40.0f;

    for (size_t i = 0; i < particles.size();)
    {
        auto& p = particles[i];
        p.age += dt;
        const bool ofAge = p.age >= p.life;
        if (ofAge || p.y > bottom || p.y < -200.0f)
        {
            // Copied before the slot is overwritten. Only a particle that reached the end of its
            // life bursts; one that left the layer goes quietly.
            if (ofAge && p.children > 0)
                pendingBursts.push_back (p);
            // The last particle fills the gap and i stays put, so the moved particle still gets
            // its own step. This makes removal cheap but does not keep the array's order.
            p = particles.back();
            particles.pop_back();
            continue;
        }

        if (p.motion == motionTravel)
        {
            // The life is above zero here, as a particle with none was removed above. The curve
            // eases in and out: a quarter of the life covers about 16% of the way, half covers
            // half. Line particles take neither branch and only age.
            const float s = juce::jlimit (0.0f, 1.0f, p.age / p.life);
            const float e = (3.0f - 2.0f * s) * s * s;
            p.x = p.startX + p.vx * e;
            p.y = p.startY + p.vy * e;
        }
        else if (p.motion == motionFree)
        {
            moveFree (p, dt);
        }
        ++i;
    }
}

void ParticleLayer::moveFree (Particle& p, float dt)
{
    // Exponential drag gives the same slowdown at any frame rate: with drag 2, one second leaves
    // 13.5% of the speed whether it is cut into 30 steps or 60.
    const float d = std::exp (-p.drag * dt);
    p.vx *= d;
    p.vy = p.vy * d + dt * p.gravity;

    if (p.flow > 0.0f)
    {
        // flowScale cannot be zero here: only spawnBurst sets a flow, and its scale is at least 4.
        // All particles share the layer's time, so neighbours swirl together, while the phase sets
        // them slightly apart.
        const float X = p.x / (4.2f * p.flowScale), Y = p.y / (4.2f * p.flowScale), T = time, ph = p.phase;
        const float a1 = 3.7f * (X + Y) + 1.9f * T, a2 = 3.1f * (X - Y) - 1.3f * T;
        const float a3 = 2.3f * X - 1.07f * T + 1.7f, a4 = 1.9f * Y + 0.71f * T + 0.15f * ph;
        const float a5 = X + 0.61f * T, a6 = 1.3f * Y - 0.83f * T;
        const float A = 3.7f * std::cos (a1) * std::cos (a2), B = 3.1f * std::sin (a1) * std::sin (a2);
        // fx and fy are the Y derivative and the negated X derivative of 0.6 sin(a3) sin(a4) +
        // sin(a5) cos(a6) + 0.3 sin(a1) cos(a2). The field therefore swirls without gathering
        // particles at any point. The factors belong together, such as 1.14 = 0.6 x 1.9 and 1.38 =
        // 0.6 x 2.3, so changing one alone breaks this.
        const float fx = 1.14f * std::sin (a3) * std::cos (a4) - 1.3f * std::sin (a5) * std::sin (a6) + 0.3f * (A + B);
        const float fy = -(1.38f * std::cos (a3) * std::sin (a4) + std::cos (a5) * std::cos (a6) + 0.3f * (A - B));
        const float k = p.flow * p.flowScale * 3.4f * dt;
        p.vx += k * fx;
        p.vy += k * fy;
    }

    // A sideways push that swings with a period of about two seconds; the random phase keeps the
    // particles of a burst from swaying in step.
    if (p.wobble != 0.0f)
        p.vx += std::sin (p.age * 3.1f + p.phase) * p.wobble * dt;
    p.x += p.vx * dt;
    p.y += p.vy * dt;
}

void ParticleLayer::explodeBurst (const Particle& parent)
{
    // The cap falls from the GPU's to the CPU's when the GPU fails, with more particles alive
    // than the new cap: there is no room then, never a negative count.
    const int n = juce::jmax (0, juce::jmin (parent.children, maxParticles() - (int) particles.size()));
    const juce::Colour pc (parent.colour);
    // Moves a channel about 23% of the way to white: 0 becomes 58, 128 becomes 157 and 255 stays.
    auto lighten = [] (juce::uint8 c) { return (juce::uint8) (255.0f - (255.0f - (float) c) * 0.7692308f); };
    const auto colour = juce::Colour (lighten (pc.getRed()), lighten (pc.getGreen()), lighten (pc.getBlue()), pc.getAlpha()).getARGB();

    for (int i = 0; i < n; ++i)
    {
        Particle c;
        // Each child gets its own equal sector and lands in the first 60% of it, so the shell
        // looks even but not regular. Three children fall in 0 to 72, 120 to 192 and 240 to 312
        // degrees.
        const float direction = ((float) i + 0.6f * nextRandom()) / (float) n * twoPi;
        const float speed = (5.0f + 7.0f * nextRandom()) * parent.size;
        // Children keep 30% of the parent's velocity, so the shell drifts on the way its parent
        // was going. Their own child count stays zero, so a burst does not set off another.
        c.vx = std::cos (direction) * speed + 0.3f * parent.vx;
        c.vy = std::sin (direction) * speed + 0.3f * parent.vy;
        c.x = parent.x;
        c.y = parent.y;
        c.life = 0.35f + 0.4f * nextRandom();
        c.size = 1.3f * parent.size;
        c.drag = 2.5f;
        c.gravity = 0.25f * parent.gravity;
        c.colour = colour;
        c.shape = spriteStar;
        c.phase = nextRandom() * twoPi;
        c.flowScale = 20.0f;
        c.intensity = 1.0f;
        particles.push_back (c);
    }
}

//==============================================================================
float particleExtent (const Particle& p)
{
    // The order of the tests matters because a particle can fit several: a single star reaches 1.3
    // times its size, not 1.8, and a spark counts as a spark whatever sprite it carries, unless
    // that is a ring.
    if (p.motion == motionTravel)
        return 9.0f * p.size;
    if (p.motion == motionLine)
        return 0.6f * p.length + 3.0f * p.size;
    if (p.single)
        return 1.3f * p.size;
    if (p.shape == spriteRing)
        return p.size * p.growth;
    if (p.spark)
        return 7.7f * p.size;
    if (p.shape == spriteStar)
        return 1.8f * p.size;
    return p.size;
}

float cpuParticleReach (const Particle& p)
{
    // The outer circle is 3.6 x size x the life curve's size factor across (the factor falls from
    // 1 at birth to a half at death: an old particle's tiles shrink with it); its stamp is rounded
    // to half a pixel, two pixels wider and placed to the nearest pixel.
    return 1.8f * juce::jmax (p.size, 0.0f) * particleSizeFactor (p.life > 0.0f ? p.age / p.life : 1.0f) + 3.0f;
}

void coverTiles (std::vector<uint8_t>& mask, int cols, int rows, int width, int height,
                 std::vector<juce::Rectangle<int>>& out, int tile)
{
    const juce::Rectangle<int> layer (0, 0, width, height);
    auto at = [&] (int c, int r) -> uint8_t& { return mask[(size_t) (r * cols + c)]; };

    for (int r = 0; r < rows; ++r)
    {
        for (int c = 0; c < cols;)
        {
            if (at (c, r) == 0)
            {
                ++c;
                continue;
            }
            int end = c;
            while (end < cols && at (end, r) != 0)
                ++end;
            // The run found in this row grows downwards only while every tile under it is set.
            // Rows 110, 110 and 010 with 16-pixel tiles give a 32 x 32 rectangle at (0, 0) and a
            // 16 x 16 one at (16, 32).
            int bottom = r + 1;
            while (bottom < rows)
            {
                bool full = true;
                for (int k = c; k < end && full; ++k)
                    full = at (k, bottom) != 0;
                if (! full)
                    break;
                ++bottom;
            }
            // Clearing the covered tiles keeps later rows from reporting them again, so the
            // rectangles do not overlap.
            for (int rr = r; rr < bottom; ++rr)
                for (int k = c; k < end; ++k)
                    at (k, rr) = 0;
            const juce::Rectangle<int> rect (c * tile, r * tile, (end - c) * tile, (bottom - r) * tile);
            out.push_back (rect.getIntersection (layer));
            c = end;
        }
    }
}

// Only areas that pass through here are listed in repaints; clear and stepGlowField call
// requestRepaint directly and leave the list alone.
void ParticleLayer::repaintArea (juce::Rectangle<int> area)
{
    if (area.isEmpty())
        return;
    repaints.push_back (area);
    requestRepaint (area);
}

void ParticleLayer::requestRepaint (juce::Rectangle<int> area)
{
    if (onRepaintArea)
        onRepaintArea (area);
    else
        repaint (area);
}

float ParticleLayer::particleReach (const Particle& p, bool gpu)
{
    // The GPU sprites glow far past their size; the CPU circles stop at their outer radius.
    if (gpu)
        return juce::jmax (particleExtent (p), 2.2f * p.size) + 22.0f;
    return cpuParticleReach (p);
}

void ParticleLayer::markTiles()
{
    const int w = getWidth(), h = getHeight();
    const bool gpu = gpuFxActive();
    const int tileSide = gpu ? tileSize : cpuTileSize;
    if (maskTile != tileSide)
    {
        // The drawing path changed (the GPU failed): what the old masks knew to erase is
        // repainted at once, and the new grid starts empty.
        if (maskTile != 0 && ! lastBounds.isEmpty())
            repaintArea (lastBounds.getUnion (particleBounds()));
        maskTile = tileSide;
        previousMask.clear();
    }
    // Rounded up so that a partly filled tile at the right or bottom edge counts: a width of 100
    // with 16-pixel tiles makes 7 columns.
    const int cols = (w + tileSide - 1) / tileSide, rows = (h + tileSide - 1) / tileSide;
    if (cols <= 0 || rows <= 0)
        return;

    const size_t tiles = (size_t) cols * (size_t) rows;
    if (previousMask.size() != tiles)
        previousMask.assign (tiles, 0);
    currentMask.assign (tiles, 0);

    for (const auto& p : particles)
    {
        const float e = particleReach (p, gpu);
        // Clamping keeps the mask index in range for particles outside the layer; they mark the
        // nearest border tile instead.
        auto tile = [tileSide] (float v, int count) { return juce::jlimit (0, count - 1, (int) std::floor (v / (float) tileSide)); };
        const int c0 = tile (p.x - e, cols), c1 = tile (p.x + e, cols);
        const int r0 = tile (p.y - e, rows), r1 = tile (p.y + e, rows);
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c)
                currentMask[(size_t) (r * cols + c)] = 1;
    }

    // Current tiles must be painted and previous ones erased, so both go into a third mask.
    // coverTiles empties the mask it is given, and the current one is still needed for the next
    // step.
    unionMask.resize (tiles);
    for (size_t i = 0; i < tiles; ++i)
        unionMask[i] = (uint8_t) (currentMask[i] | previousMask[i]);

    rectScratch.clear();
    coverTiles (unionMask, cols, rows, w, h, rectScratch, tileSide);
    joinNearbyRectangles (rectScratch, repaintJoinSlack);
    for (const auto& r : rectScratch)
        repaintArea (r);

    // This step's tiles become the ones the next step erases; the other buffer is refilled from
    // zero before it is used again.
    std::swap (currentMask, previousMask);
    lastBounds = particleBounds();
}

void ParticleLayer::markSpawned (size_t firstNew)
{
    // Particles emitted between steps are painted in this frame wherever the window repaints:
    // on the CPU path their circles are repainted now and marked for erasing at the next step,
    // so no part of them is left behind once they move. (The GPU path draws only inside the
    // last step's tiles.)
    if (gpuFxActive())
        return;
    const int w = getWidth(), h = getHeight();
    const int cols = (w + cpuTileSize - 1) / cpuTileSize, rows = (h + cpuTileSize - 1) / cpuTileSize;
    if (cols <= 0 || rows <= 0)
        return;
    if (maskTile == 0)
        maskTile = cpuTileSize; // before the first step
    if (maskTile == cpuTileSize && previousMask.size() != (size_t) cols * (size_t) rows)
        previousMask.assign ((size_t) cols * (size_t) rows, 0);
    // After a switch from the GPU's grid the next step repaints the last bounds, these included.
    const bool gridReady = maskTile == cpuTileSize;
    auto tile = [] (float v, int count) { return juce::jlimit (0, count - 1, (int) std::floor (v / (float) cpuTileSize)); };
    for (size_t i = firstNew; i < particles.size(); ++i)
    {
        const auto& p = particles[i];
        const float e = cpuParticleReach (p);
        const int c0 = tile (p.x - e, cols), c1 = tile (p.x + e, cols);
        const int r0 = tile (p.y - e, rows), r1 = tile (p.y + e, rows);
        // The marks go into previousMask because markTiles rebuilds currentMask from nothing,
        // while it treats previousMask as the list of places to erase.
        if (gridReady)
            for (int r = r0; r <= r1; ++r)
                for (int c = c0; c <= c1; ++c)
                    previousMask[(size_t) (r * cols + c)] = 1;
        // The last tile's index plus one gives the far edge: columns 2 to 3 span pixels 32 to 64.
        const auto box = juce::Rectangle<int>::leftTopRightBottom (c0 * cpuTileSize, r0 * cpuTileSize, (c1 + 1) * cpuTileSize,
                                                                   (r1 + 1) * cpuTileSize);
        repaintArea (box.getIntersection (getLocalBounds()));
    }
    lastBounds = lastBounds.getUnion (particleBounds());
}

juce::Rectangle<int> ParticleLayer::particleBounds() const
{
    if (particles.empty())
        return {};
    // The box starts inside out, so the first particle sets all four edges.
    float x0 = std::numeric_limits<float>::max(), y0 = x0;
    float x1 = -x0, y1 = -x0;
    const bool cpu = ! gpuFxActive();
    for (const auto& p : particles)
    {
        // The CPU circles of a large dot reach past its extent.
        const float e = cpu ? juce::jmax (particleExtent (p), cpuParticleReach (p)) : particleExtent (p);
        x0 = juce::jmin (x0, p.x - e);
        y0 = juce::jmin (y0, p.y - e);
        x1 = juce::jmax (x1, p.x + e);
        y1 = juce::jmax (y1, p.y + e);
    }
    x0 -= 22.0f;
    y0 -= 22.0f;
    x1 = juce::jmax (x0, x1 + 22.0f);
    y1 = juce::jmax (y0, y1 + 22.0f);
    const auto box = juce::Rectangle<float>::leftTopRightBottom (x0, y0, x1, y1).getSmallestIntegerContainer();
    // When every particle is outside the layer this is empty, which clear and markTiles take as
    // nothing to erase.
    return box.getIntersection (getLocalBounds());
}
} // namespace Fx

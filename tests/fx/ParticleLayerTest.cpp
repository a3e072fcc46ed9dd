// The particle layer's simulation: time steps, the switch, spawning, the cap, shells, the
// dirty tiles, the key-glow field and the load test. No GPU device here: the CPU cap of 700.

#include "fx/FakeGpuFxDevice.h"
#include "fx/ParticleLayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace
{
using Fx::Particle;

/** A layer of 640 x 384 (10 x 6 tiles) on a clock the test moves, seeded, switch on. */
class ParticleLayerTest : public ::testing::Test
{
protected:
    // The switch and the style are globals shared by all tests in the process, so both are set
    // before each test. Time comes from nowMs alone and the random numbers from a fixed seed, so a
    // run can be repeated exactly.
    void SetUp() override
    {
        Fx::particlesEnabled = true;
        Fx::setCurrentParticleStyle (0);
        layer.setBounds (0, 0, 640, 384);
        layer.clock = [this] { return nowMs; };
        layer.seed (1234);
    }
    // The globals outlive the fixture: without this, a test that picks Fireworks or leaves the
    // switch on would change whatever runs next.
    void TearDown() override
    {
        Fx::particlesEnabled = false;
        Fx::setCurrentParticleStyle (0);
    }

    // Moves the clock first, so the step sees `ms` as the time since the one before. On a layer
    // that has not stepped yet the amount does not matter: its first step counts as a sixtieth of
    // a second.
    void stepAfter (double ms)
    {
        nowMs += ms;
        layer.step();
    }

    // The base emitter that tests vary. Its alpha of 0x80 lets the ring test see the alpha change
    // to 255, and its size of 10 is above the minimum of 4. Streams pass a count of 0 and set
    // `rate` instead.
    static ParticleEmitter burst (int count)
    {
        ParticleEmitter e;
        e.x = 320.0f;
        e.y = 200.0f;
        e.colour = 0x80FF8040;
        e.size = 10.0f;
        e.angle = -juce::MathConstants<float>::halfPi;
        e.spread = 0.5f;
        e.count = count;
        e.speed = 1.0f;
        e.gravity = 0.2f;
        e.life = 1.0f;
        e.sizeFactor = 1.0f;
        e.growth = 1.0f;
        return e;
    }

    /** A motionless particle that lives `life` seconds (a line of no length). */
    static Particle still (float x, float y, float life, float size = 2.0f)
    {
        Particle p;
        p.x = x;
        p.y = y;
        p.life = life;
        p.size = size;
        p.motion = Fx::motionLine;
        return p;
    }

    Fx::ParticleLayer layer;
    // Starts far from zero on purpose: a first step measured from zero would be cut to 50 ms
    // instead of being a sixtieth.
    double nowMs = 5000.0;
};

TEST_F (ParticleLayerTest, TheFirstStepIsASixtiethAndAStallAdvancesAtMostFiftyMilliseconds)
{
    // Pushed straight into the layer's list, which bypasses emit with its switch and cap. The life
    // of 100 s keeps the particle alive through all the steps below.
    layer.liveParticlesForTesting().push_back (still (100, 100, 100.0f));
    const auto age = [this] { return layer.liveParticles().front().age; };

    layer.step();
    EXPECT_FLOAT_EQ (age(), 1.0f / 60.0f);
    stepAfter (20.0);
    EXPECT_NEAR (age(), 1.0f / 60.0f + 0.02f, 1.0e-6f);
    // Of these 1000 ms only 50 count, so the age becomes 1/60 + 0.02 + 0.05, about 0.087 s.
    stepAfter (1000.0); // the message thread stalled
    EXPECT_NEAR (age(), 1.0f / 60.0f + 0.07f, 1.0e-6f);
    stepAfter (-500.0); // a clock that went back moves nothing
    EXPECT_NEAR (age(), 1.0f / 60.0f + 0.07f, 1.0e-6f);
    // The layer's own time is the sum of the same limited steps, so it stays level with the age of
    // a particle present from the start.
    EXPECT_NEAR (layer.layerTime(), 1.0f / 60.0f + 0.07f, 1.0e-6f);
}

TEST_F (ParticleLayerTest, WithTheSwitchOffNothingIsEmitted)
{
    Fx::particlesEnabled = false;
    layer.emit (burst (20));
    // A rate of 100 per second over half a second would add 50 particles if the switch were on.
    layer.emitAtRate ([] { auto e = burst (0); e.rate = 100.0f; return e; }(), 0.5f);
    layer.emitStress (300, {});
    KeyGlowRequest glow;
    glow.width = 300.0f;
    glow.y = 300.0f;
    layer.setGlowSources ({ glow });
    layer.emitAmbient (1.0f);
    EXPECT_TRUE (layer.liveParticles().empty());

    // The image starts out clear, so a pixel with alpha above zero can only come from the layer's
    // painting.
    juce::Image image (juce::Image::ARGB, 640, 384, true);
    {
        juce::Graphics g (image);
        layer.paintEntireComponent (g, false);
    }
    bool anyInk = false;
    // Samples every fourth pixel each way, 160 x 96 of them, and stops at the first ink found.
    for (int y = 0; y < 384 && ! anyInk; y += 4)
        for (int x = 0; x < 640 && ! anyInk; x += 4)
            anyInk = image.getPixelAt (x, y).getAlpha() != 0;
    EXPECT_FALSE (anyInk);
}

TEST_F (ParticleLayerTest, CountAndRingDecideWhatOneEmitAdds)
{
    // A ring is a single particle whatever the count: 0 and 5 both add one. Without a ring the
    // count decides, and a negative one adds nothing.
    struct Case
    {
        int count;
        bool ring;
        size_t added;
    };
    const Case cases[] = { { 0, false, 0 }, { 0, true, 1 }, { 5, true, 1 }, { -3, false, 0 }, { 5, false, 5 } };
    for (const auto& c : cases)
    {
        // Cleared for each case, so the size of the list is exactly what this one emit added.
        layer.clear();
        auto e = burst (c.count);
        e.ring = c.ring;
        e.growth = 0.5f;
        layer.emit (e);
        ASSERT_EQ (layer.liveParticles().size(), c.added) << c.count << " " << c.ring;
        if (c.ring)
        {
            const auto& p = layer.liveParticles().front();
            EXPECT_EQ (p.shape, spriteRing);
            EXPECT_FLOAT_EQ (p.size, 10.0f);
            EXPECT_FLOAT_EQ (p.growth, 1.0f) << "growth is at least 1";
            EXPECT_EQ (p.colour, 0xFFFF8040u) << "alpha stored as 255";
        }
    }
}

TEST_F (ParticleLayerTest, ASizeBelowFourActsAsFour)
{
    auto small = burst (6);
    small.size = 2.0f;
    auto four = small;
    four.size = 4.0f;

    // The same seed before both emits makes them draw the same random numbers, so a difference
    // between the lists could only come from the size.
    layer.seed (99);
    layer.emit (small);
    // Has to be a copy: the list is cleared and refilled below, and a reference would compare the
    // second burst with itself.
    const auto a = layer.liveParticles();
    layer.clear();
    layer.seed (99);
    layer.emit (four);
    const auto& b = layer.liveParticles();
    ASSERT_EQ (a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
    {
        EXPECT_FLOAT_EQ (a[i].size, b[i].size);
        EXPECT_FLOAT_EQ (a[i].vy, b[i].vy);
        // Gravity grows with the size after the minimum is applied: 4 x 32 x 0.2 = 25.6, where an
        // unraised size of 2 would give 12.8.
        EXPECT_FLOAT_EQ (a[i].gravity, 4.0f * 32.0f * 0.2f);
        EXPECT_FLOAT_EQ (a[i].flowScale, 4.0f);
    }
}

TEST_F (ParticleLayerTest, ShellsBurstIntoStarsOnlyWhenTheyDieOfAgeAndOnlyIntoTheRoomLeft)
{
    // Positions 41 below and 201 above the layer remove a shell with most of its 10 s left, so it
    // leaves no stars. The life of 0.01 s is shorter than one step, so those shells die of age.
    // The dead shell's own place counts as free: 700 - 698 leaves room for 2 of its 3 stars.
    struct Case
    {
        const char* name;
        float y;     // where the shell is
        float life;
        int others;  // particles alive besides it
        size_t children;
    };
    const Case cases[] = {
        { "dies of age", 200.0f, 0.01f, 0, 3 },
        { "falls below the layer", 384.0f + 41.0f, 10.0f, 0, 0 },
        { "rises far above it", -201.0f, 10.0f, 0, 0 },
        { "698 others leave room for 2", 200.0f, 0.01f, 698, 2 },
        { "700 others leave none", 200.0f, 0.01f, 700, 0 },
    };
    for (const auto& c : cases)
    {
        auto& live = layer.liveParticlesForTesting();
        live.clear();
        for (int i = 0; i < c.others; ++i)
            live.push_back (still (10.0f, 10.0f, 100.0f));
        Particle shell;
        shell.x = 300.0f;
        shell.y = c.y;
        // Moving sideways, so that a star at exactly x = 300 shows that the shell did not move in
        // the step in which it died.
        shell.vx = 10.0f;
        shell.life = c.life;
        shell.size = 3.0f;
        shell.gravity = 40.0f;
        shell.children = 3;
        shell.colour = 0xFF000000 | (100u << 16) | (230u << 8) | 0u;
        live.push_back (shell);

        stepAfter (16.0);
        // The others live for 100 s and survive the step, so the subtraction cannot go below zero.
        // A shell that failed to die would be counted here too.
        const auto stars = layer.liveParticles().size() - (size_t) c.others;
        ASSERT_EQ (stars, c.children) << c.name;
        if (stars > 0)
        {
            // Stars are added at the end of the list, after the others, so the last particle is
            // one of them.
            const auto& star = layer.liveParticles().back();
            EXPECT_EQ (star.shape, spriteStar);
            EXPECT_EQ (star.children, 0);
            // The star's size is 1.3 times the shell's 3, and its gravity a quarter of the shell's
            // 40.
            EXPECT_FLOAT_EQ (star.size, 3.9f);
            EXPECT_FLOAT_EQ (star.gravity, 10.0f);
            EXPECT_EQ (juce::Colour (star.colour).getRed(), 135) << "255 - 155 / 1.3, truncated";
            EXPECT_EQ (juce::Colour (star.colour).getGreen(), 235);
            EXPECT_EQ (juce::Colour (star.colour).getBlue(), 58);
            EXPECT_FLOAT_EQ (star.x, 300.0f) << "born where the shell died, moving next step";
        }
    }
}

TEST_F (ParticleLayerTest, TheTilesAreRepaintedOnceMoreAfterTheLastParticleDies)
{
    ScopedFakeGpuFxDevice device; // the GPU sprites' 64-pixel tiles
    // With a half-size of 26 it reaches from 70 to 122 and stays inside the tile from 64 to 128.
    // Its life of 0.03 s outlasts the first step of 0.017 s but not the 0.037 s reached after the
    // second.
    layer.liveParticlesForTesting().push_back (still (96.0f, 96.0f, 0.03f));
    layer.step();
    EXPECT_EQ (layer.lastRepaints(), (std::vector<juce::Rectangle<int>> { { 64, 64, 64, 64 } })) << "alive";
    stepAfter (20.0); // it dies now
    EXPECT_TRUE (layer.liveParticles().empty());
    EXPECT_EQ (layer.lastRepaints(), (std::vector<juce::Rectangle<int>> { { 64, 64, 64, 64 } })) << "its tile is erased";
    EXPECT_TRUE (layer.lastParticleBounds().isEmpty());
    stepAfter (20.0);
    EXPECT_TRUE (layer.lastRepaints().empty()) << "nothing left to erase";
}

TEST_F (ParticleLayerTest, TilesAreCoveredGreedilyByRectangles)
{
    // Worked example: a particle at 130 reaches from 104 to 156 and crosses the tile edge at 128
    // both ways, hence four tiles. In the longer-run case the upper run of two tiles extends down
    // over the same two columns, and the third tile of the lower row becomes a rectangle of its
    // own.
    struct Case
    {
        const char* name;
        std::vector<juce::Point<float>> at; // motionless particles of size 2 (half-size 26)
        std::vector<juce::Rectangle<int>> expected;
    };
    const Case cases[] = {
        { "one in a tile's middle", { { 96, 96 } }, { { 64, 64, 64, 64 } } },
        { "near a corner it touches four tiles", { { 130, 130 } }, { { 64, 64, 128, 128 } } },
        { "a run then a run below that is longer",
          { { 96, 32 }, { 160, 32 }, { 96, 96 }, { 160, 96 }, { 224, 96 } },
          { { 64, 0, 128, 128 }, { 192, 64, 64, 64 } } },
        { "two apart in one row", { { 32, 32 }, { 288, 32 } }, { { 0, 0, 64, 64 }, { 256, 0, 64, 64 } } },
        { "the last column is clipped to the layer", { { 630, 370 } }, { { 576, 320, 64, 64 } } },
    };
    ScopedFakeGpuFxDevice device; // the GPU sprites' 64-pixel tiles
    for (const auto& c : cases)
    {
        // A new layer for each case, because a step also repaints the tiles of the step before,
        // which would mix the cases.
        Fx::ParticleLayer fresh;
        fresh.setBounds (0, 0, 630, 380);
        for (auto point : c.at)
            fresh.liveParticlesForTesting().push_back (still (point.x, point.y, 100.0f));
        fresh.step();
        auto expected = c.expected;
        // The layer is no multiple of 64, so tiles at its right and bottom edges are cut: { 576,
        // 320, 64, 64 } becomes 54 x 60.
        for (auto& r : expected)
            r = r.getIntersection ({ 0, 0, 630, 380 });
        EXPECT_EQ (fresh.lastRepaints(), expected) << c.name;
    }

    // Straight on a mask: a run extends down only while the row below has all of it set.
    std::vector<uint8_t> mask { 1, 1, 0,
                                1, 1, 1,
                                0, 1, 1 };
    std::vector<juce::Rectangle<int>> out;
    // The first run covers two columns and two rows, and stops there because the third row lacks
    // its first tile. The last column then runs from 64 to the bottom at 150, 86 high, and the
    // tile left over gets the remaining 22 pixels.
    Fx::coverTiles (mask, 3, 3, 192, 150, out);
    EXPECT_EQ (out, (std::vector<juce::Rectangle<int>> { { 0, 0, 128, 128 }, { 128, 64, 64, 86 }, { 64, 128, 64, 22 } }));
    // Tiles are cleared as they are covered, so the mask is used up by the call and must be filled
    // again before the next one.
    EXPECT_TRUE (std::all_of (mask.begin(), mask.end(), [] (uint8_t v) { return v == 0; }));
}

TEST_F (ParticleLayerTest, AZeroSizedLayerMarksNoTiles)
{
    // Never given bounds, so it is 0 x 0. The step must still keep the particle while it has no
    // tile to mark.
    Fx::ParticleLayer empty;
    empty.liveParticlesForTesting().push_back (still (10.0f, 10.0f, 100.0f));
    empty.step();
    EXPECT_TRUE (empty.lastRepaints().empty());
    EXPECT_EQ (empty.liveParticles().size(), 1u);
}

TEST_F (ParticleLayerTest, TheExtentFollowsTheKindInOrder)
{
    // Size, growth and length are the same for all cases, so the differences in extent come from
    // the kind alone.
    auto make = [] (auto change)
    {
        Particle p;
        p.size = 2.0f;
        p.growth = 3.0f;
        p.length = 50.0f;
        change (p);
        return p;
    };
    struct Case
    {
        const char* name;
        Particle p;
        float extent;
    };
    // Cases with two traits set fix the order of the checks: travel wins over single, single over
    // ring, ring over spark and spark over star. A single ring is thus 2.6, not the 6 of a plain
    // ring.
    const Case cases[] = {
        { "travel", make ([] (Particle& p) { p.motion = Fx::motionTravel; p.single = true; }), 18.0f },
        { "line", make ([] (Particle& p) { p.motion = Fx::motionLine; }), 36.0f },
        { "single", make ([] (Particle& p) { p.single = true; p.shape = spriteRing; }), 2.6f },
        { "ring", make ([] (Particle& p) { p.shape = spriteRing; p.spark = true; }), 6.0f },
        { "spark", make ([] (Particle& p) { p.spark = true; p.shape = spriteStar; }), 15.4f },
        { "star", make ([] (Particle& p) { p.shape = spriteStar; }), 3.6f },
        { "dot", make ([] (Particle&) {}), 2.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (Fx::particleExtent (c.p), c.extent, 1.0e-5f) << c.name;
}

TEST_F (ParticleLayerTest, AReleasedKeysGlowDecaysAndSpreads)
{
    KeyGlowRequest request;
    request.x = 100.0f;
    request.y = 300.0f;
    request.width = 200.0f;
    request.height = 20.0f;
    request.keys.push_back ({ 150.0f, 20.0f, 0xFFFF0000u, 61 });
    layer.setGlowSources ({ request });
    for (int i = 0; i < 5; ++i)
        stepAfter (1000.0 / 60.0);
    ASSERT_EQ (layer.glowSources().size(), 1u);
    const auto& source = layer.glowSources().front();
    ASSERT_EQ (source.heat.size(), 101u) << "one column per 2 px, plus one";
    ASSERT_EQ (source.flames.size(), 1u);
    // Starting from 0.0 rather than 0 makes accumulate add in double; an int start would truncate
    // after each addition.
    const auto sum = [] (const std::vector<float>& v) { return std::accumulate (v.begin(), v.end(), 0.0); };
    const double lit = sum (source.heat);
    EXPECT_GT (lit, 0.0);
    EXPECT_NEAR (sum (source.red), lit, lit * 1.0e-4) << "a red key deposits red";
    EXPECT_NEAR (sum (source.green), 0.0, 1.0e-9);
    const float peakBefore = *std::max_element (source.heat.begin(), source.heat.end());

    request.keys.clear(); // released: the flame stops depositing
    // The request itself stays, only without keys, so the field lives on and cools: exp (-0.02 /
    // 0.6) leaves about 96.7 % of the heat after this step.
    layer.setGlowSources ({ request });
    stepAfter (20.0);
    EXPECT_TRUE (layer.glowSources().front().flames.empty());
    EXPECT_NEAR (sum (layer.glowSources().front().heat), lit * std::exp (-0.02 / 0.6), lit * 1.0e-4)
        << "diffusion keeps the heat, decay takes exp(-dt/0.6)";
    EXPECT_LT (*std::max_element (layer.glowSources().front().heat.begin(), layer.glowSources().front().heat.end()), peakBefore);

    layer.setGlowSources ({});
    stepAfter (20.0);
    EXPECT_TRUE (layer.glowSources().empty()) << "dropped from the requests: removed by the next step";
}

TEST_F (ParticleLayerTest, TheLoadTestEmitsBatchesOfTwentyUpToTheCap)
{
    struct Case
    {
        // The number asked for. 2000 gives a budget of 100, spent in five batches of 20, while 100
        // and 30 are raised to the minimum budget of 20, one batch. Zero and negative targets emit
        // nothing in spite of that minimum.
        int target;
        size_t alive;
    };
    // Batches = max(N / 20, 20) as a budget falling by 20 per batch; never past the cap of 700.
    const Case cases[] = { { 100, 20 }, { 30, 20 }, { 2000, 100 }, { std::numeric_limits<int>::max(), 700 }, { 0, 0 }, { -5, 0 } };
    for (const auto& c : cases)
    {
        layer.clear();
        layer.emitStress (c.target, { 0, 256, 640, 128 });
        EXPECT_EQ (layer.liveParticles().size(), c.alive) << c.target;
        for (const auto& p : layer.liveParticles())
        {
            // No step has run since the emit, so these are the places of birth, which must lie
            // inside the given area.
            ASSERT_GE (p.y, 256.0f);
            ASSERT_LT (p.y, 384.0f);
        }
    }

    layer.clear();
    layer.emitStress (std::numeric_limits<int>::max(), {});
    float lowest = 1.0e9f, highest = -1.0e9f;
    for (const auto& p : layer.liveParticles())
    {
        lowest = juce::jmin (lowest, p.y);
        highest = juce::jmax (highest, p.y);
    }
    EXPECT_LT (lowest, 100.0f) << "an empty area means the whole layer";
    EXPECT_GT (highest, 284.0f);

    // Fireworks: every batch is a shell of three children, and about one in ten brings a ring.
    Fx::setCurrentParticleStyle (Fx::styleFireworks);
    int rings = 0, shells = 0;
    // One round fills the cap with 700 / 20 = 35 batches, too few to judge a chance of one in ten,
    // so the counts are added up over 20 rounds.
    for (int round = 0; round < 20; ++round)
    {
        layer.clear();
        layer.emitStress (std::numeric_limits<int>::max(), {});
        for (const auto& p : layer.liveParticles())
        {
            rings += p.shape == spriteRing ? 1 : 0;
            shells += p.children == 3 ? 1 : 0;
            if (p.shape != spriteRing)
            {
                ASSERT_TRUE (p.spark) << "Fireworks turns plain dot bursts into sparks";
            }
        }
    }
    EXPECT_GT (shells, 20 * 600);
    // 700 batches should bring about 70 rings; the bounds are a third and three times that, 23 and
    // 210, wide enough for chance.
    EXPECT_GT (rings, 35 * 20 / 10 / 3);
    EXPECT_LT (rings, 35 * 20 / 10 * 3);
}

TEST_F (ParticleLayerTest, ARateEmitsItsWholePartPlusOneByChance)
{
    auto stream = burst (0);
    stream.rate = 30.0f;
    // The product of rate and time decides: 30 x 0.1 is 3 with no fraction, so exactly 3, while 25
    // x 0.1 is 2.5 and gives 2 or, by chance, 3. A rate or time of zero and a negative rate give
    // none.
    struct Case
    {
        float rate, dt;
        size_t low, high;
    };
    const Case cases[] = { { 30, 0.1f, 3, 3 }, { 30, 0, 0, 0 }, { 0, 0.1f, 0, 0 }, { -4, 0.1f, 0, 0 }, { 25, 0.1f, 2, 3 } };
    for (const auto& c : cases)
    {
        layer.clear();
        stream.rate = c.rate;
        layer.emitAtRate (stream, c.dt);
        EXPECT_GE (layer.liveParticles().size(), c.low) << c.rate << " " << c.dt;
        EXPECT_LE (layer.liveParticles().size(), c.high) << c.rate << " " << c.dt;
    }

    stream.rate = 30.0f;
    size_t total = 0;
    for (int i = 0; i < 2000; ++i)
    {
        // Without this the expected 1000 particles would run into the cap of 700 and pull the
        // average down.
        layer.clear();
        layer.emitAtRate (stream, 1.0f / 60.0f);
        total += layer.liveParticles().size();
    }
    // Half a particle is due per call. The average of 2000 calls scatters by about 0.011, so 0.05
    // leaves ample room.
    EXPECT_NEAR ((double) total / 2000.0, 0.5, 0.05);
}

TEST_F (ParticleLayerTest, ThePreferenceSwitchesParticlesAndOffClearsTheLayer)
{
    // SetUp switched it on; off here, so that the call below has something to change.
    Fx::particlesEnabled = false;
    layer.followPreference (true);
    EXPECT_TRUE (Fx::particlesEnabled);
    layer.emit (burst (10));
    layer.step();
    ASSERT_EQ (layer.liveParticles().size(), 10u);

    Fx::particlesEnabled = true; // a developer switch may hold it on: an unchanged preference leaves it
    layer.followPreference (true);
    EXPECT_EQ (layer.liveParticles().size(), 10u);

    layer.followPreference (false);
    EXPECT_FALSE (Fx::particlesEnabled);
    EXPECT_TRUE (layer.liveParticles().empty());
    stepAfter (16.0);
    EXPECT_TRUE (layer.lastRepaints().empty()) << "the clear erased the particles itself: nothing left for the step";
}
} // namespace

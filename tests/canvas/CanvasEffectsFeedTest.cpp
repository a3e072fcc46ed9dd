/*
 * Checks how the canvas turns notes and time into particle and glow effects. The first three tests
 * call free functions with plain values: parsing the developer switches, the demo's note loop, and
 * the number of particles a streaming emitter fires. The remaining tests share a fixture with a
 * canvas, recording widgets and a hand-driven clock, feed it snapshots or ticks, and then read
 * what the widgets recorded and what reached the particle layer. Time moves only when a test
 * changes nowMs, so elapsed time is exact. The particle switch and style are globals, which the
 * fixture sets before each of its tests and resets afterwards.
 */
#include "LayoutStoreTestSupport.h"
#include "RecordingWidget.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace harmolux::test;

namespace
{
TEST (EffectsSwitches, TheEnvironmentIsReadLeniently)
{
    struct Case
    {
        std::map<juce::String, juce::String> env;
        EffectsSwitches expected;
    };
    // The expected values are the stress count, bottom third, demo and demo style, in that order.
    // A count that is not a number or is negative becomes 0, the area word is case-sensitive, and
    // only "1" starts the demo, so "true" leaves it off. A style that is not a number becomes 0,
    // while -1 means that no style was asked for.
    const Case cases[] = {
        { {}, { 0, false, false, -1 } },
        { { { "HARMOLUX_FX_STRESS", "500" }, { "HARMOLUX_FX_STRESS_AREA", "bottom" } }, { 500, true, false, -1 } },
        { { { "HARMOLUX_FX_STRESS", "abc" }, { "HARMOLUX_FX_STRESS_AREA", "Bottom" } }, { 0, false, false, -1 } },
        { { { "HARMOLUX_FX_STRESS", "-20" } }, { 0, false, false, -1 } },
        { { { "HARMOLUX_FX_DEMO", "1" }, { "HARMOLUX_FX_STYLE", "" } }, { 0, false, true, -1 } },
        { { { "HARMOLUX_FX_DEMO", "true" }, { "HARMOLUX_FX_STYLE", "7" } }, { 0, false, false, 7 } },
        { { { "HARMOLUX_FX_STYLE", "x" } }, { 0, false, false, 0 } },
    };
    for (const auto& c : cases)
    {
        // The reader takes its lookup as a function, so each case supplies its own map and the
        // process environment stays untouched. A name missing from the map is answered with an
        // empty string.
        const auto s = readEffectsSwitches ([&c] (const char* name)
        {
            const auto found = c.env.find (name);
            return found != c.env.end() ? found->second : juce::String();
        });
        EXPECT_EQ (s.stressParticleCount, c.expected.stressParticleCount);
        EXPECT_EQ (s.stressBottomThird, c.expected.stressBottomThird);
        EXPECT_EQ (s.demo, c.expected.demo);
        EXPECT_EQ (s.demoStyle, c.expected.demoStyle);
    }

    // The area is as wide as the canvas, and its height is a third rounded down. For a height of
    // 601 that gives 200, so the top lies at 601 - 200 = 401 and the spare row goes to the part
    // above.
    EXPECT_EQ (stressArea (1000, 600, true), juce::Rectangle<int> (0, 400, 1000, 200));
    EXPECT_EQ (stressArea (1000, 601, true), juce::Rectangle<int> (0, 401, 1000, 200)) << "H/3 by integer division";
    EXPECT_EQ (stressArea (1000, 600, false), juce::Rectangle<int> (0, 0, 1000, 600));
}

TEST (EffectsDemo, TheNoteSequenceOverItsLoop)
{
    using V = std::vector<int>;
    struct Case
    {
        double t;
        V notes;
    };
    // The loop lasts 9.6 s: 9.7 is 0.1 s into the second round and gives the first chord again,
    // and 9.6 * 3 + 6.5 gives the same note as 6.5. The times 1.3, 6.3 and 6.56 fall into rests,
    // the last of them between two arpeggio notes.
    const Case cases[] = {
        { 0.0, { 48, 60, 64, 67 } },  { 1.0, { 48, 60, 64, 67 } }, { 1.3, {} },
        { 1.7, { 45, 57, 60, 64 } },  { 3.3, { 41, 57, 60, 65 } }, { 5.0, { 43, 59, 62, 67 } },
        { 6.3, {} },                  { 6.5, { 60 } },             { 6.61, { 64 } },
        { 6.56, {} },                 { 7.85, { 79 } },            { 7.7, { 84 } },
        { 8.0, { 36, 72 } },          { 8.5, { 36, 72 } },         { 9.7, { 48, 60, 64, 67 } },
        { 9.6 * 3 + 6.5, { 60 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (demoNotesAt (c.t), c.notes) << "t = " << c.t;

    // The notes go in unsorted to show that the snapshot sorts them. 45 and 57 are both pitch
    // class 9, which is listed once, then 60 gives 0 and 64 gives 4. The root is the pitch class
    // of the lowest note, 45.
    const auto s = makeDemoSnapshot ({ 64, 45, 57, 60 });
    EXPECT_EQ (s.notes, (V { 45, 57, 60, 64 }));
    EXPECT_EQ (s.heldNotes, s.notes);
    EXPECT_EQ (s.pitchClasses, (V { 9, 0, 4 })) << "in note order, no repeats";
    EXPECT_EQ (s.root, 9);
    EXPECT_TRUE (s.trackNotes.empty());
    EXPECT_FALSE (s.holding);
    // Without notes there is no lowest one to take a root from, and -1 stands for no root.
    EXPECT_EQ (makeDemoSnapshot ({}).root, -1);
}

TEST (EffectsFeed, AStreamingEmitterFiresByItsRate)
{
    // The arguments are the rate per second, the elapsed seconds and a random draw. Rate times
    // time gives a whole part that always fires, and the fraction left over is the chance of one
    // more.
    EXPECT_EQ (streamingEmitCount (30.0f, 0.0, 0.0f), 0) << "dt 0";
    EXPECT_EQ (streamingEmitCount (30.0f, 0.1, 0.99f), 3);
    EXPECT_EQ (streamingEmitCount (30.0f, 0.1, 0.0f), 3) << "no fraction left: no extra one";
    // 30 per second over 1/60 s is 0.5 particles, so a draw of 0.49 lies below the fraction and
    // fires one, while 0.51 does not.
    EXPECT_EQ (streamingEmitCount (30.0f, 1.0 / 60.0, 0.49f), 1);
    EXPECT_EQ (streamingEmitCount (30.0f, 1.0 / 60.0, 0.51f), 0);
    // A negative or infinite rate yields no particles; an infinite product could not be converted
    // to an int count.
    EXPECT_EQ (streamingEmitCount (-5.0f, 0.1, 0.0f), 0);
    EXPECT_EQ (streamingEmitCount (std::numeric_limits<float>::infinity(), 0.1, 0.0f), 0);

    Fx::ParticleLayer layer;
    // The fixed seed makes the 20000 draws the same on every run, so the check of the mean cannot
    // fail by chance.
    layer.seed (42);
    double sum = 0.0;
    for (int i = 0; i < 20000; ++i)
    {
        const float u = layer.nextRandom();
        ASSERT_GE (u, 0.0f);
        // The draw has to stay below 1, the range that the comparison with a fraction relies on.
        ASSERT_LE (u, 0.9999999f);
        sum += u;
    }
    EXPECT_NEAR (sum / 20000.0, 0.5, 0.02);

    // A seeded layer repeats its sequence; the program's layers are seeded randomly.
    Fx::ParticleLayer a, b, c;
    a.seed (7);
    b.seed (7);
    c.seed (8);
    bool cDiffers = false;
    for (int i = 0; i < 16; ++i)
    {
        const float u = a.nextRandom();
        EXPECT_EQ (u, b.nextRandom());
        // One differing draw among the sixteen is enough, since two seeds may agree on single
        // values.
        cDiffers = cDiffers || u != c.nextRandom();
    }
    EXPECT_TRUE (cDiffers);
}

/** A canvas on the desktop with the particle switch in a known state. */
class CanvasEffectsFeedTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clearLayoutStore();
        Fx::particlesEnabled = true;
        Fx::setCurrentParticleStyle (0);
        // Default switches keep the demo and the stress load out of every test that does not ask
        // for them.
        canvas.effectsSwitches = EffectsSwitches {};
        canvas.effectsClock = [this] { return nowMs; };
        canvas.setSize (1000, 600);
        // Without a display the canvas never goes on the desktop, so isShowing() stays false and
        // the tests that check it skip themselves.
        if (hasDisplay())
        {
            canvas.addToDesktop (0);
            canvas.setVisible (true);
        }
    }

    void TearDown() override
    {
        Fx::particlesEnabled = false;
        Fx::setCurrentParticleStyle (0);
        if (canvas.isOnDesktop())
            canvas.removeFromDesktop();
        clearLayoutStore();
    }

    // Position and size are in grid cells. The new frame is expected at the end of the canvas's
    // list, which is where its recorder is fetched from. The check is an EXPECT because a fatal
    // ASSERT can only be used in a function returning void.
    RecordingWidget& add (float gx, float gy, float gw, float gh)
    {
        EXPECT_NE (canvas.createFrame ("rec", gx, gy, gw, gh, {}), nullptr);
        return recorder (*canvas.frames.getLast());
    }

    // Sounding and held notes are set alike; the fields not named here, such as the pitch classes,
    // keep their defaults.
    static MusicSnapshot held (std::vector<int> notes, int root)
    {
        MusicSnapshot s;
        s.notes = s.heldNotes = notes;
        s.root = root;
        return s;
    }

    WidgetCanvas canvas { recordingFactory() };
    double nowMs = 10000.0;
};

TEST_F (CanvasEffectsFeedTest, BurstsFollowNewlyStruckKeysAndRootChanges)
{
    if (! canvas.isShowing())
        GTEST_SKIP() << "needs a display";
    auto& w = add (1, 2, 4, 2); // at (83, 150) on a 12 x 8 grid of 1000 x 600
    auto& own = add (6, 2, 2, 2);
    own.setMidiSource ("track:student", "Student");

    canvas.broadcastSnapshot (held ({ 60, 64, 67 }, 0), held ({ 60, 64, 67 }, 0));
    canvas.broadcastSnapshot (held ({ 60, 64, 67, 71 }, 0), held ({ 60, 64, 67, 71 }, 0));
    canvas.broadcastSnapshot (held ({ 60, 64, 67, 71 }, 0), held ({ 60, 64, 67, 71 }, 0)); // unchanged: nothing
    canvas.broadcastSnapshot (held ({}, -1), held ({}, -1));
    canvas.broadcastSnapshot (held ({ 60 }, -1), held ({ 60 }, -1));
    canvas.broadcastSnapshot (held ({ 60 }, 0), held ({ 60 }, 0)); // a root change with no new key

    using V = std::vector<int>;
    // Six broadcasts give five bursts, because the third repeats the second. A burst needs a newly
    // held key or a different root; releasing everything counts through the root going from 0 to
    // -1.
    ASSERT_EQ (w.bursts.size(), 5u);
    EXPECT_EQ (w.bursts[0].newNotes, (V { 60, 64, 67 }));
    EXPECT_EQ (w.bursts[0].previousRoot, -1);
    EXPECT_EQ (w.bursts[1].newNotes, (V { 71 })) << "only the added B";
    EXPECT_EQ (w.bursts[2].newNotes, V {}) << "all released: the root went away";
    EXPECT_EQ (w.bursts[2].previousRoot, 0);
    EXPECT_EQ (w.bursts[3].newNotes, (V { 60 })) << "striking C again bursts again";
    EXPECT_EQ (w.bursts[4].newNotes, V {});
    EXPECT_EQ (w.bursts[4].previousRoot, -1);
    EXPECT_TRUE (own.bursts.empty()) << "a widget with its own source takes no part";

    // The emitters arrive in canvas coordinates: one motionless particle per burst.
    const auto origin = canvas.getLocalPoint (&w, juce::Point<float>());
    // No tick runs in this test, so the layer never steps and all five particles are still where
    // they were emitted.
    const auto& live = canvas.particleLayer.liveParticles();
    ASSERT_EQ (live.size(), 5u);
    EXPECT_FLOAT_EQ (live.back().x, origin.x + 5.0f);
    EXPECT_FLOAT_EQ (live.back().y, origin.y + 7.0f);
    EXPECT_FLOAT_EQ (origin.x, 83.0f);

    // With the switch off nobody is asked, but the feed keeps following the notes.
    Fx::particlesEnabled = false;
    // Note 62 is struck while the switch is off. The feed still records it as held, so switching
    // particles on again does not make it look newly struck.
    canvas.broadcastSnapshot (held ({ 60, 62 }, 0), held ({ 60, 62 }, 0));
    EXPECT_EQ (w.bursts.size(), 5u);
    EXPECT_EQ (canvas.lastBurstHeld, (V { 60, 62 }));
    Fx::particlesEnabled = true;
    canvas.broadcastSnapshot (held ({ 60, 62 }, 0), held ({ 60, 62 }, 0));
    EXPECT_EQ (w.bursts.size(), 5u) << "a key that stays held bursts once";
}

TEST_F (CanvasEffectsFeedTest, ChordLinksStreamByTheFrameTime)
{
    if (! canvas.isShowing())
        GTEST_SKIP() << "needs a display";
    auto& w = add (0, 0, 4, 4);
    ParticleEmitter stream;
    stream.rate = 30.0f;
    stream.x = 10.0f;
    ParticleEmitter once;
    once.rate = 0.0f;
    once.count = 9;
    w.links = { stream };

    auto& layer = canvas.particleLayer;
    auto live = [&layer] { return (int) layer.liveParticles().size(); };
    canvas.emitChordEffects();
    EXPECT_EQ (live(), 0) << "the first call has dt 0";

    // The pause is cut to 0.1 s, so 30 per second gives exactly 3 particles with no fraction left
    // to chance.
    nowMs += 2000.0; // a long pause counts as 0.1 s
    canvas.emitChordEffects();
    EXPECT_EQ (live(), 3);

    // Frames of 1/60 s: 0 or 1 per frame, on average a half.
    int total = 0;
    for (int i = 0; i < 3000; ++i)
    {
        nowMs += 1000.0 / 60.0;
        // Clearing before each call makes the live count that of this frame alone.
        layer.clear();
        canvas.emitChordEffects();
        ASSERT_LE (live(), 1);
        total += live();
    }
    // The layer is not seeded here, so the mean varies from run to run. Its standard deviation
    // over 3000 frames is about 0.5 / sqrt (3000) = 0.009, far inside the tolerance of 0.05.
    EXPECT_NEAR (total / 3000.0, 0.5, 0.05);

    // A one-off emitter fires unchanged every frame with dt > 0.
    w.links = { once };
    layer.clear();
    nowMs += 16.0;
    canvas.emitChordEffects();
    EXPECT_EQ (live(), 9);

    Fx::particlesEnabled = false;
    nowMs += 16.0;
    canvas.emitChordEffects();
    // The nine particles are those of the previous call: nothing has stepped or cleared the layer
    // since.
    EXPECT_EQ (live(), 9) << "no links while the switch is off";
}

TEST_F (CanvasEffectsFeedTest, KeyGlowsMoveIntoTheCanvasAndClearWhenOff)
{
    if (! canvas.isShowing())
        GTEST_SKIP() << "needs a display";
    auto& w = add (3, 4, 4, 2);
    KeyGlowRequest glow;
    glow.x = 2.0f;
    glow.y = 1.0f;
    glow.width = 100.0f;
    // The key's centre is measured from the widget's left edge, not from the glow's own x of 2, so
    // it is expected at origin.x + 12 and not at 14.
    glow.keys.push_back ({ 12.0f, 8.0f, 0xFFFF0000u, 61 });
    w.glow = glow;
    add (8, 4, 2, 2); // answers no glow

    canvas.emitChordEffects();
    const auto& sources = canvas.particleLayer.glowSources();
    ASSERT_EQ (sources.size(), 1u);
    const auto origin = canvas.getLocalPoint (&w, juce::Point<float>());
    EXPECT_FLOAT_EQ (sources[0].x, origin.x + 2.0f);
    EXPECT_FLOAT_EQ (sources[0].y, origin.y + 1.0f);
    EXPECT_FLOAT_EQ (sources[0].keys[0].centreX, origin.x + 12.0f);
    EXPECT_FLOAT_EQ (sources[0].strength, 1.0f) << "requests start with the unused value 1";

    // A request made by value starts like the canvas's own, so a widget that builds its request
    // from scratch gets the same glow height of 20 and an empty area.
    const KeyGlowRequest fresh;
    for (const auto& start : { w.glowStart, fresh })
    {
        EXPECT_FLOAT_EQ (start.strength, 1.0f);
        EXPECT_FLOAT_EQ (start.height, 20.0f);
        EXPECT_FLOAT_EQ (start.width, 0.0f);
        EXPECT_EQ (start.accent, 0u);
        EXPECT_TRUE (start.keys.empty());
    }

    Fx::particlesEnabled = false;
    canvas.emitChordEffects();
    canvas.particleLayer.step();
    EXPECT_TRUE (canvas.particleLayer.glowSources().empty()) << "dropped by the next step";
}

TEST_F (CanvasEffectsFeedTest, HeadroomIsTheDistanceToTheNearestWidgetAboveThatCoversAFifth)
{
    if (! canvas.isShowing())
        GTEST_SKIP() << "needs a display";
    // On 12 x 8 cells of 83.3 x 75 px.
    auto& top = add (0, 0, 10, 2);
    auto& narrowAbove = add (10, 1, 1, 1); // over a tenth of the wide one below
    auto& wide = add (1, 4, 10, 2);
    auto& own = add (0, 7, 4, 1);
    own.setMidiSource ("track:student", "Student");

    canvas.computeHeadroom();
    // The widget touches the canvas's top edge, so there is no room above it.
    EXPECT_FLOAT_EQ (top.headroom, 0.0f);
    EXPECT_FLOAT_EQ (narrowAbove.headroom, 75.0f) << "nothing above it";
    const float wideY = (float) wide.getScreenY() - (float) canvas.getScreenY();
    const float topBottom = (float) (top.getScreenBounds().getBottom() - canvas.getScreenY());
    // The top widget spans columns 0 to 9 and the wide one 1 to 10, so nine of its ten columns are
    // covered. The distance runs from the upper widget's bottom edge to the lower one's top edge.
    EXPECT_FLOAT_EQ (wide.headroom, wideY - topBottom) << "the top widget covers most of it";
    EXPECT_LT (own.headroom, 1000.0f) << "widgets with an own source are measured too";

    // A widget covering only a tenth of the one below does not count.
    canvas.clearFrames();
    // The upper widget spans one of this one's ten columns, less than a fifth, so the headroom
    // reaches up to the canvas's top edge.
    auto& below = add (0, 4, 10, 2);
    add (0, 0, 1, 1);
    canvas.computeHeadroom();
    EXPECT_FLOAT_EQ (below.headroom, (float) (below.getScreenY() - canvas.getScreenY()));
}

// The pass over all pairs runs from the effects step only when a widget moved, was resized,
// shown or hidden, or the canvas was resized; a still canvas keeps the last answers.
TEST_F (CanvasEffectsFeedTest, HeadroomIsMeasuredAgainOnlyWhenTheLayoutMoves)
{
    if (! canvas.isShowing())
        GTEST_SKIP() << "needs a display";
    auto& top = add (0, 0, 10, 2);
    auto& below = add (0, 4, 10, 2);
    canvas.tick();
    const float first = below.headroom;
    EXPECT_FLOAT_EQ (first, (float) (below.getScreenY() - top.getScreenBounds().getBottom()));

    // A distance cannot be negative, so finding the marker again proves that no pass has
    // overwritten it.
    const float marker = -123.0f;
    below.headroom = marker;
    for (int i = 0; i < 3; ++i)
        canvas.tick();
    EXPECT_FLOAT_EQ (below.headroom, marker) << "nothing moved: no new pass";

    // The widget itself stays put inside its frame; moving the parent has to be noticed as well.
    auto* topFrame = top.getParentComponent();
    topFrame->setBounds (topFrame->getBounds().translated (0, 30));
    canvas.tick();
    EXPECT_FLOAT_EQ (below.headroom, first - 30.0f) << "the widget above moved down";

    below.headroom = marker;
    top.setVisible (false);
    canvas.tick();
    EXPECT_FLOAT_EQ (below.headroom, (float) (below.getScreenY() - canvas.getScreenY())) << "hidden: nothing above";

    below.headroom = marker;
    // Only the width grows, so the vertical distance may come out the same as before. The marker
    // is what shows that it was measured again.
    canvas.setSize (canvas.getWidth() + 40, canvas.getHeight());
    canvas.tick();
    EXPECT_NE (below.headroom, marker) << "the canvas was resized";
}

TEST_F (CanvasEffectsFeedTest, TheDemoAndStressSwitchesDriveTheLayer)
{
    if (! canvas.isShowing())
        GTEST_SKIP() << "needs a display";
    // The switch starts off so that the first tick has to turn it on by itself.
    Fx::particlesEnabled = false;
    auto& w = add (0, 0, 4, 4);
    auto& layer = canvas.particleLayer;

    canvas.effectsSwitches = EffectsSwitches { 500, true, true, 15 };
    layer.setBounds (0, 0, 1000, 600);
    // Ten whole loops of 9600 ms plus 1000 ms, which puts the demo on its first chord.
    nowMs = 9600.0 * 10.0 + 1000.0; // t = 1.0 s into the loop

    canvas.tick();
    EXPECT_TRUE (Fx::particlesEnabled) << "the developer switches want particles";
    EXPECT_EQ (Fx::currentParticleStyle, 9) << "the demo style, at most 9";
    // The bottom third starts at y = 400, and the limit of 390 leaves ten pixels of slack.
    const auto outsideBottomThird = std::count_if (layer.liveParticles().begin(), layer.liveParticles().end(),
                                                   [] (const Fx::Particle& p) { return p.y < 390.0f; });
    // Batches of 20 are added until the budget is reached: after one batch 20 is still under 25,
    // so a second follows and makes 40. The widget's burst adds one more.
    EXPECT_EQ ((int) layer.liveParticles().size(), 2 * 20 + 1) << "a budget of 500 / 20 = 25: two batches this frame, and the demo's burst";
    EXPECT_LE (outsideBottomThird, 1) << "only the demo's one burst particle is above the bottom third";
    ASSERT_EQ (w.bursts.size(), 1u);
    EXPECT_EQ (w.bursts[0].held, (std::vector<int> { 48, 60, 64, 67 }));
    EXPECT_EQ (w.bursts[0].root, 0);
    EXPECT_EQ (canvas.effectsSnapshot.heldNotes, (std::vector<int> { 48, 60, 64, 67 }));
    EXPECT_FLOAT_EQ (layer.layerTime(), 1.0f / 60.0f) << "one step, the first of 1/60 s";

    nowMs += 300.0; // t = 1.3: silence
    canvas.tick();
    EXPECT_TRUE (canvas.effectsSnapshot.heldNotes.empty());
    nowMs += 5200.0; // t = 6.5: the arpeggio's first note
    canvas.tick();
    EXPECT_EQ (canvas.effectsSnapshot.heldNotes, (std::vector<int> { 60 }));
    nowMs += 2000.0; // t = 8.5
    canvas.tick();
    EXPECT_EQ (canvas.effectsSnapshot.heldNotes, (std::vector<int> { 36, 72 }));
    // The clock jumps by 0.3, 5.2 and 2.0 s, and each jump is cut to a step of 0.05 s, while the
    // demo's position follows the full time.
    EXPECT_NEAR (layer.layerTime(), 1.0f / 60.0f + 3 * 0.05f, 1.0e-5f) << "a step per tick, each at most 0.05 s";

    // Ambient motes rise from the glow sources only for Plume (4) and Stardust (6).
    canvas.effectsSwitches = EffectsSwitches {};
    KeyGlowRequest glow;
    glow.y = 500.0f;
    glow.width = 1000.0f;
    w.glow = glow;
    for (int style : { 0, 4, 5, 6 })
    {
        Fx::setCurrentParticleStyle (style);
        layer.clear();
        int motes = 0;
        for (int i = 0; i < 5; ++i)
        {
            nowMs += 100.0;
            // Only emitChordEffects runs in this loop, without a step that could retire particles,
            // so the growth in the live count is the number of motes added.
            const auto before = layer.liveParticles().size();
            canvas.emitChordEffects();
            motes += (int) (layer.liveParticles().size() - before);
        }
        if (style == 4 || style == 6)
            EXPECT_GT (motes, 5) << style;
        else
            EXPECT_EQ (motes, 0) << style;
    }
}
} // namespace

/*
 * Drives a frame pacer by hand on a fake clock, so that ticks, timer intervals and frame steps can
 * be checked without waiting. A test sets the clock and calls verticalBlank() or timerFired(); the
 * pacer reads the time through now, may run tick, and asks for its next wake-up through
 * rearmTimer. The tick calls beginFrame(), which sets the frame step that frameDeltaScale()
 * returns. In the rest tests it ends with frameSettled(), where a long enough run of still frames
 * stops the blanks until a change or a wake(). The fixed frame rate mode outlives a pacer, so the
 * fixture clears it before and after each test.
 */
#include "editor/FramePacer.h"
#include "look/FramePacing.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace
{
/** A pacer on a fake clock that records every tick and every timer re-arm. */
struct PacerRig
{
    // The callbacks capture this, so a rig must stay where it was built: a copy's pacer would go
    // on reading the clock and filling the lists of the original.
    PacerRig()
    {
        pacer.now = [this] { return clock; };
        pacer.tick = [this]
        {
            pacer.beginFrame();
            ticks.push_back (clock);
            // The flag has to be sampled inside the tick, because the pacer restores it once the
            // tick returns.
            vblankDuringTick.push_back (pacer.inVBlankTick);
        };
        pacer.presentFrame = [this] { ++presents; };
        pacer.rearmTimer = [this] (int ms) { intervals.push_back (ms); };
    }

    double clock = 0.0;
    FramePacer pacer;
    std::vector<double> ticks;
    std::vector<bool> vblankDuringTick;
    std::vector<int> intervals;
    int presents = 0;
};

class FramePacerTest : public ::testing::Test
{
protected:
    void SetUp() override { setFixedFrameRate (0); }
    void TearDown() override { setFixedFrameRate (0); }
};
} // namespace

TEST_F (FramePacerTest, TimerGridRebasesWhenMoreThanTwoFramesLate)
{
    struct Case
    {
        const char* what;
        double deadline, now, nextDeadline;
        int interval;
    };
    // The grid step is 50/3 ms and the limit for keeping the grid is two steps, 33.33 ms. At 40 ms
    // late the next deadline is counted from now, 1056.67, and the interval 16.67 rounds to 17. At
    // 20 ms late the deadline stays at 1016.67, which has already passed at 1020, so the interval
    // takes its minimum of 1.
    const Case cases[] = {
        { "40 ms late re-bases on now", 1000.0, 1040.0, 1040.0 + 50.0 / 3.0, 17 },
        { "20 ms late keeps the grid and fires after 1 ms", 1000.0, 1020.0, 1000.0 + 50.0 / 3.0, 1 },
        { "on time", 1000.0, 1000.2, 1000.0 + 50.0 / 3.0, 16 },
        { "exactly 100/3 late keeps the grid", 1000.0, 1000.0 + 100.0 / 3.0, 1000.0 + 50.0 / 3.0, 1 },
        { "the first callback (no deadline yet) re-bases", 0.0, 5000.0, 5000.0 + 50.0 / 3.0, 17 },
    };
    for (const auto& c : cases)
    {
        PacerRig rig;
        // Setting the deadline directly puts the pacer in the middle of its grid without running
        // earlier ticks, which would add intervals and ticks to the counts below.
        rig.pacer.nextDeadlineMs = c.deadline;
        setFixedFrameRate (1); // the timer drives every tick and keeps its grid
        rig.clock = c.now;
        rig.pacer.timerFired();
        EXPECT_NEAR (rig.pacer.nextDeadlineMs, c.nextDeadline, 1e-9) << c.what;
        ASSERT_EQ (rig.intervals.size(), 1u) << c.what;
        EXPECT_EQ (rig.intervals[0], c.interval) << c.what;
        EXPECT_EQ (rig.ticks.size(), 1u) << c.what;
    }
}

TEST_F (FramePacerTest, WhileBlanksDriveTheTimerWakesOnlyWhenItWouldStandIn)
{
    PacerRig rig;
    rig.clock = 1000.0;
    rig.pacer.verticalBlank();
    ASSERT_EQ (rig.intervals.size(), 1u);
    EXPECT_EQ (rig.intervals[0], 100) << "each blank moves the stand-in to 100 ms after it";
    rig.clock = 1010.0;
    rig.pacer.timerFired(); // a timer armed before the blanks began
    ASSERT_EQ (rig.intervals.size(), 2u);
    // The timer measures from the blank at 1000, not from its own firing: 1000 + 100 - 1010 = 90.
    EXPECT_EQ (rig.intervals[1], 90) << "100 ms after the last blank";
    EXPECT_EQ (rig.ticks.size(), 1u) << "only the blank ticked";
}

TEST_F (FramePacerTest, WhileBlanksComeTheTimerNeverFires)
{
    // Simulated message loop: a display's blanks (60 Hz, and 240 Hz where every other one is
    // too early to tick) and the timer, armed at 16 ms as the editor starts it. Once the blanks
    // have begun the program wakes for them alone.
    struct Case
    {
        double hz, ticksPerSecond;
    };
    for (const auto [hz, ticksPerSecond] : { Case { 60.0, 60.0 }, Case { 240.0, 120.0 } })
    {
        PacerRig rig;
        double timerAt = 16.0;
        int timerWakes = 0;
        double firstWakeMs = -1.0;
        // This replaces the rig's recorder, so a re-arm moves the simulated timer and nothing is
        // added to intervals.
        rig.pacer.rearmTimer = [&] (int ms) { timerAt = rig.clock + ms; };
        double nextBlank = 1000.0 / hz;
        while (nextBlank < 3000.0)
        {
            // Whichever event is due first runs, and a blank wins a tie. At 60 Hz the timer at 16
            // ms still comes before the first blank at 16.67 ms; that wake is not counted because
            // no tick has happened yet.
            if (timerAt < nextBlank)
            {
                rig.clock = timerAt;
                if (! rig.ticks.empty() && timerWakes++ == 0) // once the blanks have begun
                    firstWakeMs = rig.clock;
                rig.pacer.timerFired();
                continue;
            }
            rig.clock = nextBlank;
            rig.pacer.verticalBlank();
            nextBlank += 1000.0 / hz;
        }
        EXPECT_EQ (timerWakes, 0) << hz << " Hz, the first at " << firstWakeMs << " ms";
        // Over 3 seconds this expects about 180 ticks at 60 Hz and 360 at 240 Hz, where blanks
        // 4.17 ms apart tick only every second time.
        EXPECT_NEAR ((double) rig.ticks.size(), 3.0 * ticksPerSecond, 2.0) << hz << " Hz";
    }
}

TEST_F (FramePacerTest, IntervalsRoundHalvesToEvenAndAreAtLeastOneMillisecond)
{
    // The gaps 2.5 and 3.5 go to the even neighbours 2 and 4. A gap of 0.4 rounds to 0 and a
    // deadline 10 ms in the past is negative, and both are raised to 1.
    EXPECT_EQ (FramePacer::intervalUntil (1002.5, 1000.0), 2);
    EXPECT_EQ (FramePacer::intervalUntil (1003.5, 1000.0), 4);
    EXPECT_EQ (FramePacer::intervalUntil (1000.4, 1000.0), 1);
    EXPECT_EQ (FramePacer::intervalUntil (990.0, 1000.0), 1);
}

TEST_F (FramePacerTest, TimerStandsInOnlyAfterAHundredMillisecondsWithoutVerticalBlank)
{
    struct Case
    {
        double sinceVBlank;
        bool ticks;
    };
    for (auto c : { Case { 16.0, false }, Case { 99.9, false }, Case { 100.0, true }, Case { 250.0, true } })
    {
        PacerRig rig;
        // The last blank is written directly rather than made by verticalBlank(), which would
        // itself tick and spoil the counts. The limit is inclusive: 99.9 ms is still quiet, 100.0
        // ticks.
        rig.pacer.lastVBlankMs = 1000.0;
        rig.clock = 1000.0 + c.sinceVBlank;
        rig.pacer.timerFired();
        EXPECT_EQ (rig.ticks.size(), c.ticks ? 1u : 0u) << c.sinceVBlank;
        EXPECT_EQ (rig.presents, c.ticks ? 1 : 0) << "every paced tick is presented";
        if (c.ticks)
        {
            EXPECT_FALSE (rig.vblankDuringTick[0]);
        }
    }
}

TEST_F (FramePacerTest, FixedModeIgnoresVerticalBlanksAndTicksOnTheTimer)
{
    setFixedFrameRate (1);
    PacerRig rig;
    rig.clock = 1000.0;
    rig.pacer.verticalBlank();
    EXPECT_TRUE (rig.ticks.empty());
    EXPECT_EQ (rig.pacer.lastVBlankMs, 0.0) << "a vertical blank is not even recorded";
    // One millisecond since a blank would hold the timer back in the normal mode, where it waits
    // for 100 ms.
    rig.pacer.lastVBlankMs = 999.0; // a recent blank does not keep the timer quiet either
    rig.pacer.timerFired();
    EXPECT_EQ (rig.ticks.size(), 1u);

    // The frame step is exactly 1 whatever the spacing of the ticks.
    rig.clock = 1040.0;
    rig.pacer.timerFired();
    // By the clock the 40 ms gap would be 40 / 16.67 = 2.4 frames, so a result of 1 shows that the
    // fixed mode does not measure the gap.
    EXPECT_EQ (frameDeltaScale(), 1.0);
}

TEST_F (FramePacerTest, VerticalBlankTicksAtMostEvery58NinthsOfAMillisecond)
{
    // A 240 Hz display: every second blank is skipped (4.17 ms < 6.444 ms).
    PacerRig rig;
    const double period = 1000.0 / 240.0;
    for (int i = 1; i <= 8; ++i)
    {
        rig.clock = 1000.0 + i * period;
        rig.pacer.verticalBlank();
        // Skipped blanks must be recorded too, since the timer judges by this time whether blanks
        // still arrive.
        EXPECT_EQ (rig.pacer.lastVBlankMs, rig.clock) << "every blank is recorded";
    }
    ASSERT_EQ (rig.ticks.size(), 4u);
    for (size_t i = 0; i < rig.ticks.size(); ++i)
    {
        // Blanks 1, 3, 5 and 7 tick. Two periods are 8.33 ms, above the 6.444 ms minimum, so the
        // third blank is far enough from the first.
        EXPECT_NEAR (rig.ticks[i], 1000.0 + (2 * i + 1) * period, 1e-9);
        EXPECT_TRUE (rig.vblankDuringTick[i]);
    }
    EXPECT_FALSE (rig.pacer.inVBlankTick) << "restored after the tick";

    // A 60 Hz display ticks on every blank.
    PacerRig sixty;
    for (int i = 1; i <= 5; ++i)
    {
        sixty.clock = 2000.0 + i * 1000.0 / 60.0;
        sixty.pacer.verticalBlank();
    }
    EXPECT_EQ (sixty.ticks.size(), 5u);
}

TEST_F (FramePacerTest, WhenBlanksStopTheTimerTakesOverWithinOneGridStep)
{
    // Simulated message loop: a 60 Hz display until t = 1000, then no more blanks; the timer
    // runs on its own grid throughout.
    PacerRig rig;
    double timerAt = 5.0;
    rig.pacer.rearmTimer = [&] (int ms) { timerAt = rig.clock + ms; };
    double nextBlank = 1000.0 / 60.0;
    std::vector<double> timerTicks;
    // The replacement tick still calls beginFrame(), as the rig's own does, and also sets aside
    // the ticks that came from the timer.
    rig.pacer.tick = [&]
    {
        rig.pacer.beginFrame();
        rig.ticks.push_back (rig.clock);
        if (! rig.pacer.inVBlankTick)
            timerTicks.push_back (rig.clock);
    };
    while (rig.clock < 1400.0)
    {
        // Once nextBlank passes 1000 this branch is closed and the timer alone moves the clock,
        // which also brings the loop to its end at 1400.
        if (nextBlank <= 1000.0 && nextBlank < timerAt)
        {
            rig.clock = nextBlank;
            rig.pacer.verticalBlank();
            nextBlank += 1000.0 / 60.0;
        }
        else
        {
            rig.clock = timerAt;
            rig.pacer.timerFired();
        }
    }
    ASSERT_FALSE (timerTicks.empty());
    const double lastBlank = rig.pacer.lastVBlankMs;
    EXPECT_LE (lastBlank, 1000.0);
    EXPECT_GE (timerTicks.front() - lastBlank, 100.0);
    // The takeover may come one grid step after the 100 ms limit, plus 1 ms for rounding to whole
    // milliseconds: at most about 117.67 ms. The same rounding makes later gaps 16 or 17 ms, hence
    // the tolerance of 1 below.
    EXPECT_LE (timerTicks.front() - lastBlank, 100.0 + 50.0 / 3.0 + 1.0);
    // From then on the timer ticks on its 16.667 ms grid.
    for (size_t i = 1; i < timerTicks.size(); ++i)
        EXPECT_NEAR (timerTicks[i] - timerTicks[i - 1], 50.0 / 3.0, 1.0);
}

TEST_F (FramePacerTest, BeginFrameSetsTheFrameTimeFromTheGapBetweenTicks)
{
    PacerRig rig;
    rig.clock = 500.0;
    // beginFrame() returns the frame time in seconds, while frameDeltaScale() gives the same step
    // in frames of 1/60 s.
    EXPECT_DOUBLE_EQ (rig.pacer.beginFrame(), 1.0 / 60.0) << "the first tick has no previous one";
    rig.clock = 750.0;
    rig.pacer.beginFrame();
    // A gap of 250 ms is 15 frames, but the step is capped at 6, the length of 100 ms.
    EXPECT_DOUBLE_EQ (frameDeltaScale(), 6.0) << "a 250 ms pause is 6 frames, not 15";
    rig.clock = 750.5;
    rig.pacer.beginFrame();
    // The 0.5 ms gap would be 0.03 frames; the step has a floor of 0.06, which is 1 ms. The tick
    // time itself is stored as it was, so the next gap is measured from the true moment.
    EXPECT_NEAR (frameDeltaScale(), 0.06, 1e-12);
    EXPECT_EQ (rig.pacer.lastTickMs, 750.5);
}

// Without a refresh rate from the display the blanks come at a made-up 100 Hz. The pacer pins the
// frame rate on the display, so that the blanks (JUCE's window timer) drive the tick as the one
// clock; until the window reads that rate the ticks stay a frame apart. When the rate cannot be
// pinned the blanks are left alone and the pacer's own 60 Hz grid ticks. The display is asked
// once. While the blanks drive the tick, the pacer's timer wakes only about every 100 ms.
TEST_F (FramePacerTest, BlanksWithoutARefreshRateNeverTickFasterThanTheFrameRate)
{
    struct Case
    {
        const char* what;
        bool reported, pinned;
        int blankEveryMs;
        double ticks, maxTimerWakeups;
        double minGapMs;
    };
    // The pinned rows bracket the minimum gap: blanks 10 ms apart are too close and tick every
    // second time, 50 in a second, while blanks 16 ms apart all tick, 1000 / 16 = 62. With a
    // reported rate the 10 ms blanks all pass, giving 100.
    const Case cases[] = {
        { "a reported rate: every 10 ms blank ticks", true, false, 10, 100.0, 13.0, 9.0 },
        { "a reported 60 Hz: every blank ticks", true, false, 16, 62.0, 13.0, 15.0 },
        { "no rate, not pinned: the grid alone ticks", false, false, 10, 60.0, 61.0, 15.0 },
        { "pinned, blanks still at 100 Hz: every second blank", false, true, 10, 50.0, 13.0, 19.0 },
        { "pinned, blanks at the frame rate: every blank", false, true, 16, 62.0, 13.0, 15.0 },
    };
    for (const auto& c : cases)
    {
        PacerRig rig;
        int asked = 0, pins = 0, timerCalls = 0;
        rig.pacer.displayReportsRefreshRate = [&] { ++asked; return c.reported; };
        rig.pacer.pinMissingRefreshRate = [&] { ++pins; return c.pinned; };
        // Starting at 0 makes the timer fire in the first simulated millisecond, before any blank.
        // The spacing check therefore starts at the gap between the second and third ticks.
        double nextTimer = 0.0;
        for (int ms = 1; ms <= 1000; ++ms)
        {
            rig.clock = 1000.0 + ms;
            if (ms % c.blankEveryMs == 0)
                rig.pacer.verticalBlank();
            if (rig.clock >= nextTimer)
            {
                ++timerCalls;
                rig.pacer.timerFired();
                // Only a timer call moves nextTimer; the re-arms made by blanks are recorded but
                // not acted on here. The timer thus wakes at its old time, finds recent blanks and
                // waits out the rest of the 100 ms, which keeps it within 13 wakes a second.
                nextTimer = rig.clock + rig.intervals.back();
            }
        }
        EXPECT_NEAR ((double) rig.ticks.size(), c.ticks, 1.5) << c.what;
        EXPECT_LE (timerCalls, c.maxTimerWakeups) << c.what;
        for (size_t i = 2; i < rig.ticks.size(); ++i) // after the first timer call
            EXPECT_GE (rig.ticks[i] - rig.ticks[i - 1], c.minGapMs) << c.what;
        EXPECT_EQ (asked, 1) << c.what;
        EXPECT_EQ (pins, c.reported ? 0 : 1) << c.what;
    }
}

TEST_F (FramePacerTest, ARateReadBeforeTheFirstBlankIsNotAskedForAgain)
{
    for (const bool reported : { true, false })
    {
        PacerRig rig;
        int asked = 0, pins = 0;
        rig.pacer.displayReportsRefreshRate = [&] { ++asked; return reported; };
        rig.pacer.pinMissingRefreshRate = [&] { ++pins; return true; };
        // Reading the rate up front must leave the pacer in the same state as reading it at the
        // first blank, with the answer kept for later calls.
        rig.pacer.readDisplayRefreshRate();
        EXPECT_EQ (asked, 1);
        EXPECT_EQ (pins, reported ? 0 : 1) << "a display without a rate is pinned before any blank";
        for (int ms = 1; ms <= 100; ++ms)
        {
            rig.clock = 1000.0 + ms;
            if (ms % 10 == 0)
                rig.pacer.verticalBlank();
        }
        rig.pacer.readDisplayRefreshRate();
        EXPECT_EQ (asked, 1) << "asked once per pacer";
        EXPECT_EQ (pins, reported ? 0 : 1);
        // The timer is never fired in this test, so these ticks come from the ten blanks alone.
        // With a pinned rate those at 10, 30, 50, 70 and 90 ms tick, which makes 5.
        EXPECT_NEAR ((double) rig.ticks.size(), reported ? 10.0 : 5.0, 0.5)
            << "the pinned rate's gap holds from the first blank (blanks still at 100 Hz tick every second one)";
    }
}

TEST_F (FramePacerTest, PinningGivesOnlyDisplaysWithoutARateTheFrameRate)
{
    // Needs JUCE's display list; the test program runs under a display server.
    juce::ScopedJuceInitialiser_GUI juce;
    // JUCE hands out its display list as const. The cast lets the test edit the live list that the
    // pinning function works on, so the saved copy has to be put back at the end.
    auto& displays = const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays());
    if (displays.displays.isEmpty())
        GTEST_SKIP() << "no display";
    const auto saved = displays.displays;
    displays.displays.getReference (0).verticalFrequencyHz = std::nullopt;
    if (displays.displays.size() > 1)
        displays.displays.getReference (1).verticalFrequencyHz = 75.0;
    // The checks from here to the restore are EXPECTs, which do not return on failure, so a failed
    // one still reaches the line that restores the list.
    EXPECT_TRUE (FramePacer::pinMissingDisplayRefreshRates (60.0));
    EXPECT_EQ (displays.displays[0].verticalFrequencyHz.value_or (0.0), 60.0);
    if (displays.displays.size() > 1)
    {
        EXPECT_EQ (displays.displays[1].verticalFrequencyHz.value_or (0.0), 75.0) << "a reported rate stays";
    }
    displays.displays = saved;
}

namespace
{
/** A pacer on the fake clock whose tick reports each frame as still or not, and which records
    the blanks being switched and the rest beginning and ending. */
struct RestRig : PacerRig
{
    RestRig()
    {
        // The base constructor has already set a tick; this one takes its place, while the base's
        // clock, present and timer callbacks stay in use.
        pacer.tick = [this]
        {
            pacer.beginFrame();
            ticks.push_back (clock);
            deltas.push_back (frameDeltaScale());
            // The wake comes between beginFrame() and frameSettled(), where a change found during
            // a frame would call it.
            if (wakeInTick)
                pacer.wake (true);
            pacer.frameSettled (still);
        };
        pacer.setBlanksRunning = [this] (bool run) { blanks.push_back (run); };
        pacer.restChanged = [this] (bool resting) { rests.push_back (resting); };
    }

    /** Blank-driven frames, one every 16.667 ms, until `n` have ticked. */
    void blankFrames (int n)
    {
        for (int i = 0; i < n; ++i)
        {
            // A grid step is longer than the minimum gap between blank ticks, so while the pacer
            // is awake each pass adds one tick. At rest the blanks would tick nothing.
            clock += FramePacer::gridMs;
            pacer.verticalBlank();
        }
    }

    bool still = true, wakeInTick = false;
    std::vector<double> deltas;
    std::vector<bool> blanks, rests;
};
} // namespace

TEST_F (FramePacerTest, StillFramesRestTheBlanksAndLeaveASlowTickThatAChangeEnds)
{
    RestRig rig;
    rig.clock = 1000.0;
    // The run has to reach stillFramesToRest exactly, so stopping one short and then adding a
    // single frame pins down the frame on which the rest begins.
    rig.blankFrames (FramePacer::stillFramesToRest - 1);
    EXPECT_FALSE (rig.pacer.isResting()) << "one still frame short of the run";
    EXPECT_TRUE (rig.blanks.empty());

    rig.blankFrames (1);
    ASSERT_TRUE (rig.pacer.isResting());
    EXPECT_EQ (rig.blanks, std::vector<bool> { false }) << "the blanks stop";
    EXPECT_EQ (rig.rests, std::vector<bool> { true });
    EXPECT_EQ (rig.intervals.back(), (int) FramePacer::restTickMs) << "the timer's next firing is the slow tick";

    // At rest a stray blank ticks nothing; the timer ticks and re-arms for the next slow tick.
    const auto ticksAtRest = rig.ticks.size();
    // A blank can still arrive after the blanks were told to stop, so the pacer itself has to
    // ignore it.
    rig.clock += 5.0;
    rig.pacer.verticalBlank();
    EXPECT_EQ (rig.ticks.size(), ticksAtRest);
    for (int i = 1; i <= 3; ++i)
    {
        rig.clock += FramePacer::restTickMs;
        rig.pacer.timerFired();
        EXPECT_EQ (rig.ticks.size(), ticksAtRest + (size_t) i);
        EXPECT_EQ (rig.intervals.back(), (int) FramePacer::restTickMs);
        EXPECT_DOUBLE_EQ (rig.deltas.back(), 6.0) << "a slow tick counts its real length in frames";
    }
    EXPECT_TRUE (rig.pacer.isResting());

    // A slow tick that finds a change runs the frames again: blanks on, the timer back to
    // standing in for them.
    rig.still = false;
    // The change is reported through frameSettled(false) in the slow tick, so waking this way
    // takes until the next slow tick; wake() is the way to end a rest sooner.
    rig.clock += FramePacer::restTickMs;
    rig.pacer.timerFired();
    EXPECT_FALSE (rig.pacer.isResting());
    EXPECT_EQ (rig.blanks, (std::vector<bool> { false, true }));
    EXPECT_EQ (rig.rests, (std::vector<bool> { true, false }));
    EXPECT_EQ (rig.intervals.back(), (int) FramePacer::vblankTimeoutMs);
    const auto ticksAwake = rig.ticks.size();
    rig.blankFrames (3);
    EXPECT_EQ (rig.ticks.size(), ticksAwake + 3) << "the blanks tick again";
    EXPECT_NEAR (rig.deltas.back(), 1.0, 1e-9);
}

TEST_F (FramePacerTest, AWakeRestartsTheFramesAndTicksAtOnceOnlyWhenAskedAndNotInsideATick)
{
    struct Case
    {
        const char* what;
        bool tickNow, fromInsideTick, fixedTimerOnly;
        size_t ticksAdded; // by the wake itself
    };
    const Case cases[] = {
        { "a note: ticks now, one 60 Hz frame after the rest", true, false, false, 1 },
        { "a paint or input: the next blank ticks", false, false, false, 0 },
        { "inside a tick: no tick within the tick", true, true, false, 0 },
        { "a display without a rate: the timer grid takes over", true, false, true, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        RestRig rig;
        if (c.fixedTimerOnly)
        {
            // With no reported rate and a failed pin the pacer leaves the blanks alone, so this
            // rig has to reach its rest through timerFired() rather than blankFrames().
            rig.pacer.displayReportsRefreshRate = [] { return false; };
            rig.pacer.pinMissingRefreshRate = [] { return false; };
            rig.pacer.readDisplayRefreshRate();
            rig.clock = 1000.0;
            for (int i = 0; i < FramePacer::stillFramesToRest; ++i)
            {
                rig.clock += FramePacer::gridMs;
                rig.pacer.timerFired();
            }
        }
        else
        {
            rig.clock = 1000.0;
            rig.blankFrames (FramePacer::stillFramesToRest);
        }
        ASSERT_TRUE (rig.pacer.isResting());
        rig.clock += 3000.0; // a long rest

        if (c.fromInsideTick)
        {
            rig.wakeInTick = true;
            // The frame must also count as changed, as a real one would be after a wake; the check
            // is that wake(true) does not start a second tick within this one.
            rig.still = false;
            rig.clock += FramePacer::restTickMs;
            const auto before = rig.ticks.size();
            rig.pacer.timerFired();
            EXPECT_EQ (rig.ticks.size(), before + 1) << "only the slow tick itself";
            EXPECT_FALSE (rig.pacer.isResting());
            continue;
        }
        const auto before = rig.ticks.size();
        rig.pacer.wake (c.tickNow);
        EXPECT_FALSE (rig.pacer.isResting());
        ASSERT_EQ (rig.ticks.size(), before + c.ticksAdded);
        if (c.ticksAdded > 0)
        {
            // Measured from the last tick, the 3 seconds of rest would give the capped step of 6
            // frames and make an animation jump ahead.
            EXPECT_NEAR (rig.deltas.back(), 1.0, 1e-9) << "an animation starting now starts at its beginning";
        }
        EXPECT_EQ (rig.blanks.back(), true);
        EXPECT_EQ (rig.intervals.back(), c.fixedTimerOnly ? 17 : (int) FramePacer::vblankTimeoutMs);
        rig.pacer.wake (true);
        EXPECT_EQ (rig.ticks.size(), before + c.ticksAdded) << "awake, a wake ticks nothing";
    }
}

TEST_F (FramePacerTest, AChangeOrAWakeStartsTheRunOfStillFramesOverAndTheFixedModeNeverRests)
{
    RestRig rig;
    rig.clock = 1000.0;
    // Three runs, each one frame short of the limit, are split first by a wake and then by a
    // changed frame. If either failed to reset the count, the pacer would be resting by the end.
    rig.blankFrames (FramePacer::stillFramesToRest - 1);
    rig.pacer.wake (false); // a paint between frames
    rig.blankFrames (FramePacer::stillFramesToRest - 1);
    rig.still = false;
    rig.blankFrames (1);
    rig.still = true;
    rig.blankFrames (FramePacer::stillFramesToRest - 1);
    EXPECT_FALSE (rig.pacer.isResting());
    EXPECT_TRUE (rig.rests.empty());

    RestRig fixed;
    setFixedFrameRate (1);
    fixed.clock = 1000.0;
    // Three times the needed run of still frames gives the rest ample chance to begin, and the
    // tick count shows that no firing was skipped.
    for (int i = 0; i < 3 * FramePacer::stillFramesToRest; ++i)
    {
        fixed.clock += FramePacer::gridMs;
        fixed.pacer.timerFired();
    }
    EXPECT_FALSE (fixed.pacer.isResting());
    EXPECT_EQ (fixed.ticks.size(), (size_t) (3 * FramePacer::stillFramesToRest));
}

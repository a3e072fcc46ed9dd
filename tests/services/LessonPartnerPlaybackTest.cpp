/*
 * Plays a partner's note messages through a LessonClient on a simulated clock and checks what
 * reaches the track. A received message becomes queued events of its sender, placed by the
 * sender's time, the smallest recent clock offset and the set delay; once due, they change the
 * velocities and held flags of the track and its change counter. Time moves when a test sets
 * clockMs or calls run, so expected times can be exact to the millisecond. The last test feeds the
 * clock offset window directly, without a lesson.
 */
#include "LessonFakes.h"

#include "engine/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using harmolux::test::FakeLesson;

namespace
{
// Starts a test from a confirmed join. The base class is fully constructed before this constructor
// runs, so the join has a working lesson to act on.
struct JoinedLesson : FakeLesson
{
    JoinedLesson() { joinAndConfirm(); }
};
} // namespace

TEST (LessonPartnerPlayback, DelayZeroPlaysEverythingAtOnce)
{
    JoinedLesson lesson;
    // The arguments are sender, seq, sender time, changes and held keys; pedal and version may
    // follow.
    lesson.receive (FakeLesson::noteText ("p1", 7, 5000.0, "[[4990,144,60,100],[4995,144,64,80]]", "[[60,100],[64,80]]"));
    EXPECT_EQ (lesson.client->getState(), LessonClient::connected);
    EXPECT_TRUE (lesson.track.connected);
    // No tick or run comes in between: with a delay of zero, receiving the message is enough to
    // play it.
    EXPECT_EQ (lesson.trackVelocity (60), 100);
    EXPECT_EQ (lesson.trackVelocity (64), 80);
    EXPECT_TRUE (lesson.trackHeld (64));
    ASSERT_EQ (lesson.client->getPeers().size(), 1u);
    EXPECT_EQ (lesson.client->getPeers()[0].lastSeq, 7);
    // Played events leave the queue, so nothing is left to play twice.
    EXPECT_TRUE (lesson.client->getPeers()[0].events.empty());
}

TEST (LessonPartnerPlayback, DelayLinesMessagesUpByTheFastestPath)
{
    JoinedLesson lesson;
    lesson.client->setDelayMs (300);
    // Each message is 1000 ms of sender time after the last; arrivals 0, 120 and 400 ms slower
    // than the first one's path.
    const struct { double slowerBy; double playsAfterArrival; } cases[] = { { 0, 300 }, { 120, 180 }, { 400, 0 } };
    const double t0 = 5000.0;
    const double arrival0 = lesson.clockMs;
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        const double t = t0 + 1000.0 * i;
        // Arrival is the sender's spacing plus the extra travel time, so the first message is the
        // fastest path that the later ones are measured against.
        lesson.clockMs = arrival0 + 1000.0 * i + cases[i].slowerBy;
        // Each message gets a note of its own, so a velocity above zero shows that this message
        // has played and not an earlier one.
        const int note = 60 + i;
        // The change list is empty; the note starts from the held list alone.
        lesson.receive (FakeLesson::noteText ("p1", i + 1, t, "[]", "[[" + juce::String (note) + ",100]]"));
        const double arrivedAt = lesson.clockMs;
        // Steps of 1 ms find the moment of playing; the bound of 1000 ms ends the loop if the note
        // never sounds.
        while (lesson.trackVelocity (note) == 0 && lesson.clockMs < arrivedAt + 1000)
        {
            lesson.clockMs += 1.0;
            lesson.client->tick();
        }
        // The wait is the delay minus the extra travel time, never below zero: 300 - 120 = 180,
        // and a message 400 ms late plays on arrival.
        EXPECT_NEAR (lesson.clockMs - arrivedAt, cases[i].playsAfterArrival, 0.5);
    }
}

TEST (LessonPartnerPlayback, ReorderedAndLateCopiesOfSeq)
{
    JoinedLesson lesson;
    lesson.client->setDelayMs (200);
    const double base = lesson.clockMs;
    // seq 5 and 6 sent 50 ms apart; 6 arrives first.
    lesson.receive (FakeLesson::noteText ("p1", 4, 4900.0)); // fixes the fastest path
    // The first message arrived at base with time 4900, so sender time t plays at base + (t -
    // 4900) + 200. That puts seq 5 at base + 300 and seq 6 at base + 350; both arrive well before
    // they are due, so their order can still be put right.
    lesson.clockMs = base + 150;
    lesson.receive (FakeLesson::noteText ("p1", 6, 5050.0, "[[5050,128,60,0]]", "[]"));
    lesson.clockMs = base + 160;
    lesson.receive (FakeLesson::noteText ("p1", 5, 5000.0, "[[5000,144,60,90]]", "[[60,90]]"));
    const auto& events = lesson.client->getPeers()[0].events;
    // A message queues its changes plus one entry for its full state: one for seq 4, two each for
    // 5 and 6. Hence seq 5 takes places 1 and 2, and seq 6 starts at 3.
    ASSERT_EQ (events.size(), 5u);
    EXPECT_EQ (events[0].seq, 4);
    EXPECT_EQ (events[1].seq, 5);
    EXPECT_EQ (events[3].seq, 6);

    int changesSeen = 0;
    std::vector<int> velocities;
    auto lastChanges = lesson.track.changes.load();
    while (lesson.clockMs < base + 600)
    {
        // Steps of 10 ms are shorter than the 50 ms between the two messages, so their changes are
        // seen one by one.
        lesson.run (10);
        if (lesson.track.changes.load() != lastChanges)
        {
            lastChanges = lesson.track.changes.load();
            velocities.push_back (lesson.trackVelocity (60));
            ++changesSeen;
        }
    }
    EXPECT_EQ (velocities, (std::vector<int> { 90, 0 })) << "5 plays before 6";
    EXPECT_EQ (lesson.client->getPeers()[0].lastSeq, 6);

    // This copy still lists 60 as held, so applying it would sound the note again after its
    // release.
    lesson.receive (FakeLesson::noteText ("p1", 5, 5000.0, "[[5000,144,60,90]]", "[[60,90]]"));
    lesson.run (500);
    EXPECT_EQ (lesson.trackVelocity (60), 0) << "a late copy of 5 is dropped";
    EXPECT_TRUE (lesson.client->getPeers()[0].events.empty());
}

TEST (LessonPartnerPlayback, PedalSustainsReleasedKeys)
{
    JoinedLesson lesson;
    lesson.receive (FakeLesson::noteText ("p1", 1, 5000.0, "[[5000,176,64,127],[5000,144,60,100]]", "[[60,100]]", 127));
    // The key is up but the pedal is down: the note keeps its velocity while the held flag goes
    // off. The track reports the two separately.
    lesson.receive (FakeLesson::noteText ("p1", 2, 5100.0, "[[5100,128,60,0]]", "[]", 127));
    EXPECT_EQ (lesson.trackVelocity (60), 100);
    EXPECT_FALSE (lesson.trackHeld (60));
    lesson.receive (FakeLesson::noteText ("p1", 3, 5200.0, "[[5200,144,60,70]]", "[[60,70]]", 127));
    EXPECT_TRUE (lesson.trackHeld (60));
    lesson.receive (FakeLesson::noteText ("p1", 4, 5300.0, "[[5300,128,60,0]]", "[]", 127));
    // Striking a sustained note again replaces its velocity, so the pedal now holds 70 and not the
    // earlier 100.
    EXPECT_EQ (lesson.trackVelocity (60), 70);
    // The key went up in the message before, so lifting the pedal is all that ends the note here.
    lesson.receive (FakeLesson::noteText ("p1", 5, 5400.0, "[[5400,176,64,0]]", "[]", 0));
    EXPECT_EQ (lesson.trackVelocity (60), 0);
}

TEST (LessonPartnerPlayback, SendersMergeClampAndStayApart)
{
    JoinedLesson lesson;
    // Notes 130 and -3 lie outside 0 to 127 and are left out, while a velocity that is too large
    // is limited.
    lesson.receive (FakeLesson::noteText ("ab", 1, 5000.0, "[]", "[[61,50],[130,100],[62,200],[-3,9]]"));
    lesson.receive (FakeLesson::noteText ("AB", 1, 5000.0, "[]", "[[61,90]]"));
    EXPECT_EQ (lesson.client->getPeers().size(), 2u) << "sender ids compare with case";
    EXPECT_EQ (lesson.trackVelocity (62), 127) << "velocity 200 counts as 127";
    // Note 130 must not be pulled down onto 127.
    EXPECT_EQ (lesson.trackVelocity (127), 0);

    // Both hold 60 in one message each; the track takes the larger velocity.
    lesson.receive (FakeLesson::noteText ("AB", 2, 5050.0, "[]", "[[60,90]]"));
    lesson.receive (FakeLesson::noteText ("ab", 2, 5050.0, "[]", "[[60,50],[62,127]]"));
    EXPECT_EQ (lesson.trackVelocity (60), 90) << "the larger velocity";
    EXPECT_TRUE (lesson.trackHeld (60));

    lesson.receive (FakeLesson::noteText ("AB", 3, 5100.0, "[]", "[]"));
    // Only "above zero" is asked for: the remaining sender holds 60 with 50, but a mere velocity
    // change of a sounding note is not written, so the track need not drop from 90.
    EXPECT_GT (lesson.trackVelocity (60), 0);
    EXPECT_TRUE (lesson.trackHeld (60)) << "still held by the other sender";

    // A velocity change of a note that keeps sounding with the same flag is not written.
    const auto before = lesson.track.changes.load();
    lesson.receive (FakeLesson::noteText ("ab", 3, 5100.0, "[]", "[[60,40],[62,127]]"));
    EXPECT_EQ (lesson.track.changes.load(), before);

    // Version 2 is ignored whole.
    lesson.receive (FakeLesson::noteText ("cd", 1, 5000.0, "[]", "[[70,90]]", 0, 2));
    EXPECT_EQ (lesson.trackVelocity (70), 0);
    // The ignored message did not create a peer either.
    EXPECT_EQ (lesson.client->getPeers().size(), 2u);
}

TEST (LessonPartnerPlayback, SilentSenderIsReleasedWithLogLine)
{
    // Declared before the lesson, so the capture is in place when the lesson starts and is
    // destroyed after it.
    harmolux::test::LogCapture log;
    JoinedLesson lesson;
    lesson.receive (FakeLesson::noteText ("p1", 1, 5000.0, "[]", "[[60,100]]"));
    lesson.run (3490);
    EXPECT_EQ (lesson.trackVelocity (60), 100);
    // 3490 + 10 ms reaches exactly 3.5 s: the release comes at the limit, not one step beyond it.
    lesson.run (10);
    EXPECT_EQ (lesson.trackVelocity (60), 0);
    EXPECT_TRUE (lesson.client->getPeers().empty());
    EXPECT_EQ (lesson.client->getState(), LessonClient::waiting);
    EXPECT_FALSE (lesson.track.connected);
    EXPECT_TRUE (log.contains ("Lesson: nothing from a student for 3.5 s, releasing their notes")) << log.text();
}

TEST (LessonPartnerPlayback, PongKeepsAKnownSenderOnlyAndClearPeersCountsRealChanges)
{
    JoinedLesson lesson;
    const auto pong = [] (const juce::String& sid) {
        return "{\"topic\":\"t\",\"event\":\"broadcast\",\"payload\":{\"type\":\"broadcast\",\"event\":\"pong\",\"payload\":{\"t0\":1,\"sid\":\""
               + sid + "\"}},\"ref\":null}";
    };
    lesson.receive (pong ("stranger"));
    EXPECT_TRUE (lesson.client->getPeers().empty()) << "a pong never creates a peer";

    lesson.receive (FakeLesson::noteText ("p1", 1, 5000.0));
    lesson.run (3000);
    lesson.receive (pong ("p1"));
    // In total 6 s pass without a note message, but neither gap reaches 3.5 s because the pong
    // counts as a sign of life.
    lesson.run (3000);
    EXPECT_EQ (lesson.client->getPeers().size(), 1u);

    // Closing with nothing sounding leaves the counter alone; with a note it moves once.
    auto before = lesson.track.changes.load();
    lesson.serverClose();
    EXPECT_EQ (lesson.track.changes.load(), before);
    EXPECT_FALSE (lesson.track.connected);

    // After the close the test goes through connecting and the join reply again before it sends
    // more notes.
    lesson.run (2000);
    lesson.open();
    lesson.replyToJoin();
    lesson.receive (FakeLesson::noteText ("p1", 2, 11000.0, "[]", "[[60,100],[61,100]]"));
    before = lesson.track.changes.load();
    lesson.client->leave();
    // Two notes end together and the counter moves by one: it counts writes of the track, not
    // notes.
    EXPECT_EQ (lesson.track.changes.load(), before + 1);
    for (int n = 0; n < 128; ++n)
        ASSERT_TRUE (lesson.trackVelocity (n) == 0 && ! lesson.trackHeld (n)) << n;
}

TEST (LessonPartnerPlayback, CapsOnSendersAndQueues)
{
    harmolux::test::LogCapture log;
    JoinedLesson lesson;
    for (int i = 0; i < LessonClient::maxPeers; ++i)
        lesson.receive (FakeLesson::noteText ("s" + juce::String (i), 1, 5000.0, "[]", "[[" + juce::String (40 + i) + ",100]]"));
    // The seq rises each time, so these are not dropped as repeats; the refusal is still logged
    // once.
    for (int repeat = 0; repeat < 3; ++repeat)
        lesson.receive (FakeLesson::noteText ("ninth", 1 + repeat, 5000.0, "[]", "[[90,100]]"));
    EXPECT_EQ ((int) lesson.client->getPeers().size(), LessonClient::maxPeers);
    EXPECT_EQ (lesson.trackVelocity (90), 0);
    EXPECT_EQ (log.count ("ignoring another sender (ninth)"), 1);

    // A long delay keeps events queued; a message that would pass 4096 is dropped but still
    // counts as heard.
    lesson.client->setDelayMs (2000);
    juce::String ev = "[";
    for (int i = 0; i < 2000; ++i)
        ev << (i ? "," : "") << "[6000,144,60,100]";
    ev << "]";
    // Each message queues 2000 changes plus its state, 2001 entries, so two make 4002. A third
    // would make 6003 and is dropped whole, not cut to fit 4096.
    lesson.receive (FakeLesson::noteText ("s0", 2, 6000.0, ev, "[[60,100]]"));
    lesson.receive (FakeLesson::noteText ("s0", 3, 6000.0, ev, "[[60,100]]"));
    EXPECT_EQ (lesson.client->getPeers()[0].events.size(), 4002u);
    lesson.run (1000);
    // Sender time moved by 1000.5 ms while the clock moved by 1000, so this offset is 0.5 ms
    // smaller than the last. It becomes the new minimum, which is how the check below can tell
    // that it was taken in. The queued events are due after 2000 ms and are still waiting.
    lesson.receive (FakeLesson::noteText ("s0", 4, 7000.5, ev, "[[60,100]]"));
    const auto& peer = lesson.client->getPeers()[0];
    EXPECT_EQ (peer.events.size(), 4002u);
    EXPECT_EQ (peer.lastHeardAt, lesson.clockMs);
    EXPECT_DOUBLE_EQ (peer.clockOffset, lesson.clockMs - 7000.5) << "a dropped message still sets the clock";
    EXPECT_EQ (log.count ("dropping some of their messages"), 1);
    // Non-finite times never reach the queue.
    lesson.receive (FakeLesson::noteText ("s1", 2, 0.0).replace ("\"t\":0.000", "\"t\":1e999"));
    EXPECT_EQ (lesson.client->getPeers()[1].events.size(), 0u);
}

TEST (LessonPartnerPlayback, ClockOffsetIsTheSmallestOfTheLastThirtySecondsInBoundedMemory)
{
    // A flood of messages, each 0.05 ms after the last, with offsets that wander: the window
    // agrees with the smallest offset of the messages of the last 30 s (give or take the quarter
    // second a slot spans) and never holds more than its slots.
    ClockOffsetWindow window;
    // An empty window answers zero.
    EXPECT_EQ (window.smallest(), 0.0);
    std::vector<std::pair<double, double>> sent;
    // The fixed seed makes a failure repeatable.
    juce::Random random (7);
    double at = 1000.0;
    for (int i = 0; i < 120000; ++i)
    {
        at += 0.05 + (i % 5000 == 0 ? 4000.0 : 0.0); // now and then a pause of 4 s
        const double offset = 50.0 + 40.0 * std::sin (i * 0.001) + random.nextDouble();
        window.add (at, offset);
        sent.emplace_back (at, offset);
        // 30 s in quarter seconds make 120 slots; the bound leaves room for two more at the edges.
        ASSERT_LE (window.numSlots(), 122u) << i;
        // The comparison walks back through many messages, so it runs for one in 997. That number
        // shares no factor with 5000, so the checks fall at varying distances from the pauses.
        if (i % 997 != 0)
            continue;
        double inWindow = offset, inWindowAndSlot = offset;
        // Times only grow, so walking back from the newest can stop at the first message older
        // than both ranges.
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
        {
            if (it->first >= at - ClockOffsetWindow::windowMs)
                inWindow = std::min (inWindow, it->second);
            if (it->first >= at - ClockOffsetWindow::windowMs - ClockOffsetWindow::slotMs)
                inWindowAndSlot = std::min (inWindowAndSlot, it->second);
            else
                break;
        }
        // A slot may keep an offset slightly too long but must not lose one still inside the
        // window, so the result lies between the two minima.
        ASSERT_LE (window.smallest(), inWindow) << i;
        ASSERT_GE (window.smallest(), inWindowAndSlot) << i;
    }

    // An old small offset leaves once the window has passed it; the newest always stays.
    ClockOffsetWindow lone;
    lone.add (0.0, -500.0);
    lone.add (29000.0, 10.0);
    EXPECT_EQ (lone.smallest(), -500.0);
    // The window now begins at 31000 - 30000 = 1000, past the offset added at 0 but before the one
    // at 29000.
    lone.add (31000.0, 20.0);
    EXPECT_EQ (lone.smallest(), 10.0);
    lone.add (200000.0, 30.0);
    EXPECT_EQ (lone.smallest(), 30.0);
    EXPECT_EQ (lone.numSlots(), 1u);
}

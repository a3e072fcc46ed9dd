/*
 * Checks lesson codes and share links by example, then drives a lesson client through joining,
 * playing, losing its connection and leaving. The client runs on a fake clock: a test calls it,
 * feeds it server text or advances time in 10 ms ticks, then reads back the JSON that the fake
 * connection recorded. Order matters, since a join is opened and answered before notes are
 * expected, and the message counts depend on when the previous message went out. Several tests
 * reset the recorded list or the close counter first, so that setup traffic stays out of the
 * count.
 */
#include "LessonFakes.h"

#include "engine/LogCapture.h"

#include <gtest/gtest.h>

#include <set>

using harmolux::test::FakeLesson;

TEST (LessonCodes, ParseCodeExamples)
{
    // The rows pin these rules: text after "code=" in any letter case counts up to the next '&' or
    // '#', ASCII letters and digits are kept and upper-cased, and the result is cut at 12
    // characters. In the last row 'ö' and 'é' are dropped, not turned into plain letters, so "ölé
    // 7" gives "L7".
    const struct { const char* text; const char* code; } cases[] = {
        { "abc-123", "ABC123" },
        { "Code=xy7k&x=1", "XY7K" },
        { "https://site/lesson?code=ab12#top", "AB12" },
        { "https://site/lesson?CODE=ab 12-cd", "AB12CD" },
        { "https://site/lesson?code=", "" },
        { "abcdefghijklmnopqrst", "ABCDEFGHIJKL" },
        { " -- !! ", "" },
        { "ölé 7", "L7" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (LessonClient::parseCode (juce::String::fromUTF8 (c.text)), juce::String (c.code)) << c.text;
}

TEST (LessonCodes, MadeCodesAndSidsUseTheirAlphabets)
{
    std::set<juce::String> codes, sids;
    for (int i = 0; i < 500; ++i)
    {
        const auto code = LessonClient::makeCode();
        ASSERT_EQ (code.length(), 6);
        // The alphabet has 23 letters and 8 digits. It leaves out I, L, O, 0 and 1, which are
        // easily misread when a code is copied by hand.
        EXPECT_TRUE (code.containsOnly ("ABCDEFGHJKMNPQRSTUVWXYZ23456789")) << code;
        codes.insert (code);
        const auto sid = LessonClient::makeSid();
        EXPECT_TRUE (sid.containsOnly ("0123456789abcdef")) << sid;
        EXPECT_TRUE (sid.length() >= 1 && sid.length() <= 16) << sid;
        // The sid is hex without zero padding, which is why its length may be anything from 1 to
        // 16 digits and a leading zero is accepted for the value 0 alone.
        EXPECT_TRUE (sid == "0" || ! sid.startsWith ("0")) << sid;
        sids.insert (sid);
    }
    // 31^6 and 2^64 possibilities: repeats in 500 draws would mean a broken random source.
    EXPECT_GT (codes.size(), 495u);
    // Codes get room for a few chance repeats (at least 496 distinct of 500), while the far larger
    // sid range allows none.
    EXPECT_EQ (sids.size(), 500u);
}

TEST (LessonCodes, ShareLinkExamples)
{
    // The input is parsed down to its code first, so the pasted link's host and its z=1 do not
    // reach the new link.
    EXPECT_EQ (LessonClient::shareLink ("https://x/lesson?code=ab-12&z=1", "https://harmolux.example/lesson"),
               "https://harmolux.example/lesson?code=AB12");
    EXPECT_EQ (LessonClient::shareLink ("xy7k", "https://harmolux.example/lesson"), "https://harmolux.example/lesson?code=XY7K");
    // Without a lesson page setting the bare code goes on the clipboard.
    EXPECT_EQ (LessonClient::shareLink ("xy7k", ""), "XY7K");
    FakeLesson lesson;
    lesson.client->join ("q7p-2kd");
    // The member version takes the code from the last join and the page address from the fake's
    // config.
    EXPECT_EQ (lesson.client->shareLink(), "https://harmolux.example/lesson?code=Q7P2KD");
}

// Follows one join step by step. The socket is requested at once, with the http backend address
// turned into ws, but the channel join goes out only after the connection opens, and the client
// counts as joined only after the "ok" reply.
TEST (LessonClientFakeClock, JoinsWithRefOneAndEndpointAddress)
{
    FakeLesson lesson;
    lesson.client->join ("https://site/lesson?code=ab12cd");
    EXPECT_EQ (lesson.client->getState(), LessonClient::connecting);
    ASSERT_EQ (lesson.wire->urls.size(), 1u);
    EXPECT_EQ (lesson.wire->urls[0], "ws://127.0.0.1:9/realtime/v1/websocket?apikey=test-key&vsn=1.0.0");
    lesson.open();
    const auto sent = lesson.sentJson();
    // No tick has run yet, so neither a note message nor a ping can stand beside the join here.
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0]["event"].toString(), "phx_join");
    EXPECT_EQ (sent[0]["topic"].toString(), "realtime:lesson-AB12CD");
    EXPECT_EQ (sent[0]["ref"].toString(), "1");
    lesson.replyToJoin();
    // Joined with no partner heard yet is "waiting"; a partner's note message is what moves the
    // client to "connected".
    EXPECT_EQ (lesson.client->getState(), LessonClient::waiting);
    EXPECT_TRUE (lesson.client->isJoined());
}

// Each setLocalNotes call passes the complete set of held notes and the pedal, and the client
// works out the events from the difference to the previous set. Pressing the pedal comes before
// the notes and lifting it comes after the releases.
TEST (LessonClientFakeClock, LocalNotesQueuePedalFirstAscendingNotesReleaseLast)
{
    FakeLesson lesson;
    lesson.joinAndConfirm();
    lesson.run (10); // first tick: note message, ping
    lesson.wire->sent.clear();

    // 300 and -1 lie outside the MIDI note range and must vanish, and the unsorted rest must come
    // out ascending: 60, 64, 67.
    lesson.client->setLocalNotes ({ 67, 60, 64, 300, -1 }, true);
    // The previous message left at the 10 ms tick. Gaps of 10 and 20 ms are too short for the next
    // one, so it leaves at the third tick, 30 ms later.
    lesson.run (30);
    lesson.client->setLocalNotes ({ 64 }, false);
    lesson.run (30);

    const auto notes = lesson.sentBroadcasts ("n");
    ASSERT_EQ (notes.size(), 2u);
    const auto* first = notes[0]["ev"].getArray();
    ASSERT_NE (first, nullptr);
    ASSERT_EQ (first->size(), 4);
    const int expectFirst[][3] = { { 176, 64, 127 }, { 144, 60, 100 }, { 144, 64, 100 }, { 144, 67, 100 } };
    for (int i = 0; i < 4; ++i)
    {
        // An event is an array of time, MIDI status, and two data values: 176 with controller 64
        // is the sustain pedal, 144 a note on and 128 a note off.
        const auto& e = *(*first)[i].getArray();
        EXPECT_EQ ((int) e[1], expectFirst[i][0]);
        EXPECT_EQ ((int) e[2], expectFirst[i][1]);
        EXPECT_EQ ((int) e[3], expectFirst[i][2]);
        EXPECT_EQ ((double) e[0], (double) (*(*first)[0].getArray())[0]) << "one call, one time";
    }
    // Besides the events, the message carries the full state after them as pairs of note and
    // velocity.
    EXPECT_EQ (juce::JSON::toString (notes[0]["held"], true), "[[60, 100], [64, 100], [67, 100]]");
    EXPECT_EQ ((int) notes[0]["ped"], 127);

    const auto* second = notes[1]["ev"].getArray();
    ASSERT_EQ (second->size(), 3);
    // Going from {60, 64, 67} with pedal to {64} without it leaves 64 untouched, so it gets no
    // event.
    const int expectSecond[][3] = { { 128, 60, 0 }, { 128, 67, 0 }, { 176, 64, 0 } };
    for (int i = 0; i < 3; ++i)
    {
        const auto& e = *(*second)[i].getArray();
        EXPECT_EQ ((int) e[1], expectSecond[i][0]);
        EXPECT_EQ ((int) e[2], expectSecond[i][1]);
        EXPECT_EQ ((int) e[3], expectSecond[i][2]);
        EXPECT_GE ((double) e[0], (double) notes[0]["t"]) << "never earlier than the previous message";
    }
    EXPECT_EQ ((int) notes[1]["seq"], (int) notes[0]["seq"] + 1);
}

TEST (LessonClientFakeClock, NoteMessageTimingPingAndHeartbeat)
{
    FakeLesson lesson;
    lesson.joinAndConfirm();
    const double joinedAt = lesson.clockMs;
    // Heartbeats are named in the outer event, pings inside the broadcast payload. For pings the
    // entries are t0 relative to the join; for other names they are placeholders and just the
    // count means something.
    auto times = [&] (const juce::String& what) {
        std::vector<double> out;
        for (const auto& m : lesson.sentJson())
        {
            const bool isIt = what == "heartbeat" ? m["event"].toString() == "heartbeat"
                                                  : m["payload"]["event"].toString() == what;
            if (isIt)
                out.push_back (what == "ping" ? (double) m["payload"]["payload"]["t0"] - joinedAt : 0.0);
        }
        return out;
    };

    lesson.run (10);
    EXPECT_EQ (lesson.sentBroadcasts ("n").size(), 1u) << "a note message at the first tick";
    EXPECT_EQ (times ("ping").size(), 1u);
    EXPECT_EQ ((int) lesson.sentBroadcasts ("n")[0]["ev"].getArray()->size(), 0);

    // Events waiting: a message at the first tick at least 25 ms after the previous one.
    lesson.client->setLocalNotes ({ 60 }, false);
    // The clock is now 30 ms after the join, 20 ms after the first message. The next tick makes
    // the gap 30 ms, which passes the 25 ms limit.
    lesson.run (20);
    EXPECT_EQ (lesson.sentBroadcasts ("n").size(), 1u);
    lesson.run (10);
    EXPECT_EQ (lesson.sentBroadcasts ("n").size(), 2u) << "the first tick 25 ms or more after the first";

    // Nothing waiting: every 1000 ms.
    lesson.run (990);
    EXPECT_EQ (lesson.sentBroadcasts ("n").size(), 2u);
    lesson.run (10);
    EXPECT_EQ (lesson.sentBroadcasts ("n").size(), 3u);
    EXPECT_EQ (juce::JSON::toString (lesson.sentBroadcasts ("n")[2]["held"], true), "[[60, 100]]");

    // 1040 ms have passed, so this ends exactly 60 s after the join. Pings at 10, 2010 and so on
    // up to 58010 ms make 30; the next would fall at 60010 ms.
    lesson.run (60000 - 1040);
    const auto pings = times ("ping");
    ASSERT_EQ (pings.size(), 30u);
    for (size_t i = 0; i < pings.size(); ++i)
        EXPECT_NEAR (pings[i], 10.0 + 2000.0 * (double) i, 0.01);
    EXPECT_EQ (times ("heartbeat").size(), 2u) << "at 25 s and 50 s";
    for (const auto& m : lesson.sentJson())
        if (m["event"].toString() == "heartbeat")
        {
            // Heartbeats go to the socket's own topic, not to the lesson's.
            EXPECT_EQ (m["topic"].toString(), "phoenix");
            EXPECT_EQ (juce::JSON::toString (m["payload"], true), "{}");
        }
}

TEST (LessonClientFakeClock, TransitionTable)
{
    {
        SCOPED_TRACE ("same code while connected does nothing");
        FakeLesson lesson;
        lesson.joinAndConfirm ("ABC123");
        // The first note message from another sid turns "waiting" into "connected". Its topic is
        // not this lesson's, which shows that broadcasts are not matched by topic here.
        lesson.receive (FakeLesson::noteText ("p1", 1, 5000.0));
        ASSERT_EQ (lesson.client->getState(), LessonClient::connected);
        const auto changes = lesson.stateChanges;
        // The comparison is made on the parsed code, so "abc-123" counts as ABC123 and the running
        // connection stays.
        lesson.client->join ("abc-123");
        EXPECT_EQ (lesson.client->getState(), LessonClient::connected);
        EXPECT_EQ (lesson.stateChanges, changes);
        EXPECT_EQ (lesson.wire->urls.size(), 1u);
    }
    {
        SCOPED_TRACE ("another code leaves first with an empty state");
        FakeLesson lesson;
        lesson.joinAndConfirm ("ABC123");
        lesson.run (10);
        lesson.client->setLocalNotes ({ 60, 62 }, true);
        lesson.wire->closes = 0;
        lesson.client->join ("ZZZ999");
        const auto notes = lesson.sentBroadcasts ("n");
        ASSERT_FALSE (notes.empty());
        EXPECT_EQ (juce::JSON::toString (notes.back()["held"], true), "[]");
        EXPECT_EQ ((int) notes.back()["ped"], 0);
        EXPECT_EQ (lesson.wire->closes, 1);
        EXPECT_EQ (lesson.wire->urls.size(), 2u);
        EXPECT_EQ (lesson.client->getState(), LessonClient::connecting);
        EXPECT_EQ (lesson.client->getCode(), "ZZZ999");
    }
    {
        SCOPED_TRACE ("same code while idle connects again");
        FakeLesson lesson;
        lesson.joinAndConfirm ("ABC123");
        lesson.client->leave();
        EXPECT_EQ (lesson.client->getState(), LessonClient::idle);
        // Leaving keeps the code, so the same text can be joined again; what counts is the idle
        // state, not the code alone.
        EXPECT_EQ (lesson.client->getCode(), "ABC123");
        lesson.client->join ("ABC123");
        EXPECT_EQ (lesson.client->getState(), LessonClient::connecting);
        EXPECT_EQ (lesson.wire->urls.size(), 2u);
    }
    {
        SCOPED_TRACE ("leave while idle calls nothing");
        FakeLesson lesson;
        lesson.client->leave();
        EXPECT_EQ (lesson.stateChanges, 0);
        EXPECT_TRUE (lesson.wire->sent.empty());
    }
    {
        SCOPED_TRACE ("text without code characters leaves a running lesson alone");
        FakeLesson lesson;
        lesson.joinAndConfirm ("ABC123");
        lesson.wire->closes = 0;
        // This parses to an empty code, which join ignores instead of leaving the current lesson.
        lesson.client->join (" -?- ");
        EXPECT_EQ (lesson.client->getState(), LessonClient::waiting);
        EXPECT_EQ (lesson.wire->closes, 0);
    }
}

// The ref numbers belong to one socket and start again at 1, while seq belongs to the client and
// has to go on counting across the reconnect.
TEST (LessonClientFakeClock, ReconnectRestartsRefsWhileSeqGoesOn)
{
    FakeLesson lesson;
    lesson.joinAndConfirm();
    lesson.run (10);
    const int seqBefore = lesson.client->getSeq();
    ASSERT_GE (seqBefore, 1);
    // The held list alone makes the note sound, with no note-on event and without waiting for a
    // tick.
    lesson.receive (FakeLesson::noteText ("p1", 1, 5000.0, "[]", "[[60,90]]"));
    ASSERT_EQ (lesson.trackVelocity (60), 90);

    lesson.serverClose();
    EXPECT_EQ (lesson.client->getState(), LessonClient::connecting);
    EXPECT_EQ (lesson.trackVelocity (60), 0) << "partner notes released at once";
    EXPECT_FALSE (lesson.track.connected);
    lesson.run (1990);
    EXPECT_EQ (lesson.wire->urls.size(), 1u);
    lesson.run (10);
    ASSERT_EQ (lesson.wire->urls.size(), 2u) << "2000 ms after the close";

    // Drops the first connection's traffic so that index 0 below is the new join.
    lesson.wire->sent.clear();
    lesson.open();
    lesson.replyToJoin();
    lesson.run (10);
    const auto sent = lesson.sentJson();
    ASSERT_GE (sent.size(), 2u);
    EXPECT_EQ (sent[0]["event"].toString(), "phx_join");
    EXPECT_EQ (sent[0]["ref"].toString(), "1");
    EXPECT_EQ (sent[1]["ref"].toString(), "2");
    EXPECT_EQ ((int) lesson.sentBroadcasts ("n").at (0)["seq"], seqBefore + 1);
}

TEST (LessonClientFakeClock, RefusedUnansweredAndDroppedJoinsRetry)
{
    // `fault` breaks a join that has just been opened; `retryAfter` is the time in ms from that
    // fault to the next connection attempt.
    struct Case { const char* name; std::function<void (FakeLesson&)> fault; double retryAfter; };
    const Case cases[] = {
        { "refused", [] (FakeLesson& l) { l.replyToJoin ("error"); }, 2000.0 },
        { "unanswered", [] (FakeLesson& l) { l.run (10000); }, 2000.0 },
        { "phx_error", [] (FakeLesson& l) {
              l.replyToJoin();
              l.receive (FakeLesson::noteText ("p1", 1, 5000.0, "[]", "[[60,90]]"));
              l.receive ("{\"topic\":\"realtime:lesson-ABC123\",\"event\":\"phx_error\",\"payload\":{},\"ref\":null}");
          }, 2000.0 },
        { "phx_close", [] (FakeLesson& l) {
              l.replyToJoin();
              l.receive ("{\"topic\":\"realtime:lesson-ABC123\",\"event\":\"phx_close\",\"payload\":{},\"ref\":\"1\"}");
          }, 2000.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FakeLesson lesson;
        lesson.client->join ("ABC123");
        lesson.wire->closes = 0;
        lesson.open();
        c.fault (lesson);
        EXPECT_EQ (lesson.client->getState(), LessonClient::connecting);
        EXPECT_FALSE (lesson.client->isJoined());
        // After these faults the socket is still up, so the client has to close it itself before
        // it tries again.
        EXPECT_EQ (lesson.wire->closes, 1);
        EXPECT_EQ (lesson.trackVelocity (60), 0);
        lesson.run (c.retryAfter - 10);
        EXPECT_EQ (lesson.wire->urls.size(), 1u);
        lesson.run (10);
        EXPECT_EQ (lesson.wire->urls.size(), 2u);
    }

    // An error on another topic is none of our business.
    FakeLesson lesson;
    lesson.joinAndConfirm();
    lesson.wire->closes = 0;
    lesson.receive ("{\"topic\":\"realtime:lesson-OTHER\",\"event\":\"phx_error\",\"payload\":{},\"ref\":null}");
    EXPECT_TRUE (lesson.client->isJoined());
    // A joined lesson has no reply deadline.
    lesson.run (12000);
    EXPECT_TRUE (lesson.client->isJoined());
    EXPECT_EQ (lesson.wire->closes, 0);
}

TEST (LessonClientFakeClock, PingGetsPongAndLeaveSendsEmptyState)
{
    FakeLesson lesson;
    lesson.joinAndConfirm();
    lesson.receive ("{\"topic\":\"t\",\"event\":\"broadcast\",\"payload\":{\"type\":\"broadcast\",\"event\":\"ping\",\"payload\":{\"t0\":12345}},\"ref\":null}");
    const auto pongs = lesson.sentBroadcasts ("pong");
    ASSERT_EQ (pongs.size(), 1u);
    // The partner's t0 must come back as the integer it was, not as a floating point number.
    EXPECT_TRUE (pongs[0]["t0"].isInt());
    EXPECT_EQ ((int) pongs[0]["t0"], 12345);
    EXPECT_EQ (pongs[0]["sid"].toString(), lesson.client->getSid());

    lesson.client->setLocalNotes ({ 60 }, true);
    lesson.client->leave();
    const auto notes = lesson.sentBroadcasts ("n");
    // No tick has run, so this one message comes from leave() itself. The fake drops text while
    // closed, so it was sent while the connection was still open. The queued note on for 60 is
    // left out: `ev` is empty.
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_EQ (juce::JSON::toString (notes[0]["held"], true), "[]");
    EXPECT_EQ (juce::JSON::toString (notes[0]["ev"], true), "[]");
    EXPECT_EQ ((int) notes[0]["ped"], 0);
    EXPECT_EQ (lesson.client->getState(), LessonClient::idle);
    // After leave the timer no longer reconnects.
    lesson.run (5000);
    EXPECT_EQ (lesson.wire->urls.size(), 1u);
}

// Builds its own client, because the fake's config has a usable backend. Plain http is accepted
// for the loopback address used there but refused for this host.
TEST (LessonClientFakeClock, WithoutBackendJoinDoesNothingAndSaysWhyOnce)
{
    harmolux::test::LogCapture log;
    PerformerTrack track ("track:test", "Test partner");
    LessonClient::Config config;
    config.track = &track;
    auto wire = std::make_shared<harmolux::test::FakeLessonTransport::Shared>();
    config.transport = std::make_unique<harmolux::test::FakeLessonTransport> (wire);
    config.runTimer = false;
    config.backendUrl = "http://example.com"; // a key over plain http to another host is refused too
    config.backendKey = "k";
    LessonClient client (std::move (config));
    EXPECT_FALSE (client.isAvailable());
    client.join ("ABC123");
    // A different code, so the single log line below is not owed to the rule that ignores a
    // repeated join.
    client.join ("DEF456");
    EXPECT_EQ (client.getState(), LessonClient::idle);
    EXPECT_TRUE (wire->urls.empty());
    EXPECT_EQ (log.count ("lessons are off"), 1);
}

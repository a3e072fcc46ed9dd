// Two real lesson clients through the test relay: this process and the harmolux_lesson_peer
// program, each with its own partner track.

#include "LessonRelay.h"

#include "engine/CrashHandler.h"
#include "engine/LogCapture.h"
#include "midi/PerformerTrack.h"
#include "services/LessonClient.h"
#include "services/LessonClock.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>

using harmolux::test::LessonRelay;
using harmolux::test::pumpMessages;
using harmolux::test::pumpUntil;

namespace
{
// The relay, this process's client and the peer program have to use the same key.
constexpr const char* linkTestKey = "relay-test-key";

/** The second player, run as its own process; its output is collected when it ends. */
class LessonPeerProgram
{
public:
    LessonPeerProgram (const LessonRelay& relay, const juce::String& code, juce::StringArray options)
    {
        juce::StringArray args { juce::String (HARMOLUX_BINARY_DIR) + "/tests/harmolux_lesson_peer", relay.backendUrl(), linkTestKey, code };
        args.addArray (options);
        started = child.start (args, juce::ChildProcess::wantStdOut);
        // Reading blocks until the program ends, so it has its own thread and the test can go on
        // pumping messages meanwhile.
        if (started)
            reader = std::thread ([this]
            {
                harmolux::prepareThreadForCrashes();
                output = child.readAllProcessOutput();
                // Set after `output` is complete, so whoever sees it true can read the text
                // without a lock.
                done = true;
            });
    }
    ~LessonPeerProgram()
    {
        if (reader.joinable())
        {
            // Killing the program ends the blocked read; without that the join below could wait
            // for the program's whole duration.
            if (! done)
                child.kill();
            reader.join();
        }
    }
    void kill() { child.kill(); }
    /** Pumps this process's messages until the program has ended. */
    bool ended() const { return done.load(); }
    bool finish (int timeoutMs)
    {
        // If the program never started, `done` stays false and this waits the full time. On a
        // timeout the thread is left for the destructor to join.
        const bool ended = pumpUntil ([this] { return done.load(); }, timeoutMs);
        // After this the thread is no longer joinable, so finish() must not be called again once
        // it has returned true.
        if (ended)
            reader.join();
        return ended;
    }
    // Reads `output` without a lock, so call it only after finish() has returned true. The added
    // space keeps a kind from matching longer words that begin with it.
    juce::StringArray lines (const juce::String& kind) const
    {
        juce::StringArray out;
        for (const auto& line : juce::StringArray::fromLines (output))
            if (line.startsWith (kind + " "))
                out.add (line);
        return out;
    }

    bool started = false;
    juce::String output;

private:
    juce::ChildProcess child;
    std::thread reader;
    std::atomic<bool> done { false };
};

/** This process's player with a private partner track. */
struct LinkClient
{
    // Declared before the client, which holds a pointer to it, so that it outlives the client.
    PerformerTrack track { "track:linktest", "Link test partner" };
    std::unique_ptr<LessonClient> client;

    // Sets no transport, clock or runTimer, so unlike FakeLesson these tests run in real time and
    // have to pump the message loop while they wait.
    explicit LinkClient (const LessonRelay& relay)
    {
        LessonClient::Config config;
        config.backendUrl = relay.backendUrl();
        config.backendKey = linkTestKey;
        config.track = &track;
        client = std::make_unique<LessonClient> (std::move (config));
    }
    ~LinkClient()
    {
        // Cleared before leave(), which can report a state change: a test's callback may refer to
        // locals declared after this object, and those are already gone by now.
        client->onStateChange = nullptr;
        client->leave();
    }

    // Lists the sounding notes in ascending order as note/velocity/flag, with "h" for held and "s"
    // for sounding on without being held. "64/100/h 67/100/s" means 67 is kept up by the pedal.
    // Silence gives an empty string.
    juce::String sounding() const
    {
        juce::String text;
        for (int n = 0; n < 128; ++n)
            if (const int v = track.velocity[(size_t) n].load())
                text << (text.isEmpty() ? "" : " ") << n << "/" << v << "/" << (track.held[(size_t) n].load() ? "h" : "s");
        return text;
    }
};

/** Pumps messages, noting every distinct partner track state with the time it was first seen. */
std::vector<std::pair<double, juce::String>> watchTrack (LinkClient& c, const std::function<bool()>& until, int timeoutMs)
{
    // Starts with the current state, so the list is never empty and back() is valid below. A state
    // that comes and goes within one pump of the loop is not seen.
    std::vector<std::pair<double, juce::String>> seen { { harmolux::counterMs(), c.sounding() } };
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! until() && juce::Time::getMillisecondCounterHiRes() < end)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        const auto now = c.sounding();
        if (now != seen.back().second)
            seen.emplace_back (harmolux::counterMs(), now);
    }
    return seen;
}

// Picks the note messages that the relay handed to one connection, in the relay's order, and adds
// the relay's time stamp to each as "relayAt".
std::vector<juce::var> deliveredNotes (const LessonRelay& relay, int connection)
{
    std::vector<juce::var> out;
    for (const auto& m : relay.delivered())
    {
        if (m.connection != connection)
            continue;
        auto json = juce::JSON::parse (juce::String (m.text));
        if (json["payload"]["event"].toString() == "n")
        {
            auto inner = json["payload"]["payload"];
            // The object is shared by reference, so setting the property through the pointer
            // changes `inner` itself.
            inner.getDynamicObject()->setProperty ("relayAt", m.atMs);
            out.push_back (inner);
        }
    }
    return out;
}

// Gives one "connection:ref" entry per channel join received, such as "2:1" for the second
// connection joining with ref 1.
juce::StringArray joinRefs (const LessonRelay& relay)
{
    juce::StringArray refs;
    for (const auto& m : relay.received())
    {
        const auto json = juce::JSON::parse (juce::String (m.text));
        if (json["event"].toString() == "phx_join")
            refs.add (juce::String (m.connection) + ":" + json["ref"].toString());
    }
    return refs;
}
} // namespace

TEST (LessonLink, JoiningByCodeCarriesHeldNotesPedalAndReleases)
{
    LessonRelay relay (linkTestKey);
    LinkClient me (relay);
    std::vector<int> states;
    me.client->onStateChange = [&] { states.push_back (me.client->getState()); };
    // Parses to LINK01, the code the peer is given below, so both land in the same lesson.
    me.client->join ("link-01");
    ASSERT_TRUE (pumpUntil ([&] { return me.client->isJoined(); }, 10000));

    // A script step is time:held notes:pedal. At 800 ms 60 is released, at 1300 ms 67 is released
    // with the pedal down and so sounds on, and at 1800 ms the notes and the pedal are let go.
    LessonPeerProgram peer (relay, "LINK01",
                            { "--script", "300:60,64,67:0;800:64,67:0;1300:64:1;1800::0", "--duration", "3000" });
    ASSERT_TRUE (peer.started);
    const auto seen = watchTrack (me, [&] { return peer.ended(); }, 30000);
    ASSERT_TRUE (peer.finish (3000));

    // The first entry is the silence before the peer plays, hence the text begins with a
    // separator. Had the release of 67 been sent ahead of the pedal, 67 would have dropped out
    // instead of turning to "s".
    juce::StringArray distinct;
    for (const auto& s : seen)
        distinct.add (s.second);
    EXPECT_EQ (distinct.joinIntoString (" | "),
               " | 60/100/h 64/100/h 67/100/h | 64/100/h 67/100/h | 64/100/h 67/100/s | ")
        << "in order, with held flags, velocities and the pedal's sustain\n" << peer.output;
    ASSERT_GE (states.size(), 3u);
    EXPECT_EQ (states[0], (int) LessonClient::connecting);
    EXPECT_EQ (states[1], (int) LessonClient::waiting);
    EXPECT_NE (std::find (states.begin(), states.end(), (int) LessonClient::connected), states.end());
    EXPECT_TRUE (peer.lines ("state").joinIntoString ("\n").contains ("state 3 ")) << peer.output;
    EXPECT_EQ (relay.refusedUpgrades(), 0);
    // This side held nothing: the other track stayed dark.
    EXPECT_TRUE (peer.lines ("track").isEmpty()) << peer.output;
}

TEST (LessonLink, DelayHoldsPartnerNotesBackFromTheRelayDelivery)
{
    LessonRelay relay (linkTestKey);
    LinkClient me (relay);
    me.client->setDelayMs (300);
    me.client->join ("LINK02");
    // Waiting here before the peer starts makes this client the relay's connection 1, which
    // deliveredNotes is asked for below.
    ASSERT_TRUE (pumpUntil ([&] { return me.client->isJoined(); }, 10000));
    LessonPeerProgram peer (relay, "LINK02", { "--script", "1200:60:0;1800::0", "--duration", "2600" });
    ASSERT_TRUE (peer.started);
    const auto seen = watchTrack (me, [&] { return peer.ended(); }, 30000);
    ASSERT_TRUE (peer.finish (3000));

    double appearedAt = -1.0;
    for (const auto& s : seen)
        if (s.second == "60/100/h")
        {
            appearedAt = s.first;
            break;
        }
    ASSERT_GT (appearedAt, 0.0) << "never appeared\n" << peer.output;

    // The message that carried the note on, as the relay handed it to this client (connection 1).
    // The delay counts from the moment the event would have arrived by the fastest path: its time
    // on the sender's clock plus the smallest gap between a message's sending and its arrival so
    // far. A message arrives after the relay hands it on, so the relay's gaps are a floor for it;
    // a message held up on a loaded machine plays earlier after its arrival than a quick one.
    double fastestPath = std::numeric_limits<double>::max();
    for (const auto& note : deliveredNotes (relay, 1))
    {
        const double relayAt = note["relayAt"];
        // The two times may come from different clocks; their offset is part of the smallest gap
        // and so cancels out when the gap is added to an event time.
        fastestPath = std::min (fastestPath, relayAt - (double) note["t"]);
        const auto* ev = note["ev"].getArray();
        // Looks at the first event only. That is enough here because the script never presses the
        // pedal, which would otherwise come ahead of the note on.
        if (ev == nullptr || ev->isEmpty() || (int) (*(*ev)[0].getArray())[1] != 144)
            continue;
        const double eventAt = (*(*ev)[0].getArray())[0];
        const double eventAge = (double) note["t"] - eventAt;
        // With an event at 5000, a smallest gap of 20 and the delay of 300, the note may not
        // appear before 5315, which includes 5 ms of tolerance.
        EXPECT_GE (appearedAt, eventAt + fastestPath + 300.0 - 5.0);
        // Allows 100 ms beyond the delay for delivery and for the loop that watches the track.
        EXPECT_LE (appearedAt, relayAt + 400.0);
        EXPECT_LT (eventAge, 40.0);
        return;
    }
    // Reached only when no message qualified, since the loop returns after checking the first one
    // that does.
    FAIL() << "no note on was delivered";
}

TEST (LessonLink, CutSocketReleasesNotesAndRejoinsWithRefOne)
{
    LessonRelay relay (linkTestKey);
    LinkClient me (relay);
    me.client->join ("LINK03");
    ASSERT_TRUE (pumpUntil ([&] { return me.client->isJoined(); }, 10000));
    LessonPeerProgram peer (relay, "LINK03", { "--script", "100:60,64:0", "--duration", "9000" });
    ASSERT_TRUE (pumpUntil ([&] { return me.sounding() == "60/100/h 64/100/h"; }, 20000))
        << me.sounding() << "\n" << (peer.finish (15000) ? peer.output : juce::String ("(still running)"));

    const double cutAt = harmolux::counterMs();
    relay.cutAll();
    ASSERT_TRUE (pumpUntil ([&] { return me.client->getState() == LessonClient::connecting; }, 2000));
    EXPECT_EQ (me.sounding(), "") << "released at once";
    EXPECT_FALSE (me.track.connected);

    // The count includes the connections that were cut: two from the start plus one new one from
    // each side.
    ASSERT_TRUE (pumpUntil ([&] { return relay.connections() >= 4; }, 5000)) << "both sides reconnect";
    const double rejoinAt = harmolux::counterMs();
    // The retry waits 2000 ms. The lower limit gives 100 ms of slack, and the upper one leaves
    // time for both sides to connect.
    EXPECT_GE (rejoinAt - cutAt, 1900.0);
    EXPECT_LE (rejoinAt - cutAt, 3000.0);
    // The script pressed these notes once, long before the cut, so they return through the held
    // state in the peer's messages and not through new note ons.
    ASSERT_TRUE (pumpUntil ([&] { return me.sounding() == "60/100/h 64/100/h"; }, 5000)) << "the held notes come back";
    const auto refs = joinRefs (relay);
    EXPECT_EQ (refs.size(), 4);
    for (const auto& r : refs)
        EXPECT_TRUE (r.endsWith (":1")) << r;
    peer.kill();
}

TEST (LessonLink, RefusedUnansweredAndErroredJoinsRetry)
{
    {
        SCOPED_TRACE ("refused");
        LessonRelay relay (linkTestKey);
        relay.setJoinAnswer (LessonRelay::JoinAnswer::refuse);
        LinkClient me (relay);
        me.client->join ("LINK04");
        ASSERT_TRUE (pumpUntil ([&] { return joinRefs (relay).size() >= 2; }, 10000));
        const auto received = relay.received();
        // A refused client sends nothing but joins, so the first and last message received lie at
        // least one retry wait apart.
        EXPECT_GE (received.back().atMs - received.front().atMs, 1900.0);
        EXPECT_EQ (me.client->getState(), LessonClient::connecting);
        // The next automatic retry picks up the new answer; join() is not called again.
        relay.setJoinAnswer (LessonRelay::JoinAnswer::ok);
        EXPECT_TRUE (pumpUntil ([&] { return me.client->isJoined(); }, 10000));
    }
    {
        SCOPED_TRACE ("phx_error");
        LessonRelay relay (linkTestKey);
        LinkClient me (relay);
        me.client->join ("LINK05");
        ASSERT_TRUE (pumpUntil ([&] { return me.client->isJoined(); }, 10000));
        relay.sendChannelEvent ("phx_error");
        ASSERT_TRUE (pumpUntil ([&] { return me.client->getState() == LessonClient::connecting; }, 2000));
        EXPECT_TRUE (pumpUntil ([&] { return me.client->isJoined(); }, 10000));
        EXPECT_EQ (joinRefs (relay), juce::StringArray ({ "1:1", "2:1" }));
    }
    {
        SCOPED_TRACE ("unanswered");
        LessonRelay relay (linkTestKey);
        relay.setJoinAnswer (LessonRelay::JoinAnswer::never);
        LinkClient me (relay);
        me.client->join ("LINK06");
        ASSERT_TRUE (pumpUntil ([&] { return relay.connections() >= 1; }, 10000));
        // Stays 1 s short of the reply deadline. The second connection is then due about 12 s
        // after the first: 10 s without a reply plus the 2 s retry wait.
        pumpMessages (9000);
        EXPECT_EQ (relay.connections(), 1) << "no reply yet within 10 s: still waiting";
        EXPECT_TRUE (pumpUntil ([&] { return relay.connections() >= 2; }, 10000));
        EXPECT_EQ (me.client->getState(), LessonClient::connecting);
    }
}

TEST (LessonLink, LeaveReleasesAtOnceAndSilenceAfterThreeAndAHalfSeconds)
{
    harmolux::test::LogCapture log;
    LessonRelay relay (linkTestKey);
    LinkClient me (relay);
    me.client->join ("LINK07");
    ASSERT_TRUE (pumpUntil ([&] { return me.client->isJoined(); }, 10000));
    {
        // The peer leaves with notes and pedal still down, so the empty state checked below has to
        // come from leaving and not from the script.
        LessonPeerProgram peer (relay, "LINK07", { "--script", "100:60,64,67:1", "--leave-at", "1500", "--duration", "2500" });
        ASSERT_TRUE (pumpUntil ([&] { return me.sounding() == "60/100/h 64/100/h 67/100/h"; }, 5000))
            << me.sounding() << "\n" << (peer.finish (5000) ? peer.output : juce::String ("(still running)"));
        ASSERT_TRUE (pumpUntil ([&] { return me.sounding().isEmpty(); }, 3000));
        const double releasedAt = harmolux::counterMs();
        const auto notes = deliveredNotes (relay, 1);
        ASSERT_FALSE (notes.empty());
        EXPECT_EQ (juce::JSON::toString (notes.back()["held"], true), "[]");
        EXPECT_EQ ((int) notes.back()["ped"], 0);
        // Far below the 3.5 s of the silence rule, so this release must have come from the
        // message.
        EXPECT_LT (releasedAt - (double) notes.back()["relayAt"], 100.0) << "at once, not after the silence";
        EXPECT_FALSE (log.contains ("nothing from a student"));
        peer.finish (3000);
    }
    // The state has to be back at "waiting" before the second partner joins, so that the final
    // check starts from a clean lesson.
    ASSERT_TRUE (pumpUntil ([&] { return me.client->getState() == LessonClient::waiting; }, 10000));

    // A partner that vanishes without a word.
    LessonPeerProgram silent (relay, "LINK07", { "--script", "100:72:0", "--duration", "20000" });
    ASSERT_TRUE (pumpUntil ([&] { return me.sounding() == "72/100/h"; }, 10000));
    // A killed program sends no empty state, so what is left to release its notes is the silence
    // rule.
    silent.kill();
    const double killedAt = harmolux::counterMs();
    ASSERT_TRUE (pumpUntil ([&] { return me.sounding().isEmpty(); }, 6000));
    // The silence counts from the last message, which may be 1 s old at the kill: 3.5 s less 1 s
    // leaves 2.5 s, and 100 ms are allowed for jitter.
    EXPECT_GE (harmolux::counterMs() - killedAt, 2400.0) << "its last message may be up to a second old";
    EXPECT_TRUE (log.contains ("Lesson: nothing from a student for 3.5 s, releasing their notes")) << log.text();
    EXPECT_TRUE (pumpUntil ([&] { return me.client->getState() == LessonClient::waiting; }, 1000));
    EXPECT_FALSE (me.track.connected);
}

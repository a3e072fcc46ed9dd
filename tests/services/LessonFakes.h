/*
 * Runs a lesson client without network or timer. Text the client sends is recorded in a shared
 * state that tests read, while server events reach the client through the transport's callbacks.
 * Time moves only when a test advances the clock, which also makes the client tick, so timing
 * checks are exact. The usual order is join, open, then reply.
 */
#pragma once

#include "midi/PerformerTrack.h"
#include "services/LessonClient.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace harmolux::test
{
/** Records what the lesson client sends and lets a test open, feed and close the connection. */
class FakeLessonTransport final : public LessonTransport
{
public:
    // Held by shared pointer because the client owns the transport while the test keeps reading
    // this record.
    struct Shared
    {
        std::vector<juce::String> urls;
        std::vector<juce::String> sent;
        int closes = 0;
        bool open = false;
    };

    explicit FakeLessonTransport (std::shared_ptr<Shared> s) : shared (std::move (s)) {}

    void connect (const juce::String& url) override
    {
        shared->urls.push_back (url);
        // Asking for a connection does not open it; that takes a call to FakeLesson::open().
        shared->open = false;
    }
    void send (const juce::String& text) override
    {
        // Text sent while closed is lost, so a recorded message proves that the connection was
        // open when it was sent.
        if (shared->open)
            shared->sent.push_back (text);
    }
    void close() override
    {
        ++shared->closes;
        shared->open = false;
    }

    std::shared_ptr<Shared> shared;
};

/** A lesson client on a fake clock with a fake connection and a private partner track. */
struct FakeLesson
{
    double clockMs = 100000.0;
    std::shared_ptr<FakeLessonTransport::Shared> wire = std::make_shared<FakeLessonTransport::Shared>();
    // Not owned: the client holds the transport, so this pointer is good only as long as `client`
    // lives.
    FakeLessonTransport* transport = nullptr;
    PerformerTrack track { "track:test", "Test partner" };
    // Declared after the clock, the wire and the track, so it is destroyed before them; the client
    // is given access to all three.
    std::unique_ptr<LessonClient> client;
    int stateChanges = 0;

    FakeLesson()
    {
        LessonClient::Config config;
        config.backendUrl = "http://127.0.0.1:9";
        config.backendKey = "test-key";
        config.lessonPageUrl = "https://harmolux.example/lesson";
        config.track = &track;
        config.clock = [this] { return clockMs; };
        auto t = std::make_unique<FakeLessonTransport> (wire);
        transport = t.get();
        config.transport = std::move (t);
        // Without its own timer the client ticks only from run().
        config.runTimer = false;
        client = std::make_unique<LessonClient> (std::move (config));
        client->onStateChange = [this] { ++stateChanges; };
    }

    void open()
    {
        // Must be set before the callback, because the client sends its phx_join from there and
        // send() would drop it.
        wire->open = true;
        transport->onOpen();
    }
    void receive (const juce::String& text) { transport->onMessage (text); }
    void replyToJoin (const juce::String& status = "ok")
    {
        // The ref is fixed at "1", which also fits after a reconnect because refs start again with
        // each connection.
        receive ("{\"topic\":\"realtime:lesson-" + client->getCode() + "\",\"event\":\"phx_reply\",\"payload\":{\"status\":\""
                 + status + "\",\"response\":{}},\"ref\":\"1\"}");
    }
    void serverClose()
    {
        wire->open = false;
        transport->onClose();
    }
    /** join, open and an "ok" reply. */
    void joinAndConfirm (const juce::String& code = "ABC123")
    {
        client->join (code);
        open();
        replyToJoin();
    }
    /** Advances the fake clock in 10 ms ticks. */
    void run (double ms)
    {
        const double end = clockMs + ms;
        // The tiny margin keeps rounding from swallowing the last tick. With run (25) there are
        // two ticks, and the remaining 5 ms move the clock without one.
        while (clockMs + 10.0 <= end + 1e-9)
        {
            clockMs += 10.0;
            client->tick();
        }
        clockMs = end;
    }

    /** A note broadcast as the relay delivers it; `held` and `ev` are JSON arrays. */
    static juce::String noteText (const juce::String& sid, int seq, double t, const juce::String& ev = "[]",
                                  const juce::String& held = "[]", int ped = 0, int v = 1)
    {
        // `ev` and `held` go in as raw JSON text, so the caller must pass valid arrays. The topic
        // is the same whatever code was joined.
        return "{\"topic\":\"realtime:lesson-X\",\"event\":\"broadcast\",\"payload\":{\"type\":\"broadcast\",\"event\":\"n\","
               "\"payload\":{\"v\":" + juce::String (v) + ",\"sid\":\"" + sid + "\",\"seq\":" + juce::String (seq)
               + ",\"t\":" + juce::String (t, 3) + ",\"ev\":" + ev + ",\"held\":" + held + ",\"ped\":" + juce::String (ped)
               + "}},\"ref\":null}";
    }

    std::vector<juce::var> sentJson() const
    {
        std::vector<juce::var> out;
        for (const auto& s : wire->sent)
            out.push_back (juce::JSON::parse (s));
        return out;
    }
    /** The inner payloads of the sent broadcasts with this name. */
    std::vector<juce::var> sentBroadcasts (const juce::String& name) const
    {
        std::vector<juce::var> out;
        for (const auto& m : sentJson())
            if (m["event"].toString() == "broadcast" && m["payload"]["event"].toString() == name)
                out.push_back (m["payload"]["payload"]);
        return out;
    }
    int trackVelocity (int note) const { return track.velocity[(size_t) note].load(); }
    bool trackHeld (int note) const { return track.held[(size_t) note].load(); }
};
} // namespace harmolux::test

#pragma once

#include "services/LessonMessages.h"
#include "services/LessonTransport.h"

#include <juce_events/juce_events.h>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <vector>

class PerformerTrack;

using LessonNoteEvent = LessonMessages::LessonNoteEvent;

/** One received event of a partner, waiting to be played. */
struct LessonPeerEvent
{
    int seq = 0;
    double t = 0.0;   // sender epoch ms, never later than its message's "t"
    bool isSnapshot = false;
    uint8_t status = 0, data1 = 0, data2 = 0;
    std::vector<std::pair<int, int>> heldPairs;
    int ped = 0;
};

/** The smallest clock offset (arrival minus the sender's "t") of a sender's messages over the
    last 30 s. Kept as the smallest per quarter second, so a flood of messages costs the same per
    message as a trickle and holds at most 122 slots; a slot leaves once all of it is older than
    the window. */
class ClockOffsetWindow
{
public:
    static constexpr double windowMs = 30000.0;
    static constexpr double slotMs = 250.0;

    /** `arrivalAt` in counter ms, never earlier than the one before. */
    void add (double arrivalAt, double offset);
    /** The smallest offset in the window; 0 before the first message. */
    double smallest() const;
    size_t numSlots() const { return slots.size(); }

private:
    struct Slot
    {
        double index = 0.0; // floor (arrival / slotMs)
        double smallest = 0.0;
    };
    std::deque<Slot> slots;
};

/** One remote sender of note messages, known by its sender id. */
struct LessonPeer
{
    juce::String sid;
    int lastSeq = 0;
    double lastHeardAt = 0.0;
    double clockOffset = 0.0;
    std::deque<LessonPeerEvent> events;
    ClockOffsetWindow clockWindow;
    std::array<uint8_t, 128> held {};
    std::array<uint8_t, 128> sustained {};
    int pedal = 0;
    bool queueFullLogged = false;

    void applySnapshot (const std::vector<std::pair<int, int>>& pairs, int ped);
    void noteOn (int note, int velocity);
    void noteOff (int note);
    void setPedal (int value);
};

/** The lesson link: joins the channel of a lesson code on the backend's realtime endpoint, keeps
    it alive and reconnects every 2000 ms until told to leave, sends the local keys and pedal as
    note messages, and plays the partners' note messages into the lesson partner track after the
    sync delay. Message thread only; the partner track is the one thing other threads read. */
class LessonClient : private juce::Timer
{
public:
    enum State { idle = 0, connecting = 1, waiting = 2, connected = 3 };

    static constexpr int maxPeers = 8;
    static constexpr size_t maxQueuedEventsPerPeer = 4096;
    static constexpr double retryDelayMs = 2000.0;
    static constexpr double joinReplyTimeoutMs = 10000.0;
    static constexpr double silentPeerMs = 3500.0;

    /** What the program reads from its settings; tests fill it with their own server, clock,
        track and transport. */
    struct Config
    {
        juce::String backendUrl;      // HARMOLUX_BACKEND_URL
        juce::String backendKey;      // HARMOLUX_BACKEND_KEY
        juce::String lessonPageUrl;   // HARMOLUX_LESSON_PAGE_URL
        PerformerTrack* track = nullptr;         // the lesson partner track when none
        std::function<double()> clock;           // counterMs when empty
        std::unique_ptr<LessonTransport> transport; // the WebSocket client when none
        bool runTimer = true;                    // false: the test calls tick() itself
    };

    /** Configured from the environment. */
    LessonClient();
    explicit LessonClient (Config config);
    ~LessonClient() override;

    /** Called after every change of the state; filled and emptied by the owner. */
    std::function<void()> onStateChange;

    /** Joins the lesson named by a code or a pasted link. */
    void join (const juce::String& text);
    void leave();
    /** The keys down and the pedal; queues what changed since the last call. Only while joined. */
    void setLocalNotes (const std::vector<int>& heldNotes, bool pedal);
    void setDelayMs (int ms) { delayMs = juce::jlimit (0, 2000, ms); }

    State getState() const { return (State) state; }
    const juce::String& getCode() const { return code; }
    bool isJoined() const { return joined; }
    int getDelayMs() const { return delayMs; }
    const juce::String& getSid() const { return sid; }
    int getSeq() const { return seq; }
    const std::vector<LessonPeer>& getPeers() const { return peers; }
    /** False when no backend address and key are configured: joining does nothing. */
    bool isAvailable() const { return endpoint.isNotEmpty(); }
    /** The lesson page address + "?code=" + the code, or the bare code without a page setting. */
    juce::String shareLink() const { return shareLink (code, lessonPageUrl); }

    /** The 10 ms clock step, public so tests on a fake clock can drive it. */
    void tick();

    static juce::String parseCode (const juce::String& text);
    static juce::String makeCode();
    static juce::String shareLink (const juce::String& text, const juce::String& pageUrl);
    /** Lower-case hexadecimal digits of a random 64-bit number, without leading zeros. */
    static juce::String makeSid();

private:
    void timerCallback() override { tick(); }

    void connect();
    void onSocketOpen();
    void onSocketMessage (const juce::String& text);
    void onSocketClosed();
    void refuseJoin (double now);
    void flushNotes (double now);
    void sendMessage (const juce::String& topicName, const juce::String& event, const juce::var& payload);
    void broadcast (const juce::String& name, const juce::var& payload);
    void setState (int s);

    // Partner playback.
    void applyNoteMessage (const LessonMessages::NoteStateIn& note, double now);
    LessonPeer* findPeer (const juce::String& peerSid);
    void playDueEvents (double now);
    void updatePartnerTrack();
    void releaseSilentPeers (double now);
    void clearPeers();

    double now() const;

    juce::String endpoint;
    juce::String lessonPageUrl;
    PerformerTrack* track = nullptr;
    std::function<double()> clock;
    std::unique_ptr<LessonTransport> socket;
    bool runTimer = true;

    int state = idle;
    juce::String code;
    juce::String topic;
    int delayMs = 0;
    bool joined = false;
    int refCounter = 0;
    double retryAt = 0.0;
    double joinDeadline = 0.0;
    double nextPingAt = 0.0;
    double nextHeartbeatAt = 0.0;
    std::vector<LessonPeer> peers;
    juce::String sid;
    int seq = 0;
    std::array<bool, 128> sentHeld {};
    bool sentPedal = false;
    std::vector<LessonNoteEvent> pendingEvents;
    double lastFlushAt = 0.0;
    std::set<juce::String> refusedSenders; // ninth senders already logged
    bool unavailableLogged = false;

    JUCE_DECLARE_NON_COPYABLE (LessonClient)
};

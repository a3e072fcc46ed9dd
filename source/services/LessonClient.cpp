/*
 * Keeps one lesson channel alive and sends the local keys and pedal over it. join() opens the
 * socket, onSocketOpen() asks to enter the topic, and the accepted reply sets joined, which gates
 * all periodic traffic. From then on setLocalNotes() only queues differences, and tick() sends
 * them, along with pings and heartbeats. A closed socket, a refusal or an unanswered join sets
 * retryAt, and tick() connects again once that time has passed. leave() cancels both deadlines, so
 * nothing reconnects until the next join().
 */
#include "services/LessonClient.h"

#include "engine/BackendRpc.h"
#include "engine/Log.h"
#include "midi/PerformerTrack.h"
#include "services/LessonClock.h"

namespace
{
juce::String lessonPageSetting()
{
    // Read at the first call and kept for the process, so a later change of the environment has no
    // effect.
    static const auto page = juce::SystemStats::getEnvironmentVariable ("HARMOLUX_LESSON_PAGE_URL", {}).trim();
    return page;
}

LessonClient::Config lessonConfigFromSettings()
{
    LessonClient::Config config;
    const auto& backend = harmolux::backendSettings();
    config.backendUrl = backend.baseUrl;
    config.backendKey = backend.key;
    config.lessonPageUrl = lessonPageSetting();
    return config;
}
} // namespace

LessonClient::LessonClient() : LessonClient (lessonConfigFromSettings())
{
}

// The sender id is drawn once per client and outlives reconnects, as does seq, so partners see one
// sender with rising numbers after a dropped connection.
LessonClient::LessonClient (Config config)
    : endpoint (LessonMessages::endpointAddress (config.backendUrl, config.backendKey)),
      lessonPageUrl (config.lessonPageUrl),
      track (config.track != nullptr ? config.track : defaultPerformerTrack()),
      clock (config.clock ? std::move (config.clock) : std::function<double()> (harmolux::counterMs)),
      socket (config.transport != nullptr ? std::move (config.transport) : makeWebSocketLessonTransport()),
      runTimer (config.runTimer),
      sid (makeSid())
{
    socket->onOpen = [this] { onSocketOpen(); };
    socket->onMessage = [this] (const juce::String& text) { onSocketMessage (text); };
    socket->onClose = [this] { onSocketClosed(); };
}

LessonClient::~LessonClient()
{
    // Leaves while the callbacks are still attached, then detaches them, because they capture this
    // and the transport must not call into a half-destroyed client.
    leave();
    socket->onOpen = nullptr;
    socket->onMessage = nullptr;
    socket->onClose = nullptr;
}

double LessonClient::now() const
{
    return clock();
}

void LessonClient::join (const juce::String& text)
{
    const auto c = parseCode (text);
    // Text without a usable code changes nothing, so a running lesson goes on.
    if (c.isEmpty())
        return;
    // Joining the current lesson again keeps its connection, even while it is still connecting.
    if (state != idle && c == code)
        return;
    if (! isAvailable())
    {
        if (! unavailableLogged)
            logMessage ("Lesson: no backend is configured (HARMOLUX_BACKEND_URL as https, HARMOLUX_BACKEND_KEY); "
                        "lessons are off");
        unavailableLogged = true;
        return;
    }
    // Must come before code and topic change: leave() broadcasts the final release of all keys to
    // the old topic.
    leave();
    code = c;
    topic = LessonMessages::topicForCode (c);
    setState (connecting);
    connect();
    if (runTimer)
        startTimer (10);
}

void LessonClient::connect()
{
    // Both deadlines are cleared so that tick() does not start a second attempt while this one is
    // pending.
    retryAt = 0.0;
    joinDeadline = 0.0;
    socket->connect (endpoint);
}

void LessonClient::onSocketOpen()
{
    joined = false;
    // Restarting the count gives the join message ref 1, the value by which readIncoming
    // recognises the join reply. Anything sent before the join would break that match.
    refCounter = 0;
    // A join that is never answered would hold the lesson in "Connecting" for good.
    joinDeadline = now() + joinReplyTimeoutMs;
    sendMessage (topic, "phx_join", LessonMessages::joinPayload());
}

void LessonClient::refuseJoin (double at)
{
    // The retry time is set after the close, so it stands whatever closing the socket does to
    // retryAt.
    socket->close();
    joined = false;
    joinDeadline = 0.0;
    clearPeers();
    retryAt = at + retryDelayMs;
    setState (connecting);
}

void LessonClient::onSocketMessage (const juce::String& text)
{
    using LessonMessages::IncomingKind;
    auto incoming = LessonMessages::readIncoming (text);
    const double at = now();
    switch (incoming.kind)
    {
        case IncomingKind::joinOk:
            // A repeated reply must not wipe the queued events and sent state of a running lesson.
            if (joined)
                break;
            joined = true;
            joinDeadline = 0.0;
            // Partners know nothing of our keys after a join. With the sent state emptied, the
            // next setLocalNotes() queues every key still down as a new note-on, and the zero
            // times below make the ping and the first state message due at once.
            sentHeld.fill (false);
            sentPedal = false;
            pendingEvents.clear();
            lastFlushAt = 0.0;
            nextPingAt = 0.0;
            nextHeartbeatAt = at + 25000.0;
            setState (waiting);
            break;
        case IncomingKind::joinRefused:
            // Once joined, a late refusal is ignored.
            if (! joined)
                refuseJoin (at);
            break;
        case IncomingKind::channelClosed:
            // The server dropped our channel while the socket stays open: nothing would arrive.
            if (incoming.topic == topic)
                refuseJoin (at);
            break;
        case IncomingKind::noteState:
            applyNoteMessage (incoming.note, at);
            break;
        case IncomingKind::ping:
            broadcast ("pong", LessonMessages::pongPayload (incoming.pingT0, sid));
            break;
        case IncomingKind::pong:
            if (auto* peer = findPeer (incoming.pongSid))
                peer->lastHeardAt = at;
            break;
        case IncomingKind::otherReply:
        case IncomingKind::ignored:
            break;
    }
}

void LessonClient::onSocketClosed()
{
    joined = false;
    joinDeadline = 0.0;
    clearPeers();
    retryAt = now() + retryDelayMs;
    setState (connecting);
}

void LessonClient::setLocalNotes (const std::vector<int>& heldNotes, bool pedal)
{
    if (! joined)
        return;
    std::array<bool, 128> next {};
    for (const int note : heldNotes)
        if (note >= 0 && note <= 127)
            next[(size_t) note] = true;
    // Events are stamped when queued, not when sent, so their spacing survives the batching in
    // tick(). The max keeps a stamp from falling before the previous message's time.
    const double t = harmolux::epochMsFromCounterMs (std::max (lastFlushAt, now()));
    // Pedal down goes ahead of the notes and pedal up after them. If key 60 is released in the
    // same call that presses the pedal, the order is 176/64/127, then 128/60/0, so the release
    // already falls under the pedal.
    if (pedal && ! sentPedal)
        pendingEvents.push_back ({ t, 176, 64, 127 });
    for (int note = 0; note < 128; ++note)
        if (next[(size_t) note] != sentHeld[(size_t) note])
            pendingEvents.push_back (next[(size_t) note] ? LessonNoteEvent { t, 144, note, 100 } : LessonNoteEvent { t, 128, note, 0 });
    if (! pedal && sentPedal)
        pendingEvents.push_back ({ t, 176, 64, 0 });
    sentHeld = next;
    sentPedal = pedal;
}

void LessonClient::flushNotes (double at)
{
    // Each message carries the full held set and pedal besides the events, so a receiver that
    // missed one can correct itself from the next.
    ++seq;
    LessonMessages::NoteStateOut out;
    out.sid = sid;
    out.seq = seq;
    out.t = harmolux::epochMsFromCounterMs (at);
    out.events = std::move (pendingEvents);
    out.held = sentHeld;
    out.pedal = sentPedal;
    broadcast ("n", LessonMessages::noteStatePayload (out));
    // A moved-from vector has no guaranteed content, so it is emptied explicitly.
    pendingEvents.clear();
    lastFlushAt = at;
}

void LessonClient::tick()
{
    const double at = now();
    if (joined)
    {
        releaseSilentPeers (at);
        playDueEvents (at);
        // Runs after silent partners were released, so losing the last one returns the lesson to
        // waiting in the same step.
        if (peers.empty() && state == connected)
        {
            track->setConnected (false);
            setState (waiting);
        }
        // Changes are gathered for at least 25 ms, and without changes a state still goes out
        // every 1000 ms. After a flush at 5000, a key pressed at 5010 is sent from 5025 on; with
        // no key the next message is due at 6000.
        if ((! pendingEvents.empty() && at - lastFlushAt >= 25.0) || at - lastFlushAt >= 1000.0)
            flushNotes (at);
        if (at >= nextPingAt)
        {
            nextPingAt = at + 2000.0;
            broadcast ("ping", LessonMessages::pingPayload (at));
        }
        if (at >= nextHeartbeatAt)
        {
            nextHeartbeatAt = at + 25000.0;
            sendMessage ("phoenix", "heartbeat", juce::var (new juce::DynamicObject()));
        }
    }
    else if (joinDeadline > 0.0 && at >= joinDeadline)
    {
        refuseJoin (at);
    }
    else if (retryAt > 0.0 && at >= retryAt)
    {
        connect();
    }
}

void LessonClient::leave()
{
    stopTimer();
    if (joined)
    {
        // The last message reports no keys and no pedal, so partners are not left with hanging
        // notes. Unsent events are dropped because this state replaces them.
        sentHeld.fill (false);
        sentPedal = false;
        pendingEvents.clear();
        flushNotes (now());
    }
    socket->close();
    joined = false;
    // Cleared after the close, so a retry scheduled while closing cannot revive the lesson.
    retryAt = 0.0;
    joinDeadline = 0.0;
    if (state != idle)
    {
        clearPeers();
        setState (idle);
    }
}

void LessonClient::sendMessage (const juce::String& topicName, const juce::String& event, const juce::var& payload)
{
    ++refCounter;
    socket->send (LessonMessages::envelope (topicName, event, payload, refCounter));
}

void LessonClient::broadcast (const juce::String& name, const juce::var& payload)
{
    sendMessage (topic, "broadcast", LessonMessages::broadcastPayload (name, payload));
}

void LessonClient::setState (int s)
{
    if (s == state)
        return;
    // Stored before the callback, so a listener that calls getState() reads the new value.
    state = s;
    if (onStateChange)
        onStateChange();
}

#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <optional>
#include <utility>
#include <vector>

/** The lesson channel's wire format: one JSON object per WebSocket text frame, in the realtime
    backend's channel envelope (topic, event, payload, ref). Builders make every message the lesson
    link sends, with its keys in a fixed order; the reader guards and classifies incoming text and
    reads note messages without trusting anything in them. */
namespace LessonMessages
{
constexpr int maxIncomingCharacters = 65536;
constexpr int maxIncomingDepth = 32;
constexpr int maxNoteEvents = 4096;

/** One local MIDI change in a note message: epoch ms, status (144, 128 or 176), data 1, data 2. */
struct LessonNoteEvent
{
    double t = 0.0;
    int status = 0;
    int data1 = 0;
    int data2 = 0;
};

/** "realtime:lesson-" + code. */
juce::String topicForCode (const juce::String& code);

/** The realtime endpoint: the backend's base address with its "https://" replaced by "wss://"
    ("http://" by "ws://"), then "/realtime/v1/websocket?apikey=" + key + "&vsn=1.0.0". The
    address carries the key: never log it. */
juce::String endpointAddress (const juce::String& backendBaseUrl, const juce::String& key);

//==============================================================================
// Builders. Each message is one line of JSON.

/** {"topic", "event", "payload", "ref"} with ref as a decimal string. */
juce::String envelope (const juce::String& topic, const juce::String& event, const juce::var& payload, int ref);

/** {"config": {"broadcast": {"self": false, "ack": false}, "presence": {"key": ""}, "private": false}} */
juce::var joinPayload();
/** {"type": "broadcast", "event": name, "payload": inner} */
juce::var broadcastPayload (const juce::String& name, const juce::var& inner);
/** {"t0": counter ms} */
juce::var pingPayload (double t0);
/** {"t0": the ping's own value, type kept, "sid": own sender id} */
juce::var pongPayload (const juce::var& t0, const juce::String& sid);

/** What goes into one note message ("n"). */
struct NoteStateOut
{
    juce::String sid;
    int seq = 0;
    double t = 0.0;
    std::vector<LessonNoteEvent> events;
    std::array<bool, 128> held {};
    bool pedal = false;
};
/** {"v": 1, "sid", "seq", "t", "ev": [[t, status, d1, d2]...], "held": [[note, 100]...], "ped"} */
juce::var noteStatePayload (const NoteStateOut& state);

juce::String joinMessage (const juce::String& topic, int ref);
juce::String heartbeatMessage (int ref);
juce::String broadcastMessage (const juce::String& topic, const juce::String& name, const juce::var& inner, int ref);

//==============================================================================
// Reader.

/** A note message as received: "v" was 1 and "t" finite. */
struct NoteStateIn
{
    juce::String sid;
    int seq = 0;
    double t = 0.0;
    std::vector<LessonNoteEvent> events;     // at most maxNoteEvents, each time <= t
    std::vector<std::pair<int, int>> held;   // raw note and velocity (applied with range checks)
    int ped = 0;                             // 0..127
};

enum class IncomingKind
{
    ignored,     // failed a guard, not JSON, or an event nobody handles
    joinOk,      // "phx_reply", ref "1", status "ok"
    joinRefused, // "phx_reply", ref "1", any other status
    otherReply,  // "phx_reply" with another ref: nothing to do
    noteState,   // broadcast "n" that reads as a note message
    ping,        // broadcast "ping": answer with a pong carrying `pingT0`
    pong,        // broadcast "pong" from `pongSid`
    channelClosed // "phx_error" or "phx_close" on `topic`: the server dropped the channel
};

struct Incoming
{
    IncomingKind kind = IncomingKind::ignored;
    NoteStateIn note;   // for noteState
    juce::var pingT0;   // for ping, as received
    juce::String pongSid;
    juce::String topic; // for channelClosed
};

/** The guards before any parsing: at most 65536 characters, bracket depth at most 32 (brackets
    inside strings count too). */
bool passesIncomingGuards (const juce::String& text);

/** Guards, parse and dispatch in one. */
Incoming readIncoming (const juce::String& text);

/** The inner payload of a note broadcast; nothing when "v" is not 1 or "t" is not finite.
    Elements of "ev" that are not arrays of at least 4 items, or whose time is not finite, are
    skipped; the status keeps its low 8 bits, data bytes their low 7; at most maxNoteEvents are
    read. "ped" is clamped to 0..127. */
std::optional<NoteStateIn> readNoteState (const juce::var& inner);
} // namespace LessonMessages

/*
 * Translates between the lesson's data and the JSON text of the realtime channel, without keeping
 * any state. Outgoing payloads are built as objects and wrapped by envelope(), with broadcasts
 * nested one level deeper. Incoming text passes size and depth limits first, is then parsed, and
 * is finally sorted by readIncoming() into a kind plus the fields that kind needs. Values of the
 * wrong type become empty or drop the item or message, so the caller switches on the kind without
 * handling parse errors.
 */
#include "services/LessonMessages.h"

#include "services/SafeJson.h"
#include "services/ServiceAddress.h"

#include <cmath>

namespace LessonMessages
{
namespace
{
juce::var lessonObject (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    // The returned var takes a counted reference, so the object is freed with its last user.
    auto* object = new juce::DynamicObject();
    for (const auto& m : members)
        object->setProperty (m.first, m.second);
    return juce::var (object);
}

juce::String oneLine (const juce::var& value)
{
    return juce::JSON::toString (value, true);
}
} // namespace

juce::String topicForCode (const juce::String& code)
{
    return "realtime:lesson-" + code;
}

juce::String endpointAddress (const juce::String& backendBaseUrl, const juce::String& key)
{
    // An empty result is how LessonClient knows that lessons are unavailable.
    if (! harmolux::isPermittedServiceAddress (backendBaseUrl) || key.isEmpty())
        return {};
    auto base = backendBaseUrl;
    // Trailing slashes go first, as the path appended below begins with its own.
    while (base.endsWithChar ('/'))
        base = base.dropLastCharacters (1);
    // Swaps only the scheme, keeping encryption as configured: https becomes wss and http becomes
    // ws. 8 and 7 are the lengths of the prefixes cut off.
    if (base.startsWithIgnoreCase ("https://"))
        base = "wss://" + base.substring (8);
    else if (base.startsWithIgnoreCase ("http://"))
        base = "ws://" + base.substring (7);
    return base + "/realtime/v1/websocket?apikey=" + key + "&vsn=1.0.0";
}

juce::String envelope (const juce::String& topic, const juce::String& event, const juce::var& payload, int ref)
{
    // A payload that is no object is sent as an empty one, and the number goes out as a string,
    // which is why readIncoming compares the reply's ref as text.
    return oneLine (lessonObject ({ { "topic", topic },
                                    { "event", event },
                                    { "payload", payload.isObject() ? payload : lessonObject ({}) },
                                    { "ref", juce::String (ref) } }));
}

juce::var joinPayload()
{
    // With self off, our own notes do not come back to us as those of a partner; with ack off,
    // broadcasts are not answered one by one.
    return lessonObject ({ { "config", lessonObject ({ { "broadcast", lessonObject ({ { "self", false }, { "ack", false } }) },
                                                        { "presence", lessonObject ({ { "key", juce::String() } }) },
                                                        { "private", false } }) } });
}

juce::var broadcastPayload (const juce::String& name, const juce::var& inner)
{
    // The channel event is "broadcast" for every lesson message; the actual name, such as "n" or
    // "ping", sits here beside its own payload. readIncoming unwraps the same two levels.
    return lessonObject ({ { "type", "broadcast" }, { "event", name }, { "payload", inner.isObject() ? inner : lessonObject ({}) } });
}

juce::var pingPayload (double t0)
{
    return lessonObject ({ { "t0", t0 } });
}

juce::var pongPayload (const juce::var& t0, const juce::String& sid)
{
    // t0 stays a var, so the sender gets back the value it sent, whatever its type.
    return lessonObject ({ { "t0", t0 }, { "sid", sid } });
}

juce::var noteStatePayload (const NoteStateOut& state)
{
    juce::Array<juce::var> events;
    events.ensureStorageAllocated ((int) state.events.size());
    // One row per event: key 60 pressed at time t becomes [t, 144, 60, 100].
    for (const auto& e : state.events)
        events.add (juce::Array<juce::var> { e.t, e.status, e.data1, e.data2 });
    juce::Array<juce::var> held;
    // Only down or up is known for local keys, so each held key gets the same velocity of 100 that
    // its note-on carries.
    for (int note = 0; note < 128; ++note)
        if (state.held[(size_t) note])
            held.add (juce::Array<juce::var> { note, 100 });
    return lessonObject ({ { "v", 1 },
                           { "sid", state.sid },
                           { "seq", state.seq },
                           { "t", state.t },
                           { "ev", events },
                           { "held", held },
                           { "ped", state.pedal ? 127 : 0 } });
}

juce::String joinMessage (const juce::String& topic, int ref)
{
    // Callers pass ref 1 if the reply is to be recognised as the answer to a join.
    return envelope (topic, "phx_join", joinPayload(), ref);
}

juce::String heartbeatMessage (int ref)
{
    return envelope ("phoenix", "heartbeat", lessonObject ({}), ref);
}

juce::String broadcastMessage (const juce::String& topic, const juce::String& name, const juce::var& inner, int ref)
{
    return envelope (topic, "broadcast", broadcastPayload (name, inner), ref);
}

//==============================================================================
bool passesIncomingGuards (const juce::String& text)
{
    // Code points, as a person counts characters, not bytes.
    auto p = text.getCharPointer();
    // Counted on the raw text before parsing, so oversized or deeply nested input is turned away
    // without building any objects. Brackets inside strings count too.
    int characters = 0;
    int depth = 0;
    for (auto c = p.getAndAdvance(); c != 0; c = p.getAndAdvance())
    {
        if (++characters > maxIncomingCharacters)
            return false;
        if (c == '[' || c == '{')
        {
            if (++depth > maxIncomingDepth)
                return false;
        }
        else if (c == ']' || c == '}')
            --depth;
    }
    return true;
}

std::optional<NoteStateIn> readNoteState (const juce::var& inner)
{
    using harmolux::jsonToDouble;
    using harmolux::jsonToInt;

    // Other format versions are dropped whole, since their fields could mean something else.
    if (jsonToInt (inner["v"]) != 1)
        return std::nullopt;
    NoteStateIn note;
    note.t = jsonToDouble (inner["t"]);
    // The message time caps every event time below, so without a finite one nothing in the message
    // can be placed.
    if (! std::isfinite (note.t))
        return std::nullopt;
    note.seq = jsonToInt (inner["seq"]);
    note.sid = inner["sid"].isString() ? inner["sid"].toString() : juce::String();

    if (const auto* events = inner["ev"].getArray())
    {
        for (const auto& item : *events)
        {
            // The limit counts accepted events; malformed items are skipped without using it up.
            if ((int) note.events.size() >= maxNoteEvents)
                break;
            const auto* e = item.getArray();
            if (e == nullptr || e->size() < 4)
                continue;
            const double t = jsonToDouble (e->getReference (0));
            if (! std::isfinite (t))
                continue;
            LessonNoteEvent event;
            // An event cannot lie after the message that reports it: with the message at 1000, an
            // event stamped 1050 is moved to 1000.
            event.t = std::min (t, note.t);
            // Masks bring any number into MIDI range instead of rejecting the event: status 400
            // becomes 144, and data 200 becomes 72.
            event.status = jsonToInt (e->getReference (1)) & 0xFF;
            event.data1 = jsonToInt (e->getReference (2)) & 0x7F;
            event.data2 = jsonToInt (e->getReference (3)) & 0x7F;
            note.events.push_back (event);
        }
    }

    if (const auto* held = inner["held"].getArray())
    {
        for (const auto& item : *held)
        {
            const auto* pair = item.getArray();
            if (pair == nullptr || pair->size() < 2)
                continue;
            note.held.emplace_back (jsonToInt (pair->getReference (0)), jsonToInt (pair->getReference (1)));
            if ((int) note.held.size() >= maxNoteEvents)
                break;
        }
    }

    // The pedal is clamped rather than masked, so 200 becomes 127 and stays fully down, where a
    // mask would give 72.
    note.ped = juce::jlimit (0, 127, jsonToInt (inner["ped"]));
    return note;
}

Incoming readIncoming (const juce::String& text)
{
    Incoming result;
    // Rejected text returns the default Incoming, as do unparsable text and unknown events.
    if (! passesIncomingGuards (text))
        return result;
    juce::var message;
    if (! harmolux::parseJsonSafely (text, message, maxIncomingDepth + 1) || ! message.isObject())
        return result;

    const auto event = message["event"].isString() ? message["event"].toString() : juce::String();
    const auto& payload = message["payload"];
    if (event == "phx_reply")
    {
        const auto& ref = message["ref"];
        // The join is the first message on each socket and so has ref 1; replies to heartbeats
        // carry higher numbers. The ref is accepted as a string or an integer.
        const bool joinRef = (ref.isString() || ref.isInt() || ref.isInt64()) && ref.toString() == "1";
        if (! joinRef)
            result.kind = IncomingKind::otherReply;
        else
            result.kind = payload["status"].isString() && payload["status"].toString() == "ok" ? IncomingKind::joinOk
                                                                                               : IncomingKind::joinRefused;
        return result;
    }
    if (event == "phx_error" || event == "phx_close")
    {
        result.kind = IncomingKind::channelClosed;
        // The topic is handed on because the caller restarts only when its own channel was closed.
        result.topic = message["topic"].isString() ? message["topic"].toString() : juce::String();
        return result;
    }
    if (event != "broadcast")
        return result;

    const auto& nameVar = payload["event"];
    const auto name = nameVar.isString() ? nameVar.toString() : juce::String();
    const auto& inner = payload["payload"];
    if (name == "n")
    {
        // A malformed note message leaves the result at its default, so no half-read state reaches
        // playback.
        if (auto note = readNoteState (inner))
        {
            result.kind = IncomingKind::noteState;
            result.note = std::move (*note);
        }
    }
    else if (name == "ping")
    {
        result.kind = IncomingKind::ping;
        result.pingT0 = inner["t0"];
    }
    else if (name == "pong")
    {
        result.kind = IncomingKind::pong;
        // A missing or non-string sender id becomes empty, and the caller ignores a pong for which
        // it finds no partner.
        result.pongSid = inner["sid"].isString() ? inner["sid"].toString() : juce::String();
    }
    return result;
}
} // namespace LessonMessages

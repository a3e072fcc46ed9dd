/*
 * Pins the wire format of lesson messages in both directions. Outgoing texts from the builder
 * functions are parsed back with JUCE's JSON reader, so key order, value types and numbers are
 * checked as a receiver would see them. Incoming texts are written by hand and passed to
 * readIncoming, whose kind and fields are compared; size and nesting limits are probed at the last
 * accepted value and the first refused one. The tests share no state and can run in any order.
 */
#include "services/LessonMessages.h"

#include <gtest/gtest.h>

using namespace LessonMessages;

namespace
{
// The inner text is pasted in unquoted, so it must be JSON itself. Tests use that to put a bare 7,
// null or an overflowing number where the note payload belongs.
juce::String noteBroadcast (const juce::String& inner)
{
    return "{\"topic\":\"realtime:lesson-AB12\",\"event\":\"broadcast\",\"payload\":{\"type\":\"broadcast\",\"event\":\"n\",\"payload\":"
           + inner + "},\"ref\":null}";
}

/** Keys of an object in order, recursively, as "a,b(c,d),e". */
juce::String keyOrderOf (const juce::var& v)
{
    juce::StringArray parts;
    // Anything but an object gives an empty string, arrays included, so a leaf and an empty object
    // both print as a bare name. Where an empty object matters, the test has to check it
    // separately.
    if (auto* object = v.getDynamicObject())
        for (const auto& property : object->getProperties())
        {
            auto inner = keyOrderOf (property.value);
            parts.add (property.name.toString() + (inner.isNotEmpty() ? "(" + inner + ")" : juce::String()));
        }
    return parts.joinIntoString (",");
}
} // namespace

TEST (LessonMessages, BuiltMessagesKeepTheirKeyOrderAndValues)
{
    const auto join = joinMessage ("realtime:lesson-AB12", 1);
    // JUCE's JSON writer breaks lines by default, so this fails if the single-line option gets
    // lost.
    EXPECT_FALSE (join.containsAnyOf ("\r\n"));
    const auto parsedJoin = juce::JSON::parse (join);
    // JUCE objects keep their properties in the order of the text, so comparing one string pins
    // both the nesting and the order.
    EXPECT_EQ (keyOrderOf (parsedJoin), "topic,event,payload(config(broadcast(self,ack),presence(key),private)),ref");
    EXPECT_EQ (parsedJoin["event"].toString(), "phx_join");
    // The ref goes in as the integer 1 and must come out quoted. The text comparison below would
    // pass for a number too, so the type is checked first.
    EXPECT_TRUE (parsedJoin["ref"].isString());
    EXPECT_EQ (parsedJoin["ref"].toString(), "1");
    // A missing property would also convert to false; the key order check above is what proves
    // that "self" is there.
    EXPECT_FALSE ((bool) parsedJoin["payload"]["config"]["broadcast"]["self"]);
    EXPECT_TRUE (parsedJoin["payload"]["config"]["presence"]["key"].isString());

    const auto heartbeat = juce::JSON::parse (heartbeatMessage (2));
    EXPECT_EQ (keyOrderOf (heartbeat), "topic,event,payload,ref");
    EXPECT_EQ (heartbeat["topic"].toString(), "phoenix");
    EXPECT_EQ (heartbeat["event"].toString(), "heartbeat");
    EXPECT_TRUE (heartbeat["payload"].isObject());
    // The key order string shows just "payload" for an empty object, so emptiness is checked here.
    EXPECT_EQ (heartbeat["payload"].getDynamicObject()->getProperties().size(), 0);
    EXPECT_EQ (heartbeat["ref"].toString(), "2");

    // A pong copies the ping's t0 with its type: an integer stays an integer.
    const auto pong = juce::JSON::parse (broadcastMessage ("realtime:lesson-AB12", "pong", pongPayload (juce::var (12345), "abc"), 3));
    EXPECT_EQ (keyOrderOf (pong), "topic,event,payload(type,event,payload(t0,sid)),ref");
    EXPECT_TRUE (pong["payload"]["payload"]["t0"].isInt());
    EXPECT_EQ (pong["payload"]["event"].toString(), "pong");
    // A ping carries t0 alone, while the pong above adds the sid.
    EXPECT_EQ (keyOrderOf (juce::JSON::parse (broadcastMessage ("t", "ping", pingPayload (1.5), 4))),
               "topic,event,payload(type,event,payload(t0)),ref");

    NoteStateOut state;
    state.sid = "1f";
    state.seq = 7;
    state.t = 1765700000123.25;
    // Both events have the same time, so their order in "ev" can come from the list alone: the
    // pedal change stays ahead of the note.
    state.events = { { 1765700000100.5, 176, 64, 127 }, { 1765700000100.5, 144, 60, 100 } };
    // Held keys are flags indexed by note number. No velocity is set for them here, yet both are
    // written with 100 further down.
    state.held[64] = state.held[60] = true;
    state.pedal = true;
    const auto note = juce::JSON::parse (broadcastMessage ("realtime:lesson-AB12", "n", noteStatePayload (state), 5));
    const auto& inner = note["payload"]["payload"];
    EXPECT_EQ (keyOrderOf (inner), "v,sid,seq,t,ev,held,ped");
    EXPECT_EQ ((int) inner["v"], 1);
    EXPECT_NEAR ((double) inner["t"], 1765700000123.25, 0.01); // millisecond precision survives
    ASSERT_EQ (inner["ev"].size(), 2);
    const int expectedEvents[2][3] = { { 176, 64, 127 }, { 144, 60, 100 } };
    for (int i = 0; i < 2; ++i)
    {
        // An event is written as one flat row of time, status, data1, data2, so byte j sits at
        // index j + 1.
        EXPECT_NEAR ((double) inner["ev"][i][0], 1765700000100.5, 0.01);
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ ((int) inner["ev"][i][j + 1], expectedEvents[i][j]);
    }
    // JUCE puts spaces after commas even on one line; removing them leaves the comparison to the
    // values. The pairs come in ascending note order.
    EXPECT_EQ (juce::JSON::toString (inner["held"], true).removeCharacters (" "), "[[60,100],[64,100]]");
    // The pedal is a flag on the way out: true is written as 127 and false as 0, as the quiet
    // state below shows.
    EXPECT_EQ ((int) inner["ped"], 127);

    // With no changes, "ev" is still an empty array.
    const auto quiet = noteStatePayload (NoteStateOut {});
    // size() is 0 for a value that is not an array as well, so the type has to be checked on its
    // own.
    EXPECT_TRUE (quiet["ev"].isArray());
    EXPECT_EQ (quiet["ev"].size(), 0);
    EXPECT_EQ ((int) quiet["ped"], 0);
}

TEST (LessonMessages, EndpointAndTopic)
{
    EXPECT_EQ (topicForCode ("AB12"), "realtime:lesson-AB12");
    // The trailing slash of the base must not lead to a double slash, and the key goes into the
    // query unchanged, dot included.
    EXPECT_EQ (endpointAddress ("https://db.example.org/", "KEY.x"), "wss://db.example.org/realtime/v1/websocket?apikey=KEY.x&vsn=1.0.0");
    // The scheme is recognised in capitals too.
    EXPECT_EQ (endpointAddress ("HTTPS://db.example.org", "k"), "wss://db.example.org/realtime/v1/websocket?apikey=k&vsn=1.0.0");
    // Plain http is accepted for the loopback host, with its port kept. LessonRelay::backendUrl
    // returns this form, so a client can reach the test relay.
    EXPECT_EQ (endpointAddress ("http://127.0.0.1:8080", "k"), "ws://127.0.0.1:8080/realtime/v1/websocket?apikey=k&vsn=1.0.0");
    EXPECT_EQ (endpointAddress ("http://db.example.org", "k"), ""); // no plain http beyond this machine
    // Without a key there is no endpoint, which is reported as an empty string.
    EXPECT_EQ (endpointAddress ("https://db.example.org", ""), "");
}

TEST (LessonMessages, GuardsCountCharactersAndBrackets)
{
    const auto padded = [] (int characters)
    {
        // A valid reply padded with a multi-byte character to an exact number of code points.
        const juce::String head = "{\"event\":\"phx_reply\",\"ref\":\"1\",\"payload\":{\"status\":\"ok\",\"x\":\"";
        const juce::String tail = "\"}}";
        // Head and tail take 61 + 3 characters, so a total of 65536 needs 65472 fill characters.
        // Each of those is two bytes in UTF-8, about 131000 bytes in all, so a limit counted in
        // bytes would refuse the text.
        const int fill = characters - head.length() - tail.length();
        return head + juce::String::repeatedString (juce::String::charToString ((juce::juce_wchar) 0xE9), fill) + tail;
    };
    EXPECT_EQ (padded (65536).length(), 65536);
    // The limit is inclusive: 65536 characters are read, one more is ignored.
    EXPECT_EQ (readIncoming (padded (65536)).kind, IncomingKind::joinOk);
    EXPECT_EQ (readIncoming (padded (65537)).kind, IncomingKind::ignored);

    // Depth counts the envelope and payload objects too: total - 2 more brackets.
    const auto nestedIn = [] (int total, bool insideString)
    {
        // For a total of 32 this gives 30 brackets, which with the two enclosing objects reaches
        // exactly 32.
        const auto open = juce::String::repeatedString ("[", total - 2);
        const auto close = juce::String::repeatedString ("]", total - 2);
        const juce::String head = "{\"event\":\"phx_reply\",\"ref\":\"1\",\"payload\":{\"status\":\"ok\",\"x\":";
        return insideString ? head + "\"" + open + close + "\"}}" : head + open + close + "}}";
    };
    EXPECT_EQ (readIncoming (nestedIn (32, false)).kind, IncomingKind::joinOk);
    EXPECT_EQ (readIncoming (nestedIn (33, false)).kind, IncomingKind::ignored);
    // Brackets inside a string count like real ones, so the last line expects a refusal although
    // that JSON is only two levels deep.
    EXPECT_EQ (readIncoming (nestedIn (32, true)).kind, IncomingKind::joinOk);
    EXPECT_EQ (readIncoming (nestedIn (33, true)).kind, IncomingKind::ignored);
}

TEST (LessonMessages, DispatchTable)
{
    // The rows fix how strict the matching is. Ref 1 marks the join reply and may be a string or a
    // number, but "01" and [1] belong to some other reply. For the join, a missing payload or a
    // status other than exactly "ok" means refused. Event names compare with case, so "N" is
    // ignored, and broken or empty text is ignored without an error.
    const struct
    {
        const char* text;
        IncomingKind kind;
    } cases[] = {
        { "{\"event\":\"phx_reply\",\"ref\":\"1\",\"payload\":{\"status\":\"ok\"}}", IncomingKind::joinOk },
        { "{\"event\":\"phx_reply\",\"ref\":1,\"payload\":{\"status\":\"ok\"}}", IncomingKind::joinOk },
        { "{\"event\":\"phx_reply\",\"ref\":\"1\",\"payload\":{\"status\":\"error\"}}", IncomingKind::joinRefused },
        { "{\"event\":\"phx_reply\",\"ref\":\"1\",\"payload\":{\"status\":\"OK\"}}", IncomingKind::joinRefused },
        { "{\"event\":\"phx_reply\",\"ref\":\"1\"}", IncomingKind::joinRefused },
        { "{\"event\":\"phx_reply\",\"ref\":\"2\",\"payload\":{\"status\":\"error\"}}", IncomingKind::otherReply },
        { "{\"event\":\"phx_reply\",\"ref\":\"01\",\"payload\":{\"status\":\"ok\"}}", IncomingKind::otherReply },
        { "{\"event\":\"phx_reply\",\"ref\":[1],\"payload\":{\"status\":\"ok\"}}", IncomingKind::otherReply },
        { "{\"event\":\"broadcast\",\"payload\":{\"event\":\"ping\",\"payload\":{\"t0\":5}}}", IncomingKind::ping },
        { "{\"event\":\"broadcast\",\"payload\":{\"event\":\"pong\",\"payload\":{\"t0\":5,\"sid\":\"ab\"}}}", IncomingKind::pong },
        { "{\"event\":\"broadcast\",\"payload\":{\"event\":\"N\",\"payload\":{\"v\":1}}}", IncomingKind::ignored },
        { "{\"event\":\"phx_error\",\"payload\":{}}", IncomingKind::channelClosed },
        { "{\"topic\":\"realtime:lesson-A\",\"event\":\"phx_close\",\"payload\":{}}", IncomingKind::channelClosed },
        { "{\"event\":7}", IncomingKind::ignored },
        { "[\"event\",\"phx_reply\"]", IncomingKind::ignored },
        { "{\"event\":\"phx_reply\",", IncomingKind::ignored },
        { "-", IncomingKind::ignored },
        { "", IncomingKind::ignored },
    };
    for (const auto& c : cases)
        EXPECT_EQ (readIncoming (c.text).kind, c.kind) << c.text;

    // The topic is reported even when the message has no payload.
    EXPECT_EQ (readIncoming ("{\"topic\":\"realtime:lesson-A\",\"event\":\"phx_close\"}").topic, "realtime:lesson-A");

    const auto ping = readIncoming ("{\"event\":\"broadcast\",\"payload\":{\"event\":\"ping\",\"payload\":{\"t0\":123}}}");
    // The integer type must survive reading, since the pong sends t0 back with its type.
    EXPECT_TRUE (ping.pingT0.isInt());
    const auto pong = readIncoming ("{\"event\":\"broadcast\",\"payload\":{\"event\":\"pong\",\"payload\":{\"sid\":\"Ab\"}}}");
    // The sid keeps its case, and senders are told apart by case.
    EXPECT_EQ (pong.pongSid, "Ab");
}

TEST (LessonMessages, NoteStateReading)
{
    const auto read = [] (const juce::String& inner) { return readIncoming (noteBroadcast (inner)); };

    auto m = read ("{\"v\":1,\"sid\":\"a1\",\"seq\":3,\"t\":1000,\"ev\":[[900,144,200,300],[1500,128,60,0],[1,2,3],\"x\",[950,400,61,100]],"
                   "\"held\":[[60,100],[200,-5],[61]],\"ped\":300}");
    ASSERT_EQ (m.kind, IncomingKind::noteState);
    EXPECT_EQ (m.note.sid, "a1");
    EXPECT_EQ (m.note.seq, 3);
    // Of the five entries, [1,2,3] is too short and "x" is no array; both are skipped without
    // losing the valid one behind them.
    ASSERT_EQ (m.note.events.size(), 3u);
    EXPECT_EQ (m.note.events[0].status, 144);
    EXPECT_EQ (m.note.events[0].data1, 72);  // 200 & 0x7F
    EXPECT_EQ (m.note.events[0].data2, 44);  // 300 & 0x7F
    EXPECT_EQ (m.note.events[1].t, 1000.0);  // later than "t": read as "t"
    // The status keeps eight bits, so 400 becomes 144, while the data bytes above keep seven.
    EXPECT_EQ (m.note.events[2].status, 400 & 0xFF);
    ASSERT_EQ (m.note.held.size(), 2u);      // [61] is too short
    EXPECT_EQ (m.note.held[1], std::make_pair (200, -5)); // raw; applied with range checks
    // The pedal is limited, not masked: 300 gives 127, where 300 & 0x7F would give 44.
    EXPECT_EQ (m.note.ped, 127);

    EXPECT_EQ (read ("{\"v\":1,\"t\":1,\"ped\":-4}").note.ped, 0);
    // Wrong types read as JUCE's conversions give them.
    auto typed = read ("{\"v\":\"1\",\"sid\":5,\"seq\":\"x\",\"t\":\"7.5\",\"ev\":{},\"held\":\"no\",\"ped\":true}");
    ASSERT_EQ (typed.kind, IncomingKind::noteState);
    // The sid is stricter than the numbers: 5 gives an empty id instead of "5", while "7.5" is
    // accepted as a time.
    EXPECT_EQ (typed.note.sid, "");
    EXPECT_EQ (typed.note.seq, 0);
    EXPECT_EQ (typed.note.t, 7.5);
    EXPECT_TRUE (typed.note.events.empty());
    EXPECT_EQ (typed.note.ped, 1);

    // Ignored whole: another version, or a time that is not a finite number.
    for (const char* inner : { "{\"v\":2,\"t\":1}", "{\"t\":1}", "{\"v\":1,\"t\":1e999}", "{\"v\":1,\"t\":-1e999}",
                               "{\"v\":1,\"t\":\"1e99999999999\"}", "7", "null" })
        EXPECT_EQ (read (inner).kind, IncomingKind::ignored) << inner;

    // An event whose own time is not finite is skipped; the rest are read.
    auto infinite = read ("{\"v\":1,\"t\":10,\"ev\":[[1e999,144,60,100],[5,144,61,100]]}");
    // 1e999 overflows to infinity. The finite check has to come before the cap to "t", or this
    // event would be kept with time 10.
    ASSERT_EQ (infinite.note.events.size(), 1u);
    EXPECT_EQ (infinite.note.events[0].data1, 61);

    // Found by fuzzing: JUCE's writer escapes every non-ASCII character as six, so a message that
    // reads well can grow past the limit when written out again; the reader takes it as it came.
    const auto wideSid = juce::String::repeatedString (juce::String::charToString ((juce::juce_wchar) 0xE9), 11000);
    const auto wide = read ("{\"v\":1,\"t\":5,\"sid\":\"" + wideSid + "\"}");
    ASSERT_EQ (wide.kind, IncomingKind::noteState);
    EXPECT_EQ (wide.note.sid, wideSid);
    NoteStateOut rewritten;
    rewritten.sid = wide.note.sid;
    // Written out again, the sid alone takes 11000 * 6 = 66000 characters, above the limit of
    // 65536, whereas it came in as 11000.
    EXPECT_FALSE (passesIncomingGuards (broadcastMessage ("realtime:lesson-AB12", "n", noteStatePayload (rewritten), 2)));

    // At most 4096 events are read, whatever the message holds.
    juce::String many = "{\"v\":1,\"t\":10,\"ev\":[";
    // 4500 events of about 12 characters make some 54000, below the size limit, so it is the event
    // cap that acts here.
    for (int i = 0; i < 4500; ++i)
        many << (i > 0 ? "," : "") << "[1,144,1,1]";
    many << "]}";
    EXPECT_EQ (read (many).note.events.size(), (size_t) maxNoteEvents);
}

// Text from the lesson channel as the lesson client receives it (always valid UTF-8: the
// WebSocket layer refuses anything else): the guards, the parse, the dispatch and the note-state
// reader, then the replies and note messages built from what was read.

#include "engine/SafeXml.h"
#include "services/LessonMessages.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto* text = reinterpret_cast<const char*> (data);
    if (! harmolux::isStrictUtf8 (text, size))
        return 0;
    const auto message = juce::String::fromUTF8 (text, (int) size);
    const auto incoming = LessonMessages::readIncoming (message);

    using Kind = LessonMessages::IncomingKind;
    if (incoming.kind == Kind::ping)
        LessonMessages::broadcastMessage ("realtime:lesson-FUZZ", "pong", LessonMessages::pongPayload (incoming.pingT0, "1f"), 2);
    if (incoming.kind == Kind::noteState)
    {
        const auto& note = incoming.note;
        if (! std::isfinite (note.t) || note.events.size() > (size_t) LessonMessages::maxNoteEvents || note.ped < 0 || note.ped > 127)
            std::abort();
        LessonMessages::NoteStateOut out;
        out.sid = note.sid;
        out.seq = note.seq;
        out.t = note.t;
        for (const auto& e : note.events)
        {
            if (! (e.t <= note.t) || e.status < 0 || e.status > 255 || e.data1 < 0 || e.data1 > 127 || e.data2 < 0 || e.data2 > 127)
                std::abort();
            out.events.push_back (e);
        }
        for (const auto& [key, velocity] : note.held)
            if (key >= 0 && key < 128)
                out.held[(size_t) key] = velocity > 0;
        out.pedal = note.ped >= 64;
        // What we send must read back as what we meant, as long as it stays within the guards'
        // limit (the writer escapes non-ASCII text, so a received message near the limit can grow
        // past it when it is written again).
        const auto built = LessonMessages::broadcastMessage ("realtime:lesson-FUZZ", "n", LessonMessages::noteStatePayload (out), 3);
        if (LessonMessages::passesIncomingGuards (built))
        {
            const auto echoed = LessonMessages::readIncoming (built);
            if (echoed.kind != Kind::noteState || echoed.note.events.size() != out.events.size())
                std::abort();
        }
    }
    return 0;
}

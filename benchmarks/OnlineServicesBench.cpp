// The online services' per-message costs on the message thread: reading a typical lesson note
// message (10 events, 10 held keys), a 64 KiB message through the incoming guards, and capturing
// one analytics event (with the queue full, so the limit is paid for too).

#include "services/HarmoluxAnalytics.h"
#include "services/LessonMessages.h"

#include <benchmark/benchmark.h>

namespace
{
juce::String typicalNoteMessage()
{
    LessonMessages::NoteStateOut note;
    note.sid = "9f3a0c21d4e5b6a7";
    note.seq = 1234;
    note.t = 1765700000123.25;
    for (int i = 0; i < 10; ++i)
        note.events.push_back ({ 1765700000100.5 + i, i % 2 == 0 ? 144 : 128, 60 + i, i % 2 == 0 ? 100 : 0 });
    for (int key = 48; key < 68; key += 2)
        note.held[(size_t) key] = true;
    return LessonMessages::broadcastMessage ("realtime:lesson-AB12CD", "n", LessonMessages::noteStatePayload (note), 17);
}

void BM_LessonReadNoteMessage (benchmark::State& state)
{
    const auto text = typicalNoteMessage();
    for (auto _ : state)
    {
        auto incoming = LessonMessages::readIncoming (text);
        benchmark::DoNotOptimize (incoming);
        if (incoming.kind != LessonMessages::IncomingKind::noteState || incoming.note.events.size() != 10)
            state.SkipWithError ("the note message did not read");
    }
}
BENCHMARK (BM_LessonReadNoteMessage)->Unit (benchmark::kMicrosecond);

void BM_LessonGuards64KiB (benchmark::State& state)
{
    // 65536 characters of bracket-heavy JSON: the worst the guards scan in full.
    juce::String text = "{\"event\":\"broadcast\",\"payload\":{\"x\":[";
    while (text.length() < 65536 - 4)
        text << "[1],";
    text = text.substring (0, 65536 - 4) + "]}}";
    for (auto _ : state)
        benchmark::DoNotOptimize (LessonMessages::passesIncomingGuards (text));
}
BENCHMARK (BM_LessonGuards64KiB)->Unit (benchmark::kMicrosecond);

void BM_AnalyticsCapture (benchmark::State& state)
{
    HarmoluxAnalytics::resetForTests();
    HarmoluxAnalytics::instance().distinctId = juce::String::repeatedString ("ab", 32);
    for (int i = 0; i < HarmoluxAnalytics::maxQueuedEvents; ++i)
        HarmoluxAnalytics::capture ("widget_added");
    for (auto _ : state)
    {
        juce::DynamicObject::Ptr properties (new juce::DynamicObject());
        properties->setProperty ("widget", "keyboard");
        HarmoluxAnalytics::capture ("widget_added", properties);
    }
    HarmoluxAnalytics::resetForTests();
}
BENCHMARK (BM_AnalyticsCapture)->Unit (benchmark::kMicrosecond);
} // namespace

// The lesson client's costs on the message thread: one timer tick with 8 partners and 256
// events waiting to be played (the steady state of a full lesson with a long sync delay), one
// sender's flood of note messages (the cost per message must not grow with the flood), and the
// time a held note takes from one client's keys to the other's partner track through the test
// relay on 127.0.0.1 (delay 0; reported as the median over the iterations).

#include "services/LessonFakes.h"
#include "services/LessonRelay.h"
#include "services/LessonClock.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <vector>

namespace
{
void BM_LessonTickEightPeersQueued (benchmark::State& state)
{
    harmolux::test::FakeLesson lesson;
    lesson.joinAndConfirm();
    lesson.client->setDelayMs (2000);
    for (int p = 0; p < LessonClient::maxPeers; ++p)
    {
        juce::String ev = "[";
        for (int i = 0; i < 31; ++i)
            ev << (i ? "," : "") << "[" << juce::String (lesson.clockMs - 50000.0 + i, 1) << "," << (i % 2 ? 128 : 144) << "," << (48 + p + i % 12) << ",100]";
        ev << "]";
        lesson.receive (harmolux::test::FakeLesson::noteText ("peer" + juce::String (p), 1, lesson.clockMs - 50000.0 + 40, ev, "[[60,100]]"));
    }
    lesson.client->tick();
    size_t queued = 0;
    for (const auto& peer : lesson.client->getPeers())
        queued += peer.events.size();
    if (lesson.client->getPeers().size() != 8 || queued != 256)
        state.SkipWithError ("the peers or their queues are not as meant");
    for (auto _ : state)
        lesson.client->tick();
}
BENCHMARK (BM_LessonTickEightPeersQueued)->Unit (benchmark::kMicrosecond);

/** CPU time of the calling thread: on a loaded machine wall time would count the other
    programs' turns on the core as the message's. */
double threadCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + (double) now.tv_nsec * 1.0e-9;
}

/** 120,000 note messages from one sender, 20 per millisecond (a partner or relay gone wild), each
    a key pressed or released with the keys held: the time each message takes on the message
    thread (its CPU time), as the mean over the first and the last 10,000 (counters first_us and last_us), and
    their ratio (growth; 1 when the cost stays flat). The texts are made before the clock runs. */
void BM_LessonFloodOneSender (benchmark::State& state)
{
    constexpr int messages = 120000, bucket = 10000;
    std::vector<juce::String> texts;
    texts.reserve (messages);
    const double firstT = 1.0e6;
    for (int i = 0; i < messages; ++i)
    {
        const double t = firstT + i * 0.05;
        const int note = 40 + i % 48;
        const bool on = (i / 48) % 2 == 0;
        texts.push_back (harmolux::test::FakeLesson::noteText (
            "flood", i + 1, t, "[[" + juce::String (t, 3) + "," + (on ? "144," : "128,") + juce::String (note) + ",100]]",
            on ? "[[" + juce::String (note) + ",100]]" : "[]", i % 2 == 0 ? 127 : 0));
    }

    double firstUs = 0.0, lastUs = 0.0;
    for (auto _ : state)
    {
        harmolux::test::FakeLesson lesson;
        lesson.joinAndConfirm();
        const double arrival0 = lesson.clockMs;
        double firstSeconds = 0.0, lastSeconds = 0.0, totalSeconds = 0.0;
        for (int i = 0; i < messages; ++i)
        {
            lesson.clockMs = arrival0 + i * 0.05;
            const double start = threadCpuSeconds();
            lesson.receive (texts[(size_t) i]);
            const double seconds = threadCpuSeconds() - start;
            totalSeconds += seconds;
            if (i < bucket)
                firstSeconds += seconds;
            else if (i >= messages - bucket)
                lastSeconds += seconds;
        }
        state.SetIterationTime (totalSeconds);
        if (lesson.client->getPeers().size() != 1 || lesson.client->getPeers()[0].lastSeq < messages - 10)
            state.SkipWithError ("the flood was not played");
        firstUs = firstSeconds * 1.0e6 / bucket;
        lastUs = lastSeconds * 1.0e6 / bucket;
    }
    state.counters["first_us"] = firstUs;
    state.counters["last_us"] = lastUs;
    state.counters["growth"] = firstUs > 0.0 ? lastUs / firstUs : 0.0;
    state.counters["per_message"] = benchmark::Counter ((double) messages * (double) state.iterations(),
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_LessonFloodOneSender)->UseManualTime()->Iterations (3)->Unit (benchmark::kMillisecond);

void BM_LessonNoteLatencyThroughRelay (benchmark::State& state)
{
    harmolux::test::LessonRelay relay ("bench-relay-key");
    PerformerTrack trackA ("track:a", "A"), trackB ("track:b", "B");
    auto make = [&] (PerformerTrack& track)
    {
        LessonClient::Config config;
        config.backendUrl = relay.backendUrl();
        config.backendKey = "bench-relay-key";
        config.track = &track;
        return std::make_unique<LessonClient> (std::move (config));
    };
    auto sender = make (trackA);
    auto receiver = make (trackB);
    sender->join ("BENCH1");
    receiver->join ("BENCH1");
    auto pumpUntilTrue = [] (const std::function<bool()>& condition, double timeoutMs)
    {
        const double end = harmolux::counterMs() + timeoutMs;
        while (! condition() && harmolux::counterMs() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        return condition();
    };
    if (! pumpUntilTrue ([&] { return sender->isJoined() && receiver->isJoined(); }, 10000))
    {
        state.SkipWithError ("the clients did not join through the relay");
        return;
    }
    std::vector<double> latencies;
    int note = 40;
    for (auto _ : state)
    {
        // Pressed at a random point of the sender's frame, as a player would.
        pumpUntilTrue ([] { return false; }, 37 + (note * 7) % 23);
        const double pressed = harmolux::counterMs();
        sender->setLocalNotes ({ note }, false);
        const bool arrived = pumpUntilTrue ([&] { return trackB.velocity[(size_t) note].load() != 0; }, 2000);
        const double latency = harmolux::counterMs() - pressed;
        state.SetIterationTime (latency / 1000.0);
        if (! arrived)
        {
            state.SkipWithError ("a note never arrived");
            break;
        }
        latencies.push_back (latency);
        sender->setLocalNotes ({}, false);
        pumpUntilTrue ([&] { return trackB.velocity[(size_t) note].load() == 0; }, 2000);
        note = note >= 80 ? 40 : note + 1;
    }
    if (! latencies.empty())
    {
        std::sort (latencies.begin(), latencies.end());
        state.counters["median_ms"] = latencies[latencies.size() / 2];
        state.counters["max_ms"] = latencies.back();
    }
    receiver->leave();
    sender->leave();
}
BENCHMARK (BM_LessonNoteLatencyThroughRelay)->UseManualTime()->Iterations (60)->Unit (benchmark::kMillisecond);
} // namespace

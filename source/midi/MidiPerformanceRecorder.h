#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

/** Records what is played into a MIDI take. The audio callback logs events into a single-producer,
    single-consumer ring; the recorder's timer drains it. */
class MidiPerformanceRecorder
{
public:
    struct LoggedEvent
    {
        int64_t time = 0; // in samples of the callback's MIDI log clock
        uint8_t bytes[3] {};
        uint8_t length = 0;
    };

    static constexpr int capacity = 8192;

    /** Audio thread: writes the event unless the ring is full (one entry always stays free). */
    bool pushEvent (const LoggedEvent& event);

    /** Consumer side: takes the oldest event; false when none. */
    bool popEvent (LoggedEvent& event);

    std::atomic<bool> recording { false };

private:
    std::array<LoggedEvent, capacity> ring {};
    std::atomic<int> readIndex { 0 };
    std::atomic<int> writeIndex { 0 };
};

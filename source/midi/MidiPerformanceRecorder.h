#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <vector>

/** Records what is played as a standard MIDI file. The audio callback logs every short event into
    a lock-free single-producer, single-consumer ring; a 4 ms high-resolution timer drains it into
    a sequence in quarter notes; saving writes a format-1 file of 480 ticks per quarter note into
    the recordings folder. A take that cannot be written is kept, and the next save writes it. */
class MidiPerformanceRecorder : private juce::HighResolutionTimer
{
public:
    struct LoggedEvent
    {
        int64_t sampleTime = 0; // samples since the take started
        uint8_t data[3] {};
        uint8_t size = 0;
    };

    /** What a save did: the file written (empty when none) and, when nothing was written for a
        take, why, in words for the user. Both empty when there was no take to save. */
    struct SaveResult
    {
        juce::File file;
        juce::String message;
        /** Why a take could not be written (the take is kept); empty when nothing failed. */
        juce::String writeProblem;
    };

    static constexpr int capacity = 16384;
    static constexpr int ticksPerQuarter = 480;

    MidiPerformanceRecorder();
    ~MidiPerformanceRecorder() override;

    /** Message thread: starts a take (ignored while one runs). Non-positive values take 120 BPM,
        48000 Hz and 4/4. */
    void startTake (double tempo, double sampleRate, int numerator, int denominator);

    /** Audio thread: logs one channel message (note, pressure, controller, program, pitch bend);
        anything else is ignored. Never blocks or allocates. An event that finds the ring full is
        counted and reported when the take is saved. */
    void pushEvent (int64_t sampleTime, const uint8_t* data, int size);
    void pushEvent (int64_t sampleTime, const juce::MidiMessage& message)
    {
        pushEvent (sampleTime, message.getRawData(), message.getRawDataSize());
    }

    /** Message thread: ends the running take and writes it, together with any earlier take that
        could not be written. Never overwrites a file: a name already taken gets "_2", "_3", ... */
    SaveResult saveTake();

    juce::File getSaveFolder() const;
    void setSaveFolder (const juce::File& folder);
    juce::File getLastSavedFile() const;

    bool isRecording() const { return recording.load(); }
    /** Takes kept because they could not be written yet. */
    int getUnsavedTakeCount() const;

    /** Whether these bytes are one complete channel message, the only kind a take holds. */
    static bool isRecordable (const uint8_t* data, int size);

    /** Consumer side of the ring, for the drain (and tests): the oldest event, false when none. */
    bool popEvent (LoggedEvent& event);

    std::atomic<bool> recording { false };

private:
    struct Take
    {
        juce::MidiMessageSequence events; // timestamps in quarter notes
        double bpm = 120.0;
        int numerator = 4, denominator = 4;
        juce::String dropNote;
    };

    void hiResTimerCallback() override;
    void drainRing();
    juce::String writeTake (const Take& take, juce::File& written);

    std::vector<LoggedEvent> ring;
    std::atomic<int> readIndex { 0 };
    std::atomic<int> writeIndex { 0 };
    std::atomic<uint32_t> droppedEvents { 0 };

    double bpm = 120.0;
    double sampleRate = 48000.0;
    int numerator = 4, denominator = 4;
    Take take;
    std::vector<Take> unsavedTakes;

    juce::CriticalSection drainLock; // the timer's drain and the save's final drain
    juce::CriticalSection lock;      // saveFolder and lastSavedFile
    juce::File saveFolder;
    juce::File lastSavedFile;
};

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace harmolux
{
/** The tempo and time-signature meta events of a whole file, read with bounds checks (a short
    payload never reads past the message). Each list is in time order; events at the same tick
    keep track order, then file order. */
struct FileTempoMap
{
    struct Tempo
    {
        double tick = 0.0;
        double secondsPerQuarter = 0.0;
    };
    struct TimeSignature
    {
        double tick = 0.0;
        int numeratorByte = 4;
        int denominatorPower = 2;
    };

    std::vector<Tempo> tempos;
    std::vector<TimeSignature> timeSignatures;

    static FileTempoMap collect (const juce::MidiFile& file);
};

/** Tick-to-seconds conversion of a file, worked out once: gives the same times as
    juce::MidiFile::convertTimestampTicksToSeconds (the same walk over the same tempo and
    time-signature events, with the same arithmetic) but looks a tick up by binary search instead
    of walking every tempo event for every event. */
class TickToSecondsTable
{
public:
    /** timeFormat as in the file header: ticks per quarter note when positive, SMPTE when
        negative. Must not be 0, and SMPTE must have frames and ticks per frame above 0. */
    TickToSecondsTable (const FileTempoMap& map, int timeFormat);

    double toSeconds (double tick) const;

private:
    struct Point
    {
        double tick, seconds, secondsPerTick;
    };
    std::vector<Point> points;
    double smpteTicksPerSecond = 0.0;
    double initialSecondsPerTick = 0.0;
};
} // namespace harmolux

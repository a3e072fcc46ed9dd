#include "midi/MidiTempoTable.h"

#include <algorithm>

namespace harmolux
{
namespace
{
/** The payload of a meta event (FF type length data), clipped to the bytes the message holds. */
bool metaPayload (const juce::MidiMessage& m, int type, const juce::uint8*& data, int& length)
{
    const auto* raw = m.getRawData();
    const int size = m.getRawDataSize();
    if (size < 3 || raw[0] != 0xFF || raw[1] != type)
        return false;

    int i = 2, value = 0;
    for (int n = 0; i < size && n < 4; ++n)
    {
        const auto byte = raw[i++];
        value = (value << 7) | (byte & 0x7F);
        if ((byte & 0x80) == 0)
            break;
    }
    data = raw + i;
    length = std::max (0, std::min (value, size - i));
    return true;
}
} // namespace

FileTempoMap FileTempoMap::collect (const juce::MidiFile& file)
{
    FileTempoMap map;
    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        for (const auto* holder : *file.getTrack (t))
        {
            const auto& m = holder->message;
            const juce::uint8* d = nullptr;
            int length = 0;
            if (metaPayload (m, 0x51, d, length))
            {
                // A tempo needs its three bytes; a shorter one is not a tempo.
                if (length >= 3)
                    map.tempos.push_back ({ m.getTimeStamp(), (double) ((d[0] << 16) | (d[1] << 8) | d[2]) / 1000000.0 });
            }
            else if (metaPayload (m, 0x58, d, length))
            {
                TimeSignature ts;
                ts.tick = m.getTimeStamp();
                if (length >= 2)
                {
                    ts.numeratorByte = d[0];
                    ts.denominatorPower = d[1];
                }
                map.timeSignatures.push_back (ts);
            }
        }
    }
    // Tracks are each in time order; a stable sort interleaves them as JUCE's event search does.
    std::stable_sort (map.tempos.begin(), map.tempos.end(), [] (const Tempo& a, const Tempo& b) { return a.tick < b.tick; });
    std::stable_sort (map.timeSignatures.begin(), map.timeSignatures.end(),
                      [] (const TimeSignature& a, const TimeSignature& b) { return a.tick < b.tick; });
    return map;
}

TickToSecondsTable::TickToSecondsTable (const FileTempoMap& map, int timeFormat)
{
    if (timeFormat < 0)
    {
        smpteTicksPerSecond = (double) (-(timeFormat >> 8) * (timeFormat & 0xff));
        return;
    }

    const double tickLength = 1.0 / (timeFormat & 0x7fff);
    double secondsPerTick = 0.5 * tickLength;
    initialSecondsPerTick = secondsPerTick;

    // Every tempo and time-signature tick is a step of the walk (a time signature changes no
    // rate but splits the sum exactly where the library's walk does); at equal ticks the last
    // tempo wins.
    std::vector<double> ticks;
    ticks.reserve (map.tempos.size() + map.timeSignatures.size());
    for (const auto& t : map.tempos)
        ticks.push_back (t.tick);
    for (const auto& s : map.timeSignatures)
        ticks.push_back (s.tick);
    std::sort (ticks.begin(), ticks.end());
    ticks.erase (std::unique (ticks.begin(), ticks.end()), ticks.end());

    points.reserve (ticks.size());
    double lastTick = 0.0, seconds = 0.0;
    size_t nextTempo = 0;
    for (const double tick : ticks)
    {
        seconds += (tick - lastTick) * secondsPerTick;
        lastTick = tick;
        while (nextTempo < map.tempos.size() && map.tempos[nextTempo].tick <= tick)
            secondsPerTick = tickLength * map.tempos[nextTempo++].secondsPerQuarter;
        points.push_back ({ tick, seconds, secondsPerTick });
    }
}

double TickToSecondsTable::toSeconds (double tick) const
{
    if (smpteTicksPerSecond > 0)
        return tick / smpteTicksPerSecond;

    // The last step strictly before the tick, as the library's walk stops at the first event at
    // or after it.
    const auto it = std::lower_bound (points.begin(), points.end(), tick, [] (const Point& p, double t) { return p.tick < t; });
    if (it == points.begin())
        return tick * initialSecondsPerTick;
    const auto& p = *(it - 1);
    return p.seconds + (tick - p.tick) * p.secondsPerTick;
}
} // namespace harmolux

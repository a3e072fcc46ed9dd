// Reading a standard MIDI file into the player's song: the flat event list, tempo and meter,
// bars and tempo/meter segments, note spans and chase points, all worked out once here so that
// the audio thread never computes anything but offsets.

#include "midi/MidiFilePlayer.h"
#include "midi/MidiTempoTable.h"

#include "engine/Log.h"

#include <algorithm>
#include <cmath>

namespace
{
using Song = MidiFilePlayer::Song;
using ParseResult = MidiFilePlayer::ParseResult;

// Every chase point stores the notes open at it; a file that keeps hundreds of thousands of
// notes open across the whole song would need gigabytes for that, so it is refused.
constexpr size_t maxChaseOpenNotes = 8u * 1024u * 1024u;

ParseResult failure (juce::String text) { return { nullptr, std::move (text) }; }

juce::String tooLarge (const juce::String& name, juce::int64 count)
{
    return name + " is too large (" + juce::String (count) + " events)";
}

// A note-on with velocity 0 fails this test and counts as a note-off in isNoteOff, as the MIDI
// standard has it.
bool isNoteOn (const MidiFilePlayer::Event& e) { return (e.data[0] & 0xF0) == 0x90 && e.size == 3 && e.data[2] > 0; }

bool isNoteOff (const MidiFilePlayer::Event& e)
{
    const int hi = e.data[0] & 0xF0;
    return hi == 0x80 || (hi == 0x90 && ! isNoteOn (e));
}

// Gives one table index per channel and note, 0 to 2047: channel 9, note 36 is 9 * 128 + 36 =
// 1188. It stays in range because isPlayable has refused data bytes of 128 or more. It is also
// worked out for messages that are not notes, where the result goes unused.
int pairOf (const MidiFilePlayer::Event& e) { return (e.data[0] & 0x0F) * 128 + e.data[1]; }

void buildNoteSpans (Song& song)
{
    const auto& events = song.events;
    song.noteSpans.reserve (events.size() / 2 + 1);

    // One first-in first-out list of open spans per channel and note, linked through nextOpen.
    std::vector<int32_t> head (16 * 128, -1), tail (16 * 128, -1), nextOpen;
    nextOpen.reserve (events.size() / 2 + 1);
    for (const auto& e : events)
    {
        const int pair = pairOf (e);
        if (isNoteOn (e))
        {
            const auto index = (int32_t) song.noteSpans.size();
            // The end starts out equal to the start and is filled in by the note-off or by the
            // last loop. nextOpen gets one entry for each span, so the same index serves both
            // vectors.
            song.noteSpans.push_back ({ e.time, e.time, e.data[1], (uint8_t) (e.data[0] & 0x0F), e.track, e.data[2] });
            nextOpen.push_back (-1);
            if (tail[(size_t) pair] >= 0)
                nextOpen[(size_t) tail[(size_t) pair]] = index;
            else
                head[(size_t) pair] = index;
            tail[(size_t) pair] = index;
        }
        else if (isNoteOff (e) && head[(size_t) pair] >= 0)
        {
            const auto index = head[(size_t) pair];
            song.noteSpans[(size_t) index].end = e.time;
            // The list moves on to the next oldest open span of this key, or to -1 when none is
            // left.
            head[(size_t) pair] = nextOpen[(size_t) index];
            // An emptied list must clear its tail as well, or the next note-on would be linked
            // behind a closed span and would not become the head.
            if (head[(size_t) pair] < 0)
                tail[(size_t) pair] = -1;
        }
    }
    // Spans still in a list had no note-off; they last until the end of the song.
    for (int32_t index : head)
        for (; index >= 0; index = nextOpen[(size_t) index])
            song.noteSpans[(size_t) index].end = (float) song.lengthSeconds;
}

// Takes a snapshot of the open notes and pedals every chaseInterval events, so that a seek replays
// less than one interval instead of the whole song. Returns false when the snapshots would hold
// too many notes together.
bool buildChasePoints (Song& song)
{
    const auto& events = song.events;
    const int count = (int) events.size();
    // The interval grows with the file, which keeps the number of points at 1024 or fewer: 10000
    // events use 2048 and give 5 points, 4000000 events use 3907 and give 1024.
    song.chaseInterval = std::max (2048, (count + 1023) / 1024);
    song.chasePoints.reserve ((size_t) (count / song.chaseInterval + 2));

    std::vector<uint8_t> counters (16 * 128, 0);
    std::vector<int32_t> open;
    // Where each open entry sits, per channel and note, so that finding the last entry of a key
    // does not scan the whole open list.
    std::vector<std::vector<int32_t>> slotsOfPair (16 * 128);
    uint16_t sustain = 0;

    for (int i = 0; i < count; ++i)
    {
        // The snapshot is taken before event i is applied, so it holds the state just ahead of
        // that event. MidiFilePlayer::chaseTo relies on this and replays from eventIndex itself.
        if (i % song.chaseInterval == 0)
        {
            // The size is checked before the copy, so the list does not grow past the limit even
            // for a moment.
            if (song.chaseOpenNotes.size() + open.size() > maxChaseOpenNotes)
                return false;
            song.chasePoints.push_back ({ i, (int32_t) song.chaseOpenNotes.size(), (int32_t) open.size(), sustain });
            song.chaseOpenNotes.insert (song.chaseOpenNotes.end(), open.begin(), open.end());
        }

        const auto& e = events[(size_t) i];
        const int pair = pairOf (e);
        if (isNoteOn (e))
        {
            // Counts stop at 255, the top of a byte, just as the player's own do. A note-on beyond
            // that is left out of the open list too, which keeps each counter equal to the number
            // of slots stored for its key.
            if (counters[(size_t) pair] == 255)
                continue;
            ++counters[(size_t) pair];
            slotsOfPair[(size_t) pair].push_back ((int32_t) open.size());
            open.push_back (i);
        }
        else if (isNoteOff (e))
        {
            // A note-off without an open note changes nothing. Past this line the key has at least
            // one slot, so the search below has a result to dereference.
            if (counters[(size_t) pair] == 0)
                continue;
            --counters[(size_t) pair];
            // The entry of this key nearest the end of the list is replaced by the list's last
            // entry, which is dropped.
            auto& slots = slotsOfPair[(size_t) pair];
            const auto found = std::max_element (slots.begin(), slots.end());
            const int32_t slot = *found;
            slots.erase (found);
            const int32_t last = (int32_t) open.size() - 1;
            if (slot != last)
            {
                const int32_t moved = open[(size_t) last];
                // The moved entry belongs to some other key or to this one, and its slot record
                // has to follow it. With open notes A, B, C, releasing A puts C into slot 0 and
                // leaves C, B; C's record changes from 2 to 0.
                auto& movedSlots = slotsOfPair[(size_t) pairOf (events[(size_t) moved])];
                *std::find (movedSlots.begin(), movedSlots.end(), last) = slot;
                open[(size_t) slot] = moved;
            }
            open.pop_back();
        }
        else if ((e.data[0] & 0xF0) == 0xB0 && e.size == 3 && e.data[1] == 64)
        {
            const auto bit = (uint16_t) (1u << (e.data[0] & 0x0F));
            // Controller values of 64 and up mean pedal down, lower ones pedal up; each channel
            // has one bit.
            sustain = e.data[2] >= 64 ? (uint16_t) (sustain | bit) : (uint16_t) (sustain & ~bit);
        }
    }
    return true;
}

/** A channel message of 1..3 bytes whose data bytes are data bytes (a byte of 128 or more would
    index past the 128-note tables). */
bool isPlayable (const juce::MidiMessage& m)
{
    // The size is tested first, since an empty message has no status byte to read.
    const int size = m.getRawDataSize();
    const auto* raw = m.getRawData();
    if (size < 1 || size > 3)
        return false;
    const int hi = raw[0] & 0xF0;
    // Keeps the channel messages 0x80 to 0xEF. System and meta events start at 0xF0, so tempo and
    // meter events do not reach the event list; they come in through the tempo map.
    if (hi < 0x80 || hi > 0xE0)
        return false;
    for (int i = 1; i < size; ++i)
        if (raw[i] >= 0x80)
            return false;
    return true;
}
} // namespace

//==============================================================================
double MidiFilePlayer::guessTempoFromFileName (const juce::String& fileName)
{
    // Cutting at the last dot drops the extension but keeps a decimal tempo such as "98.5 bpm.mid"
    // whole.
    const int dot = fileName.lastIndexOfChar ('.');
    const auto stem = dot >= 0 ? fileName.substring (0, dot) : fileName;
    const auto lower = stem.toLowerCase();

    const auto isSeparator = [] (juce::juce_wchar c) { return c == ' ' || c == '-' || c == ':' || c == '_'; };
    const auto isNumberChar = [] (juce::juce_wchar c) { return (c >= '0' && c <= '9') || c == '.'; };
    const auto inRange = [] (double v) { return v >= 20.0 && v <= 400.0; };

    // Each "bpm" in the name is tried in turn, first with the number before it, then with the one
    // after it. "Take 5 bpm 140" rejects 5 as out of range and returns 140. The result is 0 when
    // no tag has a number from 20 to 400 beside it.
    for (int tag = lower.indexOf ("bpm"); tag >= 0; tag = lower.indexOf (tag + 1, "bpm"))
    {
        int end = tag;
        while (end > 0 && isSeparator (lower[end - 1]))
            --end;
        int start = end;
        while (start > 0 && isNumberChar (lower[start - 1]))
            --start;
        // With no digits in front of the tag the text is empty and reads as 0, which is out of
        // range and leads on to the number behind the tag.
        double value = lower.substring (start, end).getDoubleValue();

        if (! inRange (value))
        {
            int from = tag + 3;
            while (from < lower.length() && isSeparator (lower[from]))
                ++from;
            int to = from;
            while (to < lower.length() && isNumberChar (lower[to]))
                ++to;
            value = lower.substring (from, to).getDoubleValue();
        }
        if (inRange (value))
            return value;
    }
    return 0.0;
}

// Turns tempo and meter events in ticks into bar start times and into segments within which both
// tempo and meter are constant. Both sequences must be in time order. getTransportInfo later finds
// bar and beat from a single segment, without looking at earlier ones.
std::vector<float> MidiFilePlayer::buildBarsAndSegments (const juce::MidiMessageSequence& tempoEvents,
                                                         const juce::MidiMessageSequence& timeSigEvents, int tpq,
                                                         double endTick, std::vector<TempoMeterSegment>& segments)
{
    segments.clear();
    std::vector<float> barTimes;
    // Written as a negation so that an end tick that is not a number is turned away too.
    if (tpq <= 0 || ! (endTick > 0))
        return barTimes;

    struct TempoEntry
    {
        double tick, seconds, secondsPerTick;
    };
    // Until the first tempo event a quarter lasts 0.5 s, which is 120 bpm. This entry at tick 0
    // means that every later lookup finds a tempo.
    std::vector<TempoEntry> tempoMap { { 0.0, 0.0, 0.5 / tpq } };
    for (const auto* holder : tempoEvents)
    {
        const double secondsPerTick = holder->message.getTempoSecondsPerQuarterNote() / tpq;
        if (! (secondsPerTick > 0))
            continue;
        const double t = std::max (0.0, holder->message.getTimeStamp());
        auto& last = tempoMap.back();
        // A tempo at tick 0 replaces the default entry. Later ones are added only when their tick
        // is past the last entry's, so ticks strictly increase and each entry carries the seconds
        // summed up to it: at 480 ticks per quarter, a change at tick 960 after 120 bpm starts at
        // 1.0 s.
        if (t == 0.0)
            tempoMap.front().secondsPerTick = secondsPerTick;
        else if (t > last.tick)
            tempoMap.push_back ({ t, last.seconds + (t - last.tick) * last.secondsPerTick, secondsPerTick });
    }
    // Finds the last entry at or before the tick, so a change already applies on its own tick.
    const auto entryAt = [&tempoMap] (double t) -> const TempoEntry& {
        const auto it = std::upper_bound (tempoMap.begin(), tempoMap.end(), t, [] (double v, const TempoEntry& e) { return v < e.tick; });
        return it == tempoMap.begin() ? tempoMap.front() : *(it - 1);
    };
    const auto timeOf = [&entryAt] (double t) {
        const auto& e = entryAt (t);
        return e.seconds + (t - e.tick) * e.secondsPerTick;
    };

    struct Meter
    {
        double tick;
        int numerator, denominator;
    };
    std::vector<Meter> meters;
    for (const auto* holder : timeSigEvents)
    {
        const auto* raw = holder->message.getRawData();
        const int size = holder->message.getRawDataSize();
        // Byte 2 starts the length field, which may run over several bytes with the top bit set on
        // all but the last. For FF 58 04 06 03 the data starts at index 3 and gives 6/8. Missing
        // bytes fall back to 4/4.
        int i = 2;
        for (int n = 0; n < 4 && i < size && (raw[i] & 0x80) != 0; ++n)
            ++i;
        ++i; // the last length byte
        const int numeratorByte = i < size ? raw[i] : 4;
        const int power = i + 1 < size ? (raw[i + 1] & 0x1F) : 2;
        const int numerator = juce::jlimit (1, 32, numeratorByte);
        // Large powers are caught before the shift result is used, so the denominator stays within
        // 1 to 64.
        const int denominator = power >= 6 ? 64 : juce::jlimit (1, 64, 1 << power);
        meters.push_back ({ std::max (0.0, holder->message.getTimeStamp()), numerator, denominator });
    }
    // A first meter at tick 0 is guaranteed from here on; bar counting and the meter lookup both
    // start from it.
    if (meters.empty() || meters.front().tick > 0)
        meters.insert (meters.begin(), { 0.0, 4, 4 });

    // Ticks in one bar: at 480 ticks per quarter, 4/4 gives 1920 and 6/8 gives 1440.
    const auto barTicksOf = [tpq] (int numerator, int denominator) { return 4.0 / denominator * numerator * tpq; };

    for (size_t m = 0; m < meters.size() && barTimes.size() < 4096; ++m)
    {
        const double barTicks = barTicksOf (meters[m].numerator, meters[m].denominator);
        if (! (barTicks > 0))
            continue;
        const bool lastEntry = m + 1 == meters.size();
        // Bars restart at each meter change, and a meter's bars stop short of the next one's tick.
        // Of two meters on the same tick the first therefore adds no bar. The last meter runs up
        // to and including the end tick.
        for (double t = meters[m].tick; barTimes.size() < 4096 && (lastEntry ? t <= endTick : t < meters[m + 1].tick); t += barTicks)
            barTimes.push_back ((float) timeOf (t));
    }

    // Counts the whole bars that lie before each meter. If 4/4 changes at tick 7680 with 480 ticks
    // per quarter, the new meter starts at bar 4. The tiny addition keeps a quotient that rounds
    // to just under 4 from becoming 3.
    std::vector<int> barNumbers (meters.size(), 0);
    for (size_t m = 1; m < meters.size(); ++m)
    {
        const double previousBarTicks = barTicksOf (meters[m - 1].numerator, meters[m - 1].denominator);
        barNumbers[m] = barNumbers[m - 1];
        if (previousBarTicks > 0)
            barNumbers[m] += (int) std::floor (std::max (0.0, meters[m].tick - meters[m - 1].tick) / previousBarTicks + 0.000000001);
    }

    // Every tick where tempo or meter changes starts one segment; removing duplicates gives a
    // single segment where both change together.
    std::vector<double> changes;
    changes.reserve (tempoMap.size() + meters.size());
    for (const auto& e : tempoMap)
        changes.push_back (e.tick);
    for (const auto& m : meters)
        changes.push_back (m.tick);
    std::sort (changes.begin(), changes.end());
    changes.erase (std::unique (changes.begin(), changes.end()), changes.end());

    for (const double r : changes)
    {
        if (segments.size() >= 8192)
            break;
        const auto mIt = std::upper_bound (meters.begin(), meters.end(), r, [] (double v, const Meter& m) { return v < m.tick; });
        const size_t mIndex = mIt == meters.begin() ? 0 : (size_t) (mIt - meters.begin()) - 1;
        const auto& meter = meters[mIndex];
        const auto& tempo = entryAt (r);
        const int denominator = juce::jlimit (1, 32, meter.denominator);
        const double barTicks = barTicksOf (meter.numerator, denominator);
        if (! (barTicks > 0))
            continue;
        // Whole bars between the meter's start and this change. A tempo change at tick 2400 in 4/4
        // with 480 ticks per quarter is 1.25 bars in, so whole is 1, startQuarter 5 and
        // barStartQuarter 4: the segment begins one quarter into bar 1.
        const double whole = std::floor ((r - meter.tick) / barTicks + 0.000000001);

        TempoMeterSegment s;
        s.startSeconds = (float) timeOf (r);
        s.startQuarter = r / tpq;
        s.secondsPerQuarter = (float) (tpq * tempo.secondsPerTick);
        s.barStartQuarter = (whole * barTicks + meter.tick) / tpq;
        s.quartersPerBar = (float) (meter.numerator * 4.0 / denominator);
        // The value is a double at this point and is limited first, because converting one that
        // does not fit an int32_t is undefined.
        s.barIndex = (int32_t) juce::jlimit (-1.0e9, 1.0e9, barNumbers[mIndex] + whole);
        s.numerator = (uint8_t) meter.numerator;
        s.denominator = (uint8_t) denominator;
        segments.push_back (s);
    }
    return barTimes;
}

//==============================================================================
MidiFilePlayer::ParseResult MidiFilePlayer::parseFile (const juce::File& file)
{
    const double startMs = juce::Time::getMillisecondCounterHiRes();
    const auto name = file.getFileName();

    if (! file.existsAsFile())
        return failure ("File not found: " + name);

    juce::FileInputStream stream (file);
    if (! stream.openedOk())
        return failure ("Could not read " + name);

    // Refused before anything is read, so a huge file cannot exhaust memory.
    if (stream.getTotalLength() > maxFileBytes)
        return failure (name + " is too large (" + juce::String (stream.getTotalLength()) + " bytes)");

    juce::MidiFile midi;
    int fileType = 0;
    // No matching note-offs are made up: unreleased notes end with the song, and the library's
    // matching is quadratic in the track length.
    if (! midi.readFrom (stream, false, &fileType))
        return failure (name + " is not a MIDI file");

    // A time format of 0, or SMPTE without frames or ticks per frame, would divide by zero.
    const int timeFormat = midi.getTimeFormat();
    // In SMPTE formats the high byte is the negated frame rate and the low byte the ticks per
    // frame: -6360 is 0xE728, which means 25 frames of 40 ticks.
    if (timeFormat == 0 || (timeFormat < 0 && (-(timeFormat >> 8) <= 0 || (timeFormat & 0xff) == 0)))
        return failure (name + " is not a MIDI file");

    const int numTracks = midi.getNumTracks();
    if (numTracks <= 0)
        return failure (name + " has no tracks");

    // Counts every event, also the meta events dropped later, so it is an upper bound for the
    // reserve below. The limit is applied before the song is allocated.
    juce::int64 rawCount = 0;
    for (int t = 0; t < numTracks; ++t)
        rawCount += midi.getTrack (t)->getNumEvents();
    if (rawCount > maxEvents)
        return failure (tooLarge (name, rawCount));

    auto song = std::make_unique<Song>();
    song->numTracks = numTracks;

    const auto map = harmolux::FileTempoMap::collect (midi);
    if (! map.tempos.empty())
    {
        const double secondsPerQuarter = map.tempos.front().secondsPerQuarter;
        // The first tempo of the file is its nominal one: 0.5 s per quarter gives 120 bpm. Without
        // a usable tempo the song keeps its defaults.
        if (secondsPerQuarter > 0)
            song->bpm = song->fileBpm = juce::jlimit (20.0, 400.0, 60.0 / secondsPerQuarter);
    }
    if (! map.timeSignatures.empty())
    {
        const auto& ts = map.timeSignatures.front();
        song->numerator = juce::jlimit (1, 16, ts.numeratorByte);
        song->denominator = ts.denominatorPower >= 6 ? 32 : juce::jlimit (1, 32, 1 << ts.denominatorPower);
    }
    // The file name is consulted only when the file has no tempo of its own. The guess goes into
    // fileBpm and leaves bpm alone; getTransportInfo reports a positive fileBpm as a known tempo.
    if (! (song->fileBpm > 0))
        song->fileBpm = guessTempoFromFileName (name);

    // SMPTE time has no quarter notes, so bars and segments stay empty for such files and
    // getTransportInfo reports no valid transport.
    if (timeFormat > 0)
    {
        double endTick = 0;
        for (int t = 0; t < numTracks; ++t)
            endTick = std::max (endTick, midi.getTrack (t)->getEndTime());

        // The sequences are filled in time order, so each insertion is at the end.
        juce::MidiMessageSequence tempoEvents, timeSigEvents;
        for (const auto& tempo : map.tempos)
        {
            // A tempo event holds microseconds per quarter in 24 bits: 0.5 s is 500000, stored as
            // 07 A1 20.
            const int micros = juce::jlimit (0, 0xFFFFFF, (int) std::lround (tempo.secondsPerQuarter * 1000000.0));
            const juce::uint8 bytes[] { 0xFF, 0x51, 3, (juce::uint8) (micros >> 16), (juce::uint8) (micros >> 8), (juce::uint8) micros };
            tempoEvents.addEvent (juce::MidiMessage (bytes, 6, tempo.tick));
        }
        for (const auto& ts : map.timeSignatures)
        {
            // The last two bytes just complete the message; buildBarsAndSegments reads the
            // numerator and the power.
            const juce::uint8 bytes[] { 0xFF, 0x58, 4, (juce::uint8) ts.numeratorByte, (juce::uint8) ts.denominatorPower, 24, 8 };
            timeSigEvents.addEvent (juce::MidiMessage (bytes, 7, ts.tick));
        }
        song->barTimes = buildBarsAndSegments (tempoEvents, timeSigEvents, timeFormat, endTick, song->segments);
    }

    const harmolux::TickToSecondsTable seconds (map, timeFormat);

    song->events.reserve ((size_t) rawCount);
    for (int t = 0; t < numTracks; ++t)
    {
        // Tracks from 31 on share index 31, because the mute and solo masks have 32 bits.
        const auto track = (uint8_t) std::min (t, 31);
        for (const auto* holder : *midi.getTrack (t))
        {
            const auto& m = holder->message;
            if (! isPlayable (m))
                continue;
            const double time = seconds.toSeconds (m.getTimeStamp());
            // A double can be finite and still overflow as a float. An infinite or undefined time
            // would also upset the sort and the song length.
            if (! std::isfinite (time) || ! std::isfinite ((float) time))
                return failure (name + " is not a MIDI file");

            Event e;
            e.time = (float) std::max (0.0, time);
            e.size = (uint8_t) m.getRawDataSize();
            std::copy (m.getRawData(), m.getRawData() + e.size, e.data);
            e.track = track;
            song->events.push_back (e);
        }
    }
    // The length below is taken from the last event, so the list must not be empty.
    if (song->events.empty())
        return failure (name + " contains no playable MIDI events");

    // A stable sort keeps events of equal time in track and file order, so a note-off written
    // ahead of a new note-on of the same key stays ahead of it. Note pairing, chase points and the
    // player's binary search all need this order.
    std::stable_sort (song->events.begin(), song->events.end(), [] (const Event& a, const Event& b) { return a.time < b.time; });
    // The extra quarter second puts the last event strictly before the end.
    // MidiFilePlayer::emitRange sends events earlier than its upper bound, so without a margin the
    // final ones would not be sent.
    song->lengthSeconds = (double) song->events.back().time + 0.25;

    buildNoteSpans (*song);
    if (! buildChasePoints (*song))
        return failure (tooLarge (name, rawCount));

    const double elapsedMs = juce::Time::getMillisecondCounterHiRes() - startMs;
    logMessage ("MidiFilePlayer: loaded " + name + juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x94 ")) + juce::String (numTracks)
                + " tracks, " + juce::String ((int) song->events.size()) + " events, " + juce::String (song->lengthSeconds, 1) + "s, "
                + juce::String ((int) song->barTimes.size()) + " bars, " + juce::String ((int) song->segments.size())
                + " tempo/meter segs, " + juce::String ((int) song->chasePoints.size()) + " chase points/"
                + juce::String ((int) song->chaseOpenNotes.size()) + " open, type " + juce::String (fileType) + ", timeFormat "
                + juce::String (timeFormat) + ", parsed in " + juce::String (elapsedMs, 1) + " ms");

    return { std::move (song), {} };
}

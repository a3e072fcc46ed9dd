// Playback of a parsed song on the audio thread: sample-accurate emission, the end and the loop,
// seeks that chase the sounding notes and pedals, and the release requests.

#include "midi/MidiFilePlayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
bool isNoteOnEvent (const MidiFilePlayer::Event& e)
{
    return (e.data[0] & 0xF0) == 0x90 && e.size == 3 && e.data[2] > 0;
}

// Together with isNoteOnEvent this makes the same split as the parser, so the held counts here
// agree with the chase points stored there.
bool isNoteOffEvent (const MidiFilePlayer::Event& e)
{
    const int hi = e.data[0] & 0xF0;
    return hi == 0x80 || (hi == 0x90 && ! isNoteOnEvent (e));
}

bool isSustainEvent (const MidiFilePlayer::Event& e)
{
    return (e.data[0] & 0xF0) == 0xB0 && e.size == 3 && e.data[1] == 64;
}

/** Adds a channel message (its bytes padded to 3) at the sample. JUCE's addEvent searches the
    buffer from its start for every event, which makes a block of a thousand events cost
    milliseconds; the player adds in time order, so an event at or after the buffer's last one is
    appended in place (within the capacity the caller reserved). */
void addInOrder (MidiFilePlayer::BufferTail& tail, const uint8_t* bytes, int sample)
{
    auto& out = *tail.buffer;
    // The length comes from the status byte, so the padding of a two-byte message such as a
    // program change is not written.
    const int numBytes = juce::MidiMessage::getMessageLengthFromFirstByte (bytes[0]);
    const int offset = out.data.size();
    // The append needs two things: nobody else has changed the buffer's size since the last add,
    // and the new event is not earlier than the last one. Otherwise JUCE's own insert finds the
    // place.
    if (offset == tail.bytes && sample >= tail.lastSample)
    {
        // This is the record layout of juce::MidiBuffer: a 32-bit sample position, a 16-bit
        // length, then the bytes. A note-on takes 4 + 2 + 3 = 9 bytes.
        out.data.insertMultiple (offset, 0, numBytes + (int) (sizeof (juce::int32) + sizeof (juce::uint16)));
        auto* d = out.data.begin() + offset;
        juce::writeUnaligned<juce::int32> (d, sample);
        juce::writeUnaligned<juce::uint16> (d + sizeof (juce::int32), (juce::uint16) numBytes);
        std::memcpy (d + sizeof (juce::int32) + sizeof (juce::uint16), bytes, (size_t) numBytes);
    }
    else
    {
        out.addEvent (bytes, numBytes, sample);
    }
    // The tail is refreshed after both paths; a stale size would send each following event through
    // the slow insert. The maximum is kept because an early insert does not move the buffer's last
    // event.
    tail.bytes = out.data.size();
    tail.lastSample = std::max (tail.lastSample, sample);
}

void addShort (MidiFilePlayer::BufferTail& tail, int sample, uint8_t b0, uint8_t b1, uint8_t b2)
{
    const uint8_t bytes[3] { b0, b1, b2 };
    addInOrder (tail, bytes, sample);
}

// A note-on with velocity 0 would act as a release, so 0 becomes 100.
uint8_t playableVelocity (uint8_t v)
{
    return v == 0 ? (uint8_t) 100 : (v > 127 ? (uint8_t) 127 : v);
}

/** The speed setting made safe to divide by: 0.25..2, 1 when not a number. */
double sanitisedScale (double scale)
{
    return std::isfinite (scale) ? juce::jlimit (0.25, 2.0, scale) : 1.0;
}
} // namespace

bool MidiFilePlayer::trackAudibleWith (uint32_t muteMask, uint32_t soloMask, int track)
{
    // As soon as one track is soloed the mute mask is ignored, so a track that is both muted and
    // soloed is heard.
    const uint32_t bit = trackMaskBit (track);
    if (soloMask != 0)
        return (soloMask & bit) != 0;
    return (muteMask & bit) == 0;
}

bool MidiFilePlayer::isTrackAudible (int track) const
{
    return trackAudibleWith (trackMuteMask.load (std::memory_order_relaxed),
                             trackSoloMask.load (std::memory_order_relaxed), track);
}

void MidiFilePlayer::prepare (double rate)
{
    // An invalid rate keeps the previous one. The held notes are forgotten without note-offs,
    // while the song position stays where it was.
    if (rate > 0)
        sampleRate = rate;
    for (auto& row : heldNotes)
        row.fill (0);
    for (auto& row : heldVelocity)
        row.fill (0);
    heldCount = 0;
    sustainMask = 0;
    blockStartPosition = position;
}

// Swaps the song and hands the old one back, so the caller decides where it is freed. The pointer
// is replaced without a lock, so this must not run at the same time as renderNextBlock. The held
// note counts are left as they are.
std::unique_ptr<MidiFilePlayer::Song> MidiFilePlayer::setSong (std::unique_ptr<Song> newSong)
{
    auto previous = std::move (song);
    song = std::move (newSong);
    position = blockStartPosition = 0.0;
    cursor = 0;
    sustainMask = 0;

    if (song != nullptr)
    {
        // Shared copies let a reader keep its bars and note spans after the song itself has been
        // replaced.
        sharedBarTimes = std::make_shared<const std::vector<float>> (song->barTimes);
        sharedNoteSpans = std::make_shared<const std::vector<NoteSpan>> (song->noteSpans);
        songLengthSeconds = song->lengthSeconds;
        songNumTracks = song->numTracks;
        songBpm = song->bpm;
        songFileBpm = song->fileBpm;
        songNumerator = song->numerator;
        songDenominator = song->denominator;
    }
    else
    {
        sharedBarTimes.reset();
        sharedNoteSpans.reset();
        songLengthSeconds = 0.0;
        songNumTracks = 0;
        songBpm = 120.0;
        songFileBpm = 0.0;
        songNumerator = songDenominator = 4;
    }
    // Stored with release order after the fields above, so a thread that reads it with acquire
    // order and sees true also sees them filled in.
    songLoaded.store (song != nullptr, std::memory_order_release);
    publishedPosition = 0.0;
    generation.fetch_add (1);
    return previous;
}

void MidiFilePlayer::setPlaying (bool shouldPlay)
{
    if (shouldPlay)
    {
        scrubbing = false;
        // A lead-in is armed only when playback goes from stopped to playing at the very start of
        // the song; resuming in the middle has none. It must be stored before playing turns true,
        // or a block could start the song without it.
        if (! playing.load() && hasSong() && std::abs (publishedPosition.load()) < 0.001)
            pendingLeadIn = leadInSeconds.load();
    }
    playing = shouldPlay;
}

void MidiFilePlayer::seek (double seconds)
{
    // The target is written before the flag, so the block that takes the flag finds this target or
    // a newer one. The upper limit is applied there, where the song length is at hand.
    seekTarget = std::isfinite (seconds) ? std::max (seconds, 0.0) : 0.0;
    seekRequest = true;
}

//==============================================================================
void MidiFilePlayer::renderNextBlock (juce::MidiBuffer& midiOut, juce::MidiBuffer& visualOnly, int numSamples)
{
    if (numSamples <= 0 || sampleRate <= 0)
        return;

    // Both tails are taken afresh for each block, since the caller may have cleared the buffers or
    // added events of its own.
    outTail = { &midiOut, midiOut.data.size(), midiOut.getLastEventTime() };
    visualTail = { &visualOnly, visualOnly.data.size(), visualOnly.getLastEventTime() };
    // Read once per block, so that a chase and the events after it follow the same settings.
    blockMuteCh10 = muteChannel10.load (std::memory_order_relaxed);
    blockProgramChanges = programChanges.load (std::memory_order_relaxed);

    // The requests are served in a fixed order: releases first, so that a chase compares against
    // what is still held, and the retrigger last, so that it strikes the notes valid after a seek.
    if (releaseExceptRequest.exchange (false))
        releaseHeldNotes (midiOut, 0, keepNotesLow.load(), keepNotesHigh.load(), keepSustainMask.load());

    if (releaseAllRequest.exchange (false))
        releaseHeldNotes (midiOut, 0, 0, 0, 0);

    if (seekRequest.exchange (false))
    {
        const double length = song != nullptr ? song->lengthSeconds : 0.0;
        position = juce::jlimit (0.0, length, seekTarget.load());
        // The cursor is derived from the position and the chase from the cursor, so these steps
        // cannot change places. They run while stopped as well, which makes a seek sound its notes
        // without playback.
        resetCursor();
        chaseTo (midiOut, visualOnly);
        generation.fetch_add (1);
    }

    if (retriggerRequest.exchange (false) && heldCount.load (std::memory_order_relaxed) > 0)
        retriggerHeldNotes (midiOut);

    const double speed = sanitisedScale (tempoScale.load (std::memory_order_relaxed));
    // Taking the value clears it, so a lead-in is used once and is dropped if the position is no
    // longer at the start. For example, 2 s at half speed starts at -1.0 and still takes 2 s to
    // reach 0.
    const double leadIn = pendingLeadIn.exchange (0.0);
    if (leadIn > 0 && std::abs (position) < 0.001)
        position = -leadIn * speed; // the count-in lasts the lead-in in real time at any speed

    // Kept from before the block advances, so getTransportInfo describes the block's first sample.
    // It is negative during a lead-in.
    blockStartPosition = position;

    if (song != nullptr && ! song->events.empty() && song->lengthSeconds > 0 && playing.load())
    {
        const double length = song->lengthSeconds;
        // Song time covered by this block: 480 samples at 48000 Hz and double speed are 0.02 s.
        double blockSongTime = numSamples / sampleRate * speed;
        const double scale = std::max (speed, 0.000000001);
        int startSample = 0;

        if (position < 0)
        {
            const double end = position + blockSongTime;
            if (end <= 0)
            {
                position = end;
                publishedPosition = position;
                return;
            }
            // The song starts inside this block. From position -0.005 at 48000 Hz and normal speed
            // it starts at sample 240, and a block of 512 samples has 272 left for the song.
            startSample = juce::jlimit (0, numSamples - 1, (int) (-position * sampleRate / scale));
            blockSongTime = end;
            position = 0;
        }

        const double from = position;
        // The range includes its start and excludes its end, so an event exactly on a block
        // boundary goes out once, in the later block.
        const double to = std::min (length, position + blockSongTime);
        emitRange (midiOut, from, to, startSample, numSamples, scale);
        position = to;

        // The small tolerance treats a position that rounding left just short of the end as the
        // end.
        if (to < length - 0.000000001)
        {
            publishedPosition = position;
            return;
        }

        const int endSample = juce::jlimit (0, numSamples - 1, startSample + (int) ((length - from) * sampleRate / scale));
        // Notes without a note-off, and pedals still down, are released on the sample where the
        // song ends, before a loop adds new notes.
        releaseHeldNotes (midiOut, endSample, 0, 0, 0);
        generation.fetch_add (1);

        if (! loop.load())
        {
            playing = false;
            position = length;
            publishedPosition = position;
            return;
        }

        position = 0;
        resetCursor();
        // After a wrap the rest of the block plays from the start of the song, beginning at the
        // end sample. It is limited to one song length, so a block wraps once at most and the next
        // block goes on from there.
        const double remaining = blockSongTime - (to - from);
        if (remaining > 0)
        {
            const double end = std::min (length, remaining);
            emitRange (midiOut, 0.0, end, endSample, numSamples, scale);
            position = end;
        }
    }

    publishedPosition = position;
}

void MidiFilePlayer::emitRange (juce::MidiBuffer& out, double from, double to, int startSample, int numSamples, double scale)
{
    const auto& events = song->events;
    const int count = (int) events.size();
    // The cap bounds the work per call. Events over it stay at the cursor and go out in a later
    // block; their time is then before from, so they land on startSample.
    for (int emitted = 0; cursor < count && events[(size_t) cursor].time < to && emitted < maxEventsPerEmission; ++emitted)
    {
        const auto& e = events[(size_t) cursor++];
        int sample = startSample;
        // Times are stored as floats: a thousandth of a sample keeps an event that lies exactly on
        // a sample from landing one sample early through the float's rounding.
        if (e.time > from)
            sample = startSample + (int) ((e.time - from) * sampleRate / scale + 0.001);
        dispatchEvent (out, e, juce::jlimit (0, numSamples - 1, sample));
    }
}

void MidiFilePlayer::dispatchEvent (juce::MidiBuffer&, const Event& e, int sample)
{
    const int hi = e.data[0] & 0xF0;
    const int channel = e.data[0] & 0x0F;
    if (hi == 0xC0 && ! blockProgramChanges)
        return;
    // Channels count from 0 here, so 9 is MIDI channel 10.
    if (channel == 9 && blockMuteCh10)
        return;

    if (isNoteOnEvent (e))
    {
        if (! audible (e.track))
            return;
        auto& held = heldNotes[(size_t) channel][e.data[1]];
        // Counting lets overlapping notes of one key each get their own note-off. At 255 neither
        // count moves, so heldCount remains the sum of heldNotes; the event itself is still sent.
        if (held < 255)
        {
            ++held;
            heldCount.fetch_add (1, std::memory_order_relaxed);
        }
        // Remembered for retriggerHeldNotes, which strikes the key again with its latest velocity.
        heldVelocity[(size_t) channel][e.data[1]] = e.data[2];
    }
    else if (isNoteOffEvent (e))
    {
        // Mute and solo never hold back a note-off; a note the player did not start gets none.
        auto& held = heldNotes[(size_t) channel][e.data[1]];
        if (held == 0)
            return;
        --held;
        if (heldCount.load (std::memory_order_relaxed) > 0)
            heldCount.fetch_sub (1, std::memory_order_relaxed);
    }
    else
    {
        // Controllers and other messages do obey mute and solo, so a pedal press on a silent track
        // does not enter sustainMask.
        if (! audible (e.track))
            return;
        if (isSustainEvent (e))
        {
            const auto bit = (uint16_t) (1u << channel);
            const uint16_t mask = sustainMask.load (std::memory_order_relaxed);
            sustainMask.store (e.data[2] >= 64 ? (uint16_t) (mask | bit) : (uint16_t) (mask & ~bit), std::memory_order_relaxed);
        }
    }

    addInOrder (outTail, e.data, sample);
}

// Lifts the pedals, ends the held notes and then presses the pedals named in repress. Notes in the
// keep masks are forgotten without a note-off, so whoever asked to keep them has to end them.
// Nothing is sent, not even repress, when neither notes nor pedals are down.
void MidiFilePlayer::releaseHeldNotes (juce::MidiBuffer&, int sample, uint64_t keepLow, uint64_t keepHigh, uint16_t repress)
{
    const uint16_t pedals = sustainMask.load (std::memory_order_relaxed);
    if (heldCount.load (std::memory_order_relaxed) <= 0 && pedals == 0)
        return;

    // The pedals go up before the note-offs, or a receiver would let the notes ring on under them.
    for (int c = 0; c < 16; ++c)
        if ((pedals >> c) & 1)
            addShort (outTail, sample, (uint8_t) (0xB0 | c), 64, 0);
    sustainMask.store (0, std::memory_order_relaxed);

    for (int c = 0; c < 16; ++c)
    {
        for (int n = 0; n < 128; ++n)
        {
            auto& held = heldNotes[(size_t) c][(size_t) n];
            if (held == 0)
                continue;
            held = 0;
            // The two masks cover 64 notes each: note 60 is bit 60 of keepLow, note 72 is bit 8 of
            // keepHigh.
            const bool kept = n < 64 ? ((keepLow >> n) & 1) != 0 : ((keepHigh >> (n - 64)) & 1) != 0;
            if (! kept)
                addShort (outTail, sample, (uint8_t) (0x80 | c), (uint8_t) n, 0);
        }
    }
    heldCount.store (0, std::memory_order_relaxed);

    // These presses are not entered in sustainMask, so the player does not count the pedals as its
    // own and will not lift them later.
    for (int c = 0; c < 16; ++c)
        if ((repress >> c) & 1)
            addShort (outTail, sample, (uint8_t) (0xB0 | c), 64, 127);
}

// Ends and restarts each held key on sample 0, once even if its count is higher. The counts stay
// as they are, because the same notes are held afterwards.
void MidiFilePlayer::retriggerHeldNotes (juce::MidiBuffer&)
{
    for (int c = 0; c < 16; ++c)
        for (int n = 0; n < 128; ++n)
            if (heldNotes[(size_t) c][(size_t) n] != 0)
            {
                addShort (outTail, 0, (uint8_t) (0x80 | c), (uint8_t) n, 0);
                addShort (outTail, 0, (uint8_t) (0x90 | c), (uint8_t) n, playableVelocity (heldVelocity[(size_t) c][(size_t) n]));
            }
}

void MidiFilePlayer::resetCursor()
{
    if (song == nullptr)
    {
        cursor = 0;
        return;
    }
    const auto& events = song->events;
    // Event times are floats, so the position is rounded the same way before comparing; otherwise
    // an event exactly at the seek target could seem to lie before it. Events at the target stay
    // ahead of the cursor and are played, not chased.
    const float target = (float) position;
    const auto it = std::lower_bound (events.begin(), events.end(), target,
                                      [] (const Event& e, float t) { return e.time < t; });
    cursor = (int) (it - events.begin());
}

// Works out which notes and pedals would be down just before the cursor, then sends only the
// difference from what is held now. Notes that sound on both sides of a seek carry on without a
// new attack.
void MidiFilePlayer::chaseTo (juce::MidiBuffer&, juce::MidiBuffer&)
{
    for (auto& row : chaseHeld)
        row.fill (0);
    for (auto& row : chaseVelocity)
        row.fill (0);
    uint16_t chaseSustain = 0;

    // Applies the same channel 10, mute and solo rules as dispatchEvent, so a seek does not start
    // notes that playback would have left out.
    const auto chaseNoteOn = [this] (const Event& e) {
        if (((e.data[0] & 0x0F) == 9 && blockMuteCh10) || ! audible (e.track))
            return;
        auto& c = chaseHeld[(size_t) (e.data[0] & 0x0F)][e.data[1]];
        if (c < 255)
            ++c;
        chaseVelocity[(size_t) (e.data[0] & 0x0F)][e.data[1]] = e.data[2];
    };

    if (song != nullptr && ! song->events.empty() && ! song->chasePoints.empty())
    {
        const auto& events = song->events;
        // Picks the last chase point at or before the cursor. With an interval of 2048 and the
        // cursor at 5000 that is point 2, at event 4096, leaving 904 events to replay. The limit
        // covers a cursor at the end of the list.
        const int pointIndex = std::min (cursor / std::max (song->chaseInterval, 1), (int) song->chasePoints.size() - 1);
        const auto& point = song->chasePoints[(size_t) pointIndex];

        for (int i = 0; i < point.openCount; ++i)
        {
            const size_t slot = (size_t) point.openFirst + (size_t) i;
            if (slot >= song->chaseOpenNotes.size())
                break;
            const int index = song->chaseOpenNotes[slot];
            if (index >= 0 && index < (int) events.size())
                chaseNoteOn (events[(size_t) index]);
        }
        chaseSustain = point.sustainMask;

        for (int i = std::max (point.eventIndex, 0); i < cursor && i < (int) events.size(); ++i)
        {
            const auto& e = events[(size_t) i];
            const int channel = e.data[0] & 0x0F;
            if (isNoteOnEvent (e))
                chaseNoteOn (e);
            else if (isNoteOffEvent (e))
            {
                auto& c = chaseHeld[(size_t) channel][e.data[1]];
                // The count may already be 0, for instance when the note-on was filtered out
                // above, and must not wrap round to 255.
                if (c > 0)
                    --c;
            }
            else if (isSustainEvent (e))
                chaseSustain = e.data[2] >= 64 ? (uint16_t) (chaseSustain | (1u << channel))
                                               : (uint16_t) (chaseSustain & ~(1u << channel));
        }
    }

    // Old pedals are lifted ahead of the note changes and the chased ones pressed after them, so
    // notes ended here do not ring on under a pedal.
    const uint16_t pedals = sustainMask.load (std::memory_order_relaxed);
    for (int c = 0; c < 16; ++c)
        if ((pedals >> c) & 1)
            addShort (outTail, 0, (uint8_t) (0xB0 | c), 64, 0);

    const bool showOnly = scrubbing.load (std::memory_order_relaxed);
    int total = 0;
    for (int c = 0; c < 16; ++c)
    {
        for (int n = 0; n < 128; ++n)
        {
            const uint8_t h = heldNotes[(size_t) c][(size_t) n];
            const uint8_t target = chaseHeld[(size_t) c][(size_t) n];
            if (h == 0 && target > 0)
            {
                const uint8_t v = playableVelocity (chaseVelocity[(size_t) c][(size_t) n]);
                addShort (outTail, 0, (uint8_t) (0x90 | c), (uint8_t) n, v);
                // While scrubbing, newly started notes go to the visual buffer as well as to the
                // output.
                if (showOnly)
                    addShort (visualTail, 0, (uint8_t) (0x90 | c), (uint8_t) n, v);
                heldVelocity[(size_t) c][(size_t) n] = v;
            }
            else if (h > 0 && target > 0)
            {
                // The key is already sounding, so no message is sent; its velocity and count are
                // brought into line with the new place in the song.
                heldVelocity[(size_t) c][(size_t) n] = chaseVelocity[(size_t) c][(size_t) n];
            }
            else if (h > 0)
            {
                addShort (outTail, 0, (uint8_t) (0x80 | c), (uint8_t) n, 0);
            }
            heldNotes[(size_t) c][(size_t) n] = target;
            total += target;
        }
    }
    // Rebuilt as the sum of the new counts, which is what dispatchEvent goes on adjusting.
    heldCount.store (total, std::memory_order_relaxed);

    for (int c = 0; c < 16; ++c)
        if ((chaseSustain >> c) & 1)
            addShort (outTail, 0, (uint8_t) (0xB0 | c), 64, 127);
    sustainMask.store (chaseSustain, std::memory_order_relaxed);
}

MidiFilePlayer::TransportInfo MidiFilePlayer::getTransportInfo() const
{
    TransportInfo info;
    // The result stays at its defaults when playback is stopped or the song has no segments, as
    // with SMPTE files.
    if (song == nullptr || song->segments.empty() || ! playing.load (std::memory_order_relaxed))
        return info;

    const auto& segments = song->segments;
    const float p = (float) blockStartPosition;
    auto it = std::upper_bound (segments.begin(), segments.end(), p,
                                [] (float t, const TempoMeterSegment& s) { return t < s.startSeconds; });
    // A position before the first segment, as during a lead-in, is measured from that first
    // segment.
    const auto& s = it == segments.begin() ? segments.front() : *(it - 1);

    const double secondsPerQuarter = std::max ((double) s.secondsPerQuarter, 0.000000001);
    const double quartersPerBar = std::max ((double) s.quartersPerBar, 0.000000001);
    // Quarters since the bar line stored in the segment. With startQuarter 5, barStartQuarter 4
    // and 0.5 s per quarter, 1.0 s into the segment gives 2 + 5 - 4 = 3. One quarter before the
    // song gives -1, and in 4/4 the floor below makes that bar -1, beat 3.
    const double quarters = (blockStartPosition - s.startSeconds) / secondsPerQuarter + s.startQuarter - s.barStartQuarter;
    const double bars = std::floor (quarters / quartersPerBar);

    info.valid = true;
    // The tempo reported is the one heard: 120 bpm at half speed is 60.
    info.bpm = 60.0 / secondsPerQuarter * sanitisedScale (tempoScale.load (std::memory_order_relaxed));
    info.fileHasTempo = song->fileBpm > 0;
    info.numerator = s.numerator;
    info.denominator = s.denominator;
    info.bar = (int) juce::jlimit (-1.0e9, 1.0e9, bars + s.barIndex);
    // Converts quarters into beats of the meter's denominator: 1.5 quarters into a 6/8 bar is 1.5
    // * 8 * 0.25 = 3 eighths.
    info.beat = (quarters - s.quartersPerBar * bars) * s.denominator * 0.25;
    info.generation = generation.load (std::memory_order_relaxed);
    return info;
}

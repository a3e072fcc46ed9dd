/*
 * Turns the note messages of remote senders into one merged set of sounding and held keys on the
 * partner track. applyNoteMessage updates the sender's clock offset and queues its events, then a
 * snapshot; playDueEvents plays what is due into each peer, and updatePartnerTrack merges the
 * peers into the track. Every `at` must come from the same local millisecond clock.
 */
#include "services/LessonClient.h"

#include "engine/Log.h"
#include "midi/PerformerTrack.h"

#include <algorithm>
#include <cmath>

void ClockOffsetWindow::add (double arrivalAt, double offset)
{
    const double index = std::floor (arrivalAt / slotMs);
    // An arrival in or before the newest slot is folded into it, so indexes rise from front to
    // back and old slots leave from the front.
    if (! slots.empty() && slots.back().index >= index)
        slots.back().smallest = std::min (slots.back().smallest, offset);
    else
        slots.push_back ({ index, offset });
    // The newest slot always stays, as the newest message's offset is always in the window.
    const double oldestKept = std::floor ((arrivalAt - windowMs) / slotMs);
    while (slots.size() > 1 && slots.front().index < oldestKept)
        slots.pop_front();
}

double ClockOffsetWindow::smallest() const
{
    if (slots.empty())
        return 0.0;
    double result = slots.front().smallest;
    for (const auto& slot : slots)
        result = std::min (result, slot.smallest);
    return result;
}

void LessonPeer::noteOn (int note, int velocity)
{
    held[(size_t) note] = (uint8_t) velocity;
    sustained[(size_t) note] = 0;
}

void LessonPeer::noteOff (int note)
{
    // With the pedal down a released key sounds on at its struck velocity; a repeated note-off
    // finds held at 0 and changes nothing.
    if (held[(size_t) note] > 0 && pedal >= 64)
        sustained[(size_t) note] = held[(size_t) note];
    held[(size_t) note] = 0;
}

void LessonPeer::setPedal (int value)
{
    pedal = value;
    if (value < 64)
        sustained.fill (0);
}

void LessonPeer::applySnapshot (const std::vector<std::pair<int, int>>& pairs, int ped)
{
    // Pairs with a note outside 0 to 127 are skipped, and a repeated note takes its last velocity.
    std::array<uint8_t, 128> snap {};
    for (const auto& [note, velocity] : pairs)
        if (note >= 0 && note <= 127)
            snap[(size_t) note] = (uint8_t) juce::jlimit (0, 127, velocity);
    if (ped < 64)
    {
        sustained.fill (0);
    }
    else
    {
        for (size_t n = 0; n < 128; ++n)
        {
            // Must run before held is replaced: a key held at 90 that is missing from the snapshot
            // was released under the pedal, so it is sustained at 90.
            if (held[n] > 0 && snap[n] == 0)
                sustained[n] = held[n];
            if (snap[n] > 0)
                sustained[n] = 0;
        }
    }
    held = snap;
    pedal = ped;
}

LessonPeer* LessonClient::findPeer (const juce::String& peerSid)
{
    for (auto& peer : peers)
        if (peer.sid == peerSid)
            return &peer;
    return nullptr;
}

void LessonClient::applyNoteMessage (const LessonMessages::NoteStateIn& note, double at)
{
    auto* peer = findPeer (note.sid);
    if (peer == nullptr)
    {
        // A lesson has two players (a teacher may add a viewer or two); a flood of invented
        // sender ids must not grow the peers without end.
        if ((int) peers.size() >= maxPeers)
        {
            if (refusedSenders.size() < 256 && refusedSenders.insert (note.sid).second)
                logMessage ("Lesson: ignoring another sender (" + note.sid.substring (0, 16)
                            + "), the lesson already has " + juce::String (maxPeers));
            return;
        }
        peers.emplace_back();
        peer = &peers.back();
        peer->sid = note.sid;
    }

    // These updates come before the sequence check, so a late or repeated message still counts as
    // a sign of life and as a clock sample.
    peer->lastHeardAt = at;
    track->setConnected (true);
    setState (connected);

    // The offset is clock difference plus travel time, so the least delayed message gives the
    // smallest. Stamps 1000 and 1100 arriving at 5040 and 5125 give 4040 and 4025, and 4025 is
    // used.
    peer->clockWindow.add (at, at - note.t);
    peer->clockOffset = peer->clockWindow.smallest();

    // lastSeq moves only when a snapshot has been played, so a message that arrives out of order
    // is still accepted while newer ones wait in the queue.
    if (note.seq <= peer->lastSeq)
        return;

    const size_t adding = note.events.size() + 1;
    if (peer->events.size() + adding > maxQueuedEventsPerPeer)
    {
        if (! peer->queueFullLogged)
            logMessage ("Lesson: a sender's notes arrive faster than they play; dropping some of their messages");
        peer->queueFullLogged = true;
        return;
    }

    auto insertAt = peer->events.end();
    while (insertAt != peer->events.begin() && std::prev (insertAt)->seq > note.seq)
        --insertAt;

    std::vector<LessonPeerEvent> fresh;
    fresh.reserve (adding);
    for (const auto& e : note.events)
    {
        LessonPeerEvent event;
        event.seq = note.seq;
        // Capped so that no event falls due later than the snapshot queued behind it.
        event.t = std::min (e.t, note.t);
        event.status = (uint8_t) (e.status & 0xFF);
        event.data1 = (uint8_t) (e.data1 & 0x7F);
        event.data2 = (uint8_t) (e.data2 & 0x7F);
        fresh.push_back (std::move (event));
    }
    LessonPeerEvent snapshot;
    snapshot.seq = note.seq;
    snapshot.t = note.t;
    snapshot.isSnapshot = true;
    snapshot.heldPairs = note.held;
    snapshot.ped = juce::jlimit (0, 127, note.ped);
    fresh.push_back (std::move (snapshot));
    peer->events.insert (insertAt, std::make_move_iterator (fresh.begin()), std::make_move_iterator (fresh.end()));

    playDueEvents (at);
}

void LessonClient::playDueEvents (double at)
{
    for (auto& peer : peers)
    {
        // Only the front event is checked, so events play strictly in queue order. One stamped
        // 1050 with an offset of 4025 is due at 5075 plus delayMs.
        while (! peer.events.empty() && at >= peer.events.front().t + peer.clockOffset + delayMs)
        {
            const auto& e = peer.events.front();
            // Drops the channel: 145 becomes 144. By MIDI convention a note-on with velocity 0 is
            // a note-off.
            const int kind = e.status & 0xF0;
            if (e.isSnapshot)
            {
                peer.applySnapshot (e.heldPairs, e.ped);
                peer.lastSeq = e.seq;
            }
            else if (kind == 0x90 && e.data2 > 0)
                peer.noteOn (e.data1, e.data2);
            else if (kind == 0x90 || kind == 0x80)
                peer.noteOff (e.data1);
            else if (kind == 0xB0 && e.data1 == 64)
                peer.setPedal (e.data2);
            peer.events.pop_front();
        }
    }
    updatePartnerTrack();
}

void LessonClient::updatePartnerTrack()
{
    for (size_t n = 0; n < 128; ++n)
    {
        int v = 0;
        bool anyHeld = false;
        for (const auto& peer : peers)
        {
            v = std::max ({ v, (int) peer.held[n], (int) peer.sustained[n] });
            anyHeld = anyHeld || peer.held[n] > 0;
        }
        const bool trackSounding = track->velocity[n].load() != 0;
        // A note whose sounding and held states are unchanged keeps its stored velocity, even when
        // the highest velocity among the peers has changed.
        if (trackSounding == (v != 0) && anyHeld == track->held[n].load())
            continue;
        const bool newHeld = anyHeld && v > 0;
        const bool oldHeld = track->held[n].exchange (newHeld);
        const auto oldVelocity = track->velocity[n].exchange ((uint8_t) v);
        if (oldHeld != newHeld || oldVelocity != (uint8_t) v)
            track->changes.fetch_add (1);
    }
}

void LessonClient::releaseSilentPeers (double at)
{
    for (auto it = peers.begin(); it != peers.end();)
    {
        const double silentFor = at - it->lastHeardAt;
        if (silentFor >= silentPeerMs)
        {
            juce::Logger::writeToLog ("Lesson: nothing from a student for " + juce::String (silentFor / 1000.0, 1)
                                      + " s, releasing their notes");
            // Erasing drops the peer's lastSeq and clock window too, so a returning sender starts
            // afresh. Its notes leave the track at the next updatePartnerTrack.
            it = peers.erase (it);
        }
        else
        {
            ++it;
        }
    }
}

void LessonClient::clearPeers()
{
    peers.clear();
    track->clearNotes();
    track->setConnected (false);
}

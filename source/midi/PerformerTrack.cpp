/*
 * Keeps the note state of a source that is not a device in per-note atomics and counts changes, so
 * that readers can compare one number instead of 128 slots. The tracks sit in a registry built on
 * first use, where the lookups find them.
 */
#include "midi/PerformerTrack.h"


PerformerTrack::PerformerTrack (juce::String trackId, juce::String trackName)
    : id (std::move (trackId)), name (std::move (trackName))
{
}

void PerformerTrack::setNote (int note, int newVelocity, bool isHeld)
{
    if (note < 0 || note > 127)
        return;
    const auto v = (uint8_t) juce::jlimit (0, 127, newVelocity);
    // Velocity 0 cannot be held: setNote (60, 0, true) stores velocity 0 and held false.
    const bool h = isHeld && v != 0;
    const bool heldChanged = held[(size_t) note].exchange (h) != h;
    const bool velocityChanged = velocity[(size_t) note].exchange (v) != v;
    // Both exchanges have run by now, so a changed flag never skips the velocity store.
    if (heldChanged || velocityChanged)
        changes.fetch_add (1);
}

void PerformerTrack::clearNotes()
{
    for (auto& h : held)
        h.store (false);
    bool anySounding = false;
    // The |= does not short-circuit, so the remaining velocities are cleared after the first hit.
    for (auto& v : velocity)
        anySounding |= v.exchange (0) != 0;
    if (anySounding)
        changes.fetch_add (1);
}

void PerformerTrack::setAccentPaint (const juce::String& text)
{
    accentPaintText = text;
    accentPaint = AccentPaint::fromString (text, AccentPaint::solid (AccentPaint::defaultColour));
}

std::vector<PerformerTrack*>& performerTracks()
{
    // Lives until the process ends: readers keep plain pointers to the track.
    static std::vector<PerformerTrack*>* registry = new std::vector<PerformerTrack*> {
        new PerformerTrack ("track:student", "Lesson partner")
    };
    return *registry;
}

PerformerTrack* defaultPerformerTrack()
{
    return performerTracks().front();
}

PerformerTrack* findPerformerTrack (const juce::String& sourceId)
{
    for (auto* track : performerTracks())
        if (track->id == sourceId)
            return track;
    return nullptr;
}

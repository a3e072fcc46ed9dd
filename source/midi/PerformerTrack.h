#pragma once

#include "engine/AccentPaint.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

/** An internal MIDI source that is not a device: 128 note states written by a remote performer's
    connection (the lesson partner) and read by the visual side and the audio callback. */
class PerformerTrack
{
public:
    PerformerTrack (juce::String trackId, juce::String trackName);

    /** Ignores notes outside 0..127; clamps the velocity; counts one change when anything changed. */
    void setNote (int note, int velocity, bool held);

    /** Clears every held flag, then every velocity; counts a change only when a velocity was set. */
    void clearNotes();

    void setConnected (bool isConnected) { connected = isConnected; }

    /** Stores the accent paint text and its parsed paint (a solid colour or gradient stops); empty
        or unreadable text paints the track solid 0xFFFF5B5B. */
    void setAccentPaint (const juce::String& text);

    const juce::String id;
    const juce::String name;
    std::array<std::atomic<uint8_t>, 128> velocity {};
    std::array<std::atomic<bool>, 128> held {};
    std::atomic<uint32_t> changes { 0 };
    bool connected = false;
    juce::String accentPaintText;
    AccentPaint accentPaint = AccentPaint::solid (AccentPaint::defaultColour);
};

/** The process-wide registry; holds exactly one track, the lesson partner ("track:student"). */
std::vector<PerformerTrack*>& performerTracks();
PerformerTrack* defaultPerformerTrack();
PerformerTrack* findPerformerTrack (const juce::String& sourceId);

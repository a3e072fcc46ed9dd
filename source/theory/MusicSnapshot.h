#pragma once

#include "theory/ChordTypes.h"

#include <cstdint>
#include <vector>

class PerformerTrack;

/** What every music widget draws from: the notes that sound, the keys that are down, their pitch
    classes and the chord they make. Passed by const reference; receivers copy what they keep. */
struct MusicSnapshot
{
    std::vector<int> notes;        // sounding, ascending, no duplicates
    std::vector<int> heldNotes;    // keys down, ascending
    std::vector<int> pitchClasses; // distinct, in order of first appearance walking notes upward
    ChordResult chord;
    int root = -1;                 // chord.root when there is a chord, else -1
    int playerJumpCount = 0;
    bool holding = false;
    bool differsFromLive = false;
    bool bassKept = false;
    std::vector<int> trackNotes;   // what the performer track contributed, ascending
    PerformerTrack* track = nullptr;
};

/** Reads the notes as a chord (with the user's chord definitions applied) into a fresh snapshot. */
MusicSnapshot makeMusicSnapshot (const std::vector<int>& notes, const std::vector<int>& held, int jumpCount);

// Process-wide hold settings, shared by every editor and widget (message thread only).
void setHoldLastChord (bool on);
void setHoldLabelOnly (bool on);
void setHoldFadeHeld (bool on);
void setKeepBassNote (bool on);
bool isHoldLastChord();
bool isHoldLabelOnly();
bool isHoldFadeHeld();
bool isKeepBassNote();
/** Counts changes of holdLabelOnly and holdFadeHeld, so snapshots are rebuilt when they change. */
uint32_t holdGeneration();

/** Holds the last chord after the keys are released, and hides a thinning chord unless a partial
    release stays unchanged for 150 ms. */
class ChordHoldFilter
{
public:
    explicit ChordHoldFilter (bool forceHoldOn = false) : forceHold (forceHoldOn) {}

    /** Returns true when what is shown changed. */
    bool update (const std::vector<int>& notes, const std::vector<int>& held, double nowMs);
    bool adopt (const std::vector<int>& notes, const std::vector<int>& held);
    void reset();

    std::vector<int> shownNotes, shownHeld;
    bool holding = false;
    bool differsFromLive = false;
    bool lastEnabled = false;
    const bool forceHold;
    bool resetPending = false;
    bool adoptNext = false;
    uint32_t generation = 0;
    std::vector<int> pendingNotes;
    double pendingSince = 0.0;
    bool pendingActive = false;
};

/** Keeps a bass note struck alone under the chord played next. */
class BassHoldFilter
{
public:
    enum class State
    {
        Idle = 0,
        Waiting = 1,
        WithChord = 2
    };

    /** May insert the kept bass into notes; returns true while a bass is kept. */
    bool update (std::vector<int>& notes, const std::vector<int>& held, double nowMs);
    void reset();

    State state = State::Idle;
    int bass = -1;
    double waitingSince = 0.0, upperSince = 0.0, chordSince = 0.0;
    bool upperSeen = false;
    std::vector<int> prevNotes, prevHeld;
    uint64_t peakCount = 0;
    int candidate = -1;
};

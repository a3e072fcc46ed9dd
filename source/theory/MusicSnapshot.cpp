/*
 * Turns played notes into a chord snapshot and decides which notes stay on show after keys are
 * released. The hold settings are one set shared by the whole process, and both filters read them
 * on each update. ChordHoldFilter keeps its own shown lists, which lag behind the live notes while
 * a chord is held or partly released. BassHoldFilter is a small state machine that adds a released
 * bass note back into the caller's list under the chord that follows it. Both measure time solely
 * through the now passed in, so their delays end on an update call, not by themselves.
 */
#include "theory/MusicSnapshot.h"

#include "theory/ChordIdentify.h"
#include "theory/ChordShapeTable.h"

#include <algorithm>

namespace
{
struct HoldSettings
{
    bool lastChord = false, labelOnly = false, fadeHeld = false, keepBass = false;
    // Counts real changes of labelOnly and fadeHeld, so that a filter can report a change although
    // its notes are the same.
    uint32_t generation = 0;
};

HoldSettings& holdSettings()
{
    static HoldSettings settings;
    return settings;
}

bool contains (const std::vector<int>& list, int value)
{
    return std::find (list.begin(), list.end(), value) != list.end();
}

/** Fewer notes than shown, every one of them shown. */
bool isProperSubset (const std::vector<int>& notes, const std::vector<int>& shown)
{
    if (notes.size() >= shown.size())
        return false;
    return std::all_of (notes.begin(), notes.end(), [&] (int n) { return contains (shown, n); });
}

// Needs an ascending list and keeps it so; a value already present is not added twice.
void insertSorted (std::vector<int>& notes, int value)
{
    auto at = std::lower_bound (notes.begin(), notes.end(), value);
    if (at == notes.end() || *at != value)
        notes.insert (at, value);
}
} // namespace

MusicSnapshot makeMusicSnapshot (const std::vector<int>& notes, const std::vector<int>& held, int jumpCount)
{
    MusicSnapshot s;
    s.notes = notes;
    s.heldNotes = held;
    // Pitch classes keep the order of first appearance: 60, 64, 67, 72 give 0, 4, 7.
    for (int n : notes)
    {
        const int pc = pitchClassOf (n);
        if (! contains (s.pitchClasses, pc))
            s.pitchClasses.push_back (pc);
    }
    s.chord = identifyChord (notes);
    // A user definition overrides the identified chord, so it is applied second, and the root is
    // read after both because the definition may move it.
    applyChordDefinition (s.chord, notes);
    s.root = s.chord.hasChord() ? s.chord.root : -1;
    s.playerJumpCount = jumpCount;
    return s;
}

void setHoldLastChord (bool on) { holdSettings().lastChord = on; }
void setKeepBassNote (bool on) { holdSettings().keepBass = on; }

void setHoldLabelOnly (bool on)
{
    auto& s = holdSettings();
    if (s.labelOnly != on)
        ++s.generation;
    s.labelOnly = on;
}

void setHoldFadeHeld (bool on)
{
    auto& s = holdSettings();
    if (s.fadeHeld != on)
        ++s.generation;
    s.fadeHeld = on;
}

bool isHoldLastChord() { return holdSettings().lastChord; }
bool isHoldLabelOnly() { return holdSettings().labelOnly; }
bool isHoldFadeHeld() { return holdSettings().fadeHeld; }
bool isKeepBassNote() { return holdSettings().keepBass; }
uint32_t holdGeneration() { return holdSettings().generation; }

//==============================================================================
bool ChordHoldFilter::adopt (const std::vector<int>& notes, const std::vector<int>& held)
{
    // Compared before the assignments below, which would make the lists equal.
    const bool changed = notes != shownNotes || held != shownHeld;
    shownNotes = notes;
    shownHeld = held;
    pendingActive = false;
    holding = false;
    return changed;
}

bool ChordHoldFilter::update (const std::vector<int>& notes, const std::vector<int>& held, double now)
{
    const auto previousGeneration = generation;
    generation = holdGeneration();
    const bool enabled = forceHold || isHoldLastChord();
    bool changed = false;

    // After a reset or a switch of the hold mode the live notes are taken as they are, and a
    // change is reported even if the lists are equal.
    if (resetPending || enabled != lastEnabled)
    {
        resetPending = false;
        lastEnabled = enabled;
        shownNotes = notes;
        shownHeld = held;
        holding = false;
        pendingActive = false;
        changed = true;
    }
    else if (enabled)
    {
        // Silence leaves the shown chord in place and marks it as held; it also uses up a waiting
        // adoptNext.
        if (notes.empty())
        {
            pendingActive = false;
            adoptNext = false;
            holding = ! shownNotes.empty();
        }
        else if (adoptNext)
        {
            adoptNext = false;
            changed = adopt (notes, held);
        }
        else if (holding)
        {
            // Once everything was released, the next notes replace the held chord at once, even if
            // they are a subset of it.
            changed = adopt (notes, held);
        }
        else if (isProperSubset (notes, shownNotes))
        {
            // A partial release must stay the same for 150 before it is shown, so keys lifted
            // unevenly don't flash smaller chords. With 60 64 67 shown, 60 64 arriving at 1000 is
            // adopted from 1150 on; a drop to 60 at 1100 restarts the wait.
            if (pendingActive && pendingNotes == notes)
            {
                if (now - pendingSince >= 150.0)
                    changed = adopt (notes, held);
            }
            else
            {
                pendingActive = true;
                pendingNotes = notes;
                pendingSince = now;
            }
        }
        else
        {
            changed = adopt (notes, held);
        }
    }
    else
    {
        changed = notes != shownNotes || held != shownHeld;
        shownNotes = notes;
        shownHeld = held;
    }

    differsFromLive = shownNotes != notes;
    // A settings change counts only while the global hold is on; forceHold alone does not report
    // it.
    return changed || (generation != previousGeneration && isHoldLastChord());
}

void ChordHoldFilter::reset()
{
    shownNotes.clear();
    shownHeld.clear();
    holding = false;
    differsFromLive = false;
    adoptNext = false;
    pendingActive = false;
    // Makes the next update adopt the live notes and return true, even when they are empty.
    resetPending = true;
}

//==============================================================================
void BassHoldFilter::reset()
{
    *this = BassHoldFilter();
}

// Follows a lone note struck from silence (the candidate) until it is released and a chord sounds
// above it. For 36 alone, silence at 500 and 60 64 67 at 900, the state goes Idle, Waiting,
// WithChord and notes becomes 36 60 64 67. Returns true when the bass was added.
bool BassHoldFilter::update (std::vector<int>& notes, const std::vector<int>& held, double now)
{
    if (! isKeepBassNote() || ! isHoldLastChord())
    {
        state = State::Idle;
        bass = -1;
        upperSeen = false;
        peakCount = 0;
        candidate = -1;
        // The previous lists are kept up to date while off, so switching on in the middle of a
        // chord does not mistake a sounding note for one struck from silence.
        prevNotes = notes;
        prevHeld = held;
        return false;
    }

    // Copied because notes may gain the bass below, while prevNotes must record the live notes
    // without it.
    const std::vector<int> current = notes;
    const bool silent = current.empty();
    auto anyAtOrBelow = [&current] (int limit) {
        return std::any_of (current.begin(), current.end(), [limit] (int n) { return n <= limit; });
    };

    switch (state)
    {
        case State::Idle:
            if (candidate >= 0 && ! contains (current, candidate))
            {
                if (silent)
                {
                    // peakCount still describes the updates before this one; above 1, other notes
                    // had joined the candidate, so it was no lone bass.
                    if (peakCount == 1)
                    {
                        state = State::Waiting;
                        bass = candidate;
                        waitingSince = now;
                        upperSeen = false;
                    }
                }
                else if (anyAtOrBelow (candidate))
                {
                    candidate = -1;
                }
                else if (current.size() >= 2)
                {
                    state = State::WithChord;
                    chordSince = now;
                    bass = candidate;
                    candidate = -1;
                }
                else
                {
                    // A single higher note that already sounded while the candidate was held is a
                    // connected melody step, so the candidate is dropped rather than kept as a
                    // bass.
                    const bool overlapped = contains (prevNotes, current.front()) && contains (prevHeld, candidate);
                    if (overlapped)
                    {
                        candidate = -1;
                    }
                    else
                    {
                        state = State::Waiting;
                        waitingSince = upperSince = now;
                        upperSeen = true;
                        bass = candidate;
                        candidate = -1;
                    }
                }
            }
            break;

        case State::Waiting:
            if (silent)
            {
                if (now - waitingSince > 1500.0)
                    state = State::Idle;
            }
            else
            {
                // The first higher note opens a window of 150 for a second one to join; a note
                // left alone longer ends the wait.
                if (! upperSeen)
                {
                    upperSeen = true;
                    upperSince = now;
                }
                if (anyAtOrBelow (bass))
                    state = State::Idle;
                else if (current.size() >= 2)
                {
                    state = State::WithChord;
                    chordSince = now;
                }
                else if (now - upperSince > 150.0)
                    state = State::Idle;
            }
            break;

        case State::WithChord:
            if (silent || anyAtOrBelow (bass))
            {
                state = State::Idle;
            }
            else
            {
                // Lifting chord notes keeps the bass, and notes rolled in within 150 of the
                // chord's start still belong to it; a later new note ends the hold.
                const bool newlyStruck = std::any_of (current.begin(), current.end(), [this] (int n) { return ! contains (prevNotes, n); });
                if (newlyStruck && now - chordSince > 150.0)
                    state = State::Idle;
            }
            break;
    }

    peakCount = silent ? 0 : std::max<uint64_t> (peakCount, current.size());
    // Read before prevNotes is overwritten, since a candidate can arise only on the first update
    // after silence. Notes joining later leave it in place.
    const bool previousHadNotes = ! prevNotes.empty();
    prevHeld = held;
    if (silent)
        candidate = -1;
    else if (! previousHadNotes)
        candidate = current.size() == 1 ? current.front() : -1;
    prevNotes = current;

    // While waiting in silence nothing is added, so the bass does not sound alone in the list. In
    // both states each live note lies above the bass.
    if (state == State::WithChord || (state == State::Waiting && ! silent))
    {
        insertSorted (notes, bass);
        return true;
    }
    return false;
}

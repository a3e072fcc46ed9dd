#pragma once

#include "theory/MusicSnapshot.h"

#include <functional>
#include <vector>

class PerformerTrack;

/** The last part of the editor's tick: turns the note state into the live and the held music
    snapshot and hands them to the canvas when anything they depend on changed. On the way it
    passes the player's own keys to a lesson, merges the first performer track (the lesson
    partner), runs the bass and chord hold filters, remembers the last chord for the chord-label
    key and serves an armed chord capture. Message thread only. */
class MusicStep
{
public:
    /** What the tick read this frame. */
    struct Frame
    {
        std::vector<int> sounding;  // keys down or sustained, ascending
        std::vector<int> held;      // keys down, ascending
        bool pedal = false;
        int playerCounter = 0;      // the MIDI file player's change counter
        int keysDown = 0;           // the processor's count of keys down
        double nowMs = 0.0;         // high-resolution clock
    };

    MusicStep();

    /** Runs the step; true when the snapshots were rebuilt and broadcast. */
    bool run (Frame frame, PerformerTrack* track);

    /** The tick's way in: `inputs` folds together everything the step reads (note masks, pedal,
        keys down, the track's change counter, the hold settings and chord definitions). When it
        equals the last one, the last run changed nothing and no hold filter or capture waits
        on the clock, nothing can change: the step is skipped without reading the notes.
        Otherwise `read` gives the frame and the step runs. True when it rebuilt. */
    bool runIfChanged (uint64_t inputs, const std::function<Frame()>& read, PerformerTrack* track);
    /** Whether the filters and the capture are settled: nothing waits on the clock. */
    bool atRest() const;

    /** Forgets the hold state (the panic, chord capture switched on or off). */
    void resetHoldFilters();
    /** Arms the chord capture for a target: 1 the chord label dialog, 0 the options' capture card. */
    void armCapture (int target);
    void disarmCapture();

    // Filled by the owner.
    std::function<void (const std::vector<int>& held, bool pedal)> sendToLesson;
    std::function<void (const MusicSnapshot& live, const MusicSnapshot& held)> broadcast;
    /** A rebuild found a chord with at least two keys down (the first-chord event). */
    std::function<void()> onChordWithKeysDown;
    /** A captured chord for the dialog (target 1) or the capture card (target 0). */
    std::function<void (const std::vector<int>& notes, int target)> onChordCaptured;
    std::function<bool()> isChordLabelDialogShowing;
    /** Once per 60 Hz frame while the capture is armed (the options panel repaints). */
    std::function<void()> onCaptureFrame;

    // State (the editor's music members).
    std::vector<int> lastTrackNotes;
    ChordHoldFilter chordHold { false };
    BassHoldFilter bassHold;
    bool bassKeptBefore = false;
    std::vector<int> lastChordNotes;
    double lastChordMs = 0.0;
    std::vector<int> lastSounding, lastHeld;
    int lastPlayerCounter = 0;
    int lastDefinitionsVersion = 0;
    bool captureArmed = false;
    int captureTarget = 0;
    ChordHoldFilter captureHold { true };
    bool captureReleasedBefore = false;
    double captureRepaintFrames = 0.0;
    /** The snapshots of the last rebuild. */
    MusicSnapshot lastLive, lastHeldSnapshot;
    uint64_t lastInputs = 0;
    bool lastRunQuiet = false;
    /** Runs that read the notes and ran the filters (for tests). */
    int fullRuns = 0;

    /** The track's sounding notes (velocity not 0) and held notes, ascending. */
    static void readTrack (const PerformerTrack& track, std::vector<int>& sounding, std::vector<int>& held);
    /** The sorted union of two ascending lists, without repeats. */
    static std::vector<int> mergeSorted (const std::vector<int>& a, const std::vector<int>& b);
    /** At least two distinct pitch classes relative to the lowest note. */
    static bool hasTwoPitchClasses (const std::vector<int>& notes);
};

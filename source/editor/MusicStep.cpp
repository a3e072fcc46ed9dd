/*
 * Turns each frame's notes into a live and a held snapshot and broadcasts them when something they
 * show has changed. runIfChanged is the cheap gate: it skips frames whose inputs are the same once
 * the filters have settled, and otherwise calls run. There the order matters: the lesson gets the
 * player's own keys before the track is merged in, the bass hold runs before the chord hold, and
 * the comparison with the last rebuild comes at the end.
 */
#include "editor/MusicStep.h"

#include "look/FramePacing.h"
#include "midi/PerformerTrack.h"
#include "theory/ChordDefinition.h"
#include "theory/ChordTypes.h"
#include "theory/ChordShapeTable.h"

#include <algorithm>
#include <iterator>

MusicStep::MusicStep()
{
    // Starts from the current generation, so the first run does not rebuild merely because
    // definitions were loaded earlier.
    lastDefinitionsVersion = chordDefinitionsGeneration();
}

void MusicStep::readTrack (const PerformerTrack& track, std::vector<int>& sounding, std::vector<int>& held)
{
    sounding.clear();
    held.clear();
    // Each key is loaded separately with relaxed order, so the lists may mix two moments if the
    // track changes meanwhile. A held flag counts only while the velocity is not 0.
    for (int n = 0; n < 128; ++n)
        if (track.velocity[(size_t) n].load (std::memory_order_relaxed) != 0)
        {
            sounding.push_back (n);
            if (track.held[(size_t) n].load (std::memory_order_relaxed))
                held.push_back (n);
        }
}

std::vector<int> MusicStep::mergeSorted (const std::vector<int>& a, const std::vector<int>& b)
{
    std::vector<int> out;
    out.reserve (a.size() + b.size());
    std::set_union (a.begin(), a.end(), b.begin(), b.end(), std::back_inserter (out));
    // set_union keeps repeats found within one list, so this pass removes them: {60, 60, 64} and
    // {64, 67} give {60, 64, 67}.
    out.erase (std::unique (out.begin(), out.end()), out.end());
    return out;
}

bool MusicStep::hasTwoPitchClasses (const std::vector<int>& notes)
{
    if (notes.size() < 2)
        return false;
    // Octaves of the lowest note do not count: {48, 60} gives false, {48, 55} true.
    const int lowest = *std::min_element (notes.begin(), notes.end());
    for (int n : notes)
        if (pitchClassOf (n - lowest) != 0)
            return true;
    return false;
}

void MusicStep::resetHoldFilters()
{
    chordHold.reset();
    captureHold.reset();
    bassHold.reset();
}

void MusicStep::armCapture (int target)
{
    // The filter starts afresh, so a chord held from before has to pass through it again before it
    // is captured.
    captureTarget = target;
    captureHold.reset();
    captureReleasedBefore = false;
    captureArmed = true;
}

void MusicStep::disarmCapture()
{
    captureArmed = false;
    captureReleasedBefore = false;
}

bool MusicStep::atRest() const
{
    // A thinning chord waits 150 ms and a kept bass ends on timers; a lesson takes every frame.
    return ! chordHold.pendingActive && bassHold.state == BassHoldFilter::State::Idle && ! captureArmed
           && sendToLesson == nullptr;
}

bool MusicStep::runIfChanged (uint64_t inputs, const std::function<Frame()>& read, PerformerTrack* track)
{
    // Skipping takes two runs on the same inputs. The first may rebuild, the second rebuilds
    // nothing and sets lastRunQuiet, and the third frame is skipped.
    if (inputs == lastInputs && lastRunQuiet && atRest())
        return false;
    const bool rebuilt = run (read(), track);
    // A run with the same inputs as the one before that rebuilt nothing shows the filters are
    // settled on them; only then may the next frames be skipped.
    lastRunQuiet = inputs == lastInputs && ! rebuilt;
    lastInputs = inputs;
    return rebuilt;
}

bool MusicStep::run (Frame frame, PerformerTrack* track)
{
    ++fullRuns;
    auto& sounding = frame.sounding;
    auto& held = frame.held;
    const double now = frame.nowMs;

    // 26. The player's own keys go to a joined lesson, before the partner's notes are merged,
    //     so a partner's notes are never sent back.
    if (sendToLesson)
        sendToLesson (held, frame.pedal);

    // 27. The first performer track.
    std::vector<int> trackNotes, trackHeld;
    if (track != nullptr)
        readTrack (*track, trackNotes, trackHeld);
    if (! trackNotes.empty())
    {
        sounding = mergeSorted (sounding, trackNotes);
        held = mergeSorted (held, trackHeld);
    }
    const bool trackChanged = trackNotes != lastTrackNotes;
    lastTrackNotes = trackNotes;

    // 28. Bass hold.
    const bool bassKeptPrevious = bassKeptBefore;
    const bool bassKept = bassHold.update (sounding, held, now);
    // The frame in which a kept bass ends sets this flag before chordHold.update runs, so the
    // chord hold sees it in the same frame.
    if (bassKeptPrevious && ! bassKept)
        chordHold.adoptNext = true;
    bassKeptBefore = bassKept;

    // 29. Chord hold.
    const bool holdChanged = chordHold.update (sounding, held, now);

    // 30. Last chord memory for the chord-label key.
    if (hasTwoPitchClasses (sounding))
    {
        lastChordNotes = sounding;
        lastChordMs = now;
    }

    // 31. Chord capture.
    if (captureArmed)
    {
        captureHold.update (sounding, held, now);
        const bool holding = captureHold.holding;
        // Despite its name, captureReleasedBefore stores whether the last frame was holding, so
        // this is true only on the frame where a hold begins. A hold whose chord mask is 0 leaves
        // the capture armed for the next one.
        if (holding && ! captureReleasedBefore)
        {
            const auto notes = captureHold.shownNotes;
            if (chordMask (notes) != 0)
            {
                // Disarmed before the callback, so that the callback may arm a new capture.
                captureArmed = false;
                const bool toDialog = captureTarget == 1 || (isChordLabelDialogShowing && isChordLabelDialogShowing());
                if (onChordCaptured)
                    onChordCaptured (notes, toDialog ? 1 : 0);
            }
        }
        captureReleasedBefore = holding;
        if (everyFrames (captureRepaintFrames, 1.0) && onCaptureFrame)
            onCaptureFrame();
    }
    else
    {
        captureReleasedBefore = false;
    }

    // 32. Rebuild only when something the snapshots show changed.
    const int definitionsVersion = chordDefinitionsGeneration();
    const bool rebuild = sounding != lastSounding || held != lastHeld
                         || frame.playerCounter != lastPlayerCounter || holdChanged || bassKept != bassKeptPrevious
                         || definitionsVersion != lastDefinitionsVersion || trackChanged;
    lastDefinitionsVersion = definitionsVersion;
    if (! rebuild)
        return false;

    // Updated only on a rebuild, so later frames are compared with what was last broadcast.
    lastSounding = sounding;
    lastHeld = held;
    lastPlayerCounter = frame.playerCounter;

    MusicSnapshot live = makeMusicSnapshot (sounding, held, frame.playerCounter);
    if (live.root >= 0 && frame.keysDown >= 2 && onChordWithKeysDown)
        onChordWithKeysDown();

    // When the hold shows exactly the live notes, the live snapshot is copied instead of being
    // worked out a second time.
    MusicSnapshot heldSnapshot = (chordHold.shownNotes == sounding && chordHold.shownHeld == held)
                                     ? live
                                     : makeMusicSnapshot (chordHold.shownNotes, chordHold.shownHeld, frame.playerCounter);
    heldSnapshot.holding = chordHold.holding;
    heldSnapshot.differsFromLive = chordHold.differsFromLive;
    live.bassKept = heldSnapshot.bassKept = bassKept;
    live.trackNotes = heldSnapshot.trackNotes = trackNotes;
    live.track = heldSnapshot.track = track;

    // Stored before the broadcast, so a listener that reads these members gets the new snapshots.
    lastLive = live;
    lastHeldSnapshot = heldSnapshot;
    if (broadcast)
        broadcast (live, heldSnapshot);
    return true;
}

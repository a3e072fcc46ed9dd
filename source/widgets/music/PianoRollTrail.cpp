/*
 * Keeps the live trail, a list of notes with start and end times that painting turns into bars. A
 * snapshot closes entries whose note has gone and opens entries for new ones, then old entries are
 * pruned. Falling mode keeps no trail.
 */
#include "widgets/music/PianoRollWidget.h"

#include <algorithm>

void PianoRollWidget::setMusicSnapshot (const MusicSnapshot& snapshot)
{
    if (rollMode == 1)
    {
        trail.clear();
        return;
    }

    const double now = clock();
    if (snapshot.playerJumpCount != trailJumpCount)
    {
        // A seek or loop wrap of the file player restarts what is shown.
        trailJumpCount = snapshot.playerJumpCount;
        trail.clear();
    }

    const auto& notes = snapshot.notes;
    // The binary search needs the snapshot's notes in ascending order.
    for (auto& entry : trail)
        if (entry.sounding && ! std::binary_search (notes.begin(), notes.end(), entry.note))
        {
            entry.endTime = now;
            entry.sounding = false;
        }

    for (const int note : notes)
    {
        const bool alreadySounding = std::any_of (trail.begin(), trail.end(), [note] (const TrailNote& t)
                                                  { return t.sounding && t.note == note; });
        if (! alreadySounding)
            trail.push_back ({ note, now, now, true });
    }

    pruneTrail (now);
    repaint();
}

// Painting uses the same window, so an entry goes once its near end has passed the far side.
// Beyond maxTrailNotes the earliest started go first, even if still sounding.
void PianoRollWidget::pruneTrail (double now)
{
    const double window = std::max ((double) rollSpeed, 0.25);
    trail.erase (std::remove_if (trail.begin(), trail.end(), [now, window] (const TrailNote& t)
                                 { return ! t.sounding && now - t.endTime > window; }),
                 trail.end());
    if (trail.size() > (size_t) maxTrailNotes)
        trail.erase (trail.begin(), trail.begin() + (std::ptrdiff_t) (trail.size() - (size_t) maxTrailNotes));
}

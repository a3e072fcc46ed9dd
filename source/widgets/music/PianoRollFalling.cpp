/*
 * Turns the player's position and note spans into bars falling towards the keys.
 * collectFallingBars() settles the spans, position and rate for the frame, then collectSpanBars()
 * adds the bars in the window ahead, a second time for the next round of a loop.
 * shownPlayPosition() smooths the published position and needs a player.
 */
#include "widgets/music/PianoRollWidget.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double minimumRate = 1e-6;
}

double PianoRollWidget::shownPlayPosition()
{
    double p = player->publishedPosition.load();
    const double now = clock();
    const int j = player->generation.load();

    // Written as a negated equality so that a NaN position also counts as new.
    if (j != positionJumpCount || ! (p == lastPlayerPosition))
    {
        positionAnchor = p;
        positionAnchorTime = now;
    }
    lastPlayerPosition = p;

    if (player->playing.load())
    {
        const double r = player->tempoScale.load();
        // Extrapolate from the moment the last new value arrived, never more than 50 ms of
        // playback ahead of it; small jitter backwards is held.
        p = std::min (p + 0.05 * r, positionAnchor + (now - positionAnchorTime) * r);
        // Without a jump, small steps back are held: 10.00 after a shown 10.02 stays 10.02. At
        // rate 1, differences of 0.25 s or more are followed.
        if (j == positionJumpCount && std::abs (p - shownPosition) < 0.25 * r)
            p = std::max (p, shownPosition);
    }

    shownPosition = p;
    positionJumpCount = j;
    return p;
}

void PianoRollWidget::collectFallingBars()
{
    paintSpans.reset();
    if (player == nullptr || ! player->hasSong())
        return;
    paintSpans = player->sharedNoteSpans;
    if (paintSpans == nullptr || paintSpans->empty())
        return;

    const double t = shownPlayPosition();
    const double rate = player->tempoScale.load();
    // A broken position or rate would put bars anywhere (or nowhere finite): draw none this frame.
    if (! std::isfinite (t) || ! std::isfinite (rate))
        return;
    paintRate = std::max (rate, minimumRate);
    const double lookahead = std::max ((double) rollSpeed, 0.25) * paintRate;

    collectSpanBars (0.0, t, t + lookahead);

    const double duration = player->songLengthSeconds;
    // Shows the start of the next round before the loop point: at 59 s of a 60 s song with 3 s of
    // lookahead, notes from the first 2 s appear.
    if (player->loop.load() && duration > 0.0 && t + lookahead > duration)
        collectSpanBars (duration, t, t + lookahead);
}

void PianoRollWidget::collectSpanBars (double a, double t, double e)
{
    if (player == nullptr)
        return;
    if (paintSpans == nullptr)
        paintSpans = player->sharedNoteSpans;
    if (paintSpans == nullptr)
        return;
    if (! std::isfinite (paintRate) || paintRate < minimumRate)
        paintRate = std::max (std::isfinite (paintRate) ? paintRate : 1.0, minimumRate);

    const auto& spans = *paintSpans;
    // Spans must be sorted by start. The search begins before the current position to catch notes
    // already sounding.
    const float from = (float) (t - a - lookBackSeconds);
    auto it = std::lower_bound (spans.begin(), spans.end(), from,
                                [] (const MidiFilePlayer::NoteSpan& s, float v) { return s.start < v; });

    const bool drumsMuted = player->muteChannel10.load();
    const uint32_t solo = player->trackSoloMask.load();
    const uint32_t mute = player->trackMuteMask.load();
    const double r = paintRate;
    const float pps = frame.pixelsPerSecond;
    const float farCap = frame.span + 4.0f;

    for (; it != spans.end() && (double) it->start + a < e; ++it)
    {
        const auto& s = *it;
        if (t >= (double) s.end + a)
            continue;
        if (drumsMuted && s.channel == 9)
            continue;
        if (! MidiFilePlayer::trackAudibleWith (mute, solo, s.track))
            continue;
        const bool sounding = (double) s.start + a <= t;
        // Dividing by the rate turns song time into waiting time: at rate 2, a note 4 s ahead is 2
        // s away. A sounding note's near edge stays at 0.
        const float near = (float) (std::max (((double) s.start + a - t) / r, 0.0) * pps);
        const float far = (float) std::min (((double) s.end + a - t) / r * pps, (double) farCap);
        addBar (s.note, near, far, sounding);
    }
}

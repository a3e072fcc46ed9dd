#pragma once

#include <juce_core/juce_core.h>

/*  The texts under the video and live output choices: the size estimate of a take and the names
    of the live output's senders. Pure functions of the choices, message thread or tests. */

/** The size note for a take: `uncapped` when the alpha codec has no bitrate control (then only
    resolution and frame rate count), else the budget that `maxMB` over `seconds` leaves after
    `tracks` audio tracks. `resolutionIndex` 0 window native, 1 1080p, 2 720p. */
juce::String videoSizeNote (bool uncapped, int resolutionIndex, int fps, int maxMB, int seconds, int tracks, bool alpha);

/** The video bit rate that a size cap leaves, in bits per second (200 kbit/s to 40 Mbit/s).
    Computed in 64 bits: 500 MB would overflow a 32-bit product. */
juce::int64 cappedVideoBitRate (int maxMB, int seconds, int tracks);

/** What the live output publishes in each alpha mode (0 straight, 1 premultiplied, 2 both). */
juce::String liveOutputSenderHint (int mode);

/** A typed capture sync offset: "ms" and blanks are dropped, the number is read in 64 bits and
    clamped to -100..200; anything that is not a number gives `current` back. */
int parseTypedCaptureSync (const juce::String& text, int current);

/** A path of 53 characters or more shows as an ellipsis and its last 52 characters. */
juce::String optionsShortenedPath (const juce::String& path);
